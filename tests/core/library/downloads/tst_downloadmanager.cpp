/*
 * Drives DownloadManager from the tap to the stored file, with a fresh folder, settings store,
 * clock and engine for each test and data row. Most checks look at several places at once: the
 * toasts, the manager's list of songs, the index on disk and the files in the download folder. A
 * test sets up its files, answers and preferences first and then calls makeManager(), since the
 * manager reads its index and settings when it is built. Audio and lyrics end separately, so
 * download() waits for the transfer and lyric files are often waited for on their own. cleanup()
 * finally checks that the transfer folder is empty.
 */
#include "downloadfixture.h"
#include "platform/defaults/settingkeys.h"

#include "core/library/downloadrules.h"
#include "fakes/fakeurlsession.h"
#include "fakes/smalldisk.h"
#include "platform/json/jsonnode.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Contains Chinese text, so the written lyric file is also checked for its UTF-8 encoding.
const QString kLyric = QStringLiteral("[00:01.00]故事的小黄花");

// Gives sorted paths relative to dir, so results compare directly with a literal list. Hidden
// files are left out unless QDir::Hidden is passed, which the checks for leftovers do.
QStringList filesUnder(const QString &dir, QDir::Filters extra = {})
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot | extra, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Creates missing parent folders, so a test can lay out files before a manager exists. A failed
// QVERIFY in here leaves this function only; the test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

FakeUrlSession::Canned audioAnswer(const QByteArray &bytes)
{
    FakeUrlSession::Canned answer;
    answer.body = bytes;
    answer.headers = {{"Content-Type", "audio/mpeg"}};
    return answer;
}

// A missing file reads as empty, so an existence check is needed where the two must be told apart.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_DownloadManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test and each data row. What initTestCase() made, the audio
    // files and the server with its hit counts, carries over between them, so tests use paths of
    // their own.
    void init();
    void cleanup();

    void pipeline_data();
    void pipeline();
    void refusedAnswers_data();
    void refusedAnswers();
    void hostileNames_data();
    void hostileNames();
    void lookupNeverLeavesTheFolder();
    void twoTapsStartOneTransfer();
    void songIdentityIncludesSource();
    void unreadableIndexIsSetAside();
    void badEntryKeepsTheOthers();
    void importLocalFiles();
    void importSkipsWhatIsNotAFile();
    void lyricsMatchIdAndSource();
    void offlinePlayAndLyrics();
    void oversizedLyricFileIsNotRead();
    void userLyricFileIsKept();
    void deletingSongsAndRawFiles();
    void toastsAndSortOrder();
    void qualityWalkAndRetry();
    void addressRoads_data();
    void addressRoads();
    void downloadOfTheSongPlayingFromItsFile_data();
    void downloadOfTheSongPlayingFromItsFile();
    void savedFilesAreReadableByOthers();
    void fullDiskNamesTheDisk();

private:
    void makeManager(UrlSession *session = nullptr);
    void serveAudio(const QString &path, const QString &file, const QByteArray &type);
    void download(const Track &track);
    QString downloads() const { return m_manager->downloadDirectory(); }

    std::unique_ptr<QTemporaryDir> m_audioDir;
    std::unique_ptr<GeneratedAudio> m_audio;
    std::unique_ptr<AudioServer> m_server;

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_sessionDir;
    FileLocations m_locations;
    std::unique_ptr<MemorySettingsStore> m_settings;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<NetworkUrlSession> m_session;
    std::unique_ptr<ScriptedEngine> m_scripts;
    std::unique_ptr<AudioQualityManager> m_quality;
    FakePlayer m_player;
    // Holds raw pointers to the objects above, so it is declared below them, and cleanup() drops
    // it before init() replaces them.
    std::unique_ptr<DownloadManager> m_manager;
    QStringList m_toasts;
    QStringList m_orvekAsked;
    // Empty means that the preview lookup answers without an address.
    std::optional<QString> m_orvekAnswer;
};

void tst_DownloadManager::initTestCase()
{
    m_audioDir = std::make_unique<QTemporaryDir>();
    m_audio = std::make_unique<GeneratedAudio>(m_audioDir->path());
    // White noise is hard to compress, so the AAC encoder comes near the rate it is asked for; a
    // plain tone would need far fewer bits.
    const QString noise = QStringLiteral("anoisesrc=duration=2:color=white:amplitude=0.5");
    QVERIFY(m_audio->make(u"a128.mp3"_qs, {u"-b:a"_qs, u"128k"_qs}));
    QVERIFY(m_audio->make(u"a320.mp3"_qs, {u"-b:a"_qs, u"320k"_qs}));
    QVERIFY(m_audio->make(u"a16.flac"_qs, {u"-sample_fmt"_qs, u"s16"_qs}));
    // ffmpeg's FLAC encoder takes 24-bit audio as 32-bit samples, with the real depth given
    // separately.
    QVERIFY(m_audio->make(u"a24.flac"_qs, {u"-ar"_qs, u"96000"_qs, u"-sample_fmt"_qs, u"s32"_qs,
                                          u"-bits_per_raw_sample"_qs, u"24"_qs}));
    QVERIFY(m_audio->make(u"a.m4a"_qs, {u"-c:a"_qs, u"aac"_qs, u"-b:a"_qs, u"256k"_qs}, noise));
    m_server = std::make_unique<AudioServer>();
}

void tst_DownloadManager::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    // The session's files lie on another file system where one is at hand, so the move into
    // the download folder has to copy.
    m_sessionDir = QFileInfo(u"/dev/shm"_qs).isWritable() ? std::make_unique<QTemporaryDir>(u"/dev/shm/tavrin-XXXXXX"_qs)
                                                       : std::make_unique<QTemporaryDir>();
    // Fixed per test, and copied into the manager when it is made: a test that wants another place
    // has to change it before makeManager().
    m_locations = FileLocations::under(m_root->path());
    m_settings = std::make_unique<MemorySettingsStore>();
    m_clock = std::make_unique<ManualClock>();
    m_session = std::make_unique<NetworkUrlSession>();
    m_session->setDownloadDir(m_sessionDir->path());
    m_scripts = std::make_unique<ScriptedEngine>();
    // Lyrics are found by default, so an ordinary download leaves two files, the audio and its
    // .lrc.
    m_scripts->lyricText = kLyric;
    m_quality = std::make_unique<AudioQualityManager>(m_settings.get());
    // Assigned in place, not allocated anew, so the object that the hooks point to keeps its
    // address.
    m_player = FakePlayer{};
    m_toasts.clear();
    m_orvekAsked.clear();
    m_orvekAnswer.reset();
}

void tst_DownloadManager::cleanup()
{
    // The manager goes first, so what its destruction ends or removes is settled before the folder
    // is inspected.
    m_manager.reset();
    QVERIFY(filesUnder(m_sessionDir->path()).isEmpty());   // no transfer file is left behind
}

void tst_DownloadManager::makeManager(UrlSession *session)
{
    DownloadManager::Dependencies deps;
    deps.settings = m_settings.get();
    // Without an argument the real network session is used, against the loopback server; tests
    // that need exact requests or chosen errors pass a fake one.
    deps.session = session ? session : m_session.get();
    deps.locations = m_locations;
    deps.clock = m_clock.get();
    deps.scripts = m_scripts.get();
    deps.quality = m_quality.get();
    deps.player = m_player.hooks();
    // Answers during the call, unlike the engine, and records the id so that a test can see
    // whether this road was taken.
    deps.orvekPreview = [this](const QString &id, std::function<void(std::optional<QString>)> done) {
        m_orvekAsked << id;
        done(m_orvekAnswer);
    };
    // When a test starts the manager a second time, the new one is constructed before the old one
    // is destroyed, so for a moment both work on the same files.
    m_manager = std::make_unique<DownloadManager>(std::move(deps));
    // Connected after construction, so a toast sent from the constructor would not appear in
    // m_toasts.
    connect(m_manager.get(), &DownloadManager::toastRequested, this, [this](const QString &text) { m_toasts << text; });
}

void tst_DownloadManager::serveAudio(const QString &path, const QString &file, const QByteArray &type)
{
    m_server->serve(path, {200, m_audio->bytes(file), type});
}

// Returns when nothing is in transfer any more, which is the case after success, after failure and
// after a refusal at once. The caller has to check which it was, and the lyric file may still be
// on its way.
void tst_DownloadManager::download(const Track &track)
{
    m_manager->downloadSong(track);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->downloadingIds().isEmpty(), 20000);
}

void tst_DownloadManager::pipeline_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("laterToast");   // the measured downgrade, 0.35 s after completion
    QTest::newRow("mp3 320k") << u"a320.mp3"_qs << QByteArray("audio/mpeg") << u"320k"_qs << u"mp3"_qs << u"320k"_qs << QString();
    // The scripts answer the request for 320k with a 128k file. The stored quality follows the
    // file's measured rate, and the user is told about the step down.
    QTest::newRow("mp3 measured 128k") << u"a128.mp3"_qs << QByteArray("audio/mpeg") << u"320k"_qs << u"mp3"_qs
                                       << u"128k"_qs << u"下载音质已降级：高音质 320k → 标准 128k"_qs;
    QTest::newRow("flac 16 bit") << u"a16.flac"_qs << QByteArray("audio/flac") << u"flac"_qs << u"flac"_qs << u"flac"_qs << QString();
    QTest::newRow("flac 24 bit") << u"a24.flac"_qs << QByteArray("audio/x-flac") << u"flac24bit"_qs << u"flac"_qs
                                 << u"flac24bit"_qs << QString();
    // The AAC encoder stays near 220 kbit/s: the 128k class.
    QTest::newRow("m4a, unknown type") << u"a.m4a"_qs << QByteArray("binary/octet-stream") << u"128k"_qs << u"m4a"_qs
                                       << u"128k"_qs << QString();
    // The type says nothing about the format, so both the extension and the quality have to come
    // from the content.
    QTest::newRow("flac as octets") << u"a16.flac"_qs << QByteArray("application/octet-stream") << u"flac"_qs
                                    << u"flac"_qs << u"flac"_qs << QString();
}

void tst_DownloadManager::pipeline()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, preferred);
    QFETCH(QString, extension);
    QFETCH(QString, quality);
    QFETCH(QString, laterToast);
    m_quality->setPreferred(*AudioQualityManager::fromRawValue(preferred));
    serveAudio(u"/song/1"_qs, file, contentType);
    // The preferred quality is the only one with an address, so the test would fail if the manager
    // asked for another.
    m_scripts->urlByQuality.insert(preferred, m_server->url(u"/song/1"_qs));
    makeManager();
    QSignalSpy progress(m_manager.get(), &DownloadManager::downloadProgressChanged);
    QSignalSpy token(m_manager.get(), &DownloadManager::rawFilesRefreshTokenChanged);

    // The id in brackets is part of the title. It is removed from the entry's name, while the file
    // name and the toasts keep the title as given.
    download(makeTrack(u"晴天 (0039MnYb0q)"_qs, u"周杰伦"_qs, u"0039MnYb0q"_qs));

    QCOMPARE(m_scripts->askedQualities, QStringList{preferred});
    // On failure the toasts are printed, as they carry the manager's reason.
    QVERIFY2(m_manager->downloadedSongs().size() == 1, qPrintable(m_toasts.join(u" | ")));
    QCOMPARE(m_scripts->askedInfos.first().value(u"songmid").toString(), u"0039MnYb0q"_qs);
    const QString fileName = u"晴天 (0039MnYb0q) - 周杰伦."_qs + extension;
    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    const DownloadedSong entry = m_manager->downloadedSongs().first();
    QCOMPARE(entry.id, u"0039MnYb0q"_qs);
    QCOMPARE(entry.name, u"晴天"_qs);
    QCOMPARE(entry.source, u"kw"_qs);
    QCOMPARE(entry.quality, quality);
    // The entry stores a bare file name, which is joined with the download folder when it is used.
    QCOMPARE(entry.localPath, fileName);
    QCOMPARE(readFile(downloads() + u'/' + fileName), m_audio->bytes(file));
    QCOMPARE(m_toasts.first(), u"开始下载: 晴天 (0039MnYb0q)"_qs);
    const QString done = u"✅ 下载完成: 晴天 (0039MnYb0q)"_qs;
    // A measured downgrade shows twice: as a suffix on the completion toast, and as a toast of its
    // own once the clock has moved.
    QCOMPARE(m_toasts.last(), laterToast.isEmpty() ? done : done + u"（已降级）"_qs);
    // The clock moves only when told to, so the delayed toast cannot arrive before this line.
    m_clock->advance(350ms);
    QCOMPARE(m_toasts.last(), laterToast.isEmpty() ? done : laterToast);
    QVERIFY(progress.count() > 0);
    QVERIFY(m_manager->downloadingIds().isEmpty());
    // Progress is kept per source and id and has to be gone after completion, or the song would
    // still look as if it were loading.
    QVERIFY(!m_manager->downloadProgress(SongKey::make(u"kw"_qs, u"0039MnYb0q"_qs)));
    // A single refresh for the whole download; the wait allows for one that is delivered later.
    QTRY_COMPARE(token.count(), 1);

    // The index on disk, the lyric file beside the audio, and the folder holds nothing else.
    QVERIFY(m_manager->flush());
    // Read after flush(), because the index may otherwise not be on disk yet.
    const auto stored = downloadindex::decode(readFile(m_manager->indexFilePath()));
    QVERIFY(stored);
    QCOMPARE(stored->songs, m_manager->downloadedSongs());
    // Waited for: the lyrics are fetched apart from the audio and can be written after the
    // download has ended.
    QTRY_COMPARE(readFile(downloads() + u"/晴天 (0039MnYb0q) - 周杰伦.lrc"_qs), kLyric.toUtf8());
    QStringList expected{u"晴天 (0039MnYb0q) - 周杰伦.lrc"_qs, fileName};
    expected.sort();
    // Hidden files are included, so a partial file left in the folder would show up here.
    QCOMPARE(filesUnder(downloads(), QDir::Hidden), expected);
}

void tst_DownloadManager::refusedAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("toast");
    const QString notAudio = u"下载失败: 返回的不是音频文件"_qs;
    // The server reports success with a web page as its body, so status and content type prove
    // nothing and the content itself has to be judged.
    QTest::newRow("html as octets") << 200 << QByteArray("<!DOCTYPE html><html>blocked</html>")
                                    << QByteArray("application/octet-stream") << false << notAudio;
    QTest::newRow("html as audio") << 200 << QByteArray("\n<html><body>login</body></html>") << QByteArray("audio/mpeg")
                                   << false << notAudio;
    // A playlist is text that points to audio. Its content type starts with "audio/", yet saving
    // it would give a file that does not play.
    QTest::newRow("hls playlist") << 200 << QByteArray("#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1:1/seg.ts\n")
                                  << QByteArray("audio/x-mpegurl") << false << notAudio;
    QTest::newRow("json error") << 200 << QByteArray("{\"code\":403}") << QByteArray("application/json") << false << notAudio;
    // 4096 equal bytes carry no audio signature and are not markup either, so unrecognised content
    // is refused as well.
    QTest::newRow("noise as octets") << 200 << QByteArray(4096, 'x') << QByteArray("application/octet-stream") << false
                                     << notAudio;
    QTest::newRow("404") << 404 << QByteArray("gone") << QByteArray("text/plain") << false << u"下载失败: 服务器返回 404"_qs;
    // The body stays empty here; the test fills in real audio, so the broken connection is the
    // only thing wrong with the answer.
    QTest::newRow("interrupted") << 200 << QByteArray() << QByteArray("audio/mpeg") << true << u"下载失败: 网络错误"_qs;
}

void tst_DownloadManager::refusedAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, cut);
    QFETCH(QString, toast);
    if (cut)
        body = m_audio->bytes(u"a320.mp3"_qs);
    m_server->serve(u"/refused"_qs, {status, body, contentType, cut});
    makeManager();
    // The engine's table is empty, so the address in the track is the one that is fetched.
    download(makeTrack(u"Song"_qs, u"Artist"_qs, u"r1"_qs, u"kw"_qs, m_server->url(u"/refused"_qs)));
    QCOMPARE(m_toasts.last(), toast);
    QVERIFY(m_manager->downloadedSongs().isEmpty());
    QVERIFY(filesUnder(downloads(), QDir::Hidden).isEmpty());
    QVERIFY(m_manager->flush());
    // A failed download does not even create the index file, let alone an entry in it.
    QVERIFY(!QFile::exists(m_manager->indexFilePath()));
}

void tst_DownloadManager::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("id");
    QTest::newRow("parents") << u"../../../evil"_qs << u".."_qs << u"../../id"_qs;
    QTest::newRow("absolute") << u"/etc/passwd"_qs << u"a/b"_qs << u"/tmp/x"_qs;
    // The null character is added as a QChar between two strings, and the id starts with an escape
    // character, so each field brings control characters of another kind.
    QTest::newRow("controls") << (u"a"_qs + QChar(0) + u"b\u0007"_qs) << u"\r\n"_qs << u"\u001b[2J"_qs;
    QTest::newRow("hidden") << u".profile"_qs << u"."_qs << u"."_qs;
    // 300 of these characters take 900 bytes in UTF-8, far over the 255 bytes common file systems
    // allow for a name, so a limit counted in characters would not be enough.
    QTest::newRow("long chinese") << QString(300, QChar(0x6674)) << QString(100, QChar(0x5929)) << u"long"_qs;
    // With nothing to build a name from, the song still needs a usable file name and an id that is
    // not empty.
    QTest::newRow("empty") << QString() << QString() << QString();
}

void tst_DownloadManager::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, artist);
    QFETCH(QString, id);
    serveAudio(u"/hostile.mp3"_qs, u"a320.mp3"_qs, "audio/mpeg");
    m_scripts->urlByQuality.insert(u"320k"_qs, m_server->url(u"/hostile.mp3"_qs));
    makeManager();
    // Taken after the manager was made, so the folders and files of its start do not count as a
    // result of the download.
    const QStringList before = filesUnder(m_root->path());

    download(makeTrack(name, artist, id));

    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    const DownloadedSong entry = m_manager->downloadedSongs().first();
    QVERIFY(downloadrules::isSafeFileName(entry.localPath));
    QVERIFY(entry.localPath.endsWith(u".mp3"_qs));
    // An empty id is never stored: the song gets an id of its own.
    QVERIFY(!entry.id.isEmpty());
    // The audio file and the lyric file; counting them also waits until the lyrics are written.
    QTRY_COMPARE(filesUnder(downloads()).size(), 2);
    for (const QString &f : filesUnder(downloads()))
        QVERIFY2(!f.contains(u'/') && downloadrules::isSafeFileName(f), qPrintable(f));
    // Outside the folder only the index appeared.
    QVERIFY(m_manager->flush());
    QStringList after = filesUnder(m_root->path());
    after.removeIf([](const QString &f) { return f.startsWith(u"data/Downloads/"_qs); });
    QStringList expected = before;
    expected << u"data/downloaded_songs.json"_qs;
    expected.sort();
    // Whatever the names were, the one new file outside the download folder is the index.
    QCOMPARE(after, expected);
    QVERIFY(m_manager->getLocalAudioURL(entry));
    // Asked with the raw name and artist, so the lookup has to reach the file that was stored
    // under the cleaned names.
    QCOMPARE(m_manager->getLocalLyrics(entry.id, entry.source, entry.name, entry.artist), kLyric);
}

void tst_DownloadManager::lookupNeverLeavesTheFolder()
{
    // Both files lie one level above the download folder, exactly where "../secret" leads from
    // inside it.
    writeFile(m_locations.dataDir + u"/secret.lrc"_qs, "[00:00.00]secret");
    writeFile(m_locations.dataDir + u"/secret.mp3"_qs, "ID3-not-for-you");
    // An index that names files outside the folder: those entries are not taken.
    const QJsonArray index{QJsonObject{{u"id"_qs, u"../secret"_qs}, {u"name"_qs, u"n"_qs}, {u"artist"_qs, u"a"_qs},
                                       {u"localPath"_qs, u"../secret.mp3"_qs}, {u"downloadDate"_qs, 1.0}}};
    writeFile(m_locations.dataDir + u"/downloaded_songs.json"_qs, QJsonDocument(index).toJson());
    makeManager();
    QVERIFY(m_manager->downloadedSongs().isEmpty());
    // The same path is tried as the id and as the title, since either could be turned into a file
    // name.
    QCOMPARE(m_manager->getLocalLyrics(u"../secret"_qs, std::nullopt, u"../secret"_qs, std::nullopt), std::nullopt);
    QCOMPARE(m_manager->localAudio(u"../secret"_qs).has_value(), false);

    // A record built by hand never went through the index, so deleting has to check the path again
    // by itself.
    DownloadedSong forged{u"../secret"_qs, u"n"_qs, u"a"_qs, {}, {}, {}, u"../secret.mp3"_qs, QDateTime()};
    m_manager->deleteSong(forged);
    // The name looks harmless but the URL points outside the folder; the raw file road must not
    // delete by that URL.
    m_manager->deleteRawFile(DownloadFile{u"secret.mp3"_qs, 0, {}, QUrl::fromLocalFile(m_locations.dataDir + u"/secret.mp3"_qs)});
    QVERIFY(QFile::exists(m_locations.dataDir + u"/secret.lrc"_qs));
    QVERIFY(QFile::exists(m_locations.dataDir + u"/secret.mp3"_qs));
}

void tst_DownloadManager::twoTapsStartOneTransfer()
{
    serveAudio(u"/once.mp3"_qs, u"a320.mp3"_qs, "audio/mpeg");
    makeManager();
    const Track track = makeTrack(u"Once"_qs, u"Artist"_qs, u"t1"_qs, u"kw"_qs, m_server->url(u"/once.mp3"_qs));
    m_manager->downloadSong(track);
    m_manager->downloadSong(track);
    // No event loop ran between the two taps, so the first has to mark the song as loading before
    // downloadSong() returns.
    QCOMPARE(m_toasts.last(), u"歌曲正在下载中..."_qs);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->downloadingIds().isEmpty(), 20000);
    // Counted by the server, which would also see a second transfer whose result was thrown away.
    QCOMPARE(m_server->hits(u"/once.mp3"_qs), 1);
    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    m_manager->downloadSong(track);
    // With the file in place and the quality unchanged, a third tap starts nothing.
    QCOMPARE(m_toasts.last(), u"歌曲已下载"_qs);
    QVERIFY(m_manager->downloadingIds().isEmpty());
}

void tst_DownloadManager::songIdentityIncludesSource()
{
    serveAudio(u"/kw.mp3"_qs, u"a320.mp3"_qs, "audio/mpeg");
    serveAudio(u"/kg.mp3"_qs, u"a128.mp3"_qs, "audio/mpeg");
    serveAudio(u"/kw.flac"_qs, u"a16.flac"_qs, "audio/flac");
    makeManager();
    download(makeTrack(u"Same"_qs, u"Artist"_qs, u"42"_qs, u"kw"_qs, m_server->url(u"/kw.mp3"_qs)));
    // The same id on another platform is another song: downloaded beside it, not over it.
    download(makeTrack(u"Same"_qs, u"Artist"_qs, u"42"_qs, u"kg"_qs, m_server->url(u"/kg.mp3"_qs)));
    QVERIFY(!m_toasts.contains(u"歌曲已下载"_qs));
    QCOMPARE(m_manager->downloadedSongs().size(), 2);
    // Both songs would be called "Same - Artist.mp3", so the second file gets a number and the
    // first is not overwritten.
    QCOMPARE(m_manager->downloadedSongs().at(1).localPath, u"Same - Artist (2).mp3"_qs);
    QVERIFY(m_manager->isDownloaded(u"42"_qs, u"kg"_qs));
    // The id 42 exists for kw and kg but not for tx, so the source has to take part in the match.
    QVERIFY(!m_manager->isDownloaded(u"42"_qs, u"tx"_qs));
    QVERIFY(!m_manager->isDownloaded(QString()));

    // Downloading the first again as FLAC puts the new file in place and drops only its old one.
    m_quality->setPreferred(AudioQualityManager::Quality::flac);
    download(makeTrack(u"Same"_qs, u"Artist"_qs, u"42"_qs, u"kw"_qs, m_server->url(u"/kw.flac"_qs)));
    QVERIFY(m_toasts.contains(u"将重新下载: Same (flac)"_qs));
    QCOMPARE(m_manager->downloadedSongs().size(), 2);
    // The new copy is the last entry: the old one was replaced, which keeps the count at two, and
    // the order changed.
    QCOMPARE(m_manager->downloadedSongs().last().localPath, u"Same - Artist.flac"_qs);
    QCOMPARE(m_manager->downloadedSongs().last().source, u"kw"_qs);
    // The file removed is "Same - Artist.mp3". The one ending in "(2)" belongs to the kg song and
    // must survive.
    QCOMPARE(filesUnder(downloads()).filter(u".mp3"_qs), QStringList{u"Same - Artist (2).mp3"_qs});
    QVERIFY(QFile::exists(downloads() + u"/Same - Artist.flac"_qs));
}

void tst_DownloadManager::unreadableIndexIsSetAside()
{
    writeFile(m_locations.dataDir + u"/downloaded_songs.json"_qs, "{not json");
    serveAudio(u"/a.mp3"_qs, u"a320.mp3"_qs, "audio/mpeg");
    makeManager();
    QVERIFY(m_manager->downloadedSongs().isEmpty());
    download(makeTrack(u"New"_qs, u"Artist"_qs, u"n1"_qs, u"kw"_qs, m_server->url(u"/a.mp3"_qs)));
    // The suffix varies, so the copy is found by pattern.
    const QStringList aside = QDir(m_locations.dataDir).entryList({u"downloaded_songs.json.unreadable-*"_qs});
    QCOMPARE(aside.size(), 1);
    // The broken text is kept byte for byte before the first save writes a new index.
    QCOMPARE(readFile(m_locations.dataDir + u'/' + aside.first()), QByteArray("{not json"));
    QVERIFY(m_manager->flush());
    QCOMPARE(downloadindex::decode(readFile(m_manager->indexFilePath()))->songs.size(), 1);
}

void tst_DownloadManager::badEntryKeepsTheOthers()
{
    writeFile(m_locations.dataDir + u"/Downloads/Good - A.mp3"_qs, m_audio->bytes(u"a128.mp3"_qs));
    const QJsonObject good{{u"id"_qs, u"g"_qs}, {u"name"_qs, u"Good (abc123456)"_qs}, {u"artist"_qs, u"A"_qs},
                           {u"coverUrl"_qs, QJsonValue::Null}, {u"localPath"_qs, u"Good - A.mp3"_qs},
                           {u"downloadDate"_qs, 700000000.5}};
    // One entry without a date and one whose date is text: both fail to decode, while the good
    // entry between them is kept.
    QJsonObject noDate = good;
    noDate.remove(u"downloadDate"_qs);
    QJsonObject dateText = good;
    dateText.insert(u"downloadDate"_qs, u"2024"_qs);
    const QByteArray original = QJsonDocument(QJsonArray{noDate, good, dateText}).toJson();
    writeFile(m_locations.dataDir + u"/downloaded_songs.json"_qs, original);
    makeManager();
    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    const DownloadedSong entry = m_manager->downloadedSongs().first();
    // The bracketed part that looks like an id is dropped from the name when the index is read, as
    // it is for a new download.
    QCOMPARE(entry.name, u"Good"_qs);
    QCOMPARE(entry.coverUrl, std::nullopt);
    // Encoding the date again must give the same number, including the half second, or saving
    // would slowly alter it.
    QCOMPARE(jsoncoding::encodeDate(entry.downloadDate), 700000000.5);
    // The first save keeps the readable entry; the unreadable ones survive in the copy.
    m_manager->deleteSongs({});
    // The empty deletion removes nothing but still causes a save, and flush() brings it to disk.
    QVERIFY(m_manager->flush());
    QCOMPARE(downloadindex::decode(readFile(m_manager->indexFilePath()))->songs.size(), 1);
    const QStringList aside = QDir(m_locations.dataDir).entryList({u"downloaded_songs.json.unreadable-*"_qs});
    QCOMPARE(aside.size(), 1);
    // The copy equals the whole original index, not just the entries that failed.
    QCOMPARE(readFile(m_locations.dataDir + u'/' + aside.first()), original);
    // Later starts meet only what could be read: no further copies.
    for (int launch = 0; launch < 2; ++launch) {
        m_clock->advance(std::chrono::minutes(1));
        makeManager();
        QCOMPARE(m_manager->downloadedSongs().size(), 1);
    }
    // Still the one copy: the saved index holds readable entries only, so later starts have
    // nothing to set aside.
    QCOMPARE(QDir(m_locations.dataDir).entryList({u"downloaded_songs.json.unreadable-*"_qs}).size(), 1);
}

void tst_DownloadManager::importLocalFiles()
{
    QTemporaryDir picked;
    for (const char *name : {"Band - First Song.mp3", "Song.MP3", "cover.jpg", "words.lrc", "notes.txt", "voice.opus",
                             ".hidden.flac"})
        writeFile(picked.filePath(QString::fromUtf8(name)), "picked " + QByteArray(name));
    const auto url = [&picked](const char *name) { return QUrl::fromLocalFile(picked.filePath(QString::fromUtf8(name))); };
    makeManager();
    QSignalSpy token(m_manager.get(), &DownloadManager::rawFilesRefreshTokenChanged);

    m_manager->importLocalFiles({});
    // An empty selection, as from a cancelled file dialog, is passed over without a toast.
    QVERIFY(m_toasts.isEmpty());
    m_manager->importLocalFiles({url("Band - First Song.mp3"), url("Song.MP3"), url("cover.jpg"), url("words.lrc"),
                                 url("notes.txt"), QUrl(u"https://example.org/x.mp3"_qs)});
    // Two songs, one with its extension in capitals, and two lyric files, as .txt counts as
    // lyrics. The picture and the remote address are left out without stopping the rest.
    QCOMPARE(m_toasts.last(), u"导入完成：2首歌曲，2个歌词"_qs);
    QTRY_COMPARE(token.count(), 1);
    // Names that are already taken get a number, so the second "Song.MP3" becomes "Song (2).mp3"
    // with its extension in lower case. The hidden file loses its leading dot.
    m_manager->importLocalFiles({url("Song.MP3"), url("words.lrc"), url(".hidden.flac")});
    m_manager->importLocalFiles({url("cover.jpg"), url("voice.opus")});
    QCOMPARE(m_toasts.last(), u"未导入可识别文件"_qs);

    // The list is sorted by character code: "Song (2)" comes before "Song.MP3" because a space
    // sorts before a dot.
    QCOMPARE(filesUnder(downloads()), (QStringList{u"Band - First Song.mp3"_qs, u"Song (2).mp3"_qs, u"Song.MP3"_qs,
                                                   u"hidden.flac"_qs, u"notes.txt"_qs, u"words (2).lrc"_qs,
                                                   u"words.lrc"_qs}));
    QStringList ids;
    for (const DownloadedSong &s : m_manager->downloadedSongs())
        ids << s.id;
    // An id is "local:" and the stored file name in lower case without its extension, so the
    // numbered copy gets an id of its own. The order is that of the imports.
    QCOMPARE(ids, (QStringList{u"local:band - first song"_qs, u"local:song"_qs, u"local:song (2)"_qs,
                               u"local:hidden"_qs}));
    const DownloadedSong band = m_manager->downloadedSongs().first();
    // The file name is split at " - " into artist and title.
    QCOMPARE(band.artist, u"Band"_qs);
    QCOMPARE(band.name, u"First Song"_qs);
    QCOMPARE(band.quality, u"local"_qs);
    QCOMPARE(band.source, u"local"_qs);
    QVERIFY(m_manager->flush());
    QCOMPARE(downloadindex::decode(readFile(m_manager->indexFilePath()))->songs, m_manager->downloadedSongs());
    // The exported name gets "(local)" before the extension, while the stored file keeps its name.
    QCOMPARE(m_manager->getExportShareURL(band).fileName(), u"Band - First Song (local).mp3"_qs);
}

void tst_DownloadManager::importSkipsWhatIsNotAFile()
{
    // A FIFO named like a song (its copy would wait for a writer forever) beside a real song.
    QTemporaryDir picked;
    const QString fifo = picked.filePath(u"stuck.mp3"_qs);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeFile(picked.filePath(u"real.mp3"_qs), "picked real");
    makeManager();
    bool finished = false;
    // The progress callback is not looked at here; the end is reported through the second one,
    // while the test's event loop runs.
    m_manager->importLocalFilesInBackground({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(picked.filePath(u"real.mp3"_qs))},
                                            [](int, int) {}, [&finished] { finished = true; });
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    // The pipe is passed over before it is opened for reading, and the song after it is still
    // imported.
    QCOMPARE(filesUnder(downloads()), QStringList{u"real.mp3"_qs});
    QCOMPARE(m_toasts.last(), u"导入完成：1首歌曲，0个歌词"_qs);
}

void tst_DownloadManager::lyricsMatchIdAndSource()
{
    // Two platforms gave their songs the same id; only KuWo's was downloaded.
    const QString folder = m_locations.dataDir + u"/Downloads"_qs;
    // Three bytes are enough, since the lookup needs the file's name and not playable audio.
    writeFile(folder + u"/Alpha - A.mp3"_qs, "ID3");
    writeFile(folder + u"/Alpha - A.lrc"_qs, "[00:00.00]alpha");
    writeFile(folder + u"/Beta - B.lrc"_qs, "[00:00.00]beta");
    const QJsonArray index{QJsonObject{{u"id"_qs, u"123"_qs}, {u"name"_qs, u"Alpha"_qs}, {u"artist"_qs, u"A"_qs},
                                       {u"source"_qs, u"kw"_qs}, {u"localPath"_qs, u"Alpha - A.mp3"_qs},
                                       {u"downloadDate"_qs, 1.0}}};
    writeFile(m_locations.dataDir + u"/downloaded_songs.json"_qs, QJsonDocument(index).toJson());
    makeManager();
    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    // The downloaded song itself, even under another title.
    QCOMPARE(m_manager->getLocalLyrics(u"123"_qs, u"kw"_qs, u"Renamed"_qs, u"Nobody"_qs), u"[00:00.00]alpha"_qs);
    // The other platform's song with that id gets its own lyrics, or none.
    QCOMPARE(m_manager->getLocalLyrics(u"123"_qs, u"wy"_qs, u"Beta"_qs, u"B"_qs), u"[00:00.00]beta"_qs);
    // No file is named after Gamma, so the answer is empty. Falling back to the id alone would
    // have shown Alpha's words.
    QCOMPARE(m_manager->getLocalLyrics(u"123"_qs, u"wy"_qs, u"Gamma"_qs, u"C"_qs), std::nullopt);
    QVERIFY(m_manager->hasLocalLyrics(m_manager->downloadedSongs().first()));

    // The player's form of the lookup: the same answers, on the main thread, after the call.
    struct Case { QString source, name, artist; std::optional<QString> expected; };
    const Case cases[] = {{u"kw"_qs, u"Renamed"_qs, u"Nobody"_qs, u"[00:00.00]alpha"_qs},
                          {u"wy"_qs, u"Beta"_qs, u"B"_qs, u"[00:00.00]beta"_qs},
                          {u"wy"_qs, u"Gamma"_qs, u"C"_qs, std::nullopt}};
    // The callback writes to locals of this loop body, so each round has to wait for its answer
    // before the next one starts.
    for (const Case &c : cases) {
        bool answered = false;
        std::optional<QString> text;
        bool onMain = false;
        m_manager->getLocalLyricsInBackground(u"123"_qs, c.source, c.name, c.artist, this,
                                              [&](std::optional<QString> answer) {
            answered = true;
            text = std::move(answer);
            onMain = QThread::currentThread() == thread();
        });
        // The answer must not come during the call, even when the file could be found at once.
        QVERIFY(!answered);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        // The lookup runs on another thread, but the caller may touch its own objects in the
        // callback without a lock.
        QVERIFY(onMain);
        QCOMPARE(text, c.expected);
    }
    // A caller that is gone by the time of the answer hears nothing.
    bool heard = false;
    auto caller = std::make_unique<QObject>();
    m_manager->getLocalLyricsInBackground(u"123"_qs, u"kw"_qs, u"Alpha"_qs, u"A"_qs, caller.get(),
                                          [&heard](std::optional<QString>) { heard = true; });
    caller.reset();
    // First the worker has to be done, then the events it posted have to be processed. Without
    // both steps the callback might simply not have been due yet, and the check would prove
    // nothing.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::processEvents();
    QVERIFY(!heard);
}

void tst_DownloadManager::oversizedLyricFileIsNotRead()
{
    makeManager();
    QDir().mkpath(downloads());
    QByteArray huge;
    // Each line has 15 bytes, so the loop ends at 279621 lines or 4194315 bytes, just 11 over 4
    // MiB.
    while (huge.size() <= 4 * 1024 * 1024)
        huge += "[00:00.00]line\n";
    writeFile(downloads() + u"/Huge - Artist.lrc"_qs, huge);
    writeFile(downloads() + u"/Small - Artist.lrc"_qs, "[00:00.00]small");
    QCOMPARE(m_manager->getLocalLyrics(u"h"_qs, u"kw"_qs, u"Huge"_qs, u"Artist"_qs), std::nullopt);
    // The small file beside it shows that the size was the reason and not the way the name is
    // looked up.
    QCOMPARE(m_manager->getLocalLyrics(u"s"_qs, u"kw"_qs, u"Small"_qs, u"Artist"_qs), u"[00:00.00]small"_qs);
}

void tst_DownloadManager::offlinePlayAndLyrics()
{
    serveAudio(u"/offline.flac"_qs, u"a16.flac"_qs, "audio/flac");
    makeManager();
    download(makeTrack(u"Offline"_qs, u"Artist"_qs, u"o1"_qs, u"kw"_qs, m_server->url(u"/offline.flac"_qs)));
    // Waited for, because download() ends with the audio and not with the lyrics.
    QTRY_VERIFY(QFile::exists(downloads() + u"/Offline - Artist.lrc"_qs));

    const auto local = m_manager->localAudio(u"o1"_qs);
    QVERIFY(local);
    QCOMPARE(local->fileUrl, QUrl::fromLocalFile(downloads() + u"/Offline - Artist.flac"_qs));
    QCOMPARE(local->quality, u"flac"_qs);
    // An empty id finds nothing, even with a song in the list.
    QVERIFY(!m_manager->localAudio(QString()));
    QCOMPARE(m_manager->getLocalLyrics(u"o1"_qs, u"kw"_qs, u"Offline"_qs, u"Artist"_qs), kLyric);
    QVERIFY(m_manager->hasLocalLyrics(m_manager->downloadedSongs().first()));
    // A streamed song with a related name finds the file; another song's name does not.
    QCOMPARE(m_manager->getLocalLyrics(u"x"_qs, u"kw"_qs, u"Offline"_qs, u"Artist"_qs), kLyric);
    QCOMPARE(m_manager->getLocalLyrics(u"y"_qs, u"kw"_qs, u"Offline"_qs, u"Somebody"_qs), std::nullopt);
    // "Off" is just the beginning of "Offline", and a shared beginning is not enough for a match.
    QCOMPARE(m_manager->getLocalLyrics(u"z"_qs, u"kw"_qs, u"Off"_qs, u"Artist"_qs), std::nullopt);

    m_manager->playDownloadedSong(m_manager->downloadedSongs().first());
    QCOMPARE(m_player.queue.size(), 1);
    QCOMPARE(m_player.startIndex, 0);
    // Starting a song from its file also asks the player once to fetch the lyrics.
    QCOMPARE(m_player.lyricFetches, 1);
    const Track played = m_player.queue.first();
    QCOMPARE(QUrl(played.audioUrl().value_or(QString())), local->fileUrl);
    // The track keeps id and source of the original song, so later lookups and another download
    // still recognise it.
    QCOMPARE(played.customId(), u"o1"_qs);
    QCOMPARE(played.source(), u"kw"_qs);

    QFile::remove(local->fileUrl.toLocalFile());
    QVERIFY(!m_manager->localAudio(u"o1"_qs));
    // Without its file the song cannot be played locally, but it stays in the list: the two
    // questions are answered from different places.
    QVERIFY(m_manager->isDownloaded(u"o1"_qs));
}

void tst_DownloadManager::userLyricFileIsKept()
{
    writeFile(m_locations.dataDir + u"/Downloads/Mine - Artist.lrc"_qs, "[00:00.00]my own words");
    serveAudio(u"/mine.mp3"_qs, u"a320.mp3"_qs, "audio/mpeg");
    makeManager();
    // The player holds the same song's lines: they would be written, but the user's file stays.
    m_player.current = makeTrack(u"Mine"_qs, u"Artist"_qs, u"m1"_qs);
    m_player.lines = {LyricLine(1.0, u"a"_qs, std::nullopt)};
    download(makeTrack(u"Mine"_qs, u"Artist"_qs, u"m1"_qs, u"kw"_qs, m_server->url(u"/mine.mp3"_qs)));
    QCOMPARE(readFile(downloads() + u"/Mine - Artist.lrc"_qs), QByteArray("[00:00.00]my own words"));

    // Without a file there, the player's lines are written and the scripts are not asked.
    serveAudio(u"/yours.mp3"_qs, u"a320.mp3"_qs, "audio/mpeg");
    m_player.current = makeTrack(u"Yours"_qs, u"Artist"_qs, u"y1"_qs);
    m_player.lines = {LyricLine(0.125, u"one"_qs, u"translation"_qs), LyricLine(65, u"two"_qs, std::nullopt)};
    download(makeTrack(u"Yours"_qs, u"Artist"_qs, u"y1"_qs, u"kw"_qs, m_server->url(u"/yours.mp3"_qs)));
    // Times are rounded to hundredths, so 0.125 s becomes 00.13, and 65 s becomes 01:05.00. The
    // translation is left out, and no line break follows the last line.
    QCOMPARE(readFile(downloads() + u"/Yours - Artist.lrc"_qs), QByteArray("[00:00.13]one\n[01:05.00]two"));
    // Neither download asked the scripts: the first found a file, the second took the player's
    // lines.
    QCOMPARE(m_scripts->lyricRequests, 0);
}

void tst_DownloadManager::deletingSongsAndRawFiles()
{
    serveAudio(u"/del.mp3"_qs, u"a320.mp3"_qs, "audio/mpeg");
    makeManager();
    download(makeTrack(u"Del"_qs, u"Artist"_qs, u"d1"_qs, u"kw"_qs, m_server->url(u"/del.mp3"_qs)));
    QTRY_VERIFY(QFile::exists(downloads() + u"/Del - Artist.lrc"_qs));
    // Named after the song's id and not its title; it belongs to the song as well and has to go
    // with it.
    writeFile(downloads() + u"/d1.lrc"_qs, "[00:00.00]by id");
    writeFile(downloads() + u"/other.lrc"_qs, "[00:00.00]other");
    const QList<DownloadFile> raw = m_manager->getRawDownloadFiles();
    // The audio, its lyric file, the one named by id and the unrelated one.
    QCOMPARE(raw.size(), 4);

    QSignalSpy token(m_manager.get(), &DownloadManager::rawFilesRefreshTokenChanged);
    m_manager->deleteSong(m_manager->downloadedSongs().first());
    // Three of the four files are gone, and the one that belongs to no song stays.
    QCOMPARE(filesUnder(downloads()), QStringList{u"other.lrc"_qs});
    QVERIFY(m_manager->downloadedSongs().isEmpty());
    QTRY_COMPARE(token.count(), 1);

    const auto rawOther = m_manager->getRawDownloadFiles();
    QCOMPARE(rawOther.size(), 1);
    QVERIFY(rawOther.first().isLyrics());
    m_manager->deleteRawFiles(rawOther);
    QVERIFY(filesUnder(downloads()).isEmpty());
}

void tst_DownloadManager::toastsAndSortOrder()
{
    // The setting holds the text shown to the user, not the name of the enum value.
    m_settings->setString(settingkeys::kDownloadSortOption.name, u"歌手 (A-Z)"_qs);
    makeManager();
    QCOMPARE(m_manager->sortOption(), DownloadSortOption::artistAsc);
    QSignalSpy toasts(m_manager.get(), &DownloadManager::toastRequested);
    m_manager->importLocalFiles({QUrl::fromLocalFile(u"/nonexistent/x.jpg"_qs)});
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.at(0).at(0).toString(), u"未导入可识别文件"_qs);

    m_manager->setSortOptionRaw(u"名称 (Z-A)"_qs);
    m_manager->setSortOptionRaw(u"名称（Z-A）"_qs);
    // The second text has full-width brackets and is no known option, so it is ignored and the
    // first choice stays, in the store as well.
    QCOMPARE(m_manager->sortOption(), DownloadSortOption::nameDesc);
    QCOMPARE(m_settings->string(settingkeys::kDownloadSortOption.name), u"名称 (Z-A)"_qs);

    m_settings->setString(settingkeys::kDownloadSortOption.name, u"artistAsc"_qs);
    writeFile(downloads() + u"/.part-LEFTOVER"_qs, "half");
    makeManager();
    // "artistAsc" is the enum's name and not a stored form, so the option falls back to the newest
    // first.
    QCOMPARE(m_manager->sortOption(), DownloadSortOption::dateNewest);
    // A partial file from an earlier run is removed when the manager starts.
    QVERIFY(!QFile::exists(downloads() + u"/.part-LEFTOVER"_qs));
}

void tst_DownloadManager::qualityWalkAndRetry()
{
    FakeUrlSession session;
    session.setDownloadDir(m_sessionDir->path());
    const QByteArray mp3 = m_audio->bytes(u"a320.mp3"_qs);
    // The scheme decides the answer: http times out and https delivers, so a success proves that
    // the retry changed the scheme.
    session.setHandler([mp3](const UrlRequest &request) {
        FakeUrlSession::Canned answer;
        if (request.url.scheme() == u"http")
            answer.error = neterror::make(neterror::TimedOut, u"timed out"_qs);
        else
            answer = audioAnswer(mp3);
        return answer;
    });
    m_quality->setPreferred(AudioQualityManager::Quality::flac24);
    // The two better qualities have no entry and fail. The address is https and has a "$" in its
    // query, both of which the manager alters.
    m_scripts->urlByQuality.insert(u"320k"_qs, u"https://er.sycdn.kuwo.cn/x.mp3?a$1"_qs);
    makeManager(&session);
    download(makeTrack(u"Walk"_qs, u"Artist"_qs, u"w1"_qs));

    // Asked from the preferred quality downwards, stopping at the first that gives an address.
    QCOMPARE(m_scripts->askedQualities, (QStringList{u"flac24bit"_qs, u"flac"_qs, u"320k"_qs}));
    QCOMPARE(m_scripts->askedInfos.first().size(), 12);
    QVERIFY(m_toasts.contains(u"下载音质已降级：Hi-Res FLAC 24bit → 高音质 320k"_qs));
    // Forced to http for the CDN, timed out, retried once over https; both with KuWo's Referer.
    QCOMPARE(session.requests().size(), 2);
    // The "$" has become "=" and the scheme http. The retry differs from this request in its
    // scheme alone.
    QCOMPARE(session.requests().at(0).request.url.toString(), u"http://er.sycdn.kuwo.cn/x.mp3?a=1"_qs);
    QCOMPARE(session.requests().at(1).request.url.toString(), u"https://er.sycdn.kuwo.cn/x.mp3?a=1"_qs);
    for (const auto &r : session.requests())
        QCOMPARE(r.request.header("Referer"), QByteArray("https://www.kuwo.cn/"));
    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    QCOMPARE(m_manager->downloadedSongs().first().quality, u"320k"_qs);
    QCOMPARE(m_toasts.last(), u"✅ 下载完成: Walk（已降级）"_qs);

    // A second time-out on the retry ends the download: no third request.
    session.setHandler([](const UrlRequest &) {
        FakeUrlSession::Canned answer;
        answer.error = neterror::make(neterror::NetworkConnectionLost, u"lost"_qs);
        return answer;
    });
    download(makeTrack(u"Walk 2"_qs, u"Artist"_qs, u"w2"_qs));
    // Two requests came from the first song, so this one made two more: the attempt and a single
    // retry.
    QCOMPARE(session.requests().size(), 4);
    QCOMPARE(m_toasts.last(), u"下载失败: 网络错误"_qs);
}

void tst_DownloadManager::addressRoads_data()
{
    QTest::addColumn<QString>("source");
    // The literal "local" is replaced in the test, because the folder's path is not known until
    // the manager exists.
    QTest::addColumn<QString>("audioUrl");       // "local": a file in the download folder
    QTest::addColumn<QString>("orvekAnswer");    // empty: none
    QTest::addColumn<bool>("scriptsAnswer");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("requests");
    const QString done = u"✅ 下载完成: Road"_qs;
    QTest::newRow("orvek") << u"ov"_qs << QString() << u"http://orvek.example/p.mp3"_qs << false << done << 1;
    QTest::newRow("orvek fails") << u"ov"_qs << QString() << QString() << false << u"下载失败: Orvek地址获取失败"_qs << 0;
    // The lookup gave an address, but not one over http, so it is treated as no address and
    // nothing is requested.
    QTest::newRow("orvek gives ftp") << u"ov"_qs << QString() << u"ftp://orvek.example/p.mp3"_qs << false
                                     << u"下载失败: Orvek地址获取失败"_qs << 0;
    // The source is compared by case: "OV" is not the preview source and goes to the scripts.
    QTest::newRow("OV is a script source") << u"OV"_qs << QString() << QString() << true << done << 1;
    QTest::newRow("scripts fail") << u"kw"_qs << QString() << QString() << false << u"下载失败: 无法解析音频地址"_qs << 0;
    // A file address outside the download folder is not used as a source; the scripts are asked as
    // if the track had none.
    QTest::newRow("file address elsewhere") << u"kw"_qs << u"file:///etc/passwd"_qs << QString() << true << done << 1;
    QTest::newRow("own local file") << u"kw"_qs << u"local"_qs << QString() << false << u"歌曲已下载"_qs << 0;
}

void tst_DownloadManager::addressRoads()
{
    QFETCH(QString, source);
    QFETCH(QString, audioUrl);
    QFETCH(QString, orvekAnswer);
    QFETCH(bool, scriptsAnswer);
    QFETCH(QString, toast);
    QFETCH(int, requests);
    FakeUrlSession session;
    session.setDownloadDir(m_sessionDir->path());
    session.route(u"http://"_qs, audioAnswer(m_audio->bytes(u"a128.mp3"_qs)));
    m_quality->setPreferred(AudioQualityManager::Quality::k128);
    if (scriptsAnswer)
        m_scripts->urlByQuality.insert(u"128k"_qs, u"http://script.example/s.mp3"_qs);
    if (!orvekAnswer.isEmpty())
        m_orvekAnswer = orvekAnswer;
    makeManager(&session);
    if (audioUrl == u"local") {
        writeFile(downloads() + u"/x.mp3"_qs, "x");
        audioUrl = QUrl::fromLocalFile(downloads() + u"/x.mp3"_qs).toString();
    }
    download(makeTrack(u"Road"_qs, u"Artist"_qs, u"r1"_qs, source,
                       audioUrl.isEmpty() ? std::nullopt : std::optional<QString>(audioUrl)));
    QCOMPARE(m_toasts.last(), toast);
    QCOMPARE(int(session.requests().size()), requests);
    QCOMPARE(m_orvekAsked, source == u"ov" ? QStringList{u"r1"_qs} : QStringList());
    // Every row but the preview ones and the song already on disk goes through the scripts,
    // including the row in which they fail.
    const bool scriptRoad = source != u"ov" && toast != u"歌曲已下载";
    QCOMPARE(m_scripts->askedQualities, scriptRoad ? QStringList{u"128k"_qs} : QStringList());
}

void tst_DownloadManager::downloadOfTheSongPlayingFromItsFile_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QStringList>("toasts");   // after the tap
    QTest::addColumn<QString>("storedQuality");
    QTest::newRow("another quality") << u"320k"_qs
                                     << QStringList{u"将重新下载: Again (320k)"_qs, u"开始下载: Again"_qs, u"✅ 下载完成: Again"_qs}
                                     << u"320k"_qs;
    // The file already has the wanted quality, so one toast is the whole reaction.
    QTest::newRow("the same quality") << u"128k"_qs << QStringList{u"歌曲已下载"_qs} << u"128k"_qs;
}

void tst_DownloadManager::downloadOfTheSongPlayingFromItsFile()
{
    QFETCH(QString, asked);
    QFETCH(QStringList, toasts);
    QFETCH(QString, storedQuality);
    serveAudio(u"/again/128"_qs, u"a128.mp3"_qs, "audio/mpeg");
    serveAudio(u"/again/320"_qs, u"a320.mp3"_qs, "audio/mpeg");
    m_scripts->urlByQuality.insert(u"128k"_qs, m_server->url(u"/again/128"_qs));
    m_scripts->urlByQuality.insert(u"320k"_qs, m_server->url(u"/again/320"_qs));
    m_quality->setPreferred(AudioQualityManager::Quality::k128);
    makeManager();
    download(makeTrack(u"Again"_qs, u"Artist"_qs, u"g1"_qs));
    QCOMPARE(m_manager->downloadedSongs().size(), 1);

    // The song now plays from its file, and 下载 is tapped on it.
    m_manager->playDownloadedSong(m_manager->downloadedSongs().first());
    // This track carries a file address inside the download folder, where a fresh one would have
    // none.
    const Track playing = m_player.queue.first();
    QVERIFY(QUrl(playing.audioUrl().value_or(QString())).isLocalFile());
    m_quality->setPreferred(*AudioQualityManager::fromRawValue(asked));
    // Cleared along with the toasts, so what follows belongs to the second tap alone.
    m_scripts->askedQualities.clear();
    m_toasts.clear();
    m_manager->downloadSong(playing);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->downloadingIds().isEmpty(), 20000);
    QCOMPARE(m_toasts, toasts);

    // For another quality the scripts are asked again; taking the track's own address would have
    // copied the old file onto itself.
    QCOMPARE(m_scripts->askedQualities, asked == u"128k" ? QStringList() : QStringList{asked});
    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    const DownloadedSong entry = m_manager->downloadedSongs().first();
    QCOMPARE(entry.quality, storedQuality);
    QCOMPARE(readFile(downloads() + u'/' + entry.localPath),
             m_audio->bytes(storedQuality == u"320k" ? u"a320.mp3"_qs : u"a128.mp3"_qs));
    // One lyric file and one audio file: the replaced audio is gone and the lyrics were not
    // doubled.
    QCOMPARE(filesUnder(downloads()), (QStringList{u"Again - Artist.lrc"_qs, entry.localPath}));
}

void tst_DownloadManager::savedFilesAreReadableByOthers()
{
    // Read and write for the owner, read for everyone else, or 0644. Qt reports the owner's rights
    // again as the current user's, so both sets are needed for an exact comparison.
    constexpr auto savedMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    serveAudio(u"/mode.mp3"_qs, u"a128.mp3"_qs, "audio/mpeg");
    // Transfers beside the folder, as in the app: the finished file is renamed into place.
    const QString transfers = m_root->path() + u"/transfers"_qs;
    QVERIFY(QDir().mkpath(transfers));
    // This folder shares a file system with the download folder, so the file is renamed and would
    // keep a private mode from the transfer. The copy made from init()'s folder would not show
    // that.
    m_session->setDownloadDir(transfers);
    makeManager();
    download(makeTrack(u"Mode"_qs, u"Artist"_qs, u"m1"_qs, u"kw"_qs, m_server->url(u"/mode.mp3"_qs)));
    QCOMPARE(m_manager->downloadedSongs().size(), 1);
    const DownloadedSong song = m_manager->downloadedSongs().first();
    const QString stored = downloads() + u'/' + song.localPath;
    QCOMPARE(QFileInfo(stored).permissions(), savedMode);

    // A copy for sharing, also of a song an older version stored private.
    QFile::setPermissions(stored, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                      | QFileDevice::WriteUser);
    const QUrl shared = m_manager->getExportShareURL(song);
    // The shared file is a copy of its own, so opening up its mode does not touch the stored one.
    QVERIFY(shared.toLocalFile() != stored);
    QCOMPARE(QFileInfo(shared.toLocalFile()).permissions(), savedMode);
}

// The download folder's disk is full: the download says so, asks no script for an address and
// leaves nothing behind. Needs a private mount namespace; skipped where there is none.
void tst_DownloadManager::fullDiskNamesTheDisk()
{
    // Created in this function, so it is destroyed when the function ends, before cleanup() runs.
    SmallDisk disk(m_root->filePath(u"small"_qs));
    if (const auto whyNot = disk.mount("2m"))
        QSKIP(qPrintable(*whyNot));
    const QString mountPoint = disk.path();
    m_locations = FileLocations::under(mountPoint);
    serveAudio(u"/song/full"_qs, u"a320.mp3"_qs, "audio/mpeg");
    m_scripts->urlByQuality.insert(u"320k"_qs, m_server->url(u"/song/full"_qs));
    makeManager();
    // Filled after the manager has started, so the lack of space is met by the download and not by
    // the setup.
    QVERIFY(disk.fill());

    download(makeTrack(u"Full"_qs, u"Artist"_qs, u"f1"_qs));
    QCOMPARE(m_toasts.last(), u"下载失败: 磁盘空间不足"_qs);
    // The full disk has to be noticed before an address is looked up, or the user would be told of
    // a problem with the scripts.
    QVERIFY(!m_toasts.contains(u"下载失败: 无法解析音频地址"_qs));
    QVERIFY(m_scripts->askedQualities.isEmpty());
    QVERIFY(m_manager->downloadedSongs().isEmpty());
    QCOMPARE(filesUnder(downloads(), QDir::Hidden), QStringList());
    // The manager works on the small disk and has to be gone before the disk is.
    m_manager.reset();
}

QTEST_GUILESS_MAIN(tst_DownloadManager)
#include "tst_downloadmanager.moc"
