/*
 * Exercises the seekcache functions and SeekCacheManager against a loopback HTTP server and a
 * fresh temporary directory for each test that touches the disk. initTestCase starts the server on
 * a thread of its own before the first test, and cleanupTestCase stops and joins it. The server's
 * handlers leave traces (a hit count and the last token header) that a test body reads from its
 * own thread. Downloads report through a callback, so tests spin the event loop until it has run,
 * while the address, name and size rules are plain tables.
 */
#include "core/player/seekcache.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"

#include <httplib.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class tst_SeekCache : public QObject {
    Q_OBJECT

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Counts over the whole class, so a test compares it with a value taken at its own start.
    // Atomic because the handler increments it outside the test's thread.
    std::atomic<int> m_hits{0};
    // Written by the song handler and read by the test body, both under m_mutex.
    std::string m_lastToken;
    std::mutex m_mutex;

    // Holds the right port only after initTestCase has bound the server; before that m_port is 0.
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

    static void touch(const QString &path, qint64 size)
    {
        // Opening for writing does not create missing parent folders, and the manager test writes
        // into "/sub" before that folder exists.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

    // Runs download() and waits for its completion.
    std::optional<QUrl> fetch(UrlSession *session, const FileLocations &files, const QUrl &address,
                              bool *wasImmediate = nullptr)
    {
        // The outer optional says whether the callback ran, the inner one is its answer. With a
        // single optional, "still waiting" and "finished without a local copy" would look the
        // same.
        std::optional<std::optional<QUrl>> result;
        seekcache::download(session, files, address, {{"X-Token", "t1"}}, this,
                            [&result](std::optional<QUrl> local) { result = local; });
        // Read before the event loop is spun, so true can only mean that the callback ran inside
        // download().
        if (wasImmediate)
            *wasImmediate = result.has_value();
        // A timeout returns the same nullopt as a download that kept nothing. Tests that expect
        // nullopt therefore wait on a result of their own instead of calling fetch().
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
            return std::nullopt;
        return *result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Any free port will do, and binding before the thread starts means the port is known when
        // the tests build their addresses.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_server.Get("/cache/song.mp3", [this](const httplib::Request &req, httplib::Response &res) {
            ++m_hits;
            {
                std::lock_guard lock(m_mutex);
                m_lastToken = req.get_header_value("X-Token");
            }
            // The size matters to two tests: one expects a 4096-byte file, the other sets the cap
            // at 4095.
            res.set_content(std::string(4096, 'a'), "audio/mpeg");
        });
        m_server.Get("/cache/error.mp3", [](const httplib::Request &, httplib::Response &res) {
            // The status reports success, so only the type or the body can show that this is not
            // audio.
            res.status = 200;
            res.set_content("<html>quota exceeded</html>", "text/html");
        });
        m_server.Get("/cache/gone.mp3", [](const httplib::Request &, httplib::Response &res) {
            // The opposite of the error page: the type says audio and only the status gives the
            // failure away.
            res.status = 404;
            res.set_content("missing", "audio/mpeg");
        });
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    void cleanupTestCase()
    {
        // stop() makes listen_after_bind() return; without it the join below would wait forever.
        m_server.stop();
        m_thread.join();
    }

    void decidesWhatToCache_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("cached");
        QTest::newRow("proxy stream") << QStringLiteral("https://proxy.veltune.app/cache/a.mp3") << true;
        // Scheme and host match in any case, but the path does not: see "/Cache/" below.
        QTest::newRow("capital scheme and host") << QStringLiteral("HTTP://PROXY.Veltune.app/cache/a") << true;
        QTest::newRow("explicit port") << QStringLiteral("http://proxy.veltune.app:8443/cache/a.mp3") << true;
        QTest::newRow("subdomain") << QStringLiteral("https://cdn.proxy.veltune.app/cache/a.mp3") << false;
        QTest::newRow("other host") << QStringLiteral("https://example.com/cache/a.mp3") << false;
        QTest::newRow("capital path") << QStringLiteral("https://proxy.veltune.app/Cache/a.mp3") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://proxy.veltune.app/cache/a.mp3") << false;
        // Without a scheme QUrl reads the whole text as a relative path, so there is no host to
        // match.
        QTest::newRow("no scheme") << QStringLiteral("proxy.veltune.app/cache/a.mp3") << false;
    }
    void decidesWhatToCache()
    {
        QFETCH(QString, address);
        QFETCH(bool, cached);
        // Left empty, so proxyHost() falls back to the default host that the accepted rows use.
        MemorySettingsStore settings;
        QCOMPARE(seekcache::shouldCacheForSeeking(QUrl(address), seekcache::proxyHost(settings)), cached);
    }

    void proxyHostIsASetting()
    {
        MemorySettingsStore settings;
        // Mixed case on purpose: QUrl lowercases the host of an address, but this setting is a
        // plain string, so the match has to ignore case itself.
        settings.setString(settingkeys::kStreamProxyHost.name, QStringLiteral("Stream.Example"));
        const QString host = seekcache::proxyHost(settings);
        QVERIFY(seekcache::shouldCacheForSeeking(QUrl(QStringLiteral("https://stream.example/cache/x")), host));
        // The setting replaces the default host; it does not add a second one.
        QVERIFY(!seekcache::shouldCacheForSeeking(QUrl(QStringLiteral("https://proxy.veltune.app/cache/x")), host));
    }

    void namesFiles_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        // The key is spelled out here, so any change in how it is derived fails this row. The
        // other rows compute it with cacheKey() and pin only the extension.
        QTest::newRow("key and extension") << QStringLiteral("https://proxy.veltune.app/cache/a.mp3?t=1")
            << QStringLiteral("3357ab9f94e75d88d64c099f916372452ea0e6777e2a3eb6b3e11f5055f48421.mp3");
        QTest::newRow("no extension") << QStringLiteral("https://h/cache/stream")
            << seekcache::cacheKey(QUrl(QStringLiteral("https://h/cache/stream"))) + QStringLiteral(".aac");
        // The extension comes from the path alone: ".flac" in the query is ignored and the
        // fallback ".aac" is used.
        QTest::newRow("dot in query") << QStringLiteral("https://h/cache/stream?f=a.flac")
            << seekcache::cacheKey(QUrl(QStringLiteral("https://h/cache/stream?f=a.flac"))) + QStringLiteral(".aac");
    }
    void namesFiles()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(seekcache::fileName(QUrl(address)), name);
        QCOMPARE(seekcache::cacheKey(QUrl(address)).size(), 64);
    }

    void downloadsOnceWithTheItemHeaders()
    {
        QTemporaryDir root;
        const FileLocations files = FileLocations::under(root.path());
        NetworkUrlSession session;
        const int before = m_hits;
        // Starts as true so that the check for false proves fetch() has set it.
        bool immediate = true;
        const auto local = fetch(&session, files, url(QStringLiteral("/cache/song.mp3")), &immediate);
        QVERIFY(local && local->isLocalFile());
        QVERIFY(!immediate);
        QCOMPARE(QFileInfo(local->toLocalFile()).size(), 4096);
        QCOMPARE(QFileInfo(local->toLocalFile()).path(), seekcache::folder(files));
        {
            std::lock_guard lock(m_mutex);
            QCOMPARE(m_lastToken, std::string("t1"));
        }
        // The copy answers the next request inside the call, without the network.
        const auto again = fetch(&session, files, url(QStringLiteral("/cache/song.mp3")), &immediate);
        QVERIFY(immediate);
        QCOMPARE(again, local);
        // Two fetches, one hit: the second was answered from the file.
        QCOMPARE(m_hits.load(), before + 1);
    }

    void keepsNoErrorAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("error page") << QStringLiteral("/cache/error.mp3");
        QTest::newRow("404") << QStringLiteral("/cache/gone.mp3");
        QTest::newRow("refused") << QString();
    }
    void keepsNoErrorAnswers()
    {
        QFETCH(QString, path);
        QTemporaryDir root;
        const FileLocations files = FileLocations::under(root.path());
        NetworkUrlSession session;
        // The empty path selects port 1 instead of the test server's port, for a connection that
        // fails before any HTTP answer.
        const QUrl address = path.isEmpty() ? QUrl(QStringLiteral("http://127.0.0.1:1/cache/x.mp3")) : url(path);
        bool immediate = true;
        std::optional<std::optional<QUrl>> result;
        seekcache::download(&session, files, address, {}, this, [&result](std::optional<QUrl> local) { result = local; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        Q_UNUSED(immediate);
        QCOMPARE(*result, std::nullopt);
        // Holds whether or not the folder was created, since a missing folder lists as empty.
        QVERIFY(QDir(seekcache::folder(files)).entryList(QDir::Files).isEmpty());
    }

    void dropsStreamsPastTheCap()
    {
        QTemporaryDir root;
        const FileLocations files = FileLocations::under(root.path());
        NetworkUrlSession session;
        std::optional<std::optional<QUrl>> result;
        // The cap is one byte below the 4096-byte body, the smallest overrun there can be.
        seekcache::download(&session, files, url(QStringLiteral("/cache/song.mp3")), {}, this,
                            [&result](std::optional<QUrl> local) { result = local; }, 4095);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        QCOMPARE(*result, std::nullopt);
        QVERIFY(QDir(seekcache::folder(files)).entryList(QDir::Files).isEmpty());
    }

    void managerWipesOnceMeasuresAndClears()
    {
        QTemporaryDir root;
        const FileLocations files = FileLocations::under(root.path());
        const QString dir = seekcache::folder(files);
        touch(dir + QStringLiteral("/old.mp3"), 1500);
        MemorySettingsStore settings;
        {
            // The store has no cleaned flag yet, so the constructor sets it and removes old.mp3
            // but keeps the folder. The checks follow directly, so this has to be done before the
            // constructor returns.
            SeekCacheManager first(&settings, files);
            QVERIFY(settings.boolean(settingkeys::kSeekCacheLegacyCleaned.name, false));
            QVERIFY(QFileInfo(dir).isDir());
            QVERIFY(!QFile::exists(dir + QStringLiteral("/old.mp3")));
            QTest::qWait(0);
            QCOMPARE(first.sizeBytes(), 0);
        }
        touch(dir + QStringLiteral("/a.mp3"), 1000);
        touch(dir + QStringLiteral("/sub/b.flac"), 2500);
        // Would raise the total from 3500 to 12500 if hidden files were counted.
        touch(dir + QStringLiteral("/.hidden"), 9000);
        // Shares the store with the first manager, so the flag is already set and the new files
        // must survive. 1000 + 2500 gives the 3500 expected below, which includes the subfolder.
        SeekCacheManager later(&settings, files);
        QSignalSpy changed(&later, &SeekCacheManager::sizeBytesChanged);
        QTRY_COMPARE_WITH_TIMEOUT(later.sizeBytes(), qint64(3500), 20000);   // left alone, hidden not counted
        later.clear();
        QTRY_COMPARE_WITH_TIMEOUT(later.sizeBytes(), qint64(0), 20000);
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(changed.count() >= 1);
    }

    void managerWithoutFolder()
    {
        QTemporaryDir root;
        const FileLocations files = FileLocations::under(root.path());
        MemorySettingsStore settings;
        SeekCacheManager manager(&settings, files);
        QVERIFY(settings.boolean(settingkeys::kSeekCacheLegacyCleaned.name, false));
        // Constructing a manager sets the flag even with nothing to wipe, and does not create the
        // folder; clear() does.
        QVERIFY(!QFileInfo::exists(seekcache::folder(files)));
        manager.clear();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(seekcache::folder(files)).isDir(), 20000);
        QCOMPARE(manager.sizeBytes(), 0);
    }

    void formatsSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 KB");
        // Anything above zero shows at least 1 KB, so 12 bytes do not read as empty.
        QTest::newRow("a few bytes") << qint64(12) << QStringLiteral("1 KB");
        QTest::newRow("kilobytes") << qint64(1500) << QStringLiteral("2 KB");
        // Units are decimal: 5'300'000 / 1'000'000 = 5.3. Megabytes get one decimal, gigabytes
        // two, kilobytes none (1500 becomes 2).
        QTest::newRow("megabytes") << qint64(5'300'000) << QStringLiteral("5.3 MB");
        QTest::newRow("gigabytes") << qint64(2'500'000'000) << QStringLiteral("2.50 GB");
    }
    void formatsSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SeekCacheManager::format(bytes), text);
    }
};

QTEST_GUILESS_MAIN(tst_SeekCache)
#include "tst_seekcache.moc"
