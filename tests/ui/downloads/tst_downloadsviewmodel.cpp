/*
 * Drives the view model with the calls a screen would make and checks the result in its row
 * models, the manager's song list, the files on disk and the player. A typical test writes files
 * into the download folder, has makeManager() write an index and load a manager from it, builds a
 * view model on that manager, and waits for the folder scan before it reads rows. The fixture, the
 * session and the folder are made anew for each test, so no test depends on what another left
 * behind. The manager borrows the fixture's objects by raw pointer, which fixes the order of
 * teardown.
 */
#include "downloadsviewmodel.h"
#include "shellnavigation.h"

#include "core/library/downloadmanager.h"
#include "core/player/playerfixture.h"
#include "fakes/fakeurlsession.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// All songs made here share source and quality, so id, name, artist and file tell them apart. The
// day, 1 to 31 in January 2026, fixes the order of the rows: newest first, so day 3 stands above
// day 2.
DownloadedSong song(const QString &id, const QString &name, const QString &artist, const QString &file, int day)
{
    return DownloadedSong{id, name, artist, std::nullopt, u"kw"_s, u"320k"_s, file,
                          QDateTime(QDate(2026, 1, day), QTime(12, 0), Qt::UTC)};
}

} // namespace

// The downloads screen's logic over a real download manager in a temporary folder and a real
// player with a fake media engine.
class tst_DownloadsViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before each test function and cleanup() after it, also when the test
    // has failed.
    void init();
    void cleanup();
    void contentFollowsTabAndSearch();
    void searchMatchesNameOrArtistOnly();
    void sizesAndLyricBadgesComeFromOneFolderRead();
    void batchDeleteTakesOnlyWhatTheSearchShows();
    void selectionChangesOnlyThatRow();
    void playingMarkFollowsTheKey();
    void tapPlaysFromThatSongAndOpensThePlayer();
    void tapOnAMissingFileSaysSoAndPlaysNothing();
    void indexFileIsNeverDeleted();
    void importCopiesOffTheMainThread();

private:
    void writeFile(const QString &name, const QByteArray &bytes = QByteArray(2048, 'x'));
    void makeManager(const QList<DownloadedSong> &index);
    void waitForScan(DownloadsViewModel &vm);
    QStringList songNames(DownloadsViewModel &vm);

    // The manager points into the fixture and the session, so it is declared after both: members
    // are destroyed in reverse order, and the manager goes first.
    std::unique_ptr<PlayerFixture> m_fixture;
    std::unique_ptr<FakeUrlSession> m_session;
    std::unique_ptr<DownloadManager> m_downloads;
    QString m_folder;
    // Messages from the manager only, gathered by the connection in makeManager(). The view
    // model's own toasts are caught by spies in the tests that need them.
    QStringList m_toasts;
};

void tst_DownloadsViewModel::init()
{
    m_fixture = std::make_unique<PlayerFixture>();
    m_fixture->build();
    m_session = std::make_unique<FakeUrlSession>();
    m_folder = m_fixture->files.dataDir + u"/Downloads"_s;
    // QFile creates a file but not its directory, so the folder must exist before writeFile() is
    // used.
    QDir().mkpath(m_folder);
    m_toasts.clear();
}

void tst_DownloadsViewModel::cleanup()
{
    // The manager goes before the fixture, because it holds pointers to the fixture's settings,
    // clock, scripts and quality, and a function that calls its player.
    m_downloads.reset();
    m_fixture.reset();
}

// The default content is 2048 filler bytes, which will do as audio because the media engine is a
// fake. The file is flushed and closed when the function returns. A failed QVERIFY in a helper
// marks the test as failed but returns only from the helper.
void tst_DownloadsViewModel::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(m_folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The index reaches the manager through the disk: it is written to the data folder, one level
// above the download folder, and the manager is built afterwards. A song's audio file is not
// created here; tests write those themselves with writeFile().
void tst_DownloadsViewModel::makeManager(const QList<DownloadedSong> &index)
{
    QFile indexFile(m_fixture->files.dataDir + u'/' + DownloadManager::kIndexFileName);
    QVERIFY(indexFile.open(QIODevice::WriteOnly));
    indexFile.write(downloadindex::encode(index));
    // Closing flushes the bytes, so the whole index is on disk before the manager is built.
    indexFile.close();
    AudioPlayer *player = m_fixture->player.get();
    DownloadManager::Dependencies deps;
    deps.settings = &m_fixture->settings;
    deps.session = m_session.get();
    deps.locations = m_fixture->files;
    deps.clock = &m_fixture->clock;
    deps.scripts = &m_fixture->scripts;
    deps.quality = m_fixture->quality.get();
    // The manager is given a function instead of the player itself. The captured pointer stays
    // valid because cleanup() destroys the manager before the fixture that owns the player.
    deps.player.setPlaylist = [player](const QList<Track> &tracks, int start) { player->setPlaylist(tracks, start); };
    m_downloads = std::make_unique<DownloadManager>(std::move(deps));
    connect(m_downloads.get(), &DownloadsStore::toastRequested, this, [this](const QString &text) { m_toasts << text; });
    // The tests write into m_folder, so the manager must have arrived at the same path, or it
    // would look for the files elsewhere.
    QCOMPARE(m_downloads->downloadDirectory(), m_folder);
}

void tst_DownloadsViewModel::waitForScan(DownloadsViewModel &vm)
{
    // The check is repeated while the event loop runs, which lets the scan's result be delivered.
    // The 30 seconds are a limit and not a delay: the wait ends as soon as the scan does.
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isScanning(), 30000);
}

// Titles in the order of the model's rows, after search and sort, so one comparison covers both
// which songs are shown and their order.
QStringList tst_DownloadsViewModel::songNames(DownloadsViewModel &vm)
{
    QStringList names;
    for (const SongRow &row : vm.songs()->rows())
        names << row.title;
    return names;
}

void tst_DownloadsViewModel::contentFollowsTabAndSearch()
{
    makeManager({});
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    // The testers listen to the models for the rest of the test and check that the signals and
    // indexes stay consistent through the tab, search and refresh steps below.
    QAbstractItemModelTester songsTester(vm.songs());
    QAbstractItemModelTester filesTester(vm.files());
    waitForScan(vm);
    QVERIFY(!vm.showsList());
    QCOMPARE(vm.emptyTitle(), u"暂无下载"_s);
    QCOMPARE(vm.searchPlaceholder(), u"搜索歌曲/歌手"_s);

    vm.setSearchText(u"  "_s);
    QCOMPARE(vm.emptyTitle(), u"暂无下载"_s);
    vm.setSearchText(u"x"_s);
    QCOMPARE(vm.emptyTitle(), u"暂无匹配结果"_s);

    vm.setSelectedTab(1);
    QCOMPARE(vm.searchPlaceholder(), u"搜索文件名"_s);
    // The search text x came along from the songs tab, so the title speaks of no match; only
    // clearing it below brings the title of an empty folder.
    QCOMPARE(vm.emptyTitle(), u"暂无匹配结果"_s);
    vm.setSearchText(QString());
    QCOMPARE(vm.emptyTitle(), u"暂无文件"_s);

    // A file put into the folder outside the app shows once the page appears again.
    writeFile(u"Song - Artist (2).mp3"_s);
    // The new file becomes a row only when the folder is read again, and that read has to finish
    // before the rows are checked.
    vm.refresh();
    waitForScan(vm);
    QVERIFY(vm.showsList());
    QCOMPARE(vm.files()->rows().size(), 1);
    QCOMPARE(vm.files()->rows().first().displayName, u"Song - Artist"_s);
    vm.setSearchText(u"mp3"_s);   // the extension is not searched
    QVERIFY(!vm.showsList());
    // Edit mode and search carry over between tabs.
    vm.enterEditMode();
    vm.setSelectedTab(0);
    QVERIFY(vm.isEditMode());
}

void tst_DownloadsViewModel::searchMatchesNameOrArtistOnly()
{
    writeFile(u"a.mp3"_s);
    writeFile(u"b.mp3"_s);
    writeFile(u"c.mp3"_s);
    makeManager({song(u"1"_s, u"FooABCbar"_s, u"X"_s, u"a.mp3"_s, 1),
                 song(u"2"_s, u"Other"_s, u"ABC"_s, u"b.mp3"_s, 2),
                 song(u"3"_s, u"a bc"_s, u"none"_s, u"c.mp3"_s, 3)});
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    waitForScan(vm);
    QCOMPARE(songNames(vm), (QStringList{u"a bc"_s, u"Other"_s, u"FooABCbar"_s}));   // newest first
    // The text is trimmed and case is ignored. It is found inside FooABCbar and in the artist ABC,
    // but not in "a bc", where a space breaks it up.
    vm.setSearchText(u"  AbC "_s);
    QCOMPARE(songNames(vm), (QStringList{u"Other"_s, u"FooABCbar"_s}));
    vm.setSearchText(u"320k"_s);   // the quality is not searched
    QVERIFY(!vm.showsList());
    vm.setSearchText(u""_s);
    vm.chooseSortOption(u"名称 (A-Z)"_s);
    QCOMPARE(vm.sortOption(), u"名称 (A-Z)"_s);
    QStringList sorted;
    // The expected order comes from the manager's own sort, so the test checks that the option
    // chosen in the view model reaches the manager and that the rows follow it, without fixing an
    // order of names itself.
    for (const DownloadedSong &s : m_downloads->sortedSongs())
        sorted << s.name;
    QCOMPARE(songNames(vm), sorted);
}

void tst_DownloadsViewModel::sizesAndLyricBadgesComeFromOneFolderRead()
{
    writeFile(u"Song A.mp3"_s, QByteArray(512'000, 'x'));
    writeFile(u"Song A.lrc"_s, "[00:01.00]hello\n");
    writeFile(u"Song B.mp3"_s, QByteArray(3000, 'x'));
    writeFile(u"Song B.lrc"_s, "   \n");   // an empty lyric file binds nothing
    // This file is there while the manager loads its index and is removed before the view model
    // reads the folder, so the song is still listed but its file is not found.
    writeFile(u"gone.mp3"_s);
    makeManager({song(u"1"_s, u"Song A"_s, u"X"_s, u"Song A.mp3"_s, 2),
                 song(u"2"_s, u"Song B"_s, u"Y"_s, u"Song B.mp3"_s, 1),
                 song(u"3"_s, u"Gone"_s, u"Z"_s, u"gone.mp3"_s, 3)});
    QVERIFY(QFile::remove(m_folder + u"/gone.mp3"_s));   // removed outside the app
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    waitForScan(vm);
    const auto rows = vm.songs()->rows();
    QCOMPARE(rows.size(), 3);
    // Days 3, 2 and 1 put Gone first, then Song A, then Song B.
    QCOMPARE(rows.at(0).title, u"Gone"_s);
    QCOMPARE(rows.at(0).sizeText, QString());   // missing file: no size
    QCOMPARE(rows.at(1).sizeText, u"512 KB"_s);
    QVERIFY(rows.at(1).hasLyrics);
    QCOMPARE(rows.at(2).sizeText, u"3 KB"_s);
    QVERIFY(!rows.at(2).hasLyrics);
    // Each badge agrees with the manager's own lookup.
    for (const DownloadedSong &s : m_downloads->downloadedSongs()) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const SongRow &r) { return r.localPath == s.localPath; });
        QCOMPARE(row->hasLyrics, m_downloads->hasLocalLyrics(s));
    }
}

void tst_DownloadsViewModel::batchDeleteTakesOnlyWhatTheSearchShows()
{
    writeFile(u"a.mp3"_s);
    writeFile(u"b.mp3"_s);
    writeFile(u"note.lrc"_s, "[00:01.00]x\n");
    makeManager({song(u"1"_s, u"Alpha"_s, u"X"_s, u"a.mp3"_s, 1), song(u"2"_s, u"Beta"_s, u"Y"_s, u"b.mp3"_s, 2)});
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    waitForScan(vm);
    vm.enterEditMode();
    QCOMPARE(vm.selectedCount(), 0);
    // In edit mode a tap selects the row; outside it, the same call plays the song.
    vm.tapSong(0);   // Beta
    vm.tapSong(1);   // Alpha
    QCOMPARE(vm.selectedCount(), 2);
    // The search hides Beta, which is still selected. The delete takes only selected rows that are
    // shown, so Alpha goes and Beta stays, and leaving edit mode then clears the whole selection.
    vm.setSearchText(u"alp"_s);
    vm.deleteSelected();
    QVERIFY(!vm.isEditMode());
    QCOMPARE(vm.selectedCount(), 0);
    QCOMPARE(m_downloads->downloadedSongs().size(), 1);
    QCOMPARE(m_downloads->downloadedSongs().first().name, u"Beta"_s);
    QVERIFY(!QFile::exists(m_folder + u"/a.mp3"_s));
    QVERIFY(QFile::exists(m_folder + u"/b.mp3"_s));

    // Files tab: the same rule, by file name.
    vm.setSearchText(QString());
    vm.setSelectedTab(1);
    waitForScan(vm);
    vm.enterEditMode();
    // The folder now holds b.mp3 and note.lrc. Both are selected, then the search leaves only the
    // second in view, so only that one may be deleted.
    for (int i = 0; i < vm.files()->rows().size(); ++i)
        vm.tapFile(i);
    vm.setSearchText(u"note"_s);
    vm.deleteSelected();
    waitForScan(vm);
    QVERIFY(!QFile::exists(m_folder + u"/note.lrc"_s));
    QVERIFY(QFile::exists(m_folder + u"/b.mp3"_s));
}

void tst_DownloadsViewModel::selectionChangesOnlyThatRow()
{
    writeFile(u"a.mp3"_s);
    writeFile(u"b.mp3"_s);
    makeManager({song(u"1"_s, u"Alpha"_s, u"X"_s, u"a.mp3"_s, 1), song(u"2"_s, u"Beta"_s, u"Y"_s, u"b.mp3"_s, 2)});
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    waitForScan(vm);
    vm.enterEditMode();
    // The spies start after edit mode is on, so signals from entering it are not counted.
    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(vm.songs(), &QAbstractItemModel::modelReset);
    vm.tapSong(1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    // The third argument of dataChanged lists the changed roles. Naming just this one keeps views
    // from reading the row's other values again.
    QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{SongListModel::IsSelectedRole});

    // A delete removes its row; the other rows stay.
    QSignalSpy removed(vm.songs(), &QAbstractItemModel::rowsRemoved);
    vm.cancelEditMode();
    // Row 0 is Beta, the newer song. The checks follow without running the event loop, so the row
    // has to leave the model within the call.
    vm.deleteSong(0);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(songNames(vm), QStringList{u"Alpha"_s});
}

// The rows of the player's song (by key: both qualities of one song) carry the mark; a song of
// the same name and artist is another song. A player change touches those rows and the mark's
// roles only, never the whole list.
void tst_DownloadsViewModel::playingMarkFollowsTheKey()
{
    writeFile(u"a 128.mp3"_s);
    writeFile(u"a 320.mp3"_s);
    writeFile(u"b.mp3"_s);
    writeFile(u"c.mp3"_s);
    DownloadedSong low = song(u"1"_s, u"Song"_s, u"Artist"_s, u"a 128.mp3"_s, 1);
    low.quality = u"128k"_s;
    // The first two entries are copies of one song: same id and source, different quality. The
    // last has their name and artist but another id, so a comparison by text would mark it
    // wrongly. Newest first, the rows are: 0 id 4, 1 id 3, 2 the 320k copy, 3 the 128k copy.
    makeManager({low, song(u"1"_s, u"Song"_s, u"Artist"_s, u"a 320.mp3"_s, 2),
                 song(u"3"_s, u"Song"_s, u"Other"_s, u"b.mp3"_s, 3),
                 song(u"4"_s, u"Song"_s, u"Artist"_s, u"c.mp3"_s, 4)});
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    QAbstractItemModelTester tester(vm.songs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    waitForScan(vm);
    QCOMPARE(vm.songs()->rowCount(), 4);
    // Reads the marks through data(), the way a view gets them, rather than from the row structs.
    const auto marks = [&vm](int role) {
        QList<bool> marked;
        for (int i = 0; i < vm.songs()->rowCount(); ++i)
            marked << vm.songs()->index(i).data(role).toBool();
        return marked;
    };
    QCOMPARE(marks(SongListModel::IsCurrentRole), (QList<bool>{false, false, false, false}));

    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(vm.songs(), &QAbstractItemModel::modelReset);
    vm.tapSong(2);   // the 320 copy: plays the downloads from there
    drainMainQueue();
    QVERIFY(m_fixture->player->hasCurrentTrack());
    // The fake engine reports that it is ready only when told to, and the test then waits for the
    // player to be playing.
    m_fixture->media.deliverReady();
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->player->isPlaying(), 30000);
    // Newest first: another song of the same name and artist, the other artist, the two copies.
    QCOMPARE(marks(SongListModel::IsCurrentRole), (QList<bool>{false, false, true, true}));
    // Named so that !playing can stand below for the state expected after the pause.
    const bool playing = true;
    QCOMPARE(marks(SongListModel::IsPlayingRole), (QList<bool>{false, false, playing, playing}));
    const QList<int> markRoles{SongListModel::IsCurrentRole, SongListModel::IsPlayingRole};
    // Without this check the loop below would pass even if no signal had come.
    QVERIFY(!changed.isEmpty());
    for (const QList<QVariant> &args : std::as_const(changed)) {
        // The first and last index are equal, so a signal covers a single row, and that row is 2
        // or 3. A signal for the whole list would fail here.
        QCOMPARE(args.at(0).toModelIndex(), args.at(1).toModelIndex());
        QVERIFY(args.at(0).toModelIndex().row() >= 2);
        for (int role : args.at(2).value<QList<int>>())
            QVERIFY(markRoles.contains(role));
    }

    // Play and pause: the two rows, isPlaying only.
    changed.clear();
    m_fixture->player->togglePlayPause();
    drainMainQueue();
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->player->isPlaying(), !playing, 30000);
    // One signal for each copy, in row order. The current song has not changed, so IsCurrentRole
    // must not be among the roles.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 3);
    for (const QList<QVariant> &args : std::as_const(changed))
        QCOMPARE(args.at(2).value<QList<int>>(), QList<int>{SongListModel::IsPlayingRole});
    QCOMPARE(marks(SongListModel::IsPlayingRole), (QList<bool>{false, false, !playing, !playing}));
    // The spy has been listening since before the tap, so neither the start nor the pause may
    // reset the model.
    QCOMPARE(reset.size(), 0);
}

void tst_DownloadsViewModel::tapPlaysFromThatSongAndOpensThePlayer()
{
    writeFile(u"a.mp3"_s);
    writeFile(u"b.mp3"_s);
    makeManager({song(u"1"_s, u"Alpha"_s, u"X"_s, u"a.mp3"_s, 1), song(u"2"_s, u"Beta"_s, u"Y"_s, u"b.mp3"_s, 2)});
    // Declared before the view model, which is given its address, so it is destroyed after it.
    ShellNavigation navigation{nullptr};
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get(), &navigation);
    waitForScan(vm);
    // Row 1 is Alpha, the older song. The playlist gets both downloads and not just the tapped
    // one, with Alpha as the current track.
    vm.tapSong(1);
    QCOMPARE(m_fixture->player->playlist().size(), 2);
    QCOMPARE(m_fixture->player->currentTrackName(), u"Alpha"_s);
    QVERIFY(navigation.showFullPlayer());
}

void tst_DownloadsViewModel::tapOnAMissingFileSaysSoAndPlaysNothing()
{
    writeFile(u"b.mp3"_s);
    writeFile(u"gone.mp3"_s);
    makeManager({song(u"1"_s, u"Gone"_s, u"X"_s, u"gone.mp3"_s, 2), song(u"2"_s, u"Beta"_s, u"Y"_s, u"b.mp3"_s, 1)});
    // Removed after the manager has loaded its index, so the row is still there to tap.
    QVERIFY(QFile::remove(m_folder + u"/gone.mp3"_s));
    ShellNavigation navigation{nullptr};
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get(), &navigation);
    waitForScan(vm);
    // Three spies tell the routes of the message apart: the view model's signal, the window's
    // toast and the player's.
    QSignalSpy toasts(&vm, &DownloadsViewModel::toastRequested);
    QSignalSpy shown(&navigation, &ShellNavigation::toastRequested);
    QSignalSpy player(m_fixture->player.get(), &PlayerControl::toastRequested);
    vm.tapSong(0);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(shown.size(), 1);   // the window's one toast, once, straight from the screen
    QCOMPARE(player.size(), 0);  // not through the player
    QVERIFY(m_fixture->player->playlist().isEmpty());
    QVERIFY(!navigation.showFullPlayer());
}

void tst_DownloadsViewModel::indexFileIsNeverDeleted()
{
    writeFile(u"a.mp3"_s);
    // An index under the download folder (as other versions keep it) is listed but never deleted.
    writeFile(DownloadManager::kIndexFileName, "[]");
    makeManager({song(u"1"_s, u"Alpha"_s, u"X"_s, u"a.mp3"_s, 1)});
    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    vm.setSelectedTab(1);
    waitForScan(vm);
    // The index is looked up by file id, so the test does not depend on the order of the files. If
    // it is not found, the -1 fails the check below before it is used as a row.
    int indexRow = -1;
    for (int i = 0; i < vm.files()->rows().size(); ++i) {
        if (vm.files()->rows().at(i).fileId == DownloadManager::kIndexFileName)
            indexRow = i;
    }
    QVERIFY(indexRow >= 0);
    QVERIFY(vm.files()->rows().at(indexRow).isProtected);
    // The first of two attempts: a direct delete here, then a batch delete with all rows tapped.
    // The check at the end that the file still exists covers both.
    vm.deleteFile(indexRow);
    vm.enterEditMode();
    for (int i = 0; i < vm.files()->rows().size(); ++i)
        vm.tapFile(i);
    // Both rows were tapped, but a protected row does not take the selection.
    QCOMPARE(vm.selectedCount(), 1);   // the audio file only
    vm.deleteSelected();
    waitForScan(vm);
    QVERIFY(QFile::exists(m_folder + u'/' + DownloadManager::kIndexFileName));
    QVERIFY(!QFile::exists(m_folder + u"/a.mp3"_s));
    // Deleting the audio file from the files tab also takes its song out of the manager's list.
    QVERIFY(m_downloads->downloadedSongs().isEmpty());
}

void tst_DownloadsViewModel::importCopiesOffTheMainThread()
{
    makeManager({});
    QTemporaryDir picked;
    QFile(picked.filePath(u"Artist - Title.mp3"_s)).open(QIODevice::WriteOnly);
    QFile lrc(picked.filePath(u"Artist - Title.lrc"_s));
    QVERIFY(lrc.open(QIODevice::WriteOnly));
    lrc.write("[00:01.00]x\n");
    lrc.close();
    // Neither a song nor a lyric: it counts towards the total of 3 but not in the closing message,
    // which names one song and one lyric.
    QFile(picked.filePath(u"cover.png"_s)).open(QIODevice::WriteOnly);

    DownloadsViewModel vm(m_downloads.get(), m_fixture->player.get());
    // Connected before the import starts, so its first signal is counted too.
    QSignalSpy progress(&vm, &DownloadsViewModel::importChanged);
    vm.importFiles({QUrl::fromLocalFile(picked.filePath(u"Artist - Title.mp3"_s)),
                    QUrl::fromLocalFile(picked.filePath(u"Artist - Title.lrc"_s)),
                    QUrl::fromLocalFile(picked.filePath(u"cover.png"_s))});
    // The call returns with the import still under way. The count is 0/3 because the event loop
    // has not run since.
    QVERIFY(vm.isImporting());
    QCOMPARE(vm.importText(), u"正在导入 0/3"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isImporting(), 30000);
    QVERIFY(progress.size() >= 3);
    QCOMPARE(m_downloads->downloadedSongs().size(), 1);
    QCOMPARE(m_toasts.last(), u"导入完成：1首歌曲，1个歌词"_s);
    // The new song's row and its lyric badge depend on a read of the folder, so the scan has to
    // end first. The title is the part of the file name after the dash.
    waitForScan(vm);
    QCOMPARE(songNames(vm), QStringList{u"Title"_s});
    QVERIFY(vm.songs()->rows().first().hasLyrics);
}

// Creates a QCoreApplication without a GUI, which is enough for the event loop that the waits
// above rely on.
QTEST_GUILESS_MAIN(tst_DownloadsViewModel)
#include "tst_downloadsviewmodel.moc"
