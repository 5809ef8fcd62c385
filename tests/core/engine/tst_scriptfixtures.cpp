/*
 * Runs script fixtures in a JSEngine inside the test process and checks the addresses, lyrics and
 * songs that come out, along with the HTTP requests the scripts sent. Before a test, init() builds
 * new settings, session, clock and engine; load() then hands over fixture texts, and helpers start
 * a request and wait for its result. The loopback server outlives the single tests, so its last
 * request is shared state and must be read before another goes out. Handler deadlines pass only
 * when a test advances the clock.
 */
#include "core/engine/jsengine.h"
#include "core/engine/lyricservice.h"
#include "enginetesthelpers.h"
#include "loopbackserver.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include <QtTest>

using namespace std::chrono_literals;

// Realistic custom-source scripts run in JavaScriptCore against a loopback HTTP server through
// the real URL session.
class TestScriptFixtures : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<MemorySettingsStore> settings;
    std::unique_ptr<NetworkUrlSession> session;
    std::unique_ptr<ManualClock> clock;
    // Built from raw pointers to the three members above, so it has to go before them. Being
    // declared last also makes it the first to be destroyed.
    std::unique_ptr<JSEngine> engine;

    static QString fixture(const QString &name)
    {
        QFile file(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/") + name);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture %s", qPrintable(name));
        return QString::fromUtf8(file.readAll());
    }
    // Scripts load in the order named, and that order fixes the handler indexes: with
    // misbehaving.js first, its handlers take 0 to 3 and multi-source.js gets 4.
    JSEngine &load(const QStringList &names)
    {
        QStringList scripts;
        for (const QString &n : names)
            scripts.append(fixture(n));
        engine->loadScripts(scripts);
        return *engine;
    }

private Q_SLOTS:
    void initTestCase()
    {
        server = std::make_unique<LoopbackServer>();
        // Names such as lyrics.loop.test resolve nowhere by themselves; the map leads them to the
        // loopback port, so it must be in place before the first request.
        hostmap::setMapForTesting(server->hostMap());
    }
    void init()
    {
        settings = std::make_unique<MemorySettingsStore>();
        settings->setString(settingkeys::kLyricServiceHost.name, "lyrics.loop.test");
        session = std::make_unique<NetworkUrlSession>();
        clock = std::make_unique<ManualClock>();
        engine = std::make_unique<JSEngine>(settings.get(), session.get(), clock.get());
        // Ends the handler in misbehaving.js that loops forever, and keeps that test short. This
        // limit runs in real time, apart from the handler deadline, which follows the manual
        // clock.
        engine->setExecutionTimeLimit(300ms);
    }
    void cleanup()
    {
        // The engine was given the session's raw pointer, so it goes first. Settings and clock
        // stay until init() replaces them, when no engine is left to use them.
        engine.reset();
        session.reset();
    }
    void cleanupTestCase() { server.reset(); }

    void multiSourceScript()
    {
        load({"multi-source.js"});
        const QList<QVariantMap> sources = engine->getRegisteredSources();
        QStringList ids;
        for (const QVariantMap &s : sources)
            ids.append(s.value("id").toString());
        ids.sort();
        QCOMPARE(ids, (QStringList{"kg", "kw", "tx"}));

        const auto url = resolveUrl(*engine, {{"songmid", "0042"}, {"name", "x"}}, 0, "kw", "320k");
        QVERIFY2(url.ok(), qPrintable(url.error().message));
        QCOMPARE(url.result->value().url, QStringLiteral("http://cdn.loop.test/kw/0042-320k.mp3"));
        QCOMPARE(url.result->value().scriptName, QStringLiteral("Loopback Multi Source"));
        const httplib::Request sent = server->lastRequest();
        // The script signs with the crypto the engine offers it; the same digest is worked out
        // here in C++, over the songmid with "salt" appended, so both sides must agree on bytes
        // and hex form.
        QCOMPARE(QString::fromStdString(sent.get_header_value("X-Sign")), crypto::md5Hex("0042salt"));
        // If the encryption failed here, valueOr would give empty text, which a header the script
        // did fill cannot match.
        QCOMPARE(QString::fromStdString(sent.get_header_value("X-Param")),
                 QString::fromLatin1(crypto::aesEcbEncrypt("0042", "0123456789abcdef").valueOr({}).toHex()));
        QVERIFY(QString::fromStdString(sent.get_header_value("User-Agent")).contains("lx-music-mobile/2.12.0"));

        const auto missing = resolveUrl(*engine, {{"songmid", "missing"}});
        QCOMPARE(missing.error(), engineError(-5, "所有处理器执行均失败"));

        const auto lyric = resolveLyrics(*engine, {{"songmid", "7"}});
        QVERIFY(lyric.ok());
        QCOMPARE(lyric.result->value(), QStringLiteral("[00:01.00]歌词 7"));

        const auto songs = search(*engine, "kw", "晴天");
        QVERIFY(songs.ok());
        QCOMPARE(songs.result->value().size(), 1);
        const Song song = songs.result->value().first();
        QCOMPARE(song.name, QStringLiteral("晴天"));
        QCOMPARE(song.artist, QStringLiteral("Singer"));
        QCOMPARE(song.album, QStringLiteral("Album"));
        QCOMPARE(song.duration, 215.0);
        QCOMPARE(song.sourceId, QStringLiteral("s1"));
        QCOMPARE(song.customSourceId, std::optional<QString>("kw"));
        // Compared as bytes, so the order of the keys counts too. The limit of 30 and page 1 do
        // not come from this test's call.
        QCOMPARE(QByteArray::fromStdString(server->lastRequest().body), QByteArray(R"({"keyword":"晴天","limit":30,"page":1})"));
    }

    void callbackStyleWithRsaAndZlib()
    {
        load({"callback-style.js"});
        QCOMPARE(engine->getRegisteredSources().first().value("name"), QVariant("网易"));
        const auto url = resolveUrl(*engine, {{"hash", "h77"}}, 0, "wy");
        QVERIFY2(url.ok(), qPrintable(url.error().message));
        QCOMPARE(url.result->value().url, QStringLiteral("http://cdn.loop.test/wy/h77.flac"));
        QCOMPARE(QString::fromStdString(server->lastRequest().get_header_value("Content-Type")),
                 QStringLiteral("application/x-www-form-urlencoded"));
    }

    void misbehavingHandlersAreSkipped()
    {
        load({"misbehaving.js", "multi-source.js"});
        QCOMPARE(engine->getHandlerCount("request"), 5);
        // Called directly and not through resolveUrl, because the clock has to be moved while the
        // request is still open.
        Outcome<ScriptEngine::ResolvedUrl> out;
        engine->resolveMusicUrl("kw", {{"id", "9"}}, "128k", 0, out.sink());
        // Handler 0 threw at once; handler 1 never settles and waits for its deadline.
        QCOMPARE(out.calls, 0);
        // The one timer left is handler 1's deadline; handler 0 has failed already and leaves none
        // behind.
        QCOMPARE(clock->pendingCount(), 1);
        clock->advance(JSEngine::kDefaultHandlerDeadline);
        // Handler 2 loops until stopped; handler 3 fetches an address, then rejects: the address
        // its own request found is the answer.
        QVERIFY(out.wait());
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.loop.test/kw/9-128k.mp3"));
        QCOMPARE(out.result->value().handlerIndex, 3);
        QCOMPARE(out.result->value().scriptName, QStringLiteral("Misbehaving"));
        // The last handler index need not be set yet when the answer arrives, so the main queue
        // runs first.
        drainMainQueue();
        QCOMPARE(engine->lastResolvedHandlerIndex(), 3);

        // Going on after it reaches the next script.
        const auto next = resolveUrl(*engine, {{"songmid", "9"}}, 4);
        QVERIFY(next.ok());
        QCOMPARE(next.result->value().handlerIndex, 4);
        QCOMPARE(next.result->value().scriptName, QStringLiteral("Loopback Multi Source"));

        // A lyric request walks past every misbehaving handler to the one that answers.
        Outcome<QString> lyric;
        engine->resolveLyrics("kw", {{"songmid", "5"}}, lyric.sink());
        // Has to follow the call: handler 1's deadline must be pending before the clock can pass
        // it.
        clock->advance(JSEngine::kDefaultHandlerDeadline);
        QVERIFY(lyric.wait());
        QCOMPARE(lyric.result->value(), QStringLiteral("[00:01.00]歌词 5"));
    }

    void ceruPlugin()
    {
        load({"ceru-plugin.js"});
        const QList<QVariantMap> sources = engine->getRegisteredSources();
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources[0].value("id"), QVariant("kw"));
        QCOMPARE(sources[0].value("name"), QVariant("P - K"));
        QCOMPARE(sources[0].value("type"), QVariant("music"));
        QCOMPARE(sources[0].value("actions").toList(), QVariantList{"musicUrl"});
        QCOMPARE(sources[0].value("qualitys").toList(), (QVariantList{"128k", "320k"}));
        QCOMPARE(engine->handlerScriptNames("request"), QStringList{"Ceru Plugin"});

        const auto text = resolveUrl(*engine, {{"hash", "abc"}}, 0, "kw", "320k");
        QVERIFY2(text.ok(), qPrintable(text.error().message));
        QCOMPARE(text.result->value().url, QStringLiteral("http://cdn.loop.test/kw/abc-320k.mp3"));
        const auto object = resolveUrl(*engine, {{"hash", "object"}}, 0, "kw");
        QCOMPARE(object.result->value().url, QStringLiteral("http://cdn.loop.test/kw/object-128k.mp3"));
        // The plugin answers only addresses.
        QCOMPARE(resolveLyrics(*engine, {{"hash", "abc"}}).error(), engineError(-5, "所有处理器执行均失败"));
    }

    void builtInLyricService()
    {
        load({});
        // Answered with no script loaded. The space in the id has to be escaped on the way out and
        // come back whole, and source tx shows up as qq in the reply.
        const auto lyric = resolveCustomLyrics(*engine, "001 2", "tx");
        QVERIFY2(lyric.ok(), qPrintable(lyric.error().message));
        QCOMPARE(lyric.result->value(), QStringLiteral("[00:00.00]001 2/qq"));
    }
};

QTEST_GUILESS_MAIN(TestScriptFixtures)
#include "tst_scriptfixtures.moc"
