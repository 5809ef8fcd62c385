/*
 * Shows the real screen in a window on the fake services, saves one picture per theme and fails if
 * a theme does not take effect.
 */
#include "scriptstesthooks.h"
#include "thememanager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are linked statically, so their plugins have to be named here for the import in
// the snippet to work.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ScriptsPlugin)

// Draws the script library with three cards, one in use, in light and dark, for a look.
class tst_ScriptsGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grabsLightAndDark();
};

void tst_ScriptsGrab::grabsLightAndDark()
{
    // Declared first so that it outlives the QML engine and the window, whose view model uses its
    // fakes.
    ScriptsTestHooks hooks;
    hooks.prepare({QStringLiteral("六音音源|1.0.3|tx: wy: kw: mg: kg:+"),
                   QStringLiteral("一个名字非常非常长的自定义音源脚本用于测试截断效果|2.0|kw:-"),
                   QStringLiteral("Flower Source|未知|-")});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Tavrin.Scripts\n"
                      "Window { width: 430; height: 932; visible: true\n"
                      "  SourceManagerScreen { anchors.fill: parent } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));

    for (auto theme : {ThemeManager::AppTheme::Light, ThemeManager::AppTheme::Dark}) {
        ThemeManager::shared()->setSelectedTheme(theme);
        const bool dark = theme == ThemeManager::AppTheme::Dark;
        // A theme change reaches the screen some frames later, so grabbing repeats until the
        // corner pixel has the right brightness: a grey value below 60 counts as dark.
        QTRY_VERIFY_WITH_TIMEOUT((qGray(window->grabWindow().pixel(5, 5)) < 60) == dark, 20000);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/") + (dark ? QStringLiteral("scripts-dark.png") : QStringLiteral("scripts-light.png"))));
    }
    // The theme manager is shared by the process, so the choice is put back.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

QTEST_MAIN(tst_ScriptsGrab)
#include "tst_scriptsgrab.moc"
