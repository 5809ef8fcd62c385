#pragma once

#include <QDebug>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QUrl>
#include <QVariant>

// A tab's stack alone in a window, for the screens' grab tests.
namespace tabstackview {

// Evaluates code in the scope's QML context; ok (when given) tells whether it ran without error.
inline QVariant evaluate(QQuickItem *scope, const QString &code, bool *ok = nullptr)
{
    QQmlExpression expression(qmlContext(scope), scope, code);
    const QVariant value = expression.evaluate();
    if (expression.hasError())
        qWarning() << expression.error();
    if (ok)
        *ok = !expression.hasError();
    return value;
}

inline bool run(QQuickItem *scope, const QString &code)
{
    bool ok = false;
    evaluate(scope, code, &ok);
    return ok;
}

// Loads the shell's TabStack at a phone's size with animations off; null when it cannot.
inline QQuickItem *open(QQuickView &view)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Shell/TabStack.qml")));
    if (view.status() != QQuickView::Ready)
        return nullptr;
    view.resize(430, 932);
    QQuickItem *stack = view.rootObject();
    if (!stack || !run(stack, QStringLiteral("Theme.animationDuration = 0")))
        return nullptr;
    return stack;
}

} // namespace tabstackview
