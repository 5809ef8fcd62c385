#include "core/engine/importedscriptinfo.h"
#include "core/engine/scripthostengine.h"
#include "core/engine/scriptlibrary.h"
#include "enginetesthelpers.h"
#include "loopbackserver.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

constexpr int kLongWait = 180000;

QString header(const QString &name) { return QStringLiteral("/**\n * @name %1\n */\n").arg(name); }

QString goodScript()
{
    return header("Good") + "lx.on('request', function (req) { return 'http://cdn.test/good/' + req.info.musicInfo.songmid + '.mp3'; });";
}

// Work that never yields, in each way a script can start it.
const char kPromiseJobs[] = "(function spin() { Promise.resolve().then(spin); })();";
const char kLoopingThen[] = "Promise.resolve().then(function () { for (;;) {} });";
const char kRearmingTimer[] = "(function tick() { setTimeout(tick, 0); for (;;) {} })();";

QString atLoad(const char *work) { return header("Stuck") + work + "\nlx.on('request', function () { return undefined; });"; }
QString inHandler(const char *work)
{
    return header("Stuck") + "lx.on('request', function () { " + work + " return new Promise(function () {}); });";
}

template <typename T>
bool waitLong(Outcome<T> &out)
{
    return QTest::qWaitFor([&out] { return out.result.has_value(); }, kLongWait);
}

} // namespace

// The script host against scripts that attack it: the good script goes on answering, and the
// script at fault is the one switched off.
class TestScriptHostFaults : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<MemorySettingsStore> settings;
    std::unique_ptr<ScriptHostEngine> engine;

    ScriptHostEngine &make()
    {
        engine = std::make_unique<ScriptHostEngine>(settings.get(), QStringLiteral(TAVRIN_SCRIPT_HOST_PATH));
        // Short limits keep the test short; the rules are the same at any length.
        engine->setExecutionTimeLimit(1s);
        engine->setCpuBudget(3s, 30s);
        return *engine;
    }
    void storeLibrary(const QStringList &scripts, const QStringList &names)
    {
        QList<ImportedScriptInfo> list;
        for (qsizetype i = 0; i < scripts.size(); ++i)
            list.append({ImportedScriptInfo::newUuidText(), names[i], "1", 1, scripts[i], true});
        settings->setBoolean(settingkeys::kAutoSwitchSource.name, true);
        settings->setData(settingkeys::kImportedScripts.name, ImportedScriptInfo::encodeList(list));
    }
    QList<ImportedScriptInfo> library() const
    {
        return ImportedScriptInfo::decodeList(settings->data(settingkeys::kImportedScripts.name).value_or(QByteArray()))
            .valueOr(QList<ImportedScriptInfo>());
    }
    Outcome<ScriptEngine::ResolvedUrl> resolve(int start, const QString &id = QStringLiteral("1"))
    {
        Outcome<ScriptEngine::ResolvedUrl> out;
        engine->resolveMusicUrl("kw", {{"songmid", id}}, "128k", start, out.sink());
        waitLong(out);
        return out;
    }
    // Asks for songs as the player's walk does (the first handler, then the next) until the
    // faulty script is switched off; every song must come from the good script, and once the
    // faulty one has failed, the good one answers first.
    void playUntilSwitchedOff(QSignalSpy &disabled)
    {
        QElapsedTimer bound;
        bound.start();
        while (disabled.isEmpty() && bound.elapsed() < 4 * kLongWait) {
            auto out = resolve(0);
            QVERIFY2(out.result, "no answer to a song");
            if (out.ok() && out.result->value().handlerIndex == 0) {
                // The faulty script is asked last once it has failed; the player still reaches
                // it when the good address does not play (the next handler).
                QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/1.mp3"));
                const auto rest = resolve(1);
                QVERIFY(rest.result);
            } else if (!out.ok()) {
                QCOMPARE(out.error().domain, QStringLiteral("JSEngine"));
                out = resolve(1);
                QVERIFY(out.result);
            }
            if (out.ok())
                QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/1.mp3"));
            if (disabled.isEmpty())
                disabled.wait(200);
        }
        QCOMPARE(disabled.size(), 1);
    }
    void verifyGoodPlaysFirst()
    {
        const auto out = resolve(0, QStringLiteral("9"));
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/9.mp3"));
        QCOMPARE(out.result->value().handlerIndex, 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        server = std::make_unique<LoopbackServer>();
        qputenv("TAVRIN_HOST_MAP", server->hostMap().toUtf8());
    }
    void init()
    {
        settings = std::make_unique<MemorySettingsStore>();
        settings->setInteger(settingkeys::kScriptHostMemoryLimitMB.name, 300);
    }
    void cleanup()
    {
        engine.reset();
        settings.reset();
    }
    void cleanupTestCase() { server.reset(); }

    void scriptThatNeverYields_data()
    {
        QTest::addColumn<QString>("stuck");
        // A loop inside one callback is ended by the time limit of every call into a script:
        // the script goes on as if it had thrown, and is no fault of the host.
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("promise jobs at load") << atLoad(kPromiseJobs) << true;
        QTest::newRow("looping then at load") << atLoad(kLoopingThen) << false;
        QTest::newRow("re-arming timer at load") << atLoad(kRearmingTimer) << true;
        QTest::newRow("promise jobs in handler") << inHandler(kPromiseJobs) << true;
        QTest::newRow("looping then in handler") << inHandler(kLoopingThen) << false;
        QTest::newRow("re-arming timer in handler") << inHandler(kRearmingTimer) << true;
    }
    void scriptThatNeverYields()
    {
        QFETCH(QString, stuck);
        QFETCH(bool, switchedOff);
        storeLibrary({stuck, goodScript()}, {"Stuck", "Good"});
        make();
        QSignalSpy disabled(engine.get(), &ScriptEngine::scriptDisabled);
        // The main thread keeps turning while the host is stuck.
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start(50);
        engine->start();
        if (!switchedOff) {
            for (int i = 0; i < 3; ++i) {
                const auto out = resolve(0);
                QVERIFY2(out.ok(), qPrintable(out.error().message));
                QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/1.mp3"));
            }
            QVERIFY(disabled.isEmpty());
            return;
        }
        playUntilSwitchedOff(disabled);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(disabled.at(0).at(0).toString(), QStringLiteral("Stuck"));
        QVERIFY(turns > 0);
        const QList<ImportedScriptInfo> stored = library();
        QVERIFY(!stored.at(0).isEnabled);
        QVERIFY(stored.at(1).isEnabled);
        verifyGoodPlaysFirst();

        // The next start of the app runs the library as left: the good script answers at once.
        make();
        QSignalSpy restarted(engine.get(), &ScriptHostEngine::hostRestarted);
        verifyGoodPlaysFirst();
        QCOMPARE(restarted.size(), 0);
    }

    void hugeRegistrationIsCapped()
    {
        const QString huge = header("Huge") + "var s = {}; for (var i = 0; i < 20000; i++) s['src' + i] = { name: 'n' + i,"
                                              " type: 'music', actions: ['musicUrl'], qualitys: ['128k'] };"
                                              "lx.send('inited', { sources: s });"
                                              "lx.on('request', function () { return undefined; });";
        storeLibrary({huge, goodScript()}, {"Huge", "Good"});
        make();
        const auto out = resolve(0);
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().handlerIndex, 1);
        QCOMPARE(engine->getRegisteredSources().size(), JSEngine::kMaxSourcesPerScript);
        // What it really registers, capped, reaches the library's cards.
        QTRY_COMPARE_WITH_TIMEOUT(library().at(0).sourceCount, qint64(JSEngine::kMaxSourcesPerScript), 30000);
    }

    void alternatingCrashersAreBothSwitchedOff()
    {
        const QString bomb = "lx.on('request', function () { var hoard = []; while (true) hoard.push(new Array(1 << 20).fill(1)); });";
        storeLibrary({header("Crash A") + bomb, header("Crash B") + bomb, goodScript()}, {"Crash A", "Crash B", "Good"});
        make();
        engine->setExecutionTimeLimit(60s);   // the memory cap, not the time limit, stops them
        QSignalSpy disabled(engine.get(), &ScriptEngine::scriptDisabled);
        // They take turns, never the same script twice in a row, until the first is switched
        // off; then the second (now the first handler) goes on alone.
        for (int death = 0; death < 6 && disabled.size() < 2; ++death) {
            const auto out = resolve(disabled.isEmpty() ? death % 2 : 0);
            QVERIFY(out.result);
            QVERIFY(!out.ok());
            QCOMPARE(disabled.size(), death < 4 ? 0 : death - 3);
        }
        QCOMPARE(disabled.size(), 2);
        QCOMPARE(disabled.at(0).at(0).toString(), QStringLiteral("Crash A"));
        QCOMPARE(disabled.at(1).at(0).toString(), QStringLiteral("Crash B"));
        verifyGoodPlaysFirst();
    }

    void timerHogIsSwitchedOff()
    {
        // Each turn stays under the per-call limit; together they starve the others.
        const QString hog = header("Hog") + "(function tick() { var t = Date.now(); while (Date.now() - t < 800) {}"
                                            " setTimeout(tick, 0); })();"
                                            "lx.on('request', function () { return undefined; });";
        storeLibrary({hog, goodScript()}, {"Hog", "Good"});
        make();
        QSignalSpy disabled(engine.get(), &ScriptEngine::scriptDisabled);
        engine->start();
        playUntilSwitchedOff(disabled);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(disabled.at(0).at(0).toString(), QStringLiteral("Hog"));
        verifyGoodPlaysFirst();
    }

    void slowScriptIsAskedLast_data()
    {
        QTest::addColumn<QString>("slowWork");
        // Counts its calls; stalls until told to answer, then answers in time.
        QTest::newRow("spins in its handler") << "for (;;) {}";
        QTest::newRow("never settles") << "return new Promise(function () {});";
    }
    void slowScriptIsAskedLast()
    {
        QFETCH(QString, slowWork);
        const QString slow = header("Slow") + "globalThis.calls = 0; globalThis.stall = true;"
                             "lx.on('request', function (req) { calls++; if (stall) { " + slowWork + " }"
                             " return 'http://cdn.test/slow/' + req.info.musicInfo.songmid + '.mp3'; });";
        storeLibrary({slow, goodScript()}, {"Slow", "Good"});
        make();
        engine->setHandlerDeadline(2s);
        auto out = resolve(0, QStringLiteral("1"));
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/1.mp3"));
        QCOMPARE(out.result->value().handlerIndex, 1);
        // The next songs start with the script that answers; the slow one is not even asked.
        for (const QString &id : {QStringLiteral("2"), QStringLiteral("3")}) {
            out = resolve(0, id);
            QVERIFY2(out.ok(), qPrintable(out.error().message));
            QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/%1.mp3").arg(id));
            QCOMPARE(out.result->value().handlerIndex, 0);
        }
        QCOMPARE(engine->evaluate("calls").toInt(), 1);
        // Asked again (the player's next handler) and answering in time, it is first again.
        engine->evaluate("stall = false");
        out = resolve(1, QStringLiteral("4"));
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/slow/4.mp3"));
        out = resolve(0, QStringLiteral("5"));
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/slow/5.mp3"));
        QCOMPARE(out.result->value().handlerIndex, 0);
        QCOMPARE(library().at(0).isEnabled, true);   // slowness alone switches nothing off
    }

    void timerFloodIsCharged()
    {
        // Each callback is far shorter than a millisecond, and the calls themselves are less
        // than half of what the flood costs the host; the rest (dispatching the timers) is the
        // script's too. Half a core over the window is over the budget.
        const QString flood = header("Flood") + "for (var i = 0; i < 1000; i++) setInterval(function () {}, 0);"
                                                "lx.on('request', function () { return undefined; });";
        storeLibrary({flood, goodScript()}, {"Flood", "Good"});
        make();
        engine->setCpuBudget(5s, 10s);
        QSignalSpy disabled(engine.get(), &ScriptEngine::scriptDisabled);
        engine->start();
        QVERIFY(disabled.wait(4 * kLongWait) || !disabled.isEmpty());
        QCOMPARE(disabled.at(0).at(0).toString(), QStringLiteral("Flood"));
        verifyGoodPlaysFirst();
    }

    void dripFirstScriptDoesNotHoldTheWalk()
    {
        const QString drip = header("Drip") + "lx.on('request', function () { return new Promise(function (resolve, reject) {"
                                              " lx.request('http://api.loop.test/drip', {}, function (err, resp) {"
                                              " if (err) reject(err); else resolve(resp.body); }); }); });";
        storeLibrary({drip, goodScript()}, {"Drip", "Good"});
        make();
        engine->setHandlerDeadline(2s);
        const auto out = resolve(0);
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/1.mp3"));
        QCOMPARE(out.result->value().handlerIndex, 1);
        // The handler deadline leaves room for the player's own deadline of each step.
        QVERIFY(ScriptHostEngine::kDefaultHandlerDeadline < 20s);
        QVERIFY(JSEngine::kDefaultHandlerDeadline < 20s);
    }

    void quickDeathsAreNeverGivenUp()
    {
        storeLibrary({goodScript()}, {"Good"});
        make();
        engine->start();
        QSignalSpy restarted(engine.get(), &ScriptHostEngine::hostRestarted);
        for (int i = 0; i < 8; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(engine->hostProcessId() != 0, kLongWait);
            const int before = int(restarted.size());
            ::kill(pid_t(engine->hostProcessId()), SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(restarted.size() > before, kLongWait);
        }
        // Backing off, then back: songs play again.
        QTRY_VERIFY_WITH_TIMEOUT(resolve(0).ok(), kLongWait);
        QVERIFY(library().at(0).isEnabled);   // nobody ran: nobody is blamed
    }

    void oversizedAnswersStayInTheHost()
    {
        const QString big = header("Big") + "lx.on('request', function () { return 'http://cdn.test/' + 'a'.repeat(40 * 1024 * 1024); });";
        storeLibrary({big, goodScript()}, {"Big", "Good"});
        // The host's usual cap (512 MB) holds the answer; this test's lower one would not.
        settings->setInteger(settingkeys::kScriptHostMemoryLimitMB.name, settingkeys::kScriptHostMemoryLimitMB.fallback);
        make();
        // Copying 40 MB around takes a while on a busy machine: this is not about the time limit.
        engine->setExecutionTimeLimit(30s);
        const auto out = resolve(0);
        QCOMPARE(out.error(), engineError(-2, QStringLiteral("脚本返回的音频地址过长")));
    }
};

QTEST_GUILESS_MAIN(TestScriptHostFaults)
#include "tst_scripthostfaults.moc"
