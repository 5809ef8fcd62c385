/*
 * Runs FavoritesManager against real files in a temporary folder, with settings in memory, a clock
 * set by hand, a fake KuGou adapter and a play callback that records its calls. Most tests write
 * the stored files first, build a manager, wait for its lists, change them, and compare memory,
 * file and toasts. Saves land later than the change, so a test flushes before it reads a file and
 * polls for a toast that depends on a save. Disk trouble is produced by locking the folder or by
 * replacing the file layer. init() gives each test a new folder, settings and clock.
 */
#include "core/library/dezeviruvevurizudir.h"
#include "core/library/favoritesmanager.h"
#include "core/library/songcovers.h"
#include "core/models/ranklistitem.h"
#include "core/models/musicsourceprotocol.h"
#include "core/player/track.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/files/filelayer.h"

#include <QProcess>
#include "fixtures.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty bytes, just like an empty one, so a comparison
// proves something only when the expected content is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY here leaves just this helper: the failure is recorded, but the calling test goes on. The
// file is closed on return, so a manager built next sees all the bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The source is passed as raw text through customSourceId, so a test can use any spelling, such as
// "KuGou", and see what the manager makes of it.
Track makeTrack(const QString &songId, const QString &name = QStringLiteral("Song"), const QString &source = QStringLiteral("kw"),
                std::optional<QString> rawJson = std::nullopt, std::optional<QString> cover = std::nullopt)
{
    Song s;
    s.name = name;
    s.artist = QStringLiteral("Artist");
    s.sourceId = songId;
    s.customSourceId = source;
    s.rawJson = std::move(rawJson);
    s.coverURL = std::move(cover);
    return Track(s);
}

// Name and artist are derived from the id, so "h" is "Name h" by "Artist h". Removal toasts and
// the name-and-artist cover search rely on this pattern.
FavoritedSong stored(const QString &id, const QString &source = QStringLiteral("kw"), std::optional<QString> cover = std::nullopt)
{
    return FavoritedSong{id, QStringLiteral("Name ") + id, QStringLiteral("Artist ") + id, std::move(cover), source,
                         std::nullopt, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)};
}

QStringList ids(const QList<FavoritedSong> &songs)
{
    QStringList out;
    for (const FavoritedSong &s : songs)
        out.append(s.id);
    return out;
}

QStringList names(const QList<FavoritePlaylist> &playlists)
{
    QStringList out;
    for (const FavoritePlaylist &p : playlists)
        out.append(p.name);
    return out;
}

// A KuGou adapter whose searches wait until the test answers them.
class FakeKugou final : public MusicSourceProtocol {
public:
    // Keeps the completion, so the test decides when a search ends and whether it gives songs or
    // an error.
    struct Search { QString keyword; int page; Completion<QList<Song>> completion; };
    // The number of entries is how many searches were started. Answered ones stay in the list, so
    // the second search is at index 1.
    QList<Search> searches;

    QString id() const override { return QStringLiteral("kg"); }
    QString name() const override { return QStringLiteral("kugou"); }
    QList<SortOption> sortOptions() const override { return {}; }
    // This and the other empty overrides drop their completion, so a test that waited for one of
    // them would not get an answer.
    void fetchTags(Completion<QList<TagCategory>>) override {}
    void fetchPlaylists(const std::optional<Tag> &, const QString &, int, Completion<QList<Playlist>>) override {}
    void fetchPlaylistDetail(const QString &, Completion<QList<Song>>) override {}
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override
    {
        searches.append({keyword, page, std::move(completion)});
    }
    void searchPlaylists(const QString &, int, Completion<QList<Playlist>>) override {}
    void fetchPlaylistSummary(const QString &, Completion<PlaylistSummary>) override {}
    void fetchLyric(const QString &, Completion<Lyric>) override {}
};

Playlist platformPlaylist(const QString &sourceId, const QString &title, MusicSource source = MusicSource::kuwo, int total = 0)
{
    Playlist p;
    p.sourceId = sourceId;
    p.title = title;
    p.source = source;
    p.total = total;
    return p;
}

// The cover is set as given, even when blank, so a test can offer a match whose cover is present
// but useless.
Song hit(const QString &sourceId, const QString &name, const QString &artist, const QString &cover)
{
    Song s;
    s.source = MusicSource::kugou;
    s.sourceId = sourceId;
    s.name = name;
    s.artist = artist;
    s.coverURL = cover;
    return s;
}

// Playlists written as "name:id,id;name:..." in stored order, and read back from that form
// (songs named "Name <id>", playlist ids equal to their names).
QString layoutOf(const QList<FavoritePlaylist> &playlists)
{
    // A playlist A holding s followed by an empty B gives "A:s;B:". The colon stays for an empty
    // playlist, so the text shows that the playlist still exists.
    QStringList parts;
    for (const FavoritePlaylist &p : playlists)
        parts.append(p.name + u':' + ids(p.songs).join(u','));
    return parts.join(u';');
}

QList<FavoritePlaylist> playlistsFrom(const QString &layout)
{
    QList<FavoritePlaylist> out;
    for (const QString &part : layout.split(u';')) {
        const QString name = part.section(u':', 0, 0);
        // The default playlist is recognised by the id "liked", not by its name, so this one name
        // is mapped to that id. Any other playlist gets its name as its id.
        FavoritePlaylist p{name == QStringLiteral("我喜欢") ? QStringLiteral("liked") : name, name,
                           QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), {}};
        // Without skipping empty parts, "B:" would yield one song with an empty id instead of
        // none.
        for (const QString &id : part.section(u':', 1).split(u',', Qt::SkipEmptyParts))
            p.songs.append(stored(id));
        out.append(p);
    }
    return out;
}

} // namespace

class tst_FavoritesManager : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // The data folder, where the lists are stored, and the temp folder, where exports go, both
    // below m_root.
    FileLocations m_locations;
    std::unique_ptr<MemorySettingsStore> m_settings;
    // Moves only when a test advances it, so two changes made without an advance carry the same
    // time.
    std::unique_ptr<ManualClock> m_clock;
    FakeKugou m_kugou;
    // One entry for each call of the play callback: the whole queue and the index to start at.
    QList<std::pair<QList<Track>, int>> m_played;
    // Not empty from a call of lockDataDir() until unlockDataDir(); it tells cleanup() whether
    // there is something to undo.
    QString m_lockedDir;
    // The toasts the latest manager asked for, from its construction on.
    std::unique_ptr<QSignalSpy> m_toasts;

    std::unique_ptr<FavoritesManager> makeLoading()
    {
        // The manager is handed plain pointers to the fixture's settings and clock, so it has to
        // be gone before init() replaces them. Just KuGou has an adapter here; for other sources
        // the lookup gives null.
        auto m = std::make_unique<FavoritesManager>(
            m_settings.get(), m_locations, m_clock.get(),
            [this](MusicSource s) -> MusicSourceProtocol * { return s == MusicSource::kugou ? &m_kugou : nullptr; },
            [this](const QList<Track> &tracks, int start) { m_played.append({tracks, start}); });
        // The spy can connect only after the constructor has returned. A message about the stored
        // files is therefore counted because it comes later, from the event loop.
        m_toasts = std::make_unique<QSignalSpy>(m.get(), &FavoritesStore::toastRequested);
        return m;
    }

    // The latest toast asked for; empty when none was.
    QString lastToast() const { return m_toasts->isEmpty() ? QString() : m_toasts->last().at(0).toString(); }

    // A manager whose stored lists have been read.
    std::unique_ptr<FavoritesManager> make()
    {
        auto m = makeLoading();
        // A manager that is already loaded will not send the signal again, and waiting for it
        // would use up the whole timeout.
        if (!m->isLoaded()) {
            QSignalSpy loaded(m.get(), &FavoritesManager::loaded);
            loaded.wait(30000);
        }
        return m;
    }

    QString dataFile(const QString &name) const { return m_locations.dataDir + u'/' + name; }

    // The stored file once every waiting save has landed.
    static QByteArray flushed(FavoritesManager &m, const QString &path)
    {
        // The result is not looked at: after a failed flush this returns whatever the file held
        // before, which is what the tests of failing saves compare.
        m.flush();
        return readFile(path);
    }

    // Matches any stored file name followed by ".unreadable-" and some ending, so it finds
    // set-aside copies of both the playlists and the starred file.
    QStringList setAsideFiles() const
    {
        return QDir(m_locations.dataDir).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    }

    // Makes the data folder refuse new files and renames (root ignores modes: then the
    // immutable flag); false when this machine allows neither.
    bool lockDataDir()
    {
        // Files are replaced by writing a new one and renaming it, which needs write permission on
        // the folder, not on the old file. The owner keeps read and enter rights, so the stored
        // files stay readable.
        QFile::setPermissions(m_locations.dataDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Tries to create a file instead of looking at the mode bits, since root can write in
        // spite of them.
        auto writable = [this] {
            QFile probe(m_locations.dataDir + QStringLiteral("/probe"));
            const bool ok = probe.open(QIODevice::WriteOnly);
            if (ok)
                probe.remove();
            return ok;
        };
        if (writable())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_locations.dataDir});
        // Noted before the last check, so cleanup() restores the folder even when locking turns
        // out not to work and the test is skipped.
        m_lockedDir = m_locations.dataDir;
        return !writable();
    }

    void unlockDataDir()
    {
        // A test may unlock the folder itself and cleanup() calls this again; the second call then
        // does nothing.
        if (m_lockedDir.isEmpty())
            return;
        // The immutable flag has to go first: while it is set, the permissions cannot be changed
        // back.
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_lockedDir});
        QFile::setPermissions(m_lockedDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_lockedDir.clear();
    }

    void setUpPlaylists(FavoritesManager &m, const QStringList &playlistNames)
    {
        for (const QString &n : playlistNames)
            m.createPlaylist(n);
    }

    // Gives the first playlist with that exact name, or an empty id when there is none. Ids of
    // created playlists are not known beforehand, so tests look them up this way.
    QString idOf(const FavoritesManager &m, const QString &name)
    {
        for (const FavoritePlaylist &p : m.playlists()) {
            if (p.name == name)
                return p.id;
        }
        return {};
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Replacing m_root deletes the
    // previous folder, and the adapter, a plain member, has to be emptied by hand.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_locations = FileLocations::under(m_root->path());
        m_settings = std::make_unique<MemorySettingsStore>();
        m_clock = std::make_unique<ManualClock>();
        m_kugou.searches.clear();
        m_played.clear();
    }

    // Runs after failed and skipped tests as well. A folder left locked could not be removed with
    // its contents.
    void cleanup() { unlockDataDir(); }

    // ---- Start-up and files ----

    void firstStart()
    {
        auto m = make();
        QCOMPARE(m->playlists().size(), 1);
        QCOMPARE(m->playlists().at(0).id, QStringLiteral("liked"));
        QCOMPARE(m->playlists().at(0).name, QStringLiteral("我喜欢"));
        QVERIFY(m->starredPlaylists().isEmpty());
        QCOMPARE(m->sortOption(), PlaylistSortOption::dateNewest);
        // The default order is used without being stored, so starting the program does not turn it
        // into a choice of the user.
        QVERIFY(!m_settings->contains(settingkeys::kPlaylistSortOption.name));
        // The default playlist made at the first start is written too, not just kept in memory.
        QCOMPARE(*favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath())), m->playlists());
        QCOMPARE(lastToast(), QString());
    }

    // A large stored list is read off the main thread: the constructor returns at once with
    // empty lists, and the list arrives with loaded(). Nothing is changed or written before.
    void largeFileLoadsAfterTheConstructor()
    {
        // Large enough that reading and decoding it takes noticeable time; a small list would not
        // show whether the constructor waits for it.
        QList<FavoritedSong> songs;
        songs.reserve(50000);
        for (int i = 0; i < 50000; ++i)
            songs.append(stored(QStringLiteral("song-%1").arg(i)));
        const QByteArray file = favoritesfile::encodePlaylists(
            {FavoritePlaylist{QStringLiteral("liked"), QStringLiteral("我喜欢"), QDateTime::fromSecsSinceEpoch(1, Qt::UTC), songs}});
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), file);

        auto m = makeLoading();
        QVERIFY(!m->isLoaded());
        QVERIFY(m->playlists().isEmpty());
        // Connected before any event is processed, so the signal cannot slip by between the
        // constructor and the wait.
        QSignalSpy loaded(m.get(), &FavoritesManager::loaded);
        // A change before the lists are read is refused, so it cannot be saved over them.
        m->addFavoriteToDefault(makeTrack(QStringLiteral("early")));
        QCOMPARE(lastToast(), QStringLiteral("收藏正在加载，请稍候"));
        QVERIFY(loaded.wait(30000));
        QVERIFY(m->isLoaded());
        QCOMPARE(m->playlists().size(), 1);
        QCOMPARE(m->playlists().at(0).songs.size(), 50000);
        // The last song is looked up to show that the whole list arrived, and that the lookup by
        // id covers songs that came from the file.
        QVERIFY(m->isFavorited(QStringLiteral("song-49999")));
        QVERIFY(!m->isFavorited(QStringLiteral("early")));
        QVERIFY(m->flush());
        // Equal bytes show that the refused song did not reach the file.
        QCOMPARE(readFile(dataFile(FavoritesManager::kPlaylistsFileName)), file);
    }

    // With just the old single-list file present, its songs become the default playlist. Order and
    // duplicates are kept: A, B and A again stay three entries.
    void legacyMigration()
    {
        writeFile(dataFile(FavoritesManager::kLegacySongsFileName), fixture("legacy_favorite_songs.json"));
        auto m = make();
        QCOMPARE(m->playlists().size(), 1);
        const FavoritePlaylist liked = m->playlists().at(0);
        QCOMPARE(liked.id, QStringLiteral("liked"));
        QCOMPARE(ids(liked.songs), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
        // The KuGou song's cover is inferred from its stored hash.
        QCOMPARE(liked.songs.at(0).coverUrl,
                 std::optional(songcovers::kugouSongImage(QStringLiteral("0123456789abcdef0123456789abcdef"))));
        QVERIFY(!liked.songs.at(2).coverUrl);   // no source: KuWo, nothing to infer
        // Checked before the flush below, so the old file is gone as soon as the lists count as
        // loaded.
        QVERIFY(!QFile::exists(m->legacySongsFilePath()));
        QCOMPARE(*favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath())), m->playlists());
    }

    // When the playlists file can be read, the old song list is neither merged nor deleted: its
    // bytes stay as they were.
    void legacyIgnoredBesideValidFile()
    {
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), fixture("favorite_playlists.json"));
        writeFile(dataFile(FavoritesManager::kLegacySongsFileName), fixture("legacy_favorite_songs.json"));
        auto m = make();
        QCOMPARE(names(m->playlists()), (QStringList{QStringLiteral("Mix"), QStringLiteral("我喜欢")}));
        QCOMPARE(readFile(m->legacySongsFilePath()), fixture("legacy_favorite_songs.json"));
    }

    // A file without the id "liked" gets a default playlist added at the end, after the user's
    // own, and the result is saved.
    void defaultPlaylistAppended()
    {
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName),
                  R"([{"id":"P","name":"Mine","createdAt":1,"songs":[]}])");
        auto m = make();
        QCOMPARE(names(m->playlists()), (QStringList{QStringLiteral("Mine"), QStringLiteral("我喜欢")}));
        QCOMPARE(favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath()))->size(), 2);
    }

    // The damage ranges from one missing key to bytes that are not JSON, in either of the two
    // stored files. The last column adds an old song list, which then has to be used in place of
    // the unreadable file.
    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("withLegacy");
        const QByteArray good = fixture("favorite_playlists.json");
        // Takes the required date from one song; the rest stays valid JSON. A single bad record is
        // enough for the whole file to be set aside.
        QTest::newRow("record without favoriteDate")
            << FavoritesManager::kPlaylistsFileName << QByteArray(good).replace(R"(,"favoriteDate":690000100.25)", "") << false;
        QTest::newRow("half written") << FavoritesManager::kPlaylistsFileName << good.left(good.size() / 2) << false;
        QTest::newRow("half written, legacy waiting") << FavoritesManager::kPlaylistsFileName << good.left(40) << true;
        // The explicit length is needed because the content begins with a zero byte, where a plain
        // C string would end.
        QTest::newRow("starred not JSON") << FavoritesManager::kStarredFileName << QByteArray("\x00\x01garbage", 9) << false;
        // Valid JSON, but the record has no sourcePlaylistId, total or starredAt.
        QTest::newRow("starred bad record")
            << FavoritesManager::kStarredFileName << QByteArray(R"([{"id":"kw_1","title":"T","source":"kw"}])") << false;
    }

    // Follows the unreadable bytes through start-up and through later saves of both files; neither
    // may touch them.
    void unreadableFileIsSetAside()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, withLegacy);
        writeFile(dataFile(file), bytes);
        if (withLegacy)
            writeFile(dataFile(FavoritesManager::kLegacySongsFileName), fixture("legacy_favorite_songs.json"));

        auto m = make();
        // The unreadable bytes survive, whole, under another name; the user is told.
        const QStringList aside = setAsideFiles();
        QCOMPARE(aside.size(), 1);
        QVERIFY(aside.at(0).startsWith(file + QStringLiteral(".unreadable-")));
        // The copy must be byte for byte the damaged file, so that it can still be repaired by
        // hand, and the toast must name it so the user can find it.
        QCOMPARE(readFile(dataFile(aside.at(0))), bytes);
        QVERIFY(lastToast().contains(aside.at(0)));

        // One change for each stored file, so both get written again under their normal names.
        m->createPlaylist(QStringLiteral("New"));
        m->starPlaylist(platformPlaylist(QStringLiteral("9"), QStringLiteral("T")));
        QCOMPARE(readFile(dataFile(aside.at(0))), bytes);
        QVERIFY(favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath())));
        QVERIFY(favoritesfile::decodeStarred(flushed(*m, m->starredFilePath())));
        // Since the playlists file could not be used, the three old songs were taken over, and
        // their file was removed as in a normal migration.
        if (withLegacy) {
            QCOMPARE(ids(m->defaultPlaylist().songs).size(), 3);
            QVERIFY(!QFile::exists(m->legacySongsFilePath()));
        }
    }

    // If the damaged file can be neither read nor renamed, keeping it matters more than saving:
    // this manager must not write over it, even later.
    void unreadableFileThatCannotBeSetAsideIsNeverWritten()
    {
        const QByteArray bad = fixture("favorite_playlists.json").left(50);
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), bad);
        writeFile(dataFile(FavoritesManager::kLegacySongsFileName), fixture("legacy_favorite_songs.json"));
        // The folder is locked before the manager is built, because setting aside happens while
        // the lists are loaded.
        if (!lockDataDir())
            QSKIP("cannot make a folder read-only here");
        auto m = make();
        QSignalSpy failures(m.get(), &FavoritesManager::storageFailed);
        QVERIFY(!lastToast().isEmpty());
        // The legacy songs are in memory but nothing is written and the legacy file stays.
        QCOMPARE(m->defaultPlaylist().songs.size(), 3);
        // The change may exist in memory, but the message must not claim success, and the refused
        // save is reported as a storage failure.
        m->createPlaylist(QStringLiteral("New"));
        QVERIFY(!lastToast().startsWith(QStringLiteral("已创建歌单")));
        QCOMPARE(failures.size(), 1);
        unlockDataDir();
        // The folder takes writes again, yet the flush leaves the damaged bytes alone: the refusal
        // lasts as long as this manager does.
        QCOMPARE(flushed(*m, m->playlistsFilePath()), bad);
        QVERIFY(QFile::exists(m->legacySongsFilePath()));
        QVERIFY(setAsideFiles().isEmpty());
    }

    // Walks through three changes that cannot be saved, then lets the folder take writes and
    // checks that all of them reach the disk.
    void failedSaveIsReported()
    {
        auto m = make();
        const QByteArray before = flushed(*m, m->playlistsFilePath());
        if (!lockDataDir())
            QSKIP("cannot make a folder read-only here");
        // Each new change that fails to save adds one report: the new playlist, the starred one
        // and the import bring the count to 1, 2 and 3.
        QSignalSpy failures(m.get(), &FavoritesManager::storageFailed);
        m->createPlaylist(QStringLiteral("New"));
        QVERIFY(!m->flush());
        QCOMPARE(failures.size(), 1);
        QVERIFY(lastToast().startsWith(QStringLiteral("保存失败")));
        m->starPlaylist(platformPlaylist(QStringLiteral("9"), QStringLiteral("T")));
        QVERIFY(!m->flush());
        QCOMPARE(failures.size(), 2);
        QVERIFY(lastToast().startsWith(QStringLiteral("保存失败")));
        // The import itself works; its save, made later, fails and says so.
        QVERIFY(m->importVoraduPlaylist(fixture("road_trip.lxmc")));
        QVERIFY(!m->flush());
        QCOMPARE(failures.size(), 3);
        QVERIFY(lastToast().startsWith(QStringLiteral("保存失败")));
        // The old file is untouched; the changes stay in memory, and are written once the
        // folder takes writes again (here by the flush, as at quit), without a new failure told.
        QCOMPARE(readFile(m->playlistsFilePath()), before);
        unlockDataDir();
        // The default playlist, "New" and the imported one make three; "Later" then makes four,
        // which shows that normal saving has resumed.
        QCOMPARE(favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath()))->size(), 3);
        QCOMPARE(failures.size(), 3);
        m->createPlaylist(QStringLiteral("Later"));
        QCOMPARE(favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath()))->size(), 4);
    }

    // The disk fills up: the data is taken, the sync says there is no room.
    void fullDiskSaysSoInsteadOfSuccess_data()
    {
        // 0 adds a song to the default playlist, 1 stars a playlist and 2 creates one. The last
        // column is the success text that must not appear.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("success");
        QTest::newRow("heart") << 0 << FavoritesManager::kPlaylistsFileName << QStringLiteral("已收藏到「我喜欢」");
        QTest::newRow("star") << 1 << FavoritesManager::kStarredFileName << QStringLiteral("已收藏歌单：T");
        QTest::newRow("new playlist") << 2 << FavoritesManager::kPlaylistsFileName << QStringLiteral("已创建歌单: New");
    }

    void fullDiskSaysSoInsteadOfSuccess()
    {
        QFETCH(int, action);
        QFETCH(QString, file);
        QFETCH(QString, success);
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), fixture("favorite_playlists.json"));
        writeFile(dataFile(FavoritesManager::kStarredFileName),
                  R"([{"id":"kw_1","title":"Old","source":"kw","sourcePlaylistId":"1","total":3,"starredAt":1}])");
        auto m = make();
        // Taken after a flush, so anything the manager saves at start-up is already in the bytes
        // compared at the end.
        const QByteArray before = flushed(*m, dataFile(file));
        QVERIFY(!before.isEmpty());

        // Replaces just the sync step, so opening and writing still work and the error appears at
        // the point where the data should be made durable.
        struct FullDisk final : files::FileLayer {
            int sync(int) override
            {
                errno = ENOSPC;
                return -1;
            }
        } full;
        files::setFileLayer(&full);
        QSignalSpy toasts(m.get(), &FavoritesManager::toastRequested);
        QSignalSpy failures(m.get(), &FavoritesManager::storageFailed);
        if (action == 0)
            m->addFavoriteToDefault(makeTrack(QStringLiteral("s1")));
        else if (action == 1)
            m->starPlaylist(platformPlaylist(QStringLiteral("9"), QStringLiteral("T")));
        else
            m->createPlaylist(QStringLiteral("New"));
        // The save runs after the call that caused it has returned, so its failure has to be
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 30000);
        // Null brings back the normal file layer, while the local object is still alive.
        files::setFileLayer(nullptr);
        QCOMPARE(lastToast(), QStringLiteral("保存失败：磁盘空间不足"));
        // Gives a success message that was queued behind the failure a chance to arrive, so the
        // loop below would catch it.
        QCoreApplication::processEvents();
        for (const QList<QVariant> &toast : std::as_const(toasts))
            QVERIFY2(toast.at(0).toString() != success, qPrintable(toast.at(0).toString()));
        // The old file is still whole: the new content replaces it only after the sync has
        // succeeded.
        QCOMPARE(readFile(dataFile(file)), before);
    }

    // A favourite and a starred playlist saved while the disk is full stay pending: they land
    // with the next save that works, or at quit, and the failure is told once.
    void fullDiskChangesLandLater_data()
    {
        QTest::addColumn<bool>("atQuit");
        QTest::newRow("at the next save") << false;
        QTest::newRow("at quit") << true;
    }

    void fullDiskChangesLandLater()
    {
        QFETCH(bool, atQuit);
        auto m = make();
        struct FullDisk final : files::FileLayer {
            int sync(int) override
            {
                errno = ENOSPC;
                return -1;
            }
        } full;
        files::setFileLayer(&full);
        QSignalSpy failures(m.get(), &FavoritesManager::storageFailed);
        const Track track = makeTrack(QStringLiteral("s1"));
        m->addFavoriteToDefault(track);
        m->starPlaylist(platformPlaylist(QStringLiteral("9"), QStringLiteral("T")));
        // Two reports, one for each file: the favourite belongs to the playlists file, the star to
        // the starred file.
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, 30000);
        QCOMPARE(lastToast(), QStringLiteral("保存失败：磁盘空间不足"));
        // A failed save does not take the change back; the heart stays lit while the song waits to
        // be written.
        QVERIFY(m->isFavorited(track));
        QVERIFY(!m->flush());   // still full: tried again, not told again
        QCOMPARE(failures.size(), 2);
        files::setFileLayer(nullptr);
        if (atQuit) {
            // Destroying the manager is the quit: what is still pending is written then.
            m.reset();
        } else {
            m->createPlaylist(QStringLiteral("Later"));
            // The success text follows the finished save, so once it shows, the file can be read
            // without a flush.
            QTRY_COMPARE_WITH_TIMEOUT(lastToast(), QStringLiteral("已创建歌单: Later"), 30000);
        }
        const auto playlists = favoritesfile::decodePlaylists(readFile(dataFile(FavoritesManager::kPlaylistsFileName)));
        QVERIFY(bool(playlists));
        const QList<FavoritePlaylist> &list = *playlists;
        // Searched by id, because the playlist "Later" is put in front of the default one.
        const auto liked = std::find_if(list.cbegin(), list.cend(), [](const FavoritePlaylist &p) { return p.id == u"liked"; });
        QVERIFY(liked != list.cend());
        QCOMPARE(liked->songs.size(), 1);
        QCOMPARE(liked->songs.at(0).name, track.name());
        // In the other row just the playlists file had a new change, so the starred list may still
        // be waiting at this point.
        if (atQuit) {
            const auto starred = favoritesfile::decodeStarred(readFile(dataFile(FavoritesManager::kStarredFileName)));
            QVERIFY(bool(starred));
            QCOMPARE(starred->size(), 1);
        }
    }

    // The good file must load as usual: the stray part file next to it is neither read nor taken
    // for a damaged list, and the user gets no message.
    void crashBetweenWriteAndRename()
    {
        // A save cut off before its rename leaves only a stray temporary file beside the old one.
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), fixture("favorite_playlists.json"));
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName + QStringLiteral(".aB3xYz")),
                  fixture("favorite_playlists.json").left(60));
        auto m = make();
        QCOMPARE(names(m->playlists()), (QStringList{QStringLiteral("Mix"), QStringLiteral("我喜欢")}));
        QVERIFY(setAsideFiles().isEmpty());
        QCOMPARE(lastToast(), QString());
    }

    // Makes one change of each kind, a playlist, a song with raw data, a starred rank list, the
    // sort order and an import, and ends the manager without a flush.
    void everythingSurvivesARestart()
    {
        {
            auto m = make();
            m->createPlaylist(QStringLiteral("Road"));
            m->addFavorite(makeTrack(QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("kg"),
                                     QStringLiteral(R"({"hash":"h1","albumId":7})")),
                           idOf(*m, QStringLiteral("Road")));
            m->starRankList(RankListItem{QStringLiteral("kw__16"), QStringLiteral("飙升榜"), QStringLiteral("16"),
                                         MusicSource::kuwo, QStringLiteral("https://c")}, 30);
            m->setSortOption(PlaylistSortOption::nameAsc);
            QVERIFY(m->importVoraduPlaylist(fixture("road_trip.lxmc")));
        }
        // Two managers that both loaded from disk are compared, so a start-up step that changed
        // the lists again each time would show.
        auto before = make();
        const QList<FavoritePlaylist> playlists = before->playlists();
        const QList<StarredPlaylist> starred = before->starredPlaylists();
        before.reset();
        auto after = make();
        QCOMPARE(after->playlists(), playlists);
        QCOMPARE(after->starredPlaylists(), starred);
        QCOMPARE(after->sortOption(), PlaylistSortOption::nameAsc);
        // Guards against two equally empty results: the default playlist, "Road" and the imported
        // one are there.
        QCOMPARE(playlists.size(), 3);
        QCOMPARE(starred.at(0).total, 30);
    }

    // ---- Toasts and order ----

    // The manager keeps no toast of its own: each message is one request, in order, a repeated
    // one too.
    void toastsAreRequestsInOrder()
    {
        auto m = make();
        QSignalSpy toasts(m.get(), &FavoritesManager::toastRequested);
        m->notify(QStringLiteral("one"));
        // Time passing between messages, or not passing, makes no difference: showing a toast and
        // hiding it again is left to the receiver.
        m_clock->advance(1000ms);
        m->notify(QStringLiteral("two"));
        m_clock->advance(3000ms);
        m->notify(QStringLiteral("same"));
        m->notify(QStringLiteral("same"));
        QStringList texts;
        for (const QList<QVariant> &toast : std::as_const(toasts))
            texts << toast.at(0).toString();
        QCOMPARE(texts, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("same"),
                                     QStringLiteral("same")}));
    }

    // The setting holds the label. Text that is not a label, such as the case name, falls back to
    // newest first.
    void storedSortOption_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<PlaylistSortOption>("expected");
        QTest::newRow("label") << QStringLiteral("名称 (A-Z)") << PlaylistSortOption::nameAsc;
        QTest::newRow("case name") << QStringLiteral("nameAsc") << PlaylistSortOption::dateNewest;
    }

    void storedSortOption()
    {
        QFETCH(QString, stored);
        QFETCH(PlaylistSortOption, expected);
        m_settings->setString(settingkeys::kPlaylistSortOption.name, stored);
        auto m = make();
        QCOMPARE(m->sortOption(), expected);
    }

    // Playlists are created as b, a, c, one second apart, and each new one goes in front, so the
    // stored order is c, a, b and then the default playlist. Each sort order is then checked
    // against that.
    void sortedViews()
    {
        auto m = make();
        for (const char *n : {"b", "a", "c"}) {
            m_clock->advance(1000ms);
            m->createPlaylist(QString::fromLatin1(n));
        }
        // A rename to a name in use is refused, which leaves the default playlist's name as it was
        // for the sorted lists below.
        m->renamePlaylist(QStringLiteral("liked"), QStringLiteral("a"));   // refused: "a" exists
        QTRY_COMPARE(lastToast(), QStringLiteral("已存在同名歌单"));
        m->addFavorite(makeTrack(QStringLiteral("x")), idOf(*m, QStringLiteral("a")));
        m->setSortOption(PlaylistSortOption::nameAsc);
        QCOMPARE(names(m->sortedPlaylists()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("我喜欢")}));
        m->setSortOption(PlaylistSortOption::dateOldest);
        QCOMPARE(names(m->sortedPlaylists()), (QStringList{QStringLiteral("我喜欢"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
        m->setSortOption(PlaylistSortOption::songCountDesc);
        QCOMPARE(names(m->sortedPlaylists()).first(), QStringLiteral("a"));
        // Three playlists have no songs. They keep their stored order among themselves, so the
        // sort has to be stable.
        QCOMPARE(names(m->sortedPlaylists()).mid(1), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("我喜欢")}));

        // Starred in the order 1, 3, 2, which matches neither the names nor the numbers. Manual
        // order shows the latest first, 2, 3, 1, while descending by name starts with T3.
        for (const char *id : {"1", "3", "2"}) {
            m_clock->advance(1000ms);
            m->starPlaylist(platformPlaylist(QString::fromLatin1(id), QStringLiteral("T") + QString::fromLatin1(id)));
        }
        m->setSortOption(PlaylistSortOption::manual);
        QCOMPARE(m->sortedStarredPlaylists().at(0).id, QStringLiteral("kw_2"));
        QCOMPARE(m->sortedStarredPlaylists().at(2).id, QStringLiteral("kw_1"));
        m->setSortOption(PlaylistSortOption::nameDesc);
        QCOMPARE(m->sortedStarredPlaylists().at(0).id, QStringLiteral("kw_3"));
    }

    // ---- User playlists ----

    void createAndRename()
    {
        auto m = make();
        QSignalSpy saves(m.get(), &FavoritesManager::playlistsChanged);
        // A name of nothing but white space is ignored without a message and without a change
        // signal.
        m->createPlaylist(QStringLiteral(" \t\n"));
        QCOMPARE(saves.size(), 0);
        QCOMPARE(lastToast(), QString());
        m->createPlaylist(QStringLiteral("  Mix "));
        // The message about a new playlist comes after its save, so the test polls for it instead
        // of comparing at once.
        QTRY_COMPARE(lastToast(), QStringLiteral("已创建歌单: Mix"));
        QCOMPARE(m->playlists().at(0).name, QStringLiteral("Mix"));
        QCOMPARE(m->playlists().at(0).id.size(), 36);
        // The name is trimmed before the comparison, so this is "Mix" again. A different letter
        // case, as in "mix" below, makes a different name.
        m->createPlaylist(QStringLiteral("Mix  "));
        QTRY_COMPARE(lastToast(), QStringLiteral("已存在同名歌单"));
        m->createPlaylist(QStringLiteral("mix"));
        QCOMPARE(m->playlists().size(), 3);
        m->createPlaylist(QStringLiteral("我喜欢"));
        QTRY_COMPARE(lastToast(), QStringLiteral("已存在同名歌单"));

        // The default playlist may be renamed, since it is known by its id, but it cannot be
        // deleted.
        m->renamePlaylist(QStringLiteral("liked"), QStringLiteral("Loved"));
        QTRY_COMPARE(lastToast(), QStringLiteral("已重命名"));
        QCOMPARE(m->defaultPlaylist().name, QStringLiteral("Loved"));
        m->deletePlaylist(QStringLiteral("liked"));
        QTRY_COMPARE(lastToast(), QStringLiteral("默认歌单无法删除"));
        QCOMPARE(m->playlists().size(), 3);
    }

    // Canonically equivalent names are one name, in both directions and in rename too.
    void namesCompareAfterNormalization_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        // The same word in two spellings: the last letter as one code point, and as a plain e
        // followed by a combining accent. They look alike but differ as strings.
        const QString precomposed = QStringLiteral("Caf\u00E9");
        const QString combining = QStringLiteral("Cafe\u0301");
        QTest::newRow("combining typed") << precomposed << combining << true;
        QTest::newRow("precomposed typed") << combining << precomposed << true;
        // One Hangul syllable against the three letters it is composed of, which shows that this
        // is real normalization and not a special case for accents.
        QTest::newRow("hangul jamo") << QStringLiteral("\uD55C") << QStringLiteral("\u1112\u1161\u11AB") << true;
        QTest::newRow("other letter") << precomposed << QStringLiteral("Cafe") << false;
        QTest::newRow("letter case still counts") << precomposed << QStringLiteral("CAF\u00C9") << false;
    }
    void namesCompareAfterNormalization()
    {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        auto m = make();
        m->createPlaylist(existing);
        m->createPlaylist(QStringLiteral("Other"));
        const int before = int(m->playlists().size());
        // Tries the name through a rename first; when it is refused, the playlist is still called
        // "Other".
        m->renamePlaylist(idOf(*m, QStringLiteral("Other")), typed);
        QTRY_COMPARE(lastToast(), taken ? QStringLiteral("已存在同名歌单") : QStringLiteral("已重命名"));
        // Gives the name back, so that the creation below is refused only because of the existing
        // playlist. The lookup uses whichever name the playlist has at this moment.
        m->renamePlaylist(idOf(*m, taken ? QStringLiteral("Other") : typed), QStringLiteral("Other"));
        m->createPlaylist(typed);
        QTRY_COMPARE(lastToast(), taken ? QStringLiteral("已存在同名歌单") : QStringLiteral("已创建歌单: ") + typed);
        QCOMPARE(int(m->playlists().size()), taken ? before : before + 1);
    }

    // Songs the default playlist lacks go in front of its own, in their old order. With D1, S2
    // there and S1, S3, S2 in P, the result is S1, S3, D1, S2; S2 is not doubled.
    void deleteMovesSongsToDefault()
    {
        // S2 stands in both, as an imported file may have it.
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName),
                  favoritesfile::encodePlaylists(playlistsFrom(QStringLiteral("我喜欢:D1,S2;P:S1,S3,S2"))));
        auto m = make();
        const QString p = idOf(*m, QStringLiteral("P"));
        QCOMPARE(ids(m->defaultPlaylist().songs), (QStringList{QStringLiteral("D1"), QStringLiteral("S2")}));
        m->deletePlaylist(p);
        QTRY_COMPARE(lastToast(), QStringLiteral("已删除歌单"));
        QCOMPARE(ids(m->defaultPlaylist().songs),
                 (QStringList{QStringLiteral("S1"), QStringLiteral("S3"), QStringLiteral("D1"), QStringLiteral("S2")}));
        QCOMPARE(m->playlists().size(), 1);
        QCOMPARE(*favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath())), m->playlists());
    }

    // Dragging down puts the playlist after its target, dragging up puts it before, so in both
    // cases it takes the target's position. P1 onto P3 gives P2, P3, P1, P4.
    void movePlaylist_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("down") << QStringLiteral("P1") << QStringLiteral("P3")
                              << QStringList{QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P1"), QStringLiteral("P4")};
        QTest::newRow("up") << QStringLiteral("P4") << QStringLiteral("P2")
                            << QStringList{QStringLiteral("P1"), QStringLiteral("P4"), QStringLiteral("P2"), QStringLiteral("P3")};
        QTest::newRow("onto itself") << QStringLiteral("P2") << QStringLiteral("P2")
                                     << QStringList{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4")};
    }

    void movePlaylist()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QStringList, expected);
        // The file already has a default playlist, last in the list, so start-up adds nothing and
        // the first four names are the ones being moved.
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName),
                  R"([{"id":"P1","name":"P1","createdAt":1,"songs":[]},{"id":"P2","name":"P2","createdAt":1,"songs":[]},)"
                  R"({"id":"P3","name":"P3","createdAt":1,"songs":[]},{"id":"P4","name":"P4","createdAt":1,"songs":[]},)"
                  R"({"id":"liked","name":"L","createdAt":1,"songs":[]}])");
        // Starts from a sorted view, because a real move must switch to manual order; otherwise
        // the view would hide the new position. Dropping a playlist on itself leaves the setting
        // alone.
        m_settings->setString(settingkeys::kPlaylistSortOption.name, playlistsort::rawValue(PlaylistSortOption::nameAsc));
        auto m = make();
        m->movePlaylist(dragged, target);
        QCOMPARE(names(m->playlists()).mid(0, 4), expected);
        QCOMPARE(m->sortOption(), dragged == target ? PlaylistSortOption::nameAsc : PlaylistSortOption::manual);
        QCOMPARE(names(*favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath()))).mid(0, 4), expected);
    }

    // ---- Songs ----

    void addBuildsRecord()
    {
        auto m = make();
        // The id and cover have blanks around them and the source is spelled in full. The record
        // must hold the trimmed id and cover, and the short source code "kg".
        m->addFavoriteToDefault(makeTrack(QStringLiteral(" 42 "), QStringLiteral("歌"), QStringLiteral("KuGou"),
                                          QStringLiteral(R"({"hash":"abcdef0123456789","albumId":"9"})"),
                                          QStringLiteral(" https://c/x.jpg ")));
        QTRY_COMPARE(lastToast(), QStringLiteral("已收藏到「我喜欢」"));
        const FavoritedSong s = m->defaultPlaylist().songs.at(0);
        QCOMPARE(s.id, QStringLiteral("42"));
        QCOMPARE(s.source, std::optional<QString>(QStringLiteral("kg")));
        QCOMPARE(s.coverUrl, std::optional<QString>(QStringLiteral("https://c/x.jpg")));
        QCOMPARE(s.favoriteDate, m_clock->now());
        // Keys come back sorted from QJsonObject, so this compares which fields were stored, not
        // their order in the text.
        QCOMPARE(QJsonDocument::fromJson(*s.rawJson).object().keys(), (QStringList{QStringLiteral("albumId"), QStringLiteral("hash")}));

        // A blank cover falls back to inference from the platform fields.
        m->addFavoriteToDefault(makeTrack(QStringLiteral("43"), QStringLiteral("歌"), QStringLiteral("kg"),
                                          QStringLiteral(R"({"albumId":"9"})"), QStringLiteral("  ")));
        QCOMPARE(m->defaultPlaylist().songs.at(0).coverUrl, std::optional(songcovers::kugouAlbumImage(QStringLiteral("9"))));

        // Comes with another name and source than the stored song, and still counts as the same
        // one, because the ids match.
        m->addFavoriteToDefault(makeTrack(QStringLiteral("42")));
        QTRY_COMPARE(lastToast(), QStringLiteral("歌曲已在该歌单中"));
        QCOMPARE(m->defaultPlaylist().songs.size(), 2);
        m->addFavorite(makeTrack(QStringLiteral("44")), QStringLiteral("nope"));
        QTRY_COMPARE(lastToast(), QStringLiteral("歌单不存在"));
    }

    // Layouts before and after are in layoutOf's form. A newly added song goes to the front of its
    // playlist, so s added to B with y gives "B:s,y".
    void addingMovesTheSong_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("toast");
        // A song belongs to one playlist at a time: adding it to B takes it out of the default
        // playlist, and x stays where it was.
        QTest::newRow("out of another playlist") << "我喜欢:x,s;B:y" << "B" << "我喜欢:x;B:s,y" << "已收藏到「B」";
        QTest::newRow("into the default playlist") << "B:s;我喜欢:" << "liked" << "B:;我喜欢:s" << "已收藏到「我喜欢」";
        QTest::newRow("already there") << "我喜欢:s;B:" << "liked" << "我喜欢:s;B:" << "歌曲已在该歌单中";
        // Only the first holder gives up its copy: an imported second copy stays.
        QTest::newRow("held twice") << "A:s;B:s;我喜欢:" << "B" << "A:;B:s,s;我喜欢:" << "已收藏到「B」";
        QTest::newRow("no such playlist") << "我喜欢:s" << "nope" << "我喜欢:s" << "歌单不存在";
    }

    void addingMovesTheSong()
    {
        QFETCH(QString, stored);
        QFETCH(QString, target);
        QFETCH(QString, after);
        QFETCH(QString, toast);
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), favoritesfile::encodePlaylists(playlistsFrom(stored)));
        auto m = make();
        // Moves the time forward before adding, so the date check at the end compares with the
        // moment of the change.
        m_clock->advance(5000ms);
        m->addFavorite(makeTrack(QStringLiteral("s"), QStringLiteral("Name s")), target);
        QCOMPARE(layoutOf(m->playlists()), after);
        QCOMPARE(layoutOf(*favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath()))), after);
        QTRY_COMPARE(lastToast(), toast);
        QCOMPARE(m_toasts->size(), 1);   // the move out says nothing of its own
        // The move gives the song a new favourite date instead of keeping the stored one. Rows
        // without a change are left out, because their target may not exist.
        if (after != stored)
            QCOMPARE(m->playlist(target)->songs.at(0).favoriteDate, m_clock->now());
    }

    void quickHeartTapsLandAsTheLastState()
    {
        const Track track = makeTrack(QStringLiteral("h"), QStringLiteral("Heart"));
        {
            auto m = make();
            // An odd number of taps starting from an unlit heart must end lit. Processing events
            // after each tap lets saves start and finish in between, where an older state could
            // overtake a newer one.
            for (int tap = 0; tap < 101; ++tap) {
                m->toggleFavoriteInDefault(track);
                QCoreApplication::processEvents();
            }
            QVERIFY(m->isFavorited(track));
        }   // quit right away: what waits is written
        // Read back from disk: the last state was written, with one copy of the song and none left
        // over from earlier taps.
        auto after = make();
        QVERIFY(after->isFavorited(track));
        QCOMPARE(after->defaultPlaylist().songs.size(), 1);
    }

    void importInTheBackground()
    {
        auto m = make();
        QSignalSpy importing(m.get(), &FavoritesManager::isImportingChanged);
        std::optional<Status> result;
        // The callback writes to a local variable, so the test has to wait for the result before
        // it goes on.
        m->importVoraduPlaylistInBackground(fixture("road_trip.lxmc"), [&result](Status s) { result = s; });
        QVERIFY(m->isImporting());
        QVERIFY(!result);   // never inside the call
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
        QVERIFY(*result);
        QVERIFY(!m->isImporting());
        // One signal when the import starts and one when it ends.
        QCOMPARE(importing.count(), 2);
        QCOMPARE(m->playlists().size(), 2);
        QTRY_VERIFY(lastToast().startsWith(QStringLiteral("导入成功")));

        result.reset();
        // A file that is cut short reports its error through the same callback and adds no
        // playlist.
        m->importVoraduPlaylistInBackground(fixture("truncated.lxmc"), [&result](Status s) { result = s; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
        QVERIFY(!*result);
        QCOMPARE(m->playlists().size(), 2);
    }

    // Each tap: "<heart lit>|<playlists after>|<toast>", the playlists in layoutOf's form.
    void heartTaps_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("taps");
        QTest::newRow("in the default playlist")
            << "P:;我喜欢:h"
            << QStringList{"0|P:;我喜欢:|已移出: Name h", "1|P:;我喜欢:h|已收藏到「我喜欢」"};
        // Tapping a lit heart removes the song from the user's playlist. The next tap puts it into
        // the default playlist, not back where it was.
        QTest::newRow("in a user playlist")
            << "P:h;我喜欢:"
            << QStringList{"0|P:;我喜欢:|已移出: Name h", "1|P:;我喜欢:h|已收藏到「我喜欢」"};
        // One tap removes one copy. The first holder in stored order, P, loses its copy, and the
        // heart stays lit because the default playlist still has one; the second tap puts it out.
        QTest::newRow("in both")
            << "P:h;我喜欢:h"
            << QStringList{"1|P:;我喜欢:h|已移出: Name h", "0|P:;我喜欢:|已移出: Name h",
                           "1|P:;我喜欢:h|已收藏到「我喜欢」"};
        // The default playlist comes first here and loses its copy first, then P loses its two
        // copies one by one. It takes three taps to put the heart out, and the fourth adds a
        // single copy.
        QTest::newRow("three copies from an import")
            << "我喜欢:h;P:x,h,h"
            << QStringList{"1|我喜欢:;P:x,h,h|已移出: Name h", "1|我喜欢:;P:x,h|已移出: Name h",
                           "0|我喜欢:;P:x|已移出: Name h", "1|我喜欢:h;P:x|已收藏到「我喜欢」"};
        QTest::newRow("nowhere")
            << "P:x;我喜欢:"
            << QStringList{"1|P:x;我喜欢:h|已收藏到「我喜欢」", "0|P:x;我喜欢:|已移出: Name h"};
    }

    void heartTaps()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, taps);
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), favoritesfile::encodePlaylists(playlistsFrom(stored)));
        auto m = make();
        const Track track = makeTrack(QStringLiteral("h"), QStringLiteral("Name h"));
        // The letter h occurs in these layouts only as the song's id, so finding it means that
        // some playlist holds the song.
        QVERIFY(m->isFavorited(track) == stored.contains(u'h'));
        for (const QString &tap : taps) {
            // Splits into the heart state, the layout and the toast text.
            const QStringList expected = tap.split(u'|');
            const qsizetype toastsBefore = m_toasts->size();
            m->toggleFavoriteInDefault(track);
            QCOMPARE(m->isFavorited(track), expected.at(0) == u'1');
            QCOMPARE(layoutOf(m->playlists()), expected.at(1));
            // Flushed after every tap, so file and memory are compared at each step and not just
            // at the end.
            QCOMPARE(layoutOf(*favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath()))), expected.at(1));
            // Exactly one message for each tap, also when other copies remain.
            QTRY_COMPARE(m_toasts->size(), toastsBefore + 1);
            QCOMPARE(lastToast(), expected.at(2));
        }
    }

    // Two tracks with no id, equal in name and artist, must not be taken for one another, so both
    // are kept.
    void trackWithoutIdsIsItsOwnSong()
    {
        auto m = make();
        m->addFavoriteToDefault(makeTrack(QString()));
        m->addFavoriteToDefault(makeTrack(QString()));
        QCOMPARE(m->defaultPlaylist().songs.size(), 2);
        // The track brought no raw data, so the stored fields were built from the track itself.
        QCOMPARE(QJsonDocument::fromJson(*m->defaultPlaylist().songs.at(0).rawJson).object().size(), 13);
    }

    void removeAndMoveSongs()
    {
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName),
                  favoritesfile::encodePlaylists(playlistsFrom(QStringLiteral("我喜欢:;Src:a,b,c,d;Dst:z,b"))));
        auto m = make();
        const QString src = idOf(*m, QStringLiteral("Src"));
        const QString dst = idOf(*m, QStringLiteral("Dst"));

        const QByteArray before = flushed(*m, m->playlistsFilePath());
        // An unknown song id must leave the file's bytes as they are; so must an empty selection
        // and an unknown source playlist, tried below.
        m->removeSongs({QStringLiteral("nope")}, src);
        QCOMPARE(flushed(*m, m->playlistsFilePath()), before);
        m->moveSongs({}, src, dst);
        m->moveSongs({QStringLiteral("a")}, QStringLiteral("missing"), dst);
        QCOMPARE(flushed(*m, m->playlistsFilePath()), before);
        m->moveSongs({QStringLiteral("a")}, src, src);
        QTRY_COMPARE(lastToast(), QStringLiteral("歌曲已在该歌单中"));
        m->moveSongs({QStringLiteral("a")}, src, QStringLiteral("missing"));
        QTRY_COMPARE(lastToast(), QStringLiteral("目标歌单不存在"));

        // b is in Dst already, so it leaves Src without being added twice, yet it counts in the
        // message: three songs moved, and Dst becomes a, c, z, b.
        m->moveSongs({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, src, dst);
        QTRY_COMPARE(lastToast(), QStringLiteral("已移动 3 首歌曲到「Dst」"));
        QCOMPARE(ids(m->playlist(src)->songs), QStringList{QStringLiteral("d")});
        QCOMPARE(ids(m->playlist(dst)->songs),
                 (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("z"), QStringLiteral("b")}));

        // x is not in the playlist. The message counts the songs that were really removed, not
        // those asked for.
        m->removeSongs({QStringLiteral("a"), QStringLiteral("x")}, dst);
        QTRY_COMPARE(lastToast(), QStringLiteral("已删除 1 首歌曲"));
    }

    // The same rule as for playlists: after the target when dragging down, before it when dragging
    // up. An unknown target or the song itself changes nothing.
    void dragSong_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("down") << QStringLiteral("A") << QStringLiteral("C")
                              << QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("D")};
        QTest::newRow("up") << QStringLiteral("D") << QStringLiteral("B")
                            << QStringList{QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("C")};
        QTest::newRow("itself") << QStringLiteral("A") << QStringLiteral("A")
                                << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
        QTest::newRow("missing") << QStringLiteral("A") << QStringLiteral("Q")
                                 << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    }

    void dragSong()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QStringList, expected);
        auto m = make();
        // New songs go to the front, so adding them backwards gives A, B, C, D.
        for (const char *s : {"D", "C", "B", "A"})
            m->addFavoriteToDefault(makeTrack(QString::fromLatin1(s)));
        QSignalSpy changes(m.get(), &FavoritesManager::playlistsChanged);
        m->moveSongInPlaylist(QStringLiteral("liked"), dragged, target);
        QCOMPARE(ids(m->defaultPlaylist().songs), expected);
        // One change signal for the "down" and "up" rows, which the condition picks out, and none
        // for the two rows that move nothing.
        QCOMPARE(changes.size(), (dragged == u"A" && target == u"C") || dragged == u"D" ? 1 : 0);
    }

    // ---- Playing ----

    void playsWholePlaylist()
    {
        // Five songs with different stored sources: an alias with its own raw data, a full name,
        // an unknown script name, none at all and a short code. The raw data of the first names
        // another source than the record does.
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName),
                  R"([{"id":"liked","name":"L","createdAt":1,"songs":[)"
                  R"({"id":"s0","name":"n0","artist":"a","favoriteDate":1,"source":"qq","rawJson":")"
                  + QByteArray(R"({"songmid":"m","source":"kuwo"})").toBase64() + R"("},)"
                  R"({"id":"s1","name":"n1","artist":"a","favoriteDate":1,"source":"kuwo"},)"
                  R"({"id":"s2","name":"n2","artist":"a","favoriteDate":1,"source":"MyScript","coverUrl":"https://c"},)"
                  R"({"id":"s3","name":"n3","artist":"a","favoriteDate":1},)"
                  R"({"id":"s4","name":"n4","artist":"a","favoriteDate":1,"source":"kg"}]},)"
                  R"({"id":"E","name":"Empty","createdAt":1,"songs":[]}])");
        auto m = make();
        // Playing one song queues its whole playlist and starts at that song's position, here
        // index 2.
        m->playSong(m->defaultPlaylist().songs.at(2), QStringLiteral("liked"));
        QCOMPARE(m_played.size(), 1);
        const QList<Track> tracks = m_played.at(0).first;
        QCOMPARE(tracks.size(), 5);
        QCOMPARE(m_played.at(0).second, 2);
        QCOMPARE(tracks.at(0).source(), std::optional<QString>(QStringLiteral("tx")));
        // The record's source wins over the one inside the raw data: "qq" becomes "tx" and
        // replaces "kuwo", while other fields such as songmid are kept.
        QCOMPARE(tracks.at(0).rawInfo()->value(u"source").toString(), QStringLiteral("tx"));
        QCOMPARE(tracks.at(0).rawInfo()->value(u"songmid").toString(), QStringLiteral("m"));
        QCOMPARE(tracks.at(1).source(), std::optional<QString>(QStringLiteral("kw")));
        // No raw data was stored for this song, so the fields are built from the record; its rid
        // is "MUSIC_" followed by the id.
        QCOMPARE(tracks.at(1).rawInfo()->size(), 13);
        QCOMPARE(tracks.at(1).rawInfo()->value(u"rid").toString(), QStringLiteral("MUSIC_s1"));
        // A source that is not a known platform is kept, in lower case.
        QCOMPARE(tracks.at(2).source(), std::optional<QString>(QStringLiteral("myscript")));
        QCOMPARE(tracks.at(2).coverUrl(), std::optional<QString>(QStringLiteral("https://c")));
        QCOMPARE(tracks.at(2).customId(), std::optional<QString>(QStringLiteral("s2")));
        QVERIFY(m->isFavorited(tracks.at(3)));   // the heart recognises a playing favourite

        m->playPlaylist(QStringLiteral("liked"));
        QCOMPARE(m_played.at(1).second, 0);
        // Every start makes new tracks with new ids, even for the same songs.
        QVERIFY(m_played.at(1).first.at(0).id() != tracks.at(0).id());

        m->playPlaylist(QStringLiteral("E"));
        QTRY_COMPARE(lastToast(), QStringLiteral("歌单为空"));
        m->playPlaylist(QStringLiteral("missing"));
        // Neither the empty nor the unknown playlist reached the play callback, so the count is
        // still two.
        QCOMPARE(m_played.size(), 2);
    }

    // ---- Covers ----

    void coverRepairTakesOnlyTheSameSong_data()
    {
        QTest::addColumn<QList<Song>>("results");
        QTest::addColumn<QString>("expected");   // empty: cover left alone
        const Song other = hit(QStringLiteral("999"), QStringLiteral("Other"), QStringLiteral("X"), QStringLiteral("https://other"));
        // Matches by hash alone, ignoring letter case, with a different name and artist. It is not
        // the first result, so the search list has to be gone through, and the cover is trimmed
        // before it is stored.
        QTest::newRow("same hash") << QList<Song>{other, hit(QStringLiteral("ABCDEF0123456789"), QStringLiteral("?"), QStringLiteral("?"),
                                                             QStringLiteral(" https://right "))}
                                   << QStringLiteral("https://right");
        // The id differs, but name and artist are the ones stored() derives from the id, and that
        // is enough for a match.
        QTest::newRow("same name and artist")
            << QList<Song>{other, hit(QStringLiteral("1"), QStringLiteral("Name abcdef0123456789"),
                                      QStringLiteral("Artist abcdef0123456789"), QStringLiteral("https://named"))}
            << QStringLiteral("https://named");
        QTest::newRow("only other songs") << QList<Song>{other} << QString();
        // It is the right song, but its cover is blank, and a blank cover must not be stored.
        QTest::newRow("match without cover") << QList<Song>{hit(QStringLiteral("abcdef0123456789"), {}, {}, QStringLiteral(" "))} << QString();
        QTest::newRow("nothing found") << QList<Song>{} << QString();
    }

    void coverRepairTakesOnlyTheSameSong()
    {
        QFETCH(QList<Song>, results);
        QFETCH(QString, expected);
        auto m = make();
        // The source is stored under the full name "kugou", which must count as KuGou as well as
        // "kg" does.
        QList<FavoritePlaylist> seed{FavoritePlaylist{QStringLiteral("liked"), QStringLiteral("L"), m_clock->now(),
                                                      {stored(QStringLiteral("abcdef0123456789"), QStringLiteral("kugou"))}}};
        writeFile(m->playlistsFilePath(), favoritesfile::encodePlaylists(seed));
        m = make();
        const FavoritedSong song = m->defaultPlaylist().songs.at(0);
        m->resolveCoverIfNeeded(song, QStringLiteral("liked"));
        m->resolveCoverIfNeeded(song, QStringLiteral("liked"));   // one search while one is running
        QCOMPARE(m_kugou.searches.size(), 1);
        QCOMPARE(m_kugou.searches.at(0).keyword, song.name + u' ' + song.artist);
        QCOMPARE(m_kugou.searches.at(0).page, 1);
        QSignalSpy changes(m.get(), &FavoritesManager::playlistsChanged);
        m_kugou.searches.at(0).completion(results);
        // With no cover expected there is no signal to wait for, so the condition holds at once;
        // otherwise one change signal must arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!expected.isEmpty() ? changes.size() == 1 : true, 20000);
        QCoreApplication::processEvents();
        QCOMPARE(m->defaultPlaylist().songs.at(0).coverUrl.value_or(QString()), expected);
        if (!expected.isEmpty()) {
            QCOMPARE(favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath()))->at(0).songs.at(0).coverUrl,
                     std::optional(expected));
        }
        // Without a stored cover the next appearance searches again; after one, nothing is searched.
        m->resolveCoverIfNeeded(m->defaultPlaylist().songs.at(0), QStringLiteral("liked"));
        QCOMPARE(m_kugou.searches.size(), expected.isEmpty() ? 2 : 1);
    }

    // One song for each reason not to search: a KuWo source, an empty source, a KuGou song that
    // has a real cover, and a blank id.
    void coverRepairSkipsOtherSongs()
    {
        auto m = make();
        m->resolveCoverIfNeeded(stored(QStringLiteral("1"), QStringLiteral("kw")), QStringLiteral("liked"));
        m->resolveCoverIfNeeded(stored(QStringLiteral("2"), QString()), QStringLiteral("liked"));
        m->resolveCoverIfNeeded(stored(QStringLiteral("3"), QStringLiteral("kg"), QStringLiteral("https://h/stdmusic/500/20240101/x_1.jpg")),
                                QStringLiteral("liked"));
        m->resolveCoverIfNeeded(stored(QStringLiteral(" "), QStringLiteral("kg")), QStringLiteral("liked"));
        QCOMPARE(m_kugou.searches.size(), 0);
    }

    void coverRepairFailureAndCache()
    {
        // The same song in two playlists, as an imported file may have it.
        QList<FavoritePlaylist> playlists = playlistsFrom(QStringLiteral("我喜欢:;Other:"));
        for (FavoritePlaylist &p : playlists) {
            // Its cover is inferred from the id alone, a guess that may lead to no picture. Such a
            // placeholder must be treated like a missing cover, which is checked below before any
            // search.
            p.songs.append(FavoritedSong{QStringLiteral("12345"), QStringLiteral("T"), QStringLiteral("Artist"),
                                         songcovers::inferCoverURL(QByteArray("{}"), QStringLiteral("kg"), QStringLiteral("12345")),
                                         QStringLiteral("kg"), QByteArray("{}"), m_clock->now()});
        }
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName), favoritesfile::encodePlaylists(playlists));
        auto m = make();
        const QString other = idOf(*m, QStringLiteral("Other"));
        const FavoritedSong song = m->defaultPlaylist().songs.at(0);
        QVERIFY(songcovers::isLikelyPlaceholderKugouCover(song.coverUrl));

        m->resolveCoverIfNeeded(song, QStringLiteral("liked"));
        // A failed search must not be remembered as an answer, so the song can be searched again.
        m_kugou.searches.at(0).completion(Error{QStringLiteral("Net"), -1, QStringLiteral("offline")});
        // The failure is handled some events later, so each poll asks again until the second
        // search appears. Asking while one is running starts no other, so the count stops at two.
        QTRY_VERIFY_WITH_TIMEOUT((m->resolveCoverIfNeeded(song, QStringLiteral("liked")), m_kugou.searches.size() == 2), 20000);

        m_kugou.searches.at(1).completion(QList<Song>{hit(QStringLiteral("12345"), {}, {}, QStringLiteral("https://found"))});
        QTRY_COMPARE_WITH_TIMEOUT(m->defaultPlaylist().songs.at(0).coverUrl, std::optional<QString>(QStringLiteral("https://found")), 20000);
        // The same song in another playlist takes the remembered cover without a search.
        m->resolveCoverIfNeeded(m->playlist(other)->songs.at(0), other);
        QCOMPARE(m_kugou.searches.size(), 2);
        QCOMPARE(m->playlist(other)->songs.at(0).coverUrl, std::optional<QString>(QStringLiteral("https://found")));
    }

    // ---- Starred ----

    void starAndUnstar()
    {
        auto m = make();
        Playlist kw16 = platformPlaylist(QStringLiteral("16"), QStringLiteral("Old"), MusicSource::kuwo, 5);
        const RankListItem board{QStringLiteral("kw__16"), QStringLiteral("榜"), QStringLiteral("16"), MusicSource::kuwo, std::nullopt};
        m->starPlaylist(kw16);
        QTRY_COMPARE(lastToast(), QStringLiteral("已收藏歌单：Old"));
        m->starRankList(board);
        QTRY_COMPARE(lastToast(), QStringLiteral("已收藏榜单：榜"));
        Playlist kg16 = kw16;
        kg16.source = MusicSource::kugou;
        m->starPlaylist(kg16);
        QCOMPARE(m->starredPlaylists().size(), 3);
        QCOMPARE(m->starredPlaylists().at(0).id, QStringLiteral("kg_16"));
        // The rank list was starred without a count, so its total is 0.
        QCOMPARE(m->starredPlaylists().at(1).total, 0);

        const QByteArray before = flushed(*m, m->starredFilePath());
        // The id decides whether a playlist is starred, not the title. Starring it again also
        // leaves the stored title and total as they were, which the unchanged bytes below show.
        Playlist renamed = kw16;
        renamed.title = QStringLiteral("New");
        QVERIFY(m->isPlaylistStarred(renamed));
        m->starPlaylist(renamed);
        QTRY_COMPARE(lastToast(), QStringLiteral("歌单已在收藏中"));
        m->starRankList(board, 9);
        QTRY_COMPARE(lastToast(), QStringLiteral("榜单已在收藏中"));
        m->unstarPlaylist(QStringLiteral("kw_99"));
        QCOMPARE(flushed(*m, m->starredFilePath()), before);

        // Removes just the rank list; the KuWo playlist with the same number stays starred.
        m->unstarPlaylist(QStringLiteral("kw_leaderboard_16"));
        QTRY_COMPARE(lastToast(), QStringLiteral("已取消收藏：榜"));
        QVERIFY(!m->isRankListStarred(board));
        QVERIFY(m->isPlaylistStarred(kw16));
        QCOMPARE(favoritesfile::decodeStarred(flushed(*m, m->starredFilePath()))->size(), 2);
    }

    // ---- Playlist files ----

    void importNamesAndIds()
    {
        auto m = make();
        // Takes the first numbered name in advance, so the imports have to skip it: they become
        // "Road Trip", "Road Trip (2)" and "Road Trip (3)". The lower-case "road trip" blocks
        // nothing, because letter case counts.
        m->createPlaylist(QStringLiteral("Road Trip (1)"));
        m->createPlaylist(QStringLiteral("road trip"));
        const QByteArray file = fixture("road_trip.lxmc");
        for (int i = 0; i < 3; ++i)
            QVERIFY(m->importVoraduPlaylist(file));   // all within one second
        QTRY_COMPARE(lastToast(), QStringLiteral("导入成功: Road Trip (3) (4 首)"));
        QCOMPARE(names(m->playlists()).mid(0, 3),
                 (QStringList{QStringLiteral("Road Trip (3)"), QStringLiteral("Road Trip (2)"), QStringLiteral("Road Trip")}));
        // Three imports at the same clock time must still get different ids, since playlists are
        // looked up by id.
        QSet<QString> seen;
        for (const FavoritePlaylist &p : m->playlists())
            seen.insert(p.id);
        QCOMPARE(seen.size(), m->playlists().size());
        QCOMPARE(*favoritesfile::decodePlaylists(flushed(*m, m->playlistsFilePath())), m->playlists());

        QVERIFY(m->importVoraduPlaylist(fixture("empty_list.lxmc")));
        QTRY_COMPARE(lastToast(), QStringLiteral("导入成功: 空歌单 (0 首)"));
    }

    void importErrorsChangeNothing()
    {
        auto m = make();
        const QByteArray before = flushed(*m, m->playlistsFilePath());
        const Status r = m->importVoraduPlaylist(fixture("truncated.lxmc"));
        QVERIFY(!r);
        QCOMPARE(r.error().domain, QStringLiteral("VoraduImport"));
        QCOMPARE(r.error().code, -11);
        QCOMPARE(m->playlists().size(), 1);
        QCOMPARE(flushed(*m, m->playlistsFilePath()), before);
        // The error is returned to the caller and no message is shown for it; the playlists and
        // the file stay as they were.
        QCOMPARE(lastToast(), QString());
    }

    void exportFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        // Slash and colon become underscores, so the name cannot point into another folder. Blanks
        // and backslashes, in the next row, are kept.
        QTest::newRow("separators") << QStringLiteral("a/b:c") << QStringLiteral("a_b_c.lxmc");
        QTest::newRow("kept characters") << QStringLiteral("我的 歌\\单") << QStringLiteral("我的 歌\\单.lxmc");
        // The two pairs of dots stay and the slash between them is replaced, which leaves a plain
        // file name; the last dot before "lxmc" belongs to the suffix.
        QTest::newRow("parent folder") << QStringLiteral("../..") << QStringLiteral(".._...lxmc");
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << QStringLiteral("a_b_c.lxmc");
        // Each of these characters takes three bytes in UTF-8, so 66 of them are 198 bytes and 203
        // with the suffix. The cut falls between characters, not inside one.
        QTest::newRow("long") << QStringLiteral("歌").repeated(100) << QStringLiteral("歌").repeated(66) + QStringLiteral(".lxmc");
    }

    void exportFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        writeFile(dataFile(FavoritesManager::kPlaylistsFileName),
                  R"([{"id":"liked","name":"L","createdAt":1,"songs":[]}])");
        auto m = make();
        QVERIFY(m->importVoraduPlaylist(fixture("road_trip.lxmc")));
        const QString id = m->playlists().at(0).id;
        // The name is given by a rename, so the export starts from a playlist that really has
        // these characters in its name.
        m->renamePlaylist(id, name);
        const auto path = m->exportPlaylistToVoradu(id);
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).fileName(), fileName);
        QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(m_locations.tempDir).absoluteFilePath());
        const auto back = DezeviRuvevuRizudir::parseVoraduPlaylist(readFile(*path), m_clock->now());
        QVERIFY(back);
        // Only the file name is altered; the playlist name inside the file is the full original,
        // so importing it again gives the same name.
        QCOMPARE(back->name, name);
        QCOMPARE(back->songs.size(), 4);
        // A second export replaces the first.
        QVERIFY(m->exportPlaylistToVoradu(id));
        // Hidden files are counted too, so a leftover temporary file from either export would
        // show.
        QCOMPARE(QDir(m_locations.tempDir).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void exportErrors()
    {
        auto m = make();
        const auto missing = m->exportPlaylistToVoradu(QStringLiteral("nope"));
        QVERIFY(!missing);
        QCOMPARE(missing.error(), (Error{QStringLiteral("FavoritesManager"), -404, QStringLiteral("找不到该歌单")}));
        // The error is found before anything is written, so no empty file is left behind.
        QVERIFY(QDir(m_locations.tempDir).entryList(QDir::Files).isEmpty());
        QVERIFY(m->exportPlaylistToVoradu(QStringLiteral("liked")));   // an empty playlist still exports
    }
};

// Gives the tests an application object without a window system; the event loop that delivers the
// saves, signals and timeouts used above depends on it.
QTEST_GUILESS_MAIN(tst_FavoritesManager)
#include "tst_favoritesmanager.moc"
