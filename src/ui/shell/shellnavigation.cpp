#include "shellnavigation.h"

#include <QQmlEngine>

ShellNavigation *ShellNavigation::shared()
{
    static ShellNavigation *instance = new ShellNavigation;
    return instance;
}

ShellNavigation *ShellNavigation::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(shared(), QJSEngine::CppOwnership);
    return shared();
}

void ShellNavigation::setShowFullPlayer(bool show)
{
    if (std::exchange(m_showFullPlayer, show) != show)
        Q_EMIT showFullPlayerChanged();
}
