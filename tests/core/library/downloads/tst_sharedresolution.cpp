// The player and the downloads open a song's address through one resolver: the same script
// answer gives the same address and the same request headers on both paths.
#include "core/library/downloadmanager.h"
#include "core/player/playerfixture.h"
#include "core/player/sourceresolver.h"
#include "fakes/fakeurlsession.h"

#include <QProcess>
#include <QtTest>

namespace {

// Header names are compared without regard to case, as HTTP treats them. A missing header gives an
// empty value, which lets the tests compare it directly with an empty expected Referer.
QByteArray headerValue(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A song as a platform list gives it: no customId, its id in one platform field.
Song platformSong(const QString &source, const QByteArray &fields)
{
    // The empty text is the customId, so an id can only come from the raw platform fields set
    // below.
    Song s = makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QString(), source);
    s.rawJson = QString::fromUtf8(fields);
    return s;
}

} // namespace

// One test compares what the player and the downloads open for the same script answer. The other
// saves a song and checks that the player then takes the file instead of asking the scripts again.
class tst_SharedResolution : public QObject {
    Q_OBJECT
    QTemporaryDir m_audioDir;
    // Filled once before the tests and only read afterwards; it serves as the body of the faked
    // downloads.
    QByteArray m_mp3;   // a second of real audio, made by ffmpeg

private Q_SLOTS:
    // Needs ffmpeg on the search path. If a check in initTestCase fails, Qt Test does not run the
    // test functions at all.
    void initTestCase()
    {
        const QString path = m_audioDir.filePath(QStringLiteral("a.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"),
                                                QStringLiteral("-b:a"), QStringLiteral("128k"), path});
        // waitForFinished also returns false when the program could not be started, so a missing
        // ffmpeg ends here and not at the open below.
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_mp3 = file.readAll();
    }

    void sameAddressAndHeadersOnBothPaths_data()
    {
        QTest::addColumn<QString>("answer");     // what the script hands back
        QTest::addColumn<QString>("address");    // what is opened
        QTest::addColumn<QString>("referer");    // empty: none
        QTest::newRow("kuwo cdn over http") << "https://er.sycdn.kuwo.cn/a.mp3" << "http://er.sycdn.kuwo.cn/a.mp3"
                                            << "https://www.kuwo.cn/";
        QTest::newRow("kuwo file space over https") << "http://antiserver.kuwo.cn/a.mp3" << "https://antiserver.kuwo.cn/a.mp3"
                                                    << "https://www.kuwo.cn/";
        // The repaired query must reach both paths. For an unknown host the scheme stays and no
        // Referer is sent.
        QTest::newRow("dollar query") << "https://h.example.org/a.mp3?x$1&y$2" << "https://h.example.org/a.mp3?x=1&y=2" << "";
        QTest::newRow("qq") << "https://ws.stream.qqmusic.qq.com/a.m4a" << "https://ws.stream.qqmusic.qq.com/a.m4a"
                            << "https://y.qq.com/";
        QTest::newRow("kugou") << "https://fs.kugou.com/a.mp3" << "https://fs.kugou.com/a.mp3" << "https://www.kugou.com/";
        QTest::newRow("netease cdn") << "https://m7.music.126.net/a.mp3" << "https://m7.music.126.net/a.mp3"
                                     << "https://music.163.com/";
        // The player's table had this rule and the downloads' did not: both have it now.
        QTest::newRow("netease by name") << "https://m10.music.163.example.net/a.mp3"
                                         << "https://m10.music.163.example.net/a.mp3" << "https://music.163.com/";
        QTest::newRow("migu") << "https://freetyst.migu.cn/a.mp3" << "https://freetyst.migu.cn/a.mp3"
                              << "https://music.migu.cn/";
        QTest::newRow("mirror api") << "https://music-api.gdstudio.xyz/a.mp3" << "https://music-api.gdstudio.xyz/a.mp3"
                                    << "https://music-api.gdstudio.xyz/";
        QTest::newRow("other host") << "https://cdn.example.org/a.mp3" << "https://cdn.example.org/a.mp3" << "";
    }
    // Plays the track first, then downloads it with a second set of objects, and compares both
    // with the expected row. Checking each side against the row, and not only against the other,
    // also catches a mistake they share.
    void sameAddressAndHeadersOnBothPaths()
    {
        QFETCH(QString, answer);
        QFETCH(QString, address);
        QFETCH(QString, referer);

        PlayerFixture f;
        f.scripts.resolveOnly(QStringLiteral("myscript"), answer);
        f.build();
        const Track track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s1"),
                                   QStringLiteral("myscript")));

        // The player's road.
        f.player->play(track);
        // The address is resolved through the event loop, so the load has to be waited for;
        // reading it right after play() could find nothing.
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 30000);
        const FakeMediaEngine::Load load = f.media.lastLoad();
        QCOMPARE(load.url.toString(QUrl::FullyEncoded), address);

        // The downloads' road, with the same script answer.
        FakeUrlSession session;
        // The test only looks at the request that goes out, so no answer is needed.
        session.setAutoRespond(false);
        DownloadManager::Dependencies deps;
        // Settings, files, clock, scripts and quality are the ones the player uses. A difference
        // in the result can then only come from the path taken.
        deps.settings = &f.settings;
        deps.session = &session;
        deps.locations = f.files;
        deps.clock = &f.clock;
        deps.scripts = &f.scripts;
        deps.quality = f.quality.get();
        // Declared after the session and the fixture it points to, so it is destroyed before them.
        DownloadManager downloads(deps);
        downloads.downloadSong(track);
        QTRY_VERIFY_WITH_TIMEOUT(!session.requests().isEmpty(), 30000);
        const UrlRequest request = session.requests().last().request;
        QCOMPARE(request.url.toString(QUrl::FullyEncoded), address);

        // The same headers: the player hands agent and referrer to the engine on their own.
        const HttpHeaders expected = SourceResolver::requestHeaders(QUrl(address));
        QCOMPARE(headerValue(expected, "Referer"), referer.toLatin1());
        QCOMPARE(load.options.referrer, referer.toLatin1());
        QCOMPARE(headerValue(request.headers, "Referer"), referer.toLatin1());
        QCOMPARE(load.options.userAgent, SourceResolver::userAgent());
        QCOMPARE(headerValue(request.headers, "User-Agent"), SourceResolver::userAgent());
    }

    void downloadedSongPlaysFromItsFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("fields");
        // Each row carries its id under another field name, as text or, for wy, as a number. The
        // tx row holds a second id beside songmid.
        QTest::newRow("kw rid") << "kw" << QByteArray(R"({"rid":"MUSIC_9001","name":"晴天"})");
        QTest::newRow("kg hash") << "kg" << QByteArray(R"({"hash":"5F1E0C3B8D2A4E6F","albumId":"9"})");
        QTest::newRow("tx songmid") << "tx" << QByteArray(R"({"songmid":"0039MnYb0q","songid":97773})");
        QTest::newRow("wy id") << "wy" << QByteArray(R"({"id":186016})");
        QTest::newRow("mg copyrightId") << "mg" << QByteArray(R"({"copyrightId":"6005970S6G1"})");
    }
    // Downloads a song through fakes, then plays an equal but separate track and expects the saved
    // file's address. This works only if both sides derive the same id from the raw fields, since
    // there is no customId to fall back on.
    void downloadedSongPlaysFromItsFile()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, fields);

        PlayerFixture f;
        // Any request for an address gets the same answer, so the row's source and fields matter
        // only for recognising the song.
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &) {
            return Result<ScriptEngine::ResolvedUrl>(FakeScriptEngine::answer(QStringLiteral("http://127.0.0.1:9/a.mp3")));
        };
        FakeUrlSession session;
        QTemporaryDir transfers;
        session.setDownloadDir(transfers.path());
        FakeUrlSession::Canned audio;
        audio.body = m_mp3;
        audio.headers = {{"Content-Type", "audio/mpeg"}};
        session.route(QStringLiteral("http://"), audio);
        std::unique_ptr<DownloadManager> downloads;
        // The manager is created inside this callback because the player receives it as
        // localTracks among its dependencies. The pointer is declared outside so that it outlives
        // the call and the test can use it.
        f.build(false, [&](AudioPlayer::Dependencies &deps) {
            DownloadManager::Dependencies d;
            d.settings = &f.settings;
            d.session = &session;
            d.locations = f.files;
            d.clock = &f.clock;
            d.scripts = &f.scripts;
            d.quality = f.quality.get();
            downloads = std::make_unique<DownloadManager>(d);
            deps.localTracks = downloads.get();
        });

        QStringList toasts;
        // The messages are collected only to explain a failure: they are printed when the song
        // count below is not 1.
        connect(downloads.get(), &DownloadManager::toastRequested, this, [&toasts](const QString &t) { toasts << t; });
        downloads->downloadSong(Track(platformSong(source, fields)));
        // An empty list of running downloads means finished or failed, so the count of saved songs
        // is checked next.
        QTRY_VERIFY_WITH_TIMEOUT(downloads->downloadingIds().isEmpty(), 30000);
        QVERIFY2(downloads->downloadedSongs().size() == 1, qPrintable(toasts.join(u" | ")));
        const auto file = downloads->getLocalAudioURL(downloads->downloadedSongs().first());
        // Must hold before the optional is read below.
        QVERIFY(file);
        // The download itself has already asked the scripts, so the count is taken now and
        // compared for growth, not with zero.
        const qsizetype asked = f.scripts.urlRequests.size();

        // Played from another listing of the same song: another track value, the same fields.
        f.player->play(Track(platformSong(source, fields)));
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 30000);
        QCOMPARE(f.media.lastLoad().url, *file);
        // Lets work still queued run first. A late request to the scripts would otherwise be
        // missed by the comparison.
        drainMainQueue();
        QCOMPARE(f.scripts.urlRequests.size(), asked);
    }
};

// Runs on QCoreApplication: an event loop for the waits, but no display needed.
QTEST_GUILESS_MAIN(tst_SharedResolution)
#include "tst_sharedresolution.moc"
