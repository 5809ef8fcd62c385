/*
 * Loads the three tool screens into one real window, with real managers and fakes installed in
 * AppServices behind them. initTestCase() records a play history, fills a folder with empty audio
 * files and installs the services before a screen is created. The test function then shows each
 * screen in both themes, compares its texts and saves a picture, and goes on in the local library
 * with a click, a key press and an import. The health centre gets its items directly instead of
 * from a check run.
 */
#include "ui/filedialogdriver.h"
#include "appfakes/fakeplayercontrol.h"
#include "appservices.h"
#include "core/library/playstatsmanager.h"
#include "fakes/fakeurlsession.h"
#include "healthfakes.h"
#include "imageloader.h"
#include "shellnavigation.h"
#include "core/library/locallibrarymanager.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "sourcehealthcenterviewmodel.h"
#include "thememanager.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are linked in statically. Without these references the linker can drop the
// plugins, and the imports would then fail at run time.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ToolsPlugin)

using Item = SourceHealthCenterViewModel::SourceHealthItem;

// Draws the three tools with realistic content (CJK names, long titles, every card state), in
// light and dark, and keeps the pictures in the build folder for a look. Checks on the way what
// a user reads and that a row plays.
class tst_ToolsGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void grabsLightAndDark();

private:
    // Members are destroyed from the bottom up, so the library and the statistics go before the
    // settings, the clock and the folder they work with.
    QTemporaryDir m_dir;
    MemorySettingsStore m_settings;
    // A fixed time makes the checked-at line predictable: 03-07 14:05:09. Its single digits also
    // show that the zeros are filled in.
    ManualClock m_clock{QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9))};
    FakePlayerControl m_player;
    ShellNavigation m_navigation{nullptr};
    FakeUrlSession m_session;
    FakeHealthEngine m_engine;
    std::unique_ptr<PlayStatsManager> m_stats;
    std::unique_ptr<LocalLibraryManager> m_library;
};

namespace {

// By object name, through QObject children and, for list delegates, visual children.
QObject *named(QObject *root, const char *name)
{
    // Accepting null lets calls be nested, as in looking for a text inside a card.
    if (!root)
        return nullptr;
    // Searches all QObject descendants, but not the root itself.
    if (QObject *found = root->findChild<QObject *>(QString::fromLatin1(name)))
        return found;
    // A list delegate hangs below its visual parent without being its QObject child, so
    // findChild() misses it. The walk over childItems() reaches it and repeats both searches from
    // there.
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            // The child's own name has to be compared here, because the call below looks only
            // beneath it.
            if (child->objectName() == QLatin1String(name))
                return child;
            if (QObject *found = named(child, name))
                return found;
        }
    }
    return nullptr;
}

// False when the window gave no picture or the file could not be written. The name comes out like
// tools-health-dark.png, so the next run overwrites it.
bool save(QQuickWindow *window, const QString &name, bool dark)
{
    const QImage image = window->grabWindow();
    return !image.isNull()
           && image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/tools-%1-%2.png").arg(name, dark ? u"dark" : u"light"));
}

QList<Item> showcaseItems()
{
    const QStringList all{QStringLiteral("标准 128k"), QStringLiteral("高音质 320k"), QStringLiteral("无损 FLAC"),
                          QStringLiteral("Hi-Res FLAC 24bit")};
    // The fields are filled by position. The four flags are search, resolve, download and lyric in
    // that order, and swapping two of them would still compile.
    Item kw{QStringLiteral("kw"), QStringLiteral("小蜗音乐"), QStringLiteral("内置"), 312, 30, true, true, true, true,
            all, all.mid(0, 2), QStringLiteral("搜索30条")};
    Item mg{QStringLiteral("mg"), QStringLiteral("小蜜音乐"), QStringLiteral("内置"), 1045, 12, true, true, false, true,
            all.mid(0, 1), {}, QStringLiteral("搜索12条")};
    // A latency of 0 is a measured value and differs from the missing one of the long-named
    // script.
    Item wy{QStringLiteral("wy"), QStringLiteral("小芸音乐"), QStringLiteral("内置"), 0, 2, true, false, false, true,
            {}, {}, QStringLiteral("搜索2条")};
    Item kg{QStringLiteral("kg"), QStringLiteral("小枸音乐"), QStringLiteral("内置"), 87, 0, false, false, false, false,
            {}, {}, QStringLiteral("返回空结果")};
    Item js{QStringLiteral("js-long"), QStringLiteral("一个名字特别特别长的自定义音源脚本（测试版）"), QStringLiteral("JS"),
            std::nullopt, 0, false, false, false, false, {}, {},
            QStringLiteral("检测超时")};
    Item alpha{QStringLiteral("js-alpha"), QStringLiteral("Alpha Source"), QStringLiteral("JS"), 2210, 30, true, true, true,
               false, all, all, QStringLiteral("搜索30条，部分检测超时")};
    QList<Item> items{kw, mg, wy, kg, js, alpha};
    // Name order is also the order in which a finished run publishes its items.
    SourceHealthCenterViewModel::sortByName(items);
    return items;
}

} // namespace

void tst_ToolsGrab::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_stats = std::make_unique<PlayStatsManager>(&m_settings, &m_clock);
    // The name serves as the source id, so the repeated plays of one song share an id and the six
    // songs stay apart.
    auto song = [](const QString &name, const QString &artist) {
        Song s;
        s.name = name;
        s.artist = artist;
        s.sourceId = name;
        return s;
    };
    // Seconds and starts per song. They add up to 10400 seconds, or 2 h 53 min 20 s, and 32
    // starts, which the report's header line has to show. A change here changes that expected
    // text.
    const QList<std::tuple<QString, QString, double, int>> plays{
        {QStringLiteral("晴天"), QStringLiteral("周杰伦"), 3900, 12},
        {QStringLiteral("一首名字非常非常长的歌曲用来看看是否会被正确地截断显示"), QStringLiteral("一位名字也相当长的歌手与乐队组合"), 2500, 7},
        {QStringLiteral("稻香"), QStringLiteral("周杰伦"), 1800, 5},
        {QStringLiteral("江南"), QStringLiteral("林俊杰"), 1200, 4},
        {QStringLiteral("Shape of You"), QStringLiteral("Ed Sheeran"), 700, 3},
        {QStringLiteral("后来"), QStringLiteral("刘若英"), 300, 1}};
    for (const auto &[name, artist, seconds, starts] : plays) {
        // Each start is recorded singly, while the listening time goes in as one sum per song.
        for (int i = 0; i < starts; ++i)
            m_stats->recordTrackStart(song(name, artist));
        m_stats->recordPlayback(seconds, song(name, artist));
    }

    const QString folder = m_dir.filePath(QStringLiteral("LocalLibrary"));
    QDir().mkpath(folder);
    // The files stay empty. All but Intro.flac are named artist, dash, title, so a name without an
    // artist is on the list too.
    for (const char *name : {"周杰伦 - 晴天.mp3", "Intro.flac", "林俊杰 - 江南.m4a",
                             "一位名字也相当长的歌手与乐队组合 - 一首名字非常非常长的歌曲用来看看是否会被正确地截断显示.mp3",
                             "Ed Sheeran - Shape of You.ogg"}) {
        QFile f(QDir(folder).filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The callback answers with no value for each path, since the files hold no audio to read.
    m_library = std::make_unique<LocalLibraryManager>(folder, [](const QString &) { return std::optional<double>(); });
    // The folder is read in the background. The song count is later compared without a retry, so
    // the library has to be ready first.
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->isBusy(), 20000);

    AppServices services;
    services.player = &m_player;
    services.navigation = &m_navigation;
    services.settings = &m_settings;
    services.clock = &m_clock;
    services.session = &m_session;
    services.scripts = &m_engine;
    services.playStats = m_stats.get();
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    services.localLibrary = m_library.get();
    // The services hold plain pointers to members of this class, so cleanupTestCase() takes them
    // out again while the members still exist.
    AppServices::install(services);
}

void tst_ToolsGrab::cleanupTestCase()
{
    AppServices::uninstall();
}

void tst_ToolsGrab::grabsLightAndDark()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // show() destroys the page shown before, so a pointer into an earlier page must not be used
    // after the next call.
    component.setData("import QtQuick\nimport Tavrin.Shell\nimport Tavrin.Tools\n"
                      "Window { width: 430; height: 932; visible: true\n"
                      "  property Item page\n"
                      "  function show(name) { if (page) page.destroy(); page = null;\n"
                      "    const c = Qt.createComponent('qrc:/qt/qml/Tavrin/Tools/' + name + '.qml');\n"
                      "    page = c.createObject(contentItem, { width: width, height: height }); return page } }",
                      QUrl());
    // Declared after the engine, so the window is gone before the engine that runs it.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    // A window that is not on screen yet may have nothing to grab.
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));

    // Gives null when the page could not be created, so callers check the result.
    auto show = [&root](const QString &name) {
        QVariant page;
        QMetaObject::invokeMethod(root.get(), "show", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, name));
        return qvariant_cast<QObject *>(page);
    };

    for (auto theme : {ThemeManager::AppTheme::Light, ThemeManager::AppTheme::Dark}) {
        ThemeManager::shared()->setSelectedTheme(theme);
        const bool dark = theme == ThemeManager::AppTheme::Dark;

        // The health centre: first with nothing to show, then with every kind of card.
        QObject *health = show(QStringLiteral("SourceHealthCenterScreen"));
        QVERIFY(health);
        // The pixel lies near the left edge, where the background shows. A grey value below 60
        // counts as dark. The grab is repeated because the new colours may need a frame to arrive.
        QTRY_VERIFY_WITH_TIMEOUT((qGray(window->grabWindow().pixel(5, 200)) < 60) == dark, 20000);
        // The page is made anew for each theme, so the second pass has to start without a check
        // again, although the first pass set items.
        QCOMPARE(named(health, "lastCheckedText")->property("text").toString(), QStringLiteral("最近检测：还未检测"));
        QVERIFY(named(health, "emptyText")->property("visible").toBool());
        QVERIFY(save(window, QStringLiteral("health-empty"), dark));
        auto *vm = qobject_cast<SourceHealthCenterViewModel *>(qvariant_cast<QObject *>(health->property("vm")));
        QVERIFY(vm);
        vm->setItemsForTesting(showcaseItems(), m_clock.now());
        QTRY_VERIFY_WITH_TIMEOUT(named(health, "healthList")->property("visible").toBool(), 20000);
        QCOMPARE(named(health, "lastCheckedText")->property("text").toString(),
                 u"最近检测：" + m_clock.now().toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss")));
        // The list makes its cards a little later than the items arrive. The lookups inside a card
        // need it to exist.
        QTRY_VERIFY_WITH_TIMEOUT(named(health, "healthCard_kw") != nullptr, 20000);
        QCOMPARE(named(named(health, "healthCard_kw"), "scoreText")->property("text").toString(), QStringLiteral("4/4"));
        QCOMPARE(named(named(health, "healthCard_kg"), "latencyText")->property("text").toString(), QStringLiteral("87ms"));
        QVERIFY(save(window, QStringLiteral("health"), dark));
        auto *list = named(health, "healthList");
        // Scrolls to the end: content of 1400 in a view of 800 gives 600. The lower limit of 0
        // keeps a list that fits from being pushed out of place.
        list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->property("height").toDouble()));
        QVERIFY(save(window, QStringLiteral("health-end"), dark));

        // The report.
        QObject *report = show(QStringLiteral("ListeningReportScreen"));
        QVERIFY(report);
        QCOMPARE(named(report, "headerLine")->property("text").toString(), QStringLiteral("总时长 2h 53m · 播放 32 次"));
        QVERIFY(save(window, QStringLiteral("report"), dark));

        // The local library.
        QObject *library = show(QStringLiteral("LocalMediaLibraryScreen"));
        QVERIFY(library);
        QCOMPARE(named(library, "countText")->property("text").toString(), QStringLiteral("共 5 首"));
        // Rows count from 0, so this is the last of the five.
        QTRY_VERIFY_WITH_TIMEOUT(named(library, "songRow_4") != nullptr, 20000);
        QVERIFY(save(window, QStringLiteral("library"), dark));
    }

    // A tap on a row plays the library from it.
    QObject *library = show(QStringLiteral("LocalMediaLibraryScreen"));
    QTRY_VERIFY_WITH_TIMEOUT(named(library, "songRow_1") != nullptr, 20000);
    auto *row = qobject_cast<QQuickItem *>(named(library, "songRow_1"));
    // A screen reader hears an entry of the list, by its title and artist.
    QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(row);
    QVERIFY(entry);
    QCOMPARE(entry->role(), QAccessible::ListItem);
    QVERIFY(!row->property("title").toString().isEmpty());
    // The name read out goes on with the artist after the title, so only its start is compared.
    QVERIFY(entry->text(QAccessible::Name).startsWith(row->property("title").toString()));
    // Clicks take window coordinates, so the middle of the row is mapped to the scene first.
    QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    // All five songs become the playlist, not just the one tapped, and playing starts at the
    // tapped index.
    QTRY_COMPARE_WITH_TIMEOUT(m_player.playlist().size(), 5, 20000);
    QCOMPARE(m_player.currentIndex(), 1);
    QVERIFY(m_navigation.showFullPlayer());
    // From the keyboard: a row takes focus and Space plays from it.
    auto *next = qobject_cast<QQuickItem *>(named(library, "songRow_2"));
    QVERIFY(next && next->activeFocusOnTab());
    next->forceActiveFocus(Qt::TabFocusReason);
    // Key presses go to the item with focus, so the key has to wait until the row has it.
    QTRY_VERIFY(next->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Space);
    // The click left the index at 1, so a 2 can only come from the key.
    QTRY_COMPARE_WITH_TIMEOUT(m_player.currentIndex(), 2, 20000);

    // The import button's chooser (Qt's own dialog here: no desktop portal) takes several audio
    // files at once, and every one comes into the library.
    QTemporaryDir picked;
    QVERIFY(picked.isValid());
    const QStringList names{QStringLiteral("新歌手 - 一.mp3"), QStringLiteral("新歌手 - 二.flac")};
    for (const QString &name : names) {
        QFile file(picked.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024, 'a'));
    }
    auto *importButton = qobject_cast<QQuickItem *>(named(library, "importButton"));
    QVERIFY(importButton && importButton->isVisible());
    QTest::mouseClick(window, Qt::LeftButton, {},
                      importButton->mapToScene(QPointF(importButton->width() / 2, importButton->height() / 2)).toPoint());
    FileDialogDriver dialog;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isShown(), 30000);
    QCOMPARE(dialog.mode(), QStringLiteral("open many"));
    // QTRY_VERIFY evaluates its expression once more after it has succeeded. The flag keeps that
    // from calling pick() again on a dialog that has already been answered.
    bool done = false;
    QTRY_VERIFY_WITH_TIMEOUT(done = done || dialog.pick(QUrl::fromLocalFile(picked.path()), names), 30000);
    // The 5 songs from the start and the 2 picked ones. The import runs on after the dialog, so
    // the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(named(library, "countText")->property("text").toString(), QStringLiteral("共 7 首"), 30000);
    // The theme manager is shared, so the choice made in the loop is set back.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

// Real windows need a GUI application, unlike the health tests.
QTEST_MAIN(tst_ToolsGrab)
#include "tst_toolsgrab.moc"
