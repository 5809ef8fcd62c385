/*
 * Opens a real window with the settings tab in a tab stack and saves a PNG of each state it
 * visits. For light and then dark it goes from the tab's top to its end, through two dialogs, to
 * the theme page and the car page. Each step sets a property or calls the window's show()
 * function, then polls until the screen has settled before grabbing. The order matters, because
 * the second pass starts from the stack and scroll position that the first one left.
 */
#include "settingstesthooks.h"

#include "imageloader.h"
#include "playerappearancemanager.h"
#include "thememanager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The modules are linked statically, so naming their plugins here pulls them into the program and
// lets the QML imports below resolve.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ScriptsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SettingsPlugin)

// Draws the settings tab (top and scrolled to the end, with the revealed row), each of its pages
// and its dialogs, in light and dark, for a look.
class tst_SettingsGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grabsLightAndDark();
};

namespace {

// Searches the whole object tree below root by objectName and returns null when nothing matches.
QObject *named(QObject *root, const char *name)
{
    return root->findChild<QObject *>(QString::fromLatin1(name));
}

double height(QObject *item)
{
    return item->property("height").toDouble();
}

// False when the window gave no image or the file could not be written. A call with "tab-end" and
// dark writes settings-tab-end-dark.png into the test's build folder.
bool save(QQuickWindow *window, const QString &name, bool dark)
{
    const QImage image = window->grabWindow();
    return !image.isNull()
           && image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/settings-%1-%2.png").arg(name, dark ? u"dark" : u"light"));
}

} // namespace

void tst_SettingsGrab::grabsLightAndDark()
{
    // Declared first so that the fake services are installed before any QML is created and are
    // destroyed after the window and the engine.
    SettingsTestHooks hooks;
    hooks.writeCacheFile(QStringLiteral("a.aac"), 12'345'678);
    // The capsule style reveals extra rows on the theme page, so the pictures include them.
    hooks.appearance()->setFloatingPlayerStyle(PlayerAppearanceManager::FloatingPlayerStyle::Capsule);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider.
    engine.addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
    QQmlComponent component(&engine);
    // show() first pops back to the tab and then pushes the named page, so the depth is 1 on the
    // tab and 2 on a page.
    component.setData("import QtQuick\nimport Tavrin.Shell\nimport Tavrin.Settings\n"
                      "Window { width: 430; height: 932; visible: true\n"
                      "  TabStack { objectName: 'stack'; anchors.fill: parent; tabCurrent: true\n"
                      "    initialItem: Component { SettingsScreen {} } }\n"
                      "  Component { id: theme; ThemeSettingsScreen {} }\n"
                      "  Component { id: car; CarSystemSettingsScreen {} }\n"
                      "  function show(page) { const s = findStack(); s.pop(null); if (page === 'theme') s.push(theme);"
                      "    else if (page === 'car') s.push(car) }\n"
                      "  function findStack() { return contentItem.children[0] } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    auto *stack = named(root.get(), "stack");
    QVERIFY(stack);

    for (auto theme : {ThemeManager::AppTheme::Light, ThemeManager::AppTheme::Dark}) {
        ThemeManager::shared()->setSelectedTheme(theme);
        const bool dark = theme == ThemeManager::AppTheme::Dark;
        // Waits until the new theme is really painted: a pixel near the corner must have a grey
        // value under 60 for dark, and 60 or more for light.
        QTRY_VERIFY_WITH_TIMEOUT((qGray(window->grabWindow().pixel(5, 5)) < 60) == dark, 20000);

        // An empty name matches no page, so this only pops. In the second pass it removes the car
        // page left by the first.
        QMetaObject::invokeMethod(root.get(), "show", Q_ARG(QVariant, QString()));
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("busy").toBool(), false, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 1, 20000);
        auto *screen = named(root.get(), "settingsScreen");
        QVERIFY(screen);
        // The size text can arrive after the screen does, so it is polled. The 12,345,678 bytes
        // written above read as 12.3 MB, with a megabyte of 1,000,000 bytes.
        QTRY_COMPARE_WITH_TIMEOUT(named(screen, "cacheSizeText")->property("text").toString(), QStringLiteral("12.3 MB"), 20000);
        auto *scroll = named(screen, "settingsScroll");
        // The first pass leaves the list at its end.
        scroll->setProperty("contentY", 0);
        QVERIFY(save(window, QStringLiteral("tab"), dark));

        // The end of the list, with the health-centre row revealed.
        auto *vm = qvariant_cast<QObject *>(screen->property("vm"));
        // The fake clock does not move between these taps, so they count as one series.
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(vm, "versionTapped");
        // The furthest scroll position is the content height less the visible height, held at 0
        // when the content fits.
        const double end = scroll->property("contentHeight").toDouble() - height(scroll);
        scroll->setProperty("contentY", std::max(0.0, end));
        QVERIFY(save(window, QStringLiteral("tab-end"), dark));

        vm->setProperty("showClearCacheDialog", true);
        // A popup reports opened once its enter transition has ended, so the picture does not
        // catch it half faded in.
        QTRY_VERIFY_WITH_TIMEOUT(named(screen, "clearCacheDialog")->property("opened").toBool(), 20000);
        QVERIFY(save(window, QStringLiteral("clear-dialog"), dark));
        vm->setProperty("showClearCacheDialog", false);
        vm->setProperty("showSponsorDialog", true);
        QTRY_VERIFY_WITH_TIMEOUT(named(screen, "sponsorDialog")->property("opened").toBool(), 20000);
        // Status 1 is Image.Ready; grabbing earlier could leave the picture blank.
        QTRY_COMPARE_WITH_TIMEOUT(named(named(screen, "sponsorDialog"), "sponsorImage")->property("status").toInt(), 1, 20000);
        QVERIFY(save(window, QStringLiteral("sponsor-dialog"), dark));
        vm->setProperty("showSponsorDialog", false);
        // The closing dialog must be gone before the next page is shown and grabbed.
        QTRY_VERIFY_WITH_TIMEOUT(!named(screen, "sponsorDialog")->property("visible").toBool(), 20000);

        QMetaObject::invokeMethod(root.get(), "show", Q_ARG(QVariant, QStringLiteral("theme")));
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("busy").toBool(), false, 20000);
        QVERIFY(save(window, QStringLiteral("theme"), dark));
        auto *themeScroll = named(root.get(), "themeScroll");
        themeScroll->setProperty("contentY", std::max(0.0, themeScroll->property("contentHeight").toDouble() - height(themeScroll)));
        QVERIFY(save(window, QStringLiteral("theme-end"), dark));

        QMetaObject::invokeMethod(root.get(), "show", Q_ARG(QVariant, QStringLiteral("car")));
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 2, 20000);
        // The depth was already 2 with the theme page on top, so finding the car screen by name is
        // what proves the switch.
        QTRY_VERIFY_WITH_TIMEOUT(named(root.get(), "carSystemSettingsScreen") != nullptr, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("busy").toBool(), false, 20000);
        QVERIFY(save(window, QStringLiteral("car"), dark));
    }
    // The theme manager is shared by the process, so the forced theme is undone at the end.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

QTEST_MAIN(tst_SettingsGrab)
#include "tst_settingsgrab.moc"
