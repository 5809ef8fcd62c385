#include "appservices.h"
#include "ui/finditem.h"
#include "downloadsviewmodel.h"
#include "ui/filedialogdriver.h"

#include "core/library/downloadmanager.h"
#include "core/player/playerfixture.h"
#include "fakes/fakeurlsession.h"
#include "shellnavigation.h"
#include "thememanager.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DownloadsPlugin)

using namespace Qt::StringLiterals;

// The downloads screen in a real window, offscreen: what a user sees and what a click does.
class tst_DownloadsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void editModeCountsTheSelection();
    void tabsSearchAndSort();
    void shareSavesACopy();
    void rowsBackFromASearchAreDrawn();
    void deleteAsksFirst();
    void editModeAndTabsAnimate();
    void animationsStopWithTheTheme();
    void grabsLightAndDark();
    void shareSavesThroughTheChooser();
    void importPicksThroughTheChooser();

private:
    QQuickItem *item(const QString &name) const;
    void click(QQuickItem *target);
    void typeText(const QString &text);

    PlayerFixture m_fixture;
    ShellNavigation m_navigation{nullptr};
    QStringList m_toasts;
    FakeUrlSession m_session;
    std::unique_ptr<DownloadManager> m_downloads;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    DownloadsViewModel *m_vm = nullptr;
};

void tst_DownloadsScreen::initTestCase()
{
    m_fixture.build();
    const QString folder = m_fixture.files.dataDir + u"/Downloads"_s;
    QDir().mkpath(folder);
    QList<DownloadedSong> index;
    const QList<std::pair<QString, QString>> songs{{u"晴天"_s, u"周杰伦"_s},
                                                   {u"一首名字非常非常长的歌曲用来检查标题是否会被截断显示"_s, u"五月天"_s},
                                                   {u"Yellow"_s, u"Coldplay"_s}};
    int day = 1;
    for (const auto &[name, artist] : songs) {
        const QString file = artist + u" - "_s + name + u".mp3"_s;
        QFile audio(folder + u'/' + file);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write(QByteArray(day * 1'300'000, 'x'));
        index << DownloadedSong{QString::number(day), name, artist, std::nullopt, u"kw"_s, u"320k"_s, file,
                                QDateTime(QDate(2026, 1, day), QTime(8, 0), Qt::UTC)};
        ++day;
    }
    QFile lrc(folder + u"/周杰伦 - 晴天.lrc"_s);
    QVERIFY(lrc.open(QIODevice::WriteOnly));
    lrc.write("[00:01.00]故事的小黄花\n");
    lrc.close();
    QFile indexFile(m_fixture.files.dataDir + u"/downloaded_songs.json"_s);
    QVERIFY(indexFile.open(QIODevice::WriteOnly));
    indexFile.write(downloadindex::encode(index));
    indexFile.close();

    DownloadManager::Dependencies deps;
    deps.settings = &m_fixture.settings;
    deps.session = &m_session;
    deps.locations = m_fixture.files;
    deps.clock = &m_fixture.clock;
    deps.scripts = &m_fixture.scripts;
    deps.quality = m_fixture.quality.get();
    m_downloads = std::make_unique<DownloadManager>(std::move(deps));
    AppServices services;
    services.downloads = m_downloads.get();
    services.player = m_fixture.player.get();
    services.navigation = &m_navigation;
    connect(&m_navigation, &ShellNavigation::toastRequested, this, [this](const QString &text) { m_toasts << text; });
    AppServices::install(services);

    m_engine = new QQmlApplicationEngine(this);
    m_engine->addImportPath(u"qrc:/qt/qml"_s);
    connect(m_engine, &QQmlEngine::warnings, this, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            qWarning("%s", qPrintable(warning.toString()));
    });
    m_engine->loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import Tavrin.Downloads
        ApplicationWindow {
            width: 430; height: 932; visible: true
            DownloadsScreen { anchors.fill: parent }
        })");
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window, 20000));
    QVERIFY(item(u"downloadsScreen"_s));
    m_vm = item(u"downloadsScreen"_s)->property("viewModel").value<DownloadsViewModel *>();
    QVERIFY(m_vm);
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isScanning() && m_vm->songs()->rows().size() == 3, 30000);
}

void tst_DownloadsScreen::cleanupTestCase()
{
    delete m_engine;
    AppServices::uninstall();
}

QQuickItem *tst_DownloadsScreen::item(const QString &name) const
{
    return findItem(m_window->contentItem()->parentItem() ? m_window->contentItem()->parentItem()
                                                          : m_window->contentItem(), name);
}

void tst_DownloadsScreen::click(QQuickItem *target)
{
    QVERIFY(target);
    QVERIFY(target->isVisible());
    // Where the target stands once the window has laid it out: a control that has just come on
    // screen (a dialog's button) keeps a size and place of 0 until its layout's polish, and a
    // click there lands beside it. A busy machine polishes late.
    QVERIFY(QQuickTest::qWaitForPolish(m_window, 30000));
    QVERIFY(target->width() > 0 && target->height() > 0);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
}

void tst_DownloadsScreen::typeText(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

void tst_DownloadsScreen::editModeCountsTheSelection()
{
    click(item(u"editButton"_s));
    QTRY_VERIFY(m_vm->isEditMode());
    QVERIFY(!item(u"deleteSelectedButton"_s)->isVisible());
    QVERIFY(!item(u"countBadge"_s)->isVisible());
    QTRY_VERIFY(item(u"downloadedSong_0"_s));
    click(item(u"downloadedSong_0"_s));
    click(item(u"downloadedSong_1"_s));
    QTRY_COMPARE(m_vm->selectedCount(), 2);
    QTRY_VERIFY(item(u"deleteSelectedButton"_s)->isVisible());
    QCOMPARE(item(u"deleteSelectedButton"_s)->property("text").toString(), u"删除(2)"_s);
    click(item(u"cancelEditButton"_s));
    QTRY_VERIFY(!m_vm->isEditMode());
    QCOMPARE(m_vm->selectedCount(), 0);
    QVERIFY(item(u"countBadge"_s)->isVisible());
    QCOMPARE(m_downloads->downloadedSongs().size(), 3);   // nothing deleted
}

void tst_DownloadsScreen::tabsSearchAndSort()
{
    click(item(u"downloadsTab_1"_s));
    QTRY_VERIFY(item(u"rawFilesList"_s)->isVisible());
    QTRY_VERIFY(!item(u"downloadedSongsList"_s)->isVisible());   // once its fade is over
    click(item(u"downloadsTab_0"_s));
    QTRY_VERIFY(item(u"downloadedSongsList"_s)->isVisible());
    QTRY_VERIFY(!item(u"rawFilesList"_s)->isVisible());

    QQuickItem *field = item(u"downloadsSearchField"_s);
    click(field);
    typeText(u"cold"_s);
    QTRY_COMPARE(m_vm->songs()->rows().size(), 1);
    QVERIFY(item(u"clearSearchButton"_s)->isVisible());
    click(item(u"clearSearchButton"_s));
    QTRY_COMPARE(m_vm->songs()->rows().size(), 3);
    typeText(u"zzz"_s);
    QTRY_VERIFY(item(u"emptyState"_s)->isVisible());
    QCOMPARE(item(u"emptyTitle"_s)->property("text").toString(), u"暂无匹配结果"_s);
    m_vm->setSearchText(QString());

    click(item(u"sortButton"_s));
    QQuickItem *optionItem = nullptr;
    QTRY_VERIFY((optionItem = item(u"sortOption_歌手 (A-Z)"_s)) && optionItem->isVisible());
    click(optionItem);
    QTRY_COMPARE(m_vm->sortOption(), u"歌手 (A-Z)"_s);
    QCOMPARE(m_vm->songs()->rows().first().artist, u"Coldplay"_s);
    m_vm->chooseSortOption(u"下载时间 (最新)"_s);
}

// A row's share opens the shell's share dialog on the song's file; saving a copy writes it where
// the user picked and says so.
void tst_DownloadsScreen::shareSavesACopy()
{
    QTRY_VERIFY(item(u"downloadedSong_0"_s));
    click(findItem(item(u"downloadedSong_0"_s), u"shareSongButton"_s));
    QQuickItem *save = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((save = item(u"shareSaveCopyButton"_s)) && save->isVisible(), 20000);
    QVERIFY(item(u"shareShowInFolderButton"_s)->isVisible());
    QVERIFY(!item(u"shareCopyButton"_s)->isVisible());
    QObject *dialog = m_engine->rootObjects().first()->findChild<QObject *>(u"shareDialog"_s);
    QVERIFY(dialog);
    const QString source = dialog->property("fileUrl").toUrl().toLocalFile();
    QVERIFY2(QFile::exists(source), qPrintable(source));

    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"copy.mp3"_s);
    QVERIFY(QMetaObject::invokeMethod(dialog, "saveCopyTo", Q_ARG(QVariant, QVariant(QUrl::fromLocalFile(target)))));
    QTRY_VERIFY_WITH_TIMEOUT(!save->isVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 20000);
    QCOMPARE(QFileInfo(target).size(), QFileInfo(source).size());
    // The window's one toast shows what the screen says.
    QTRY_COMPARE_WITH_TIMEOUT(m_toasts.value(m_toasts.size() - 1), u"已保存"_s, 20000);
}

// Rows that a search took away fade out; when the search is cleared the rows that come back
// (reused delegates) are drawn whole, and what is drawn is what takes the clicks.
void tst_DownloadsScreen::rowsBackFromASearchAreDrawn()
{
    QVERIFY(item(u"downloadsScreen"_s)->property("animates").toBool());
    // The share sheet of the test before has gone (its modal backdrop would take the clicks).
    QObject *share = m_engine->rootObjects().first()->findChild<QObject *>(u"shareDialog"_s);
    QVERIFY(share);
    QTRY_VERIFY_WITH_TIMEOUT(!share->property("visible").toBool(), 20000);
    m_vm->setSelectedTab(0);
    QQuickItem *list = item(u"downloadedSongsList"_s);
    QTRY_VERIFY(list->isVisible());
    // Typed letter by letter, as a user does, and cleared again, twice: the rows that faded out
    // go back to the view's pool and come out of it again.
    for (int round = 0; round < 2; ++round) {
        for (const QString &typed : {u"y"_s, u"ye"_s, u"yel"_s}) {
            m_vm->setSearchText(typed);
            QTRY_COMPARE(list->property("count").toInt(), 1);
        }
        QTRY_COMPARE(m_vm->songs()->rows().size(), 1);
        click(item(u"clearSearchButton"_s));
        QTRY_COMPARE(m_vm->songs()->rows().size(), 3);
    }
    for (int row = 0; row < 3; ++row) {
        QQuickItem *delegate = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate),
                                                           Q_ARG(int, row)) && delegate, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(delegate->opacity(), 1.0, 20000);
        QVERIFY(delegate->isVisible());
        const QString name = delegate->property("title").toString();
        QCOMPARE(name, m_vm->songs()->rows().at(row).title);
    }
}

// The delete button of a row asks first; cancelling keeps the song.
void tst_DownloadsScreen::deleteAsksFirst()
{
    m_vm->setSearchText(QString());
    QTRY_COMPARE(m_vm->songs()->rows().size(), 3);
    QQuickItem *list = item(u"downloadedSongsList"_s);
    QQuickItem *delegate = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate),
                                                       Q_ARG(int, 0)) && delegate, 20000);
    QTRY_VERIFY(findItem(delegate, u"deleteSongButton"_s) && findItem(delegate, u"deleteSongButton"_s)->isVisible());
    click(findItem(delegate, u"deleteSongButton"_s));
    QTRY_VERIFY(m_vm->showDeleteConfirm());
    QVERIFY(m_vm->deleteConfirmMessage().contains(m_vm->songs()->rows().at(0).title));
    QQuickItem *cancel = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((cancel = item(u"dialogCancelButton"_s)) && cancel->isVisible(), 20000);
    QCOMPARE(m_downloads->downloadedSongs().size(), 3);
    click(cancel);
    QTRY_VERIFY(!m_vm->showDeleteConfirm());
    QCOMPARE(m_downloads->downloadedSongs().size(), 3);
    QObject *dialog = m_engine->rootObjects().first()->findChild<QObject *>(u"deleteDownloadDialog"_s);
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 20000);
}

// Edit mode and the tab switch move along their springs: the new state starts from the old look
// and reaches its own; leaving edit mode takes the delete button out with the header.
void tst_DownloadsScreen::editModeAndTabsAnimate()
{
    QQuickItem *screen = item(u"downloadsScreen"_s);
    QVERIFY(screen->property("animates").toBool());
    // The share sheet of the test before has gone (its modal backdrop would take the clicks).
    QObject *share = m_engine->rootObjects().first()->findChild<QObject *>(u"shareDialog"_s);
    QVERIFY(share);
    QTRY_VERIFY_WITH_TIMEOUT(!share->property("visible").toBool(), 20000);
    click(item(u"editButton"_s));
    QVERIFY(m_vm->isEditMode());
    QVERIFY(screen->property("editAmount").toDouble() < 1);   // still on its way
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("editAmount").toDouble(), 1.0, 20000);
    QTRY_VERIFY(item(u"downloadedSong_0"_s));
    click(item(u"downloadedSong_0"_s));
    QTRY_VERIFY(item(u"deleteSelectedButton"_s)->isVisible());   // a row tap: at once
    click(item(u"cancelEditButton"_s));
    QVERIFY(!m_vm->isEditMode());
    QCOMPARE(m_vm->selectedCount(), 0);
    QQuickItem *deleteButton = item(u"deleteSelectedButton"_s);
    QVERIFY(deleteButton->isVisible());   // leaves with the header
    QCOMPARE(deleteButton->property("text").toString(), u"删除(1)"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!deleteButton->isVisible(), 20000);
    QCOMPARE(screen->property("editAmount").toDouble(), 0.0);

    QQuickItem *files = item(u"rawFilesList"_s);
    click(item(u"downloadsTab_1"_s));
    QVERIFY(files->opacity() < 1);
    QTRY_COMPARE_WITH_TIMEOUT(files->opacity(), 1.0, 20000);
    QTRY_VERIFY(!item(u"downloadedSongsList"_s)->isVisible());
    m_vm->setSelectedTab(0);
    QTRY_VERIFY_WITH_TIMEOUT(!files->isVisible(), 20000);
    QCOMPARE(m_downloads->downloadedSongs().size(), 3);
}

// Every animation below root, through items and plain objects both (behaviours, delegates).
static void collectAnimations(QObject *root, QList<QObject *> &into)
{
    if (root->inherits("QQuickPropertyAnimation"))
        into << root;
    for (QObject *child : root->children())
        collectAnimations(child, into);
    if (auto *quick = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : quick->childItems()) {
            if (child->parent() != root)
                collectAnimations(child, into);
        }
    }
}

// Reduced motion (and the tests) set Theme.animationDuration to 0: every animation of the screen
// and of the loading rows then takes no time at all.
void tst_DownloadsScreen::animationsStopWithTheTheme()
{
    // Behaviours make their animation on first use: run the edit and the tab switch once.
    QQuickItem *screen = item(u"downloadsScreen"_s);
    m_vm->enterEditMode();
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("editAmount").toDouble(), 1.0, 20000);
    m_vm->cancelEditMode();
    m_vm->setSelectedTab(1);
    QTRY_COMPARE_WITH_TIMEOUT(screen->property("editAmount").toDouble(), 0.0, 20000);
    m_vm->setSelectedTab(0);
    QTRY_VERIFY_WITH_TIMEOUT(!item(u"rawFilesList"_s)->isVisible(), 20000);
    QQmlComponent skeleton(m_engine);
    skeleton.setData("import Tavrin.Shell\nSkeletonSongRow {}", QUrl());
    std::unique_ptr<QObject> row(skeleton.create());
    QVERIFY2(row, qPrintable(skeleton.errorString()));
    // The row's context sees the Theme; the window's (QtQuick and the screen only) does not.
    QQmlExpression stop(qmlContext(row.get()), row.get(), u"Theme.animationDuration = 0"_s);
    stop.evaluate();
    QVERIFY(!stop.hasError());
    QList<QObject *> animations;
    collectAnimations(screen, animations);
    const qsizetype onScreen = animations.size();
    QVERIFY(onScreen >= 3);
    collectAnimations(row.get(), animations);
    QVERIFY(animations.size() >= onScreen + 2);
    for (QObject *animation : std::as_const(animations))
        QCOMPARE(animation->property("duration").toInt(), 0);
    QQmlExpression restore(qmlContext(row.get()), row.get(), u"Theme.animationDuration = 250"_s);
    restore.evaluate();
    QVERIFY(!restore.hasError());
}

void tst_DownloadsScreen::grabsLightAndDark()
{
    // The downloaded 晴天 itself (its key), so its row shows the current mark.
    Song playing{.name = u"晴天"_s, .artist = u"周杰伦"_s};
    playing.source = MusicSource::kuwo;
    playing.sourceId = u"1"_s;
    m_fixture.player->setPlaylist({Track(playing, u"file:///x.mp3"_s)}, 0);
    for (const auto theme : {ThemeManager::AppTheme::Light, ThemeManager::AppTheme::Dark}) {
        ThemeManager::shared()->setSelectedTheme(theme);
        const QString suffix = theme == ThemeManager::AppTheme::Dark ? u"dark"_s : u"light"_s;
        for (int tab : {0, 1}) {
            m_vm->setSelectedTab(tab);
            QTRY_VERIFY(m_vm->showsList());
            // The tab switch has settled: only the chosen list shows, fully.
            QQuickItem *shown = item(tab == 0 ? u"downloadedSongsList"_s : u"rawFilesList"_s);
            QQuickItem *hidden = item(tab == 0 ? u"rawFilesList"_s : u"downloadedSongsList"_s);
            QTRY_VERIFY_WITH_TIMEOUT(shown->opacity() == 1.0 && !hidden->isVisible(), 20000);
            QCoreApplication::processEvents();
            const QImage image = m_window->grabWindow();
            QVERIFY(!image.isNull());
            const QString name = (tab == 0 ? u"downloads-songs-"_s : u"downloads-files-"_s) + suffix + u".png"_s;
            QVERIFY(image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/") + name));
        }
    }
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

// The import button's chooser (Qt's own dialog here: no desktop portal) takes several files at
// once; every one picked is imported.
void tst_DownloadsScreen::importPicksThroughTheChooser()
{
    // The share sheet of the test before has gone (its modal backdrop would take the clicks).
    QObject *share = m_engine->rootObjects().first()->findChild<QObject *>(u"shareDialog"_s);
    QVERIFY(share);
    QTRY_VERIFY_WITH_TIMEOUT(!share->property("visible").toBool(), 20000);
    m_vm->setSelectedTab(0);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"importButton"_s)->isVisible() && item(u"importButton"_s)->isEnabled(), 20000);
    QTemporaryDir picked;
    QVERIFY(picked.isValid());
    const QStringList names{u"新歌手 - 新歌.mp3"_s, u"Other - Song.flac"_s};
    for (const QString &name : names) {
        QFile file(picked.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'a'));
    }
    const qsizetype before = m_downloads->downloadedSongs().size();
    click(item(u"importButton"_s));
    FileDialogDriver dialog;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isShown(), 30000);
    QCOMPARE(dialog.mode(), u"open many"_s);
    bool done = false;
    QTRY_VERIFY_WITH_TIMEOUT(done = done || dialog.pick(QUrl::fromLocalFile(picked.path()), names), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_downloads->downloadedSongs().size(), before + 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isShown(), 30000);
}

// Saving a shared song's copy through the chooser: it offers the song's file name and the copy
// lands where the user picked.
void tst_DownloadsScreen::shareSavesThroughTheChooser()
{
    QObject *share = m_engine->rootObjects().first()->findChild<QObject *>(u"shareDialog"_s);
    QVERIFY(share);
    QTRY_VERIFY_WITH_TIMEOUT(!share->property("visible").toBool(), 20000);
    m_vm->setSelectedTab(0);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"downloadedSongsList"_s)->opacity() == 1.0 && !item(u"rawFilesList"_s)->isVisible(), 20000);
    QTRY_VERIFY(item(u"downloadedSong_0"_s));
    click(findItem(item(u"downloadedSong_0"_s), u"shareSongButton"_s));
    QQuickItem *save = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((save = item(u"shareSaveCopyButton"_s)) && save->isVisible(), 20000);
    // The sheet has come in all the way before its button is pressed.
    QTRY_VERIFY_WITH_TIMEOUT(share->property("opened").toBool(), 30000);
    const QString source = share->property("fileUrl").toUrl().toLocalFile();
    click(save);
    FileDialogDriver dialog;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isShown(), 30000);
    QCOMPARE(dialog.mode(), u"save"_s);
    QCOMPARE(dialog.typedName(), QFileInfo(source).fileName());
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    bool done = false;
    QTRY_VERIFY_WITH_TIMEOUT(done = done || dialog.pick(QUrl::fromLocalFile(elsewhere.path()), {u"copy.mp3"_s}), 30000);
    const QString target = elsewhere.filePath(u"copy.mp3"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 30000);
    QCOMPARE(QFileInfo(target).size(), QFileInfo(source).size());
    QTRY_VERIFY_WITH_TIMEOUT(!save->isVisible(), 20000);
}

QTEST_MAIN(tst_DownloadsScreen)
#include "tst_downloadsscreen.moc"
