#pragma once

#include "thememanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QPoint>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QTest>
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

// Grabs view in the light and the dark look as <name>-light.png and <name>-dark.png in the test's
// build folder, and checks that the page background at probe (negative: from the right or the
// bottom edge) follows the look. Gives what went wrong, or an empty text.
inline QString grabInBothThemes(QQuickView &view, const QString &name, QPoint probe = QPoint(-3, -3))
{
    for (auto theme : {ThemeManager::AppTheme::Light, ThemeManager::AppTheme::Dark}) {
        const bool dark = theme == ThemeManager::AppTheme::Dark;
        ThemeManager::shared()->setSelectedTheme(theme);
        if (!QTest::qWaitFor([dark] { return ThemeManager::shared()->isDark() == dark; }, 20000))
            return QStringLiteral("the look did not change");
        QCoreApplication::processEvents();
        const QImage image = view.grabWindow();
        const QString file = name + (dark ? u"-dark.png" : u"-light.png");
        if (image.isNull() || !image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/") + file))
            return file + QStringLiteral(": no grab");
        const QRgb background = image.pixel(probe.x() < 0 ? image.width() + probe.x() : probe.x(),
                                            probe.y() < 0 ? image.height() + probe.y() : probe.y());
        if (dark ? qGray(background) >= 60 : qGray(background) <= 200)
            return file + QStringLiteral(": the background does not follow the look");
    }
    return {};
}

} // namespace tabstackview
