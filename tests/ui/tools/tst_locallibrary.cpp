/*
 * Runs the library manager on real files in a temporary folder and checks what it copies, lists,
 * orders and plays. Tests put files either in the library folder before the manager is made, to
 * check the listing, or in a second folder to be imported. The manager works in the background, so
 * each test waits until it is idle before it reads the songs. The duration reader given to the
 * manager wraps the real probe and counts its calls, which shows what was read and on which
 * thread.
 */
#include "appfakes/fakeplayercontrol.h"
#include "core/library/locallibrarymanager.h"
#include "localmedialibraryviewmodel.h"
#include "shellnavigation.h"
#include "platform/dispatch/dispatch.h"
#include "platform/media/audioprobe.h"

#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QAbstractItemModelTester>
#include <QtTest>

#include <atomic>

// The local library on a temporary folder with the real audio probe: importing generated audio
// files, name clashes, what the listing takes, its order, and playing from a row.
class tst_LocalLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void importsGeneratedAudio();
    void numbersNameClashes();
    void listingTakesOnlyVisibleAudio();
    void listingSkipsDevicesPipesAndHugeFiles();
    void sortsByPlainTextOrder();
    void emptyFolder();
    void playsWholeLibraryFromRow();

private:
    std::unique_ptr<LocalLibraryManager> makeManager();
    // False when the manager is still busy after 30 seconds; wrap it in QVERIFY so that the test
    // stops there.
    bool waitIdle(LocalLibraryManager &manager);
    // One byte is enough where only the file's name matters.
    QString source(const QString &name, const QByteArray &bytes = QByteArray("x"));

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_library;
    QString m_sources;
    // Atomic, as the duration reader runs on the manager's background thread while the test reads
    // the counters.
    std::atomic<int> m_probesOnMain{0};
    std::atomic<int> m_probes{0};
};

namespace {

// A mono 16-bit PCM WAV of the given length: silence.
QByteArray wavBytes(double seconds, int rate = 8000)
{
    // 1.5 seconds at 8000 samples a second are 12000 samples, 24000 bytes of sound at two bytes
    // each.
    const quint32 samples = quint32(seconds * rate);
    const quint32 dataBytes = samples * 2;
    QByteArray out;
    // WAV numbers are little-endian, so they are converted explicitly instead of being copied as
    // they lie in memory.
    auto u32 = [&out](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto u16 = [&out](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    out.append("RIFF");
    // The size of all that follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus the sound.
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    // Bytes per second and, next, bytes per sample frame: one channel of 16 bits gives rate * 2
    // and 2. They must agree with the fields around them or a reader may work out a wrong length.
    u32(quint32(rate) * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(dataBytes);
    out.append(QByteArray(int(dataBytes), '\0'));
    return out;
}

// A tone made by ffmpeg, or empty when it is not installed.
QString makeTone(const QString &path, double seconds)
{
    QProcess ffmpeg;
    // ffmpeg picks the format from the extension of path, so the same call makes an MP3 or a FLAC.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                                            QStringLiteral("-y"), path});
    // waitForFinished is also false when the program could not be started, so a missing ffmpeg
    // ends up here and gives the empty path.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

QStringList names(const QList<Song> &songs)
{
    QStringList out;
    for (const Song &s : songs)
        out << s.name;
    return out;
}

} // namespace

void tst_LocalLibrary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is set. Tests that need files there make the folder themselves, and
    // emptyFolder checks that the manager makes it.
    m_library = m_dir->filePath(QStringLiteral("data/LocalLibrary"));
    m_sources = m_dir->filePath(QStringLiteral("picked"));
    QDir().mkpath(m_sources);
    // The test object lives through all tests, so the counts of the last one must go.
    m_probes = 0;
    m_probesOnMain = 0;
}

std::unique_ptr<LocalLibraryManager> tst_LocalLibrary::makeManager()
{
    // Keeps a pointer to the test object for its counters. The path is probed on whichever thread
    // the manager calls from.
    return std::make_unique<LocalLibraryManager>(m_library, [this](const QString &path) -> std::optional<double> {
        ++m_probes;
        if (dispatch::isMainThread())
            ++m_probesOnMain;
        const auto info = audioprobe::probeFile(path);
        // An unreadable file and one with a length of zero both give no duration.
        return info && info->durationSeconds > 0 ? std::optional<double>(info->durationSeconds) : std::nullopt;
    });
}

bool tst_LocalLibrary::waitIdle(LocalLibraryManager &manager)
{
    // Runs the event loop while waiting, which lets results queued for the main thread arrive.
    return QTest::qWaitFor([&manager] { return !manager.isBusy(); }, 30000);
}

QString tst_LocalLibrary::source(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(m_sources).filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

void tst_LocalLibrary::importsGeneratedAudio()
{
    QList<QUrl> picked;
    const QString mp3 = makeTone(QDir(m_sources).filePath(QStringLiteral("周杰伦 - 晴天.mp3")), 3.0);
    const QString flac = makeTone(QDir(m_sources).filePath(QStringLiteral("Singer - Song - Live.flac")), 2.0);
    if (!mp3.isEmpty())
        picked << QUrl::fromLocalFile(mp3) << QUrl::fromLocalFile(flac);
    // Besides the tones only the first two are taken. A broken MP3 still counts by its extension;
    // the AIFF, the picture, the web address and the missing file are left out without stopping
    // the rest.
    picked << QUrl::fromLocalFile(source(QStringLiteral("Intro.wav"), wavBytes(1.5)))
           << QUrl::fromLocalFile(source(QStringLiteral("坏文件.mp3"), QByteArray(4096, 'z')))
           << QUrl::fromLocalFile(source(QStringLiteral("Tone.aiff"), wavBytes(1.0)))
           << QUrl::fromLocalFile(source(QStringLiteral("cover.jpg")))
           << QUrl(QStringLiteral("https://example.com/a.mp3"))
           << QUrl::fromLocalFile(QDir(m_sources).filePath(QStringLiteral("missing.mp3")));

    auto manager = makeManager();
    // Lets the first listing end before the spy is set up, so that the spy counts signals of the
    // import alone.
    QVERIFY(waitIdle(*manager));
    QVERIFY(manager->songs().isEmpty());
    QSignalSpy changed(manager.get(), &LocalLibraryManager::songsChanged);
    manager->importFiles(picked);
    // Must hold as soon as importFiles returns; otherwise waitIdle could come back before the
    // import had begun.
    QVERIFY(manager->isBusy());
    QVERIFY(waitIdle(*manager));
    // One signal for the whole batch, not one for each file.
    QCOMPARE(changed.count(), 1);

    QStringList expected{QStringLiteral("Intro"), QStringLiteral("坏文件")};
    if (!mp3.isEmpty())
        expected = QStringList{QStringLiteral("Intro"), QStringLiteral("Song - Live"), QStringLiteral("坏文件"), QStringLiteral("晴天")};
    QCOMPARE(names(manager->songs()), expected);
    // The picked files stay where they were.
    QVERIFY(QFile::exists(QDir(m_sources).filePath(QStringLiteral("Intro.wav"))));
    // As many files as songs: what was passed over left no copy or partial file behind.
    QCOMPARE(QDir(m_library).entryList(QDir::Files).size(), expected.size());

    for (const Song &song : manager->songs()) {
        QCOMPARE(song.album, QStringLiteral("本地文件"));
        QCOMPARE(song.customSourceId, std::optional<QString>(QStringLiteral("local")));
        QCOMPARE(song.source, MusicSource::kuwo);
        QVERIFY(!song.coverURL && !song.rawJson);
        if (song.name == u"Intro") {
            // Without " - " in the name there is no artist to read, so the placeholder is used and
            // the whole base name is the title.
            QCOMPARE(song.artist, QStringLiteral("未知歌手"));
            QCOMPARE(song.sourceId, QStringLiteral("Intro.wav"));
            QVERIFY(qAbs(song.duration - 1.5) < 0.05);
        } else if (song.name == u"坏文件") {
            // Unreadable: listed, with an unknown length.
            QCOMPARE(song.duration, 0.0);
        } else if (song.name == u"晴天") {
            QCOMPARE(song.artist, QStringLiteral("周杰伦"));
            // Encoders may pad the sound to full frames, so the tones get more room than the plain
            // WAV above.
            QVERIFY(qAbs(song.duration - 3.0) < 0.2);
        } else if (song.name == u"Song - Live") {
            // Only the first " - " divides: "Singer - Song - Live" gives the artist "Singer" and
            // the title "Song - Live".
            QCOMPARE(song.artist, QStringLiteral("Singer"));
            QCOMPARE(song.sourceId, QStringLiteral("Singer - Song - Live.flac"));
            QVERIFY(qAbs(song.duration - 2.0) < 0.2);
        }
    }
    // Every duration was read off the main thread.
    QVERIFY(m_probes > 0);
    // Together with the check above: durations were read, and none of them on the main thread.
    QCOMPARE(m_probesOnMain.load(), 0);
}

void tst_LocalLibrary::numbersNameClashes()
{
    const QString song = source(QStringLiteral("Song.MP3"), wavBytes(0.2));
    auto manager = makeManager();
    // Three imports in a row without waiting in between, so each must see the names taken by those
    // still under way.
    for (int i = 0; i < 3; ++i)
        manager->importFiles({QUrl::fromLocalFile(song)});
    QVERIFY(waitIdle(*manager));
    QStringList files = QDir(m_library).entryList(QDir::Files, QDir::Name);
    // The first copy keeps its name as it is. Later ones count from 2 and get the extension in
    // small letters, so "Song.MP3" is followed by "Song (2).mp3".
    QCOMPARE(files, (QStringList{"Song (2).mp3", "Song (3).mp3", "Song.MP3"}));
    QCOMPARE(manager->songs().size(), 3);
}

void tst_LocalLibrary::listingTakesOnlyVisibleAudio()
{
    QDir().mkpath(m_library);
    // One file for each rule: extensions match in any case, hidden names are skipped, and
    // pictures, texts and AIFF are no library audio.
    for (const char *name : {"x.FLAC", ".hidden.mp3", "cover.png", "notes.txt", "Tone.aiff"}) {
        QFile f(QDir(m_library).filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A folder is no song, even with a fitting extension.
    QDir(m_library).mkdir(QStringLiteral("folder.mp3"));
    auto manager = makeManager();
    QVERIFY(waitIdle(*manager));
    QCOMPARE(names(manager->songs()), QStringList{QStringLiteral("x")});
    QCOMPARE(manager->songs().first().sourceId, QStringLiteral("x.FLAC"));
}

// A link to a device, a pipe nobody writes to and a sparse 20 GB file: the listing ends, takes
// the plain files only, and reads the length of none but files of a plausible size.
void tst_LocalLibrary::listingSkipsDevicesPipesAndHugeFiles()
{
    QDir().mkpath(m_library);
    const QDir dir(m_library);
    // Reading this link would not come to an end, since the device supplies bytes without limit.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("Zero.mp3"))));
    // Opening a pipe to read blocks until someone opens it to write, so merely trying to probe
    // this one would hang the listing.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("Pipe.flac"))).constData(), 0600), 0);
    {
        QFile sparse(dir.filePath(QStringLiteral("Huge.mp3")));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Sets the length without writing data; where the file system supports sparse files this
        // takes next to no disk space.
        QVERIFY(sparse.resize(20LL * 1024 * 1024 * 1024));
    }
    {
        QFile tone(dir.filePath(QStringLiteral("Tone.wav")));
        QVERIFY(tone.open(QIODevice::WriteOnly));
        tone.write(wavBytes(1.5));
    }
    // A link is judged by its target: this one leads to a plain file and is listed, unlike the one
    // to the device.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Tone.wav")), dir.filePath(QStringLiteral("Linked.wav"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_dir->filePath(QStringLiteral("picked/Zero.mp3"))));

    auto manager = makeManager();
    QVERIFY(waitIdle(*manager));
    QCOMPARE(names(manager->songs()), (QStringList{"Huge", "Linked", "Tone"}));
    // Tone and Linked. Huge is listed as well, but its size keeps it from being probed, so its
    // duration stays zero.
    QCOMPARE(m_probes.load(), 2);   // the two plain-sized ones
    QCOMPARE(manager->songs().at(0).duration, 0.0);
    QVERIFY(manager->songs().at(2).duration > 0);

    // Importing a link to a device copies nothing.
    manager->importFiles({QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("picked/Zero.mp3")))});
    QVERIFY(waitIdle(*manager));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Zero (2).mp3"))));
    QCOMPARE(names(manager->songs()), (QStringList{"Huge", "Linked", "Tone"}));
}

void tst_LocalLibrary::sortsByPlainTextOrder()
{
    QDir().mkpath(m_library);
    for (const char *name : {"b.mp3", "B.mp3", "a.mp3", "晴天.mp3", "Z - A.mp3"}) {
        QFile f(QDir(m_library).filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto manager = makeManager();
    QVERIFY(waitIdle(*manager));
    // Ordered by title, not by file name: "Z - A.mp3" has the title "A" and comes first. Capitals
    // stand before small letters and Chinese characters after both, as in plain comparison by
    // character code.
    QCOMPARE(names(manager->songs()), (QStringList{"A", "B", "a", "b", "晴天"}));
}

void tst_LocalLibrary::emptyFolder()
{
    auto manager = makeManager();
    QVERIFY(waitIdle(*manager));
    // Nothing made this folder in the test, so it is the manager that did.
    QVERIFY(QDir(m_library).exists());
    FakePlayerControl player;
    ShellNavigation navigation{nullptr};
    LocalMediaLibraryViewModel vm(manager.get(), &player, &navigation);
    QCOMPARE(vm.countText(), QStringLiteral("共 0 首"));
    QCOMPARE(vm.songsModel()->rowCount(), 0);
    // A row that does not exist is ignored and leaves the playlist as it was.
    vm.play(0);
    QVERIFY(player.playlist().isEmpty());
}

void tst_LocalLibrary::playsWholeLibraryFromRow()
{
    QDir().mkpath(m_library);
    // The files are empty, so they have no readable duration but are listed all the same. The
    // title with a space and Chinese characters in row 2 tests the encoding of the address further
    // down.
    for (const char *name : {"A - a一.mp3", "B - b二.mp3", "C - c三 四.mp3", "D - d五.mp3", "E - e六.mp3"}) {
        QFile f(QDir(m_library).filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto manager = makeManager();
    QVERIFY(waitIdle(*manager));
    FakePlayerControl player;
    ShellNavigation navigation{nullptr};
    LocalMediaLibraryViewModel vm(manager.get(), &player, &navigation);
    // Stays attached to the model, so the model's signals are checked during play as well.
    QAbstractItemModelTester tester(vm.songsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(vm.countText(), QStringLiteral("共 5 首"));
    QCOMPARE(vm.songsModel()->rowCount(), 5);
    QCOMPARE(vm.songsModel()->index(2, 0).data(SongListModel::TitleRole).toString(), QStringLiteral("c三 四"));
    QCOMPARE(vm.songsModel()->index(2, 0).data(SongListModel::ArtistRole).toString(), QStringLiteral("C"));
    QCOMPARE(vm.songsModel()->index(2, 0).data(SongListModel::LocalPathRole).toString(),
             QDir(m_library).filePath(QStringLiteral("C - c三 四.mp3")));

    // The whole library becomes the playlist and starts at the chosen row, so the songs before it
    // can be reached too.
    vm.play(2);
    // The row of the song now playing is marked by its key.
    QVERIFY(vm.songsModel()->index(2, 0).data(SongListModel::IsCurrentRole).toBool());
    QVERIFY(!vm.songsModel()->index(1, 0).data(SongListModel::IsCurrentRole).toBool());
    QCOMPARE(player.playlist().size(), 5);
    QCOMPARE(player.currentIndex(), 2);
    QVERIFY(navigation.showFullPlayer());
    const Track &track = player.playlist().at(2);
    QCOMPARE(track.name(), QStringLiteral("c三 四"));
    QCOMPARE(track.source(), std::optional<QString>(QStringLiteral("local")));
    // The file name serves as the song's id, next to "local" as its source.
    QCOMPARE(track.customId(), std::optional<QString>(QStringLiteral("C - c三 四.mp3")));
    // Strict parsing refuses characters that should have been escaped, which the default mode
    // would quietly repair.
    const QUrl url(*track.audioUrl(), QUrl::StrictMode);
    QVERIFY(url.isValid());
    QCOMPARE(url.toLocalFile(), QDir(m_library).filePath(QStringLiteral("C - c三 四.mp3")));
    // The space in the file name must be escaped in the text, yet toLocalFile above has to give
    // back the exact path.
    QVERIFY(!track.audioUrl()->contains(u' '));
}

QTEST_GUILESS_MAIN(tst_LocalLibrary)
#include "tst_locallibrary.moc"
