/*
 * Tests JSEngine, which runs source scripts in JavaScript and asks the handlers they register for
 * song addresses, lyrics and search results. Each test loads short scripts, starts a call, and
 * checks the result or looks at script variables through eval. The network and the clock are
 * fakes, so requests are answered and time moves when a test says so. Two things recur: some
 * answers complete inside the call, while the reload signal and the record of the answering
 * handler are posted to the main queue and need it drained first.
 */
#include "core/engine/importedscriptinfo.h"
#include "core/engine/jsengine.h"
#include "core/engine/lyricservice.h"
#include "enginetesthelpers.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Puts a header comment in front of the body, so that the engine finds a name for the script;
// tests compare that name with the one stored for its handlers.
QString script(const QString &body, const QString &name = QStringLiteral("Test Source"))
{
    return QStringLiteral("/**\n * @name %1\n * @description for tests\n */\n").arg(name) + body;
}

// Handlers that answer synchronously, one per entry, in one script.
QString syncHandlers(const QStringList &answers, const QString &name = QStringLiteral("Sync"))
{
    QString body;
    // Each answer becomes a handler of its own, so its place in the list is the handler index a
    // result reports: the second answer has index 1.
    for (const QString &a : answers)
        body += QStringLiteral("lx.on('request', function (req) { %1 });\n").arg(a);
    return script(body, name);
}

} // namespace

// QtTest calls the private slots in order, with init() before and cleanup() after each test
// function and each of its data rows, so no engine or setting carries over from one row to the
// next.
class TestJSEngine : public QObject {
    Q_OBJECT
private:
    MemorySettingsStore *settings = nullptr;
    FakeUrlSession *session = nullptr;
    ManualClock *clock = nullptr;
    std::unique_ptr<JSEngine> engine;

    JSEngine &make()
    {
        // The engine works with plain pointers to these three objects, which the test goes on
        // owning. A test that wants stored settings to matter at start has to write them before
        // this call.
        engine = std::make_unique<JSEngine>(settings, session, clock);
        return *engine;
    }
    JSEngine &load(const QStringList &scripts)
    {
        // Uses the engine that is already there, so a second load() in one test is a reload, and a
        // time limit set after make() stays in force.
        if (!engine)
            make();
        engine->loadScripts(scripts);
        return *engine;
    }
    // The result comes back as a JSON value, so tests turn things JSON lacks, such as undefined,
    // into text with typeof.
    QJsonValue eval(const QString &text) { return engine->evaluate(text); }

private Q_SLOTS:
    void init()
    {
        settings = new MemorySettingsStore(this);
        session = new FakeUrlSession(this);
        clock = new ManualClock();
    }
    void cleanup()
    {
        // The engine goes first because it still holds pointers to the settings, the session and
        // the clock. The two with a parent are deleted by hand as well, since their parent lives
        // until the last test.
        engine.reset();
        delete settings;
        delete session;
        delete clock;
    }

    // ---- host object and loading ----

    void hostObjectAfterSetup()
    {
        make();
        QCOMPARE(eval("[typeof lx.on, typeof lx.send, typeof lx.request].join()"), QJsonValue("function,function,function"));
        QCOMPARE(eval("lx.version + '/' + lx.env + '/' + lx.EVENT_NAMES.request"), QJsonValue("2.12.0/mobile/request"));
        QCOMPARE(eval("lx.currentScriptInfo.name"), QJsonValue(""));
        QCOMPARE(eval("window === globalThis && window.lx === lx"), QJsonValue(true));
        QCOMPARE(eval("JSON.stringify(module.exports) + (exports === module.exports)"), QJsonValue("{}true"));
        // typeof undefined is the text "undefined", so two of them joined show that neither
        // console call threw or returned a value.
        QCOMPARE(eval("typeof console.error('x', 1) + typeof console.timeEnd()"), QJsonValue("undefinedundefined"));
        QCOMPARE(eval("typeof setTimeout + typeof cerumusic.request + typeof atob"), QJsonValue("functionfunctionfunction"));
        QCOMPARE(eval("lx.send() === undefined && lx.send('updateAlert', {}) === undefined"), QJsonValue(true));
        // One handler for custom lyrics is there before any script is loaded; it is the engine's
        // own, and later counts for this event start from it.
        QCOMPARE(engine->getHandlerCount("request_lyric_custom"), 1);
    }

    void loadingEmptyListResetsAndSignals()
    {
        make();
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        engine->loadScripts({syncHandlers({"return 'http://a/1.mp3';"})});
        QCOMPARE(reloaded.count(), 0);   // posted, not emitted inside the load
        QVERIFY(reloaded.wait(20000));
        // An empty list still counts as a load: it drops the old handlers and signals again, which
        // is why the total below is 2.
        engine->loadScripts({});
        QVERIFY(reloaded.wait(20000));
        QCOMPARE(reloaded.count(), 2);
        QCOMPARE(engine->getHandlerCount("request"), 0);
        // The reset removes the scripts' handlers but the built-in lyric handler is back after it.
        QCOMPARE(engine->getHandlerCount("request_lyric_custom"), 1);
        QVERIFY(engine->getRegisteredSources().isEmpty());
        engine->loadScripts({"lx.on('request', function () {})"});
        drainMainQueue();
        // The library is the one stored copy: a load writes nothing, not even the older list.
        QVERIFY(settings->keys().isEmpty());
    }

    void scriptsRunInTheirOwnScope()
    {
        // The first script throws after registering, and its handler stays. The second returns at
        // its top level, which JavaScript allows only inside a function, so each script must run
        // as a function body; its handler stands after the return and is not registered. That
        // leaves a count of 1. It sees no variable "hidden", but does see "shared", which was put
        // on globalThis.
        load({script("var hidden = 1; globalThis.shared = 2; lx.on('request', function () {});"
                     "throw new Error('after registering');"),
              script("globalThis.seen = typeof hidden + ':' + shared; return; lx.on('request', function () {});",
                     "Second")});
        QCOMPARE(eval("seen"), QJsonValue("undefined:2"));
        QCOMPARE(engine->getHandlerCount("request"), 1);
        // A second load starts from an empty global scope.
        load({});
        QCOMPARE(eval("typeof shared + JSON.stringify(module.exports)"), QJsonValue("undefined{}"));
    }

    void scriptMetadata_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // Blanks around the value are cut off, and no description gives empty text.
        QTest::newRow("padded") << "// @name   Demo Source  \nlx;" << "Demo Source" << "";
        QTest::newRow("both") << "/* @name A\n * @description  B c \n */" << "A" << "B c";
        QTest::newRow("first wins") << "// @name Early\n// @name Late\nx" << "Early" << "";
        // Code comes before the comment here, so there is no leading comment, and neither the text
        // in the string nor the later line is read.
        QTest::newRow("outside the leading comment") << "var s = '@name Early';\n// @name Late" << "" << "";
        // Reading ends with the first block comment, even if another follows directly.
        QTest::newRow("after the leading comment") << "/* @description d */\n/* @name Late */" << "" << "d";
        QTest::newRow("blank line ends line comments") << "// @description d\n\n// @name Late\n" << "" << "d";
        // A tag without a value does not use up the name, so the next one counts.
        QTest::newRow("empty value") << "/*\n * @name\n * @name Real\n */" << "Real" << "";
        // The tag has to end after "name"; "@namefoo" is a different word.
        QTest::newRow("letter follows") << "// @namefoo\n" << "" << "";
        QTest::newRow("none") << "lx.on('x', 1)" << "" << "";
    }
    void scriptMetadata()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, description);
        const auto meta = JSEngine::extractUserscriptMeta(text);
        QCOMPARE(meta.first, name);
        QCOMPARE(meta.second, description);
    }

    void currentScriptInfoFromHeader()
    {
        const QString text = QStringLiteral("\n/*!\n * @name  Full Source\n * @description Does things\n * @version v1.2.0\n"
                                            " * @author someone\n * @homepage https://example.test/x\n */\n"
                                            "globalThis.info = lx.currentScriptInfo; // @version later\n");
        load({text, script("globalThis.second = lx.currentScriptInfo;")});
        QCOMPARE(eval("[info.name, info.description, info.version, info.author, info.homepage].join('|')"),
                 QJsonValue("Full Source|Does things|v1.2.0|someone|https://example.test/x"));
        // Turns the text into a JavaScript literal: QJsonDocument writes arrays but not single
        // strings, so the text goes into a one-element array and [0] takes it out again, with
        // quotes and line breaks escaped.
        QCOMPARE(eval("info.rawScript === " + QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)) + "[0]"),
                 QJsonValue(true));
        // Fields the header lacks are empty texts and not undefined, so a script can use them
        // without a check.
        QCOMPARE(eval("JSON.stringify([second.version, second.author, second.homepage])"), QJsonValue(R"(["","",""])"));
    }

    // Each field is read on its own: a name line of megabytes keeps the version after it, and
    // is itself kept short.
    void hugeHeaderFieldKeepsTheOthers()
    {
        // 4.5 * 1024 * 1024 is 4718592 letters, all on one line, with the other fields behind it.
        // The name that comes back may have at most 1024 characters.
        const QString hugeName(qsizetype(4.5 * 1024 * 1024), u'N');
        const JSEngine::ScriptHeader header = JSEngine::readScriptHeader(
            QStringLiteral("/**\n * @name ") + hugeName + QStringLiteral("\n * @version 9.9\n * @author me\n */\n"));
        QCOMPARE(header.version, QStringLiteral("9.9"));
        QCOMPARE(header.author, QStringLiteral("me"));
        QVERIFY(header.name.size() <= 1024);
        QVERIFY(header.name.startsWith(u"NNNN"));
    }

    void timers()
    {
        // Four timers are made and the one for 50 ms is cleared at once, so 3 are pending. In
        // order of time: early at 100, tick1 at 120, tick2 at 240, late at 300 with its arguments
        // 1 and 2, tick3 at 360, after which the interval clears itself.
        load({script("globalThis.fired = [];"
                     "setTimeout(function (a, b) { fired.push('late' + a + b); }, 300, 1, 2);"
                     "setTimeout(function () { fired.push('early'); }, 100);"
                     "var gone = setTimeout(function () { fired.push('cancelled'); }, 50);"
                     "clearTimeout(gone);"
                     "var n = 0; var every = setInterval(function () { fired.push('tick' + (++n)); if (n === 3) clearInterval(every); }, 120);")});
        QCOMPARE(engine->pendingTimerCount(), 3);
        // One millisecond before the first timer is due, so nothing may have fired.
        clock->advance(99ms);
        QCOMPARE(eval("fired.join()"), QJsonValue(""));
        // Brings the clock to 1099 ms in one step; the timers still have to fire in order of their
        // due times, with the interval setting itself again on the way.
        clock->advance(1000ms);
        QCOMPARE(eval("fired.join()"), QJsonValue("early,tick1,tick2,late12,tick3"));
        QCOMPARE(engine->pendingTimerCount(), 0);

        // Past the cap a timer is refused; a reload drops the pending ones.
        eval(QStringLiteral("globalThis.ids = []; for (var i = 0; i < %1; i++) ids.push(setTimeout(function () {}, 10));")
                 .arg(JSEngine::kMaxPendingTimers + 5));
        // No timer is left from above, so the cap is reached exactly and the five calls beyond it
        // return 0 in place of an id.
        QCOMPARE(engine->pendingTimerCount(), JSEngine::kMaxPendingTimers);
        QCOMPARE(eval("ids.filter(function (id) { return id === 0; }).length"), QJsonValue(5));
        load({});
        QCOMPARE(engine->pendingTimerCount(), 0);
        // The clock is asked as well, because an entry left there would still fire into the engine
        // after the reload.
        QCOMPARE(clock->pendingCount(), 0);
    }

    void timerInHandlerResolves()
    {
        // The promise is settled by a timer, so the result depends on the fake clock: nothing
        // before 500 ms, then the address.
        load({syncHandlers({"return new Promise(function (resolve) { setTimeout(function () { resolve({ url: 'http://x/t.mp3' }); }, 500); });"})});
        Outcome<ScriptEngine::ResolvedUrl> out;
        engine->resolveMusicUrl("kw", {{"songmid", "1"}}, "128k", 0, out.sink());
        QVERIFY(!out.result);
        clock->advance(500ms);
        QVERIFY(out.wait());
        QCOMPARE(out.result->value().url, QStringLiteral("http://x/t.mp3"));
    }

    void manyFailingHandlersEndInTheEngineError_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("sync") << "return undefined;";
        QTest::newRow("throwing") << "throw new Error('no');";
        QTest::newRow("rejecting") << "return Promise.reject(new Error('no'));";
    }
    void manyFailingHandlersEndInTheEngineError()
    {
        QFETCH(QString, answer);
        // With 20000 handlers, a walk that made a nested call for each failure would go 20000
        // levels deep. The three rows cover the ways a handler can fail: returning nothing,
        // throwing and rejecting.
        load({script(QStringLiteral("for (var i = 0; i < 20000; i++) lx.on('request', function () { %1 });").arg(answer))});
        QCOMPARE(engine->getHandlerCount("request"), 20000);
        const auto out = resolveUrl(*engine, {{"songmid", "1"}});
        QVERIFY(out.result);
        QCOMPARE(out.error(), engineError(-5, "所有处理器执行均失败"));
        // However many handlers fail, the caller hears of it once.
        QCOMPARE(out.calls, 1);
    }

    void currentScriptInfoNamesHandlers()
    {
        const QString text = QStringLiteral("// @name   Demo Source  \nglobalThis.info = lx.currentScriptInfo;"
                                            "lx.on('request', function () {});");
        // The name is taken from lx.currentScriptInfo when lx.on is called. The second script
        // deletes that object between its two registrations, so its second handler is listed as
        // "undefined".
        load({text, script("lx.on('request', function () {}); delete lx.currentScriptInfo;"
                           "lx.on('request', function () {});", "Other")});
        QCOMPARE(eval("info.name + '|' + info.description"), QJsonValue("Demo Source|"));
        // rawScript is the whole text, with the header comment and the blanks in it.
        QCOMPARE(eval("info.rawScript"), QJsonValue(text));
        QCOMPARE(engine->handlerScriptNames("request"), (QStringList{"Demo Source", "Other", "undefined"}));
        // The engine's own handler is listed with an empty name, as no script was running when it
        // was registered.
        QCOMPARE(engine->handlerScriptNames("request_lyric_custom"), QStringList{""});
    }

    void sourceRegistration()
    {
        // The first message registers kw, whose id becomes the key "kw" and not its own "own". The
        // second adds tx, but does not rename kw and skips the entry that is plain text. A list of
        // sources, a text message and the event "Inited" with a capital add nothing, so two
        // sources remain.
        load({script(R"(
            lx.send('inited', { sources: { kw: { name: 'K', type: 'music', actions: ['musicUrl'], qualitys: ['128k'], id: 'own' } } });
            lx.send('inited', { sources: { kw: { name: 'changed' }, tx: { name: 'T' }, bad: 'text' } });
            lx.send('inited', { sources: [ { name: 'list' } ] });
            lx.send('inited', 'plain text');
            lx.send('Inited', { sources: { mg: { name: 'case' } } });
        )")});
        const QList<QVariantMap> sources = engine->getRegisteredSources();
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources[0].value("id"), QVariant("kw"));
        QCOMPARE(sources[0].value("name"), QVariant("K"));
        QCOMPARE(sources[0].value("type"), QVariant("music"));
        QCOMPARE(sources[0].value("actions").toList(), QVariantList{"musicUrl"});
        QCOMPARE(sources[0].value("qualitys").toList(), QVariantList{"128k"});
        QCOMPARE(sources[1].value("id"), QVariant("tx"));
    }

    void handlerCountsAndOddRegistrations()
    {
        // The same function registered twice counts twice, and a value that is no function is
        // counted as well; what it is worth shows up when it is called.
        load({script("function h(req) { return 'http://x/y.mp3'; } lx.on('request', h); lx.on('request', h);"
                     "lx.on('custom', 42);")});
        QCOMPARE(engine->getHandlerCount("request"), 2);
        QCOMPARE(engine->getHandlerCount("custom"), 1);
        QCOMPARE(engine->getHandlerCount("none"), 0);
        QCOMPARE(engine->handlerScriptNames("request"), (QStringList{"Test Source", "Test Source"}));
        // A handler that is not a function fails like one that answered nothing.
        load({script("lx.on('request', 'not a function'); lx.on('request', null);"
                     "lx.on('request', function () { return 'http://x/ok.mp3'; });")});
        // Handlers 0 and 1 cannot be called, so the walk passes them and the answer carries index
        // 2. Their places still count.
        const auto out = resolveUrl(*engine, {{"songmid", "m1"}});
        QVERIFY(out.ok());
        QCOMPARE(out.result->value().url, QStringLiteral("http://x/ok.mp3"));
        QCOMPARE(out.result->value().handlerIndex, 2);
    }

    // ---- script store ----

    void importedScriptInfoRoundTrip()
    {
        // The fields in order: uuid, name, version, source count, content and whether the script
        // is enabled.
        const QList<ImportedScriptInfo> list{{"U1", "A", "1.0", 2, "content a", true},
                                             {"U2", "B", "2", 0, "content b", false}};
        const auto decoded = ImportedScriptInfo::decodeList(ImportedScriptInfo::encodeList(list));
        QVERIFY(decoded);
        QCOMPARE(*decoded, list);
        const QJsonObject o = list[0].toJson();
        QCOMPARE(o.keys().size(), 6);

        // Has no enabled flag and a null uuid. The entry is still accepted: it counts as enabled
        // and gets a new uuid in capitals.
        const auto loose = ImportedScriptInfo::decodeList(R"([{"name":"n","version":"v","sourceCount":1,"content":"c","uuid":null}])");
        QVERIFY(loose);
        QVERIFY(loose->at(0).isEnabled);
        QVERIFY(!QUuid::fromString(loose->at(0).uuid).isNull());
        QCOMPARE(loose->at(0).uuid, loose->at(0).uuid.toUpper());
        // The count is text here and missing in the next line; either makes the whole list
        // unreadable, not just the one entry.
        QVERIFY(!ImportedScriptInfo::decodeList(R"([{"name":"n","version":"v","sourceCount":"1","content":"c"}])"));
        QVERIFY(!ImportedScriptInfo::decodeList(R"([{"name":"n","version":"v","content":"c"}])"));
        QVERIFY(!ImportedScriptInfo::decodeList("not json"));
    }

    void restoreAtStart_data()
    {
        QTest::addColumn<QByteArray>("library");   // empty: absent
        QTest::addColumn<bool>("autoSwitch");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("expected");     // which markers ran
        QTest::addColumn<bool>("loads");
        // Script i adds its own number to globalThis.ran, so that text shows which scripts ran and
        // in what order. With {true, false, true} and both enabled ones loaded it reads "02".
        auto lib = [](QList<bool> enabled) {
            QList<ImportedScriptInfo> list;
            for (int i = 0; i < enabled.size(); ++i)
                list.append({ImportedScriptInfo::newUuidText(), "s", "1", 1,
                             QStringLiteral("globalThis.ran = (globalThis.ran || '') + '%1';").arg(i), enabled[i]});
            return ImportedScriptInfo::encodeList(list);
        };
        const QStringList saved{"globalThis.ran = 'saved';"};
        // Script 0 is disabled and just one may run, so the first enabled script, number 1, does.
        QTest::newRow("auto off, first enabled only") << lib({false, true, true}) << false << saved << "1" << true;
        QTest::newRow("auto on, every enabled") << lib({true, false, true}) << true << saved << "02" << true;
        // A readable library wins over the saved list even if nothing in it is enabled. That is
        // still a load, so the signal is expected.
        QTest::newRow("none enabled ignores saved") << lib({false}) << false << saved << "" << true;
        // The source count is text, so the library cannot be decoded and the saved list is used in
        // its place.
        QTest::newRow("unreadable falls back") << QByteArray(R"([{"name":"n","version":"v","sourceCount":"x","content":"c"}])")
                                               << false << saved << "saved" << true;
        // With neither a library nor a saved list there is no load and no signal.
        QTest::newRow("nothing stored") << QByteArray() << false << QStringList() << "" << false;
    }
    void restoreAtStart()
    {
        QFETCH(QByteArray, library);
        QFETCH(bool, autoSwitch);
        QFETCH(QStringList, saved);
        QFETCH(QString, expected);
        QFETCH(bool, loads);
        // The key is left unset for an empty library, because an empty value in the store is not
        // the same as none.
        if (!library.isEmpty())
            settings->setData(settingkeys::kImportedScripts.name, library);
        settings->setBoolean(settingkeys::kAutoSwitchSource.name, autoSwitch);
        if (!saved.isEmpty())
            settings->setStringList(settingkeys::kSavedScripts.name, saved);
        make();
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        // Read before the queue is drained: the scripts have already run when the constructor
        // returns, and just the signal is still to come.
        QCOMPARE(eval("globalThis.ran || ''"), QJsonValue(expected));
        drainMainQueue();
        QCOMPARE(reloaded.count(), loads ? 1 : 0);
        // The engine never rewrites the library or the saved list at start.
        if (!library.isEmpty())
            QCOMPARE(settings->data(settingkeys::kImportedScripts.name), library);
        QCOMPARE(settings->stringList(settingkeys::kSavedScripts.name).value_or(QStringList()), saved);
        QCOMPARE(engine->getHandlerCount("request_lyric_custom"), 1);
    }

    // ---- address resolution ----

    void walkRecordsAnsweringHandler()
    {
        // The first handler answers undefined, so the walk goes on to the second, which builds its
        // address from the request: songmid m1 and quality 320k give "m1-320k.mp3".
        load({syncHandlers({"return undefined;"}, "First"),
              syncHandlers({"return 'http://cdn.test/' + req.info.musicInfo.songmid + '-' + req.info.type + '.mp3';"}, "Second")});
        int seenIndexInCompletion = -1;
        Outcome<ScriptEngine::ResolvedUrl> out;
        // Wraps the sink to read the engine's record at the moment of completion, when the index
        // is still 0.
        engine->resolveMusicUrl("kw", {{"songmid", "m1"}}, "320k", 0, [&](Result<ScriptEngine::ResolvedUrl> r) {
            seenIndexInCompletion = engine->lastResolvedHandlerIndex();
            out.sink()(r);
        });
        QVERIFY(out.ok());   // a synchronous answer completes inside the call
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/m1-320k.mp3"));
        QCOMPARE(out.result->value().scriptName, QStringLiteral("Second"));
        QCOMPARE(out.result->value().handlerIndex, 1);
        QCOMPARE(seenIndexInCompletion, 0);   // recorded on the main queue, after the completion
        drainMainQueue();
        QCOMPARE(engine->lastResolvedHandlerIndex(), 1);
        QCOMPARE(engine->lastResolvedScriptName(), QStringLiteral("Second"));
        QCOMPARE(out.calls, 1);

        // Continuing after the answering handler: nothing is left, and the index stays.
        const auto rest = resolveUrl(*engine, {{"songmid", "m1"}}, 2);
        QCOMPARE(rest.error(), engineError(-5, "所有处理器执行均失败"));
        QCOMPARE(engine->lastResolvedHandlerIndex(), 1);
        // A load resets what was recorded.
        load({});
        // Null, and not just empty, tells a caller that no script has answered since the load.
        QVERIFY(engine->lastResolvedScriptName().isNull());
        QCOMPARE(engine->lastResolvedHandlerIndex(), 0);
    }

    void resolutionOutcomes_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("url");          // empty: an error
        QTest::addColumn<int>("code");
        QTest::newRow("object url") << QStringList{"return { url: 'http://a/b.mp3' };"} << "http://a/b.mp3" << 0;
        // Neither an empty text nor a number is an address, so the third handler gets its turn.
        QTest::newRow("empty url moves on") << QStringList{"return { url: '' };", "return { url: 7 };", "return 'http://c/d.flac';"} << "http://c/d.flac" << 0;
        QTest::newRow("throw moves on") << QStringList{"throw new Error('x');", "return 'http://e/f';"} << "http://e/f" << 0;
        QTest::newRow("last throws") << QStringList{"throw new Error('x');"} << "" << -5;
        // An object with lyrics counts as an answer, so the walk ends at it; since it holds no
        // address, the error is -2 and the second handler is not asked.
        QTest::newRow("lyric only stops") << QStringList{"return { lyric: '[00:01]la' };", "return 'http://never';"} << "" << -2;
        // A text of blanks also ends the walk with -2, unlike the empty url above, which moves on.
        QTest::newRow("blank address") << QStringList{"return '   ';", "return 'http://never';"} << "" << -2;
        // Empty lists and an object with neither url nor lyric are no answer, so the walk passes
        // all three handlers and ends with -5.
        QTest::newRow("empty array fails") << QStringList{"return [];", "return { list: [] };", "return { data: [1] };"} << "" << -5;
        // A "then" that is no function makes the object neither a promise nor a usable answer,
        // even though it has a url.
        QTest::newRow("thenable without callable then") << QStringList{"return { then: 5, url: 'http://x' };", "return 'http://y';"} << "http://y" << 0;
    }
    void resolutionOutcomes()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, url);
        QFETCH(int, code);
        load({syncHandlers(answers)});
        const auto out = resolveUrl(*engine, {{"hash", "h1"}});
        // Picks the error branch. -5 means that the handlers were used up, -2 that one answered
        // without an address, and each has its own message.
        if (url.isEmpty()) {
            QCOMPARE(out.error().domain, QStringLiteral("JSEngine"));
            QCOMPARE(out.error().code, code);
            QCOMPARE(out.error().message, code == -5 ? QStringLiteral("所有处理器执行均失败") : QStringLiteral("未能获取音频地址"));
        } else {
            QVERIFY(out.ok());
            QCOMPARE(out.result->value().url, url);
        }
    }

    void noHandlerFailsAtOnce()
    {
        // No wait is needed: with no handler registered, each of the three calls completes before
        // it returns.
        make();
        Outcome<ScriptEngine::ResolvedUrl> url;
        engine->resolveMusicUrl("kw", {}, "128k", 0, url.sink());
        QCOMPARE(url.error(), engineError(-1, "未找到请求处理器"));
        Outcome<QString> lyric;
        engine->resolveLyrics("kw", {}, lyric.sink());
        QCOMPARE(lyric.error(), engineError(-1, "未找到请求处理器"));
        Outcome<QList<Song>> songs;
        engine->searchSongs("kw", "k", 1, songs.sink());
        QCOMPARE(songs.error(), engineError(-1, "未找到请求处理器"));
    }

    void normalizedMusicInfo_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        // The missing hash and id are filled from songmid, and the source comes from the argument.
        QTest::newRow("songmid only") << QByteArray(R"({"songmid":"abc"})")
                                      << QByteArray(R"({"hash":"abc","id":"abc","songmid":"abc","source":"kw"})");
        // Filled fields are text, "42", while the number in rid stays a number.
        QTest::newRow("rid number") << QByteArray(R"({"rid":42})")
                                    << QByteArray(R"({"hash":"42","id":"42","rid":42,"songmid":"42","source":"kw"})");
        // A field that is present is not overwritten, even if it is null, and the source tx wins
        // over the argument kw.
        QTest::newRow("null hash kept") << QByteArray(R"({"hash":null,"songmid":"s1","source":"tx"})")
                                        << QByteArray(R"({"hash":null,"id":"s1","songmid":"s1","source":"tx"})");
        // Numbers lose their fraction when they become text: 7.9 fills songmid as "7". It is taken
        // from mid and not from id, while hash is filled from id as "100000".
        QTest::newRow("floats truncated") << QByteArray(R"({"id":100000.0,"mid":7.9})")
                                          << QByteArray(R"({"hash":"100000","id":100000,"mid":7.9,"songmid":"7","source":"kw"})");
        // A hash of blanks stays as it is, but is not used to fill the other fields; rid is.
        QTest::newRow("blank skipped") << QByteArray(R"({"hash":"  ","rid":"r"})")
                                       << QByteArray(R"({"hash":"  ","id":"r","rid":"r","songmid":"r","source":"kw"})");
        QTest::newRow("nothing") << QByteArray("{}") << QByteArray(R"({"source":"kw"})");
        // A missing "id" takes the field the song is known by everywhere else (rid before hash).
        QTest::newRow("id as the song is known") << QByteArray(R"({"hash":"h","rid":"r"})")
                                                 << QByteArray(R"({"hash":"h","id":"r","rid":"r","songmid":"r","source":"kw"})");
        QTest::newRow("copyright id alone") << QByteArray(R"({"copyrightId":"c"})")
                                            << QByteArray(R"({"copyrightId":"c","hash":"c","id":"c","songmid":"c","source":"kw"})");
    }
    void normalizedMusicInfo()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        // Both sides are compared as JSON objects, so the order of the fields does not matter.
        QCOMPARE(JSEngine::normalizedMusicInfo(QJsonDocument::fromJson(in).object(), "kw"),
                 QJsonDocument::fromJson(out).object());
    }

    void handlerSeesCompletedRequest()
    {
        // Each handler gets a request object of its own. The first one adds a field to it, and the
        // second must not see that field, so typeof second is "undefined".
        load({syncHandlers({"globalThis.last = req; req.info.musicInfo.changed = 1; return undefined;",
                            "globalThis.second = req.info.musicInfo.changed; return 'http://x';"})});
        QVERIFY(resolveUrl(*engine, {{"songmid", "s"}}, 0, "tx", "flac").ok());
        QCOMPARE(eval("last.action + '|' + last.source + '|' + last.info.type + '|' + last.info.musicInfo.id + '|' + typeof second"),
                 QJsonValue("musicUrl|tx|flac|s|undefined"));
    }

    void rejectingHandlerFallsBackToCapturedAddress()
    {
        // The address in the reply has blanks before it and a line break after it; the result has
        // to come back trimmed.
        session->route("http://api.test/url", {200, "{\"code\":0,\"data\":{\"url\":\"  http://cdn.test/song.mp3\\n\"}}", {}, {}, {}});
        load({script("\n"
"            lx.on('request', function (req) {\n"
"                return new Promise(function (resolve, reject) {\n"
"                    lx.request('http://api.test/url?id=' + req.info.musicInfo.id, {}, function (err, resp) {\n"
"                        reject(new Error('script could not read it'));\n"
"                    });\n"
"                });\n"
"            });\n"
"            lx.on('request', function (req) { return req.action === 'musicUrl' ? 'http://second.test/x.mp3' : undefined; });\n"
"        ")});
        const auto out = resolveUrl(*engine, {{"id", "9"}});
        QVERIFY(out.ok());
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/song.mp3"));
        // Index 0 although the first handler rejected: its own request had brought an address, and
        // the engine takes that before it asks the second handler.
        QCOMPARE(out.result->value().handlerIndex, 0);
        // A lyric request through the same handler just moves on.
        const auto lyric = resolveLyrics(*engine, {{"id", "9"}});
        // An address does not help a lyric request, so the first handler has failed, and the
        // second returns undefined for any action other than musicUrl.
        QCOMPARE(lyric.error(), engineError(-5, "所有处理器执行均失败"));
    }

    void concurrentResolutionsKeepTheirOwnState()
    {
        // Requests stay open until the test answers them, which lets it choose the order of the
        // replies.
        session->setAutoRespond(false);
        load({script("\n"
"            lx.on('request', function (req) {\n"
"                return new Promise(function (resolve, reject) {\n"
"                    lx.request('http://api.test/u?id=' + req.info.musicInfo.id, null, function () {\n"
"                        (globalThis.rejects = globalThis.rejects || {})[req.info.musicInfo.id] = reject;\n"
"                    });\n"
"                });\n"
"            });\n"
"        ", "Capture")});
        Outcome<ScriptEngine::ResolvedUrl> a, b;
        engine->resolveMusicUrl("kw", {{"id", "A"}}, "128k", 0, a.sink());
        engine->resolveMusicUrl("kw", {{"id", "B"}}, "128k", 0, b.sink());
        QCOMPARE(session->pendingCount(), 2);
        // Both answers arrive, in reverse order, before either handler gives up: each resolution
        // must still get the address its own request found, not the latest one.
        session->respondTo(session->requests().at(1).id, {200, "{\"url\":\"http://cdn.test/B.mp3\"}", {}, {}, {}});
        session->respondTo(session->requests().at(0).id, {200, "{\"url\":\"http://cdn.test/A.mp3\"}", {}, {}, {}});
        QCOMPARE(eval("Object.keys(rejects).sort().join()"), QJsonValue("A,B"));
        // B gives up first although A's reply came in last. If both calls shared one captured
        // address, B would be given A's.
        eval("rejects.B(new Error('no')); rejects.A(new Error('no'))");
        QVERIFY(b.wait());
        QVERIFY(a.wait());
        QCOMPARE(a.result->value().url, QStringLiteral("http://cdn.test/A.mp3"));
        QCOMPARE(b.result->value().url, QStringLiteral("http://cdn.test/B.mp3"));
        // This record is shared by the engine and holds the address seen last, which is A's
        // because request A was answered second.
        QCOMPARE(engine->lastRequestResolvedMusicURL(), std::optional<QString>("http://cdn.test/A.mp3"));
    }

    void unsettledHandlerTimesOutAndLateAnswerIsIgnored()
    {
        load({script("\n"
"            lx.on('request', function () { return new Promise(function (resolve) { globalThis.late = resolve; }); });\n"
"            lx.on('request', function () { return 'http://second.test/ok.mp3'; });\n"
"        ")});
        Outcome<ScriptEngine::ResolvedUrl> out;
        // The first handler returns a promise and stores its resolve function in globalThis.late,
        // so the test can settle it long after the engine has given up.
        engine->resolveMusicUrl("kw", {{"id", "1"}}, "128k", 0, out.sink());
        QCOMPARE(out.calls, 0);
        // The deadline fits inside the player's own deadline for one step of its walk, so the
        // walk reaches the next script; a request of the handler may still be under way.
        QVERIFY(JSEngine::kDefaultHandlerDeadline < JSEngine::kRequestTimeout);
        // One millisecond before the deadline nothing may happen; the next step reaches it, and
        // the second handler answers inside that call.
        clock->advance(JSEngine::kDefaultHandlerDeadline - std::chrono::milliseconds(1));
        QCOMPARE(out.calls, 0);
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(out.ok());
        QCOMPARE(out.result->value().url, QStringLiteral("http://second.test/ok.mp3"));
        eval("late('http://first.test/late.mp3')");
        drainMainQueue();
        QCOMPARE(out.calls, 1);
        // Still index 1: the late answer of handler 0 neither completes the call again nor
        // replaces the result.
        QCOMPARE(out.result->value().handlerIndex, 1);
    }

    void thenableSettlingTwiceCompletesOnce()
    {
        // Not a real promise: its then calls back twice at once, and its catch would report an
        // error on top. The first call decides, and the others are ignored.
        load({script("\n"
"            lx.on('request', function () {\n"
"                return { then: function (ok) { ok('http://a/1.mp3'); ok('http://a/2.mp3'); }, catch: function (bad) { bad('x'); } };\n"
"            });\n"
"        ")});
        const auto out = resolveUrl(*engine, {{"id", "1"}});
        drainMainQueue();
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.result->value().url, QStringLiteral("http://a/1.mp3"));
    }

    void endlessHandlerIsStopped()
    {
        make();
        // Set before load(), which goes on using this engine, so the limit covers loading as well
        // as calls to handlers.
        engine->setExecutionTimeLimit(200ms);
        load({script("lx.on('request', function () { for (;;) {} });"
                     "lx.on('request', function () { return 'http://after.test/x.mp3'; });")});
        const auto out = resolveUrl(*engine, {{"id", "1"}});
        QVERIFY(out.ok());
        // Stopping the endless handler counts as its failure, so the walk reaches the second one
        // and the engine can still run it.
        QCOMPARE(out.result->value().handlerIndex, 1);
        // A script that loops at load time is stopped too, and the load goes on.
        load({"for (;;) {}", syncHandlers({"return 'http://x';"})});
        QCOMPARE(engine->getHandlerCount("request"), 1);
    }

    void reloadWhileRequestInFlight()
    {
        // The reply is held back so that the reload falls between the request and its answer.
        session->setAutoRespond(false);
        load({script("\n"
"            lx.on('request', function (req) {\n"
"                return new Promise(function (resolve) {\n"
"                    lx.request('http://api.test/slow', {}, function (err, resp) { resolve(resp.json.url); });\n"
"                });\n"
"            });\n"
"        ", "Old")});
        Outcome<ScriptEngine::ResolvedUrl> out;
        engine->resolveMusicUrl("kw", {{"id", "1"}}, "128k", 0, out.sink());
        load({syncHandlers({"return 'http://new.test/x.mp3';"}, "New")});
        session->respondTo(session->requests().first().id, {200, "{\"url\":\"http://old.test/x.mp3\"}", {}, {}, {}});
        // The call began with the old script and must end with it: the callback still runs after
        // the reload, and both address and name are those of "Old", not of the script loaded
        // since.
        QVERIFY(out.wait());
        QCOMPARE(out.result->value().url, QStringLiteral("http://old.test/x.mp3"));
        QCOMPARE(out.result->value().scriptName, QStringLiteral("Old"));
    }

    // ---- the lx.request bridge ----

    void requestForm()
    {
        // Four shapes of options: text body with headers, object body with a header that is a
        // number, null body, and a text where the options object belongs.
        load({script("\n"
"            var log = globalThis.log = [];\n"
"            function cb(tag) { return function (err, resp) { log.push(tag + ':' + (err || resp.statusCode)); }; }\n"
"            lx.request('http://api.test/a', { method: 'post', headers: { 'X-One': '1', 'user-agent': 'Mine' }, body: 'a=1&b=ü' }, cb('a'));\n"
"            lx.request('http://api.test/b', { headers: { 'X-Two': '2', 'X-Num': 3 }, body: { k: [1, 'v'] } }, cb('b'));\n"
"            lx.request('http://api.test/c', { body: null }, cb('c'));\n"
"            lx.request('http://api.test/d', 'not options', cb('d'));\n"
"        ")});
        // Waits until all four callbacks have run, so that the list of requests below is complete.
        QTRY_COMPARE_WITH_TIMEOUT(eval("log.length"), QJsonValue(4), 20000);
        const auto &reqs = session->requests();
        QCOMPARE(reqs.size(), 4);
        const UrlRequest a = reqs[0].request;
        QCOMPARE(a.method, QByteArray("POST"));
        // The script wrote "user-agent" in small letters; its value takes the place of the
        // built-in agent.
        QCOMPARE(a.header("User-Agent"), QByteArray("Mine"));
        QCOMPARE(a.header("X-One"), QByteArray("1"));
        QCOMPARE(a.body, std::optional<QByteArray>(QStringLiteral("a=1&b=ü").toUtf8()));
        // A text body gets no content type from the engine; a script that needs one has to set it.
        QCOMPARE(a.header("Content-Type"), QByteArray());
        QCOMPARE(a.timeout, 60000ms);
        const UrlRequest b = reqs[1].request;
        QCOMPARE(b.method, QByteArray("GET"));
        QCOMPARE(b.header("X-Two"), QByteArray());   // one non-text value: no script header at all
        QVERIFY(b.header("User-Agent").startsWith("Mozilla/5.0 (iPhone"));
        // Pins the length of the default agent together with its beginning, so a change anywhere
        // that makes it longer or shorter is noticed.
        QCOMPARE(b.header("User-Agent").size(), 141);
        // An object body is sent as compact JSON text.
        QCOMPARE(b.body, std::optional<QByteArray>(R"({"k":[1,"v"]})"));
        QCOMPARE(reqs[2].request.body, std::nullopt);
        QCOMPARE(reqs[3].request.method, QByteArray("GET"));
    }

    void invalidAddressesAnswerAtOnce_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("garbage") << "not a url";
        QTest::newRow("blank") << "   ";
        QTest::newRow("ftp") << "ftp://files.test/a";
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("no host") << "http://";
        QTest::newRow("undefined") << "undefined";
    }
    void invalidAddressesAnswerAtOnce()
    {
        QFETCH(QString, address);
        load({});
        const QJsonValue r = eval(QStringLiteral("var out; lx.request(%1, {}, function (e, r) { out = [e, typeof r]; }); out")
                                       .arg(QString::fromUtf8(QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
        QCOMPARE(r, QJsonValue(QJsonArray{"Invalid URL", "undefined"}));
        // The address is refused before anything reaches the session.
        QVERIFY(session->requests().isEmpty());
    }

    void responseObject()
    {
        session->route("http://api.test/html", {404, "<html>missing</html>", {{"Content-Type", "text/html"}}, {}, {}});
        // Three possible places for an address: a number, a text of one blank and, under "result",
        // a real one, which has to be picked.
        session->route("http://api.test/json", {200, "{\"url\":7,\"data\":{\"url\":\" \"},\"result\":{\"url\":\"http://r.test/1\"}}", {}, {}, {}});
        session->route("http://api.test/array", {200, "[{\"url\":\"http://no.test\"}]", {}, {}, {}});
        // The first two bytes cannot occur in UTF-8, so the body cannot be read as text and
        // arrives as empty text.
        session->route("http://api.test/latin", {200, QByteArray("\xff\xfe{}"), {}, {}, {}});
        FakeUrlSession::Canned down;
        down.error = neterror::make(neterror::CannotConnectToHost, "Could not connect to the server.");
        session->route("http://api.test/down", down);
        // Missing values are stored as the text 'none', because an undefined field would vanish
        // when eval turns the object into JSON.
        load({script("\n"
"            var got = globalThis.got = {};\n"
"            ['html', 'json', 'array', 'latin', 'down'].forEach(function (k) {\n"
"                lx.request('http://api.test/' + k, {}, function (err, resp) { got[k] = { err: err === undefined ? 'none' : err, resp: resp === undefined ? 'none' : resp }; });\n"
"            });\n"
"        ")});
        QTRY_COMPARE_WITH_TIMEOUT(eval("Object.keys(got).length"), QJsonValue(5), 20000);
        const QJsonObject got = eval("got").toObject();
        const QJsonObject html = got["html"].toObject()["resp"].toObject();
        QCOMPARE(html["statusCode"], QJsonValue(404));
        QCOMPARE(html["status"], QJsonValue(404));
        QCOMPARE(html["code"], QJsonValue(404));
        QCOMPARE(html["body"], QJsonValue("<html>missing</html>"));
        QCOMPARE(html["text"], html["body"]);
        // The body is no JSON, so the parsed fields are left out entirely and not set to null. A
        // 404 is still a response and not an error.
        QVERIFY(!html.contains("json") && !html.contains("data"));
        QCOMPARE(html["headers"].toObject()["Content-Type"], QJsonValue("text/html"));
        const QJsonObject json = got["json"].toObject()["resp"].toObject();
        QCOMPARE(json["json"].toObject()["result"].toObject()["url"], QJsonValue("http://r.test/1"));
        // "body" is the parsed value, which still reads back as the text.
        QCOMPARE(json["body"], json["json"]);
        // Scripts may treat the body as an object or as text. JSON.parse turns its argument into
        // text first, and that text is the 63 characters the server sent.
        QCOMPARE(eval("JSON.parse(got.json.resp.body).result.url + '|' + String(got.json.resp.body).length"),
                 QJsonValue("http://r.test/1|63"));
        // Whatever lets the body read as text must not show up among its keys, or a script that
        // loops over them would trip on it.
        QCOMPARE(eval("Object.keys(got.json.resp.body).join()"), QJsonValue("url,data,result"));
        QVERIFY(got["array"].toObject()["resp"].toObject()["data"].isArray());
        QCOMPARE(got["latin"].toObject()["resp"].toObject()["body"], QJsonValue(""));
        QCOMPARE(got["down"].toObject()["err"], QJsonValue("Could not connect to the server."));
        QCOMPARE(got["down"].toObject()["resp"], QJsonValue("none"));
        // Only the object's "result" address counted; the array did not replace it.
        QCOMPARE(engine->lastRequestResolvedMusicURL(), std::optional<QString>("http://r.test/1"));
    }

    // ---- lyrics ----

    void scriptLyrics()
    {
        // The first handler has a translation but an empty lyric, which is no answer, so the
        // second one is asked.
        load({syncHandlers({"return req.action === 'lyric' ? { lyric: '', tlyric: 'translation' } : undefined;",
                            "globalThis.lyricReq = req; return '[00:01.00]line';"})});
        const auto out = resolveLyrics(*engine, {{"songmid", "m"}});
        QVERIFY(out.ok());
        QCOMPARE(out.result->value(), QStringLiteral("[00:01.00]line"));
        // The lyric request passes the description unchanged.
        QCOMPARE(eval("JSON.stringify(lyricReq.info)"), QJsonValue(R"({"musicInfo":{"songmid":"m"}})"));
        // An object with just an address ends the lyric walk with -2, the mirror image of a lyric
        // given to an address request.
        load({syncHandlers({"return { url: 'http://x' };", "return '[00:01]never';"})});
        QCOMPARE(resolveLyrics(*engine, {}).error(), engineError(-2, "未能获取歌词"));
    }

    void builtInLyricHandler_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("query");
        // The source chooses the msg value: tx gives qq, mg gives qi, kw stays kw, and an empty
        // source is treated like tx.
        QTest::newRow("tx") << "tx" << "001" << "id=001&msg=qq&type=text";
        QTest::newRow("mg") << "mg" << "m" << "id=m&msg=qi&type=text";
        QTest::newRow("kw") << "kw" << "k" << "id=k&msg=kw&type=text";
        QTest::newRow("default") << "" << "d" << "id=d&msg=qq&type=text";
        // The id must not break the query apart: "&" becomes %26, "=" becomes %3D, the blank %20,
        // and 中 its three UTF-8 bytes.
        QTest::newRow("encoded") << "kw" << "a&b=c 中" << "id=a%26b%3Dc%20%E4%B8%AD&msg=kw&type=text";
    }
    void builtInLyricHandler()
    {
        QFETCH(QString, source);
        QFETCH(QString, id);
        QFETCH(QString, query);
        // Stored before make(), so the engine has this host from its start.
        settings->setString(settingkeys::kLyricServiceHost.name, "lyrics.test");
        session->route("https://lyrics.test/API/jhlrcgc.php", {200, "[00:01.00]first\n[00:02.00]second", {}, {}, {}});
        make();
        const auto out = resolveCustomLyrics(*engine, id, source);
        QVERIFY(out.ok());
        QCOMPARE(out.result->value(), QStringLiteral("[00:01.00]first\n[00:02.00]second"));
        const UrlRequest r = session->lastRequest();
        QCOMPARE(r.url.toString(QUrl::RemoveQuery), QStringLiteral("https://lyrics.test/API/jhlrcgc.php"));
        // The fully encoded form is compared, as the decoded one would hide a missing escape.
        QCOMPARE(r.url.query(QUrl::FullyEncoded), query);
        QVERIFY(r.header("User-Agent").contains("lx-music-mobile/2.12.0"));
    }

    void builtInLyricHandlerFailures()
    {
        settings->setString(settingkeys::kLyricServiceHost.name, "lyrics.test");
        session->route("https://lyrics.test/", {200, "no lyric found", {}, {}, {}});
        make();
        // The service replied with status 200, but its text holds no lyric, so the built-in
        // handler counts as failed.
        QCOMPARE(resolveCustomLyrics(*engine, "1", "tx").error(), engineError(-5, "所有处理器执行均失败"));
        // The number of requests so far, to show that the empty id below adds none.
        const int before = int(session->requests().size());
        QCOMPARE(resolveCustomLyrics(*engine, "", "tx").error(), engineError(-5, "所有处理器执行均失败"));
        QCOMPARE(int(session->requests().size()), before);   // no id: no request
        // A second installation registers nothing; a script's own atob stays.
        load({"globalThis.atob = function () { return 'mine'; };"});
        engine->evaluate("lx_lyric_injected = false");
        QCOMPARE(eval("atob('eA==')"), QJsonValue("mine"));
        load({});
        // Missing padding and a blank in the middle are both accepted and give "hello". Five
        // characters cannot be base64, since one is left over after a group of four, so atob
        // throws with this message.
        QCOMPARE(eval("[atob('aGVsbG8='), atob('aGV sbG8'), (function () { try { atob('abcde'); } catch (e) { return e.message; } })()].join('|')"),
                 QJsonValue("hello|hello|'atob' failed: The string to be decoded is not correctly encoded."));
        // Answers that are not an object with lyric text.
        load({script("lx.on('request_lyric_custom', function () { return 'plain text'; });")});
        eval("lx_lyric_injected = false");
        // The engine's own handler and the script's make 2; resetting the flag must not add a
        // third.
        QCOMPARE(engine->getHandlerCount("request_lyric_custom"), 2);
    }

    void customLyricEmptyAnswer()
    {
        session->route("https://", {200, "", {}, {}, {}});
        load({script("lx.on('request_lyric_custom', function () { return 'plain text'; });")});
        // An empty reply ends with -2 and its own message, where a reply of unusable text ended
        // with -5 above.
        QCOMPARE(resolveCustomLyrics(*engine, "1", "tx").error(), engineError(-2, "Empty lyric"));
    }

    // ---- search ----

    void searchMapping()
    {
        // Four songs as scripts may send them: plain names and a long duration, other field names
        // with an empty hash, almost nothing but a numeric id, and a duration as a clock time.
        load({syncHandlers({"\n"
"            if (req.action !== 'musicSearch') return undefined;\n"
"            globalThis.searchInfo = req.info;\n"
"            return [\n"
"              { songmid: 'm1', name: 'A', singer: 'B', duration: 215000 },\n"
"              { hash: '', songmid: 'x', song: 'S', artist: 'R', albumName: 'L', pic: 'http://p/1.jpg', duration: '240' },\n"
"              { id: 1234, duration: 10000 },\n"
"              { name: 'T', duration: '3:45', mid: 'q' }\n"
"            ];"})});
        const auto out = search(*engine, "custom1", "周杰伦", 2);
        QVERIFY(out.ok());
        const QList<Song> songs = out.result->value();
        QCOMPARE(songs.size(), 4);
        QCOMPARE(songs[0].sourceId, QStringLiteral("m1"));
        QCOMPARE(songs[0].name, QStringLiteral("A"));
        QCOMPARE(songs[0].artist, QStringLiteral("B"));
        QCOMPARE(songs[0].album, QString());
        // 215000 is taken as milliseconds and becomes 215 seconds, while the 10000 of the third
        // song is left as it is.
        QCOMPARE(songs[0].duration, 215.0);
        // The song gets kuwo as its built-in source, and the id that was searched with is kept
        // beside it in customSourceId.
        QCOMPARE(songs[0].source, MusicSource::kuwo);
        QCOMPARE(songs[0].customSourceId, std::optional<QString>("custom1"));
        QCOMPARE(songs[0].coverURL, std::nullopt);
        // An empty hash is still a hash: it wins over the songmid "x", so the id is empty.
        QCOMPARE(songs[1].sourceId, QString(""));
        QCOMPARE(songs[1].name, QStringLiteral("S"));
        QCOMPARE(songs[1].album, QStringLiteral("L"));
        QCOMPARE(songs[1].coverURL, std::optional<QString>("http://p/1.jpg"));
        QCOMPARE(songs[1].duration, 240.0);
        QCOMPARE(songs[2].sourceId, QStringLiteral("1234"));
        QCOMPARE(songs[2].name, QStringLiteral("Unknown"));
        QCOMPARE(songs[2].artist, QStringLiteral("Unknown"));
        QCOMPARE(songs[2].duration, 10000.0);
        // "3:45" is not a number, so the duration is 0; "240" in the second song is one and gives
        // 240.
        QCOMPARE(songs[3].duration, 0.0);
        // The element as the script sent it is kept as JSON, including fields that have no place
        // in Song.
        QCOMPARE(QJsonDocument::fromJson(songs[0].rawJson->toUtf8()).object()["songmid"], QJsonValue("m1"));
        QVERIFY(songs[0].id != songs[1].id);
        // The handler sees the page asked for and a limit of 30, which the caller did not pass.
        QCOMPARE(eval("searchInfo"), QJsonValue(QJsonObject{{"keyword", "周杰伦"}, {"page", 2}, {"limit", 30}}));
    }

    void searchRetries_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("count");     // -1: error -5
        // A search asks with more than one action: the empty list for musicSearch is no result, so
        // the next action is tried and brings one song.
        QTest::newRow("second attempt answers") << "return req.action === 'musicSearch' ? [] : { list: [{ name: 'n' }] };" << 1;
        // A list directly under "data" is not recognised, so each attempt fails and the search
        // ends with -5.
        QTest::newRow("data only fails the walk") << "return { data: [{ name: 'n' }] };" << -1;
        // One element that is no object spoils the whole list. The search still succeeds, with no
        // songs, so 0 here is not an error.
        QTest::newRow("number element gives nothing") << "return [{ name: 'n' }, 5];" << 0;
        // Two lists compete: "list" holds a bare number, and data.list holds two songs. The count
        // of 2 shows that the nested one is used.
        QTest::newRow("nested data list") << "return req.action === 'search' ? { list: [1], data: { list: [{ name: 'n' }, { name: 'm' }] } } : undefined;" << 2;
    }
    void searchRetries()
    {
        QFETCH(QString, answer);
        QFETCH(int, count);
        load({syncHandlers({"globalThis.actions = (globalThis.actions || []).concat(req.action); " + answer})});
        const auto out = search(*engine, "s", "k");
        if (count < 0) {
            QCOMPARE(out.error(), engineError(-5, "所有处理器执行均失败"));
        } else {
            QVERIFY(out.ok());
            QCOMPARE(out.result->value().size(), count);
        }
        // Further attempts with other actions are made inside one call and complete it once.
        QCOMPARE(out.calls, 1);
    }

    // ---- utilities ----

    void utilities_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QJsonValue>("expected");
        const QString key16 = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]";
        QTest::newRow("md5") << "lx.utils.crypto.md5('中文')" << QJsonValue("a7bac2239fcdcb3a067903d8077c4a07");
        // A list is hashed as the text JavaScript makes of it, so [1,2] and '1,2' give the same
        // sum.
        QTest::newRow("md5 of list") << "lx.utils.crypto.md5([1,2]) === lx.utils.crypto.md5('1,2')" << QJsonValue(true);
        // Padding adds a block even to empty input, so the length is 16 and not 0.
        QTest::newRow("aes empty ecb") << "lx.utils.crypto.aesEncrypt([], 'aes-128-ecb', " + key16 + ", []).length" << QJsonValue(16);
        QTest::newRow("aes text buffer") << "lx.utils.crypto.aesEncrypt('abc', 'ecb', " + key16 + ").length" << QJsonValue(16);
        QTest::newRow("aes 256 in list") << "lx.utils.crypto.aesEncrypt([256], 'ecb', " + key16 + ").length" << QJsonValue(16);
        // A key of the wrong length gives an empty list and no exception.
        QTest::newRow("aes short key") << "lx.utils.crypto.aesEncrypt([1], 'ecb', [1,2,3]).length" << QJsonValue(0);
        // The input fills one block exactly, so the padding needs a second: 16 + 16 = 32.
        QTest::newRow("aes block") << "lx.utils.crypto.aesEncrypt(new Array(16).fill(0), 'aes-128-cbc', " + key16 + ", " + key16 + ").length" << QJsonValue(32);
        // The mode is matched in small letters; 'AES-128-ECB' is not recognised as ecb and falls
        // back to cbc.
        QTest::newRow("aes capitals are cbc") << "JSON.stringify(lx.utils.crypto.aesEncrypt([1], 'AES-128-ECB', " + key16 + ", [])) === JSON.stringify(lx.utils.crypto.aesEncrypt([1], 'cbc', " + key16 + ", []))" << QJsonValue(true);
        QTest::newRow("aes ecb differs from cbc") << "JSON.stringify(lx.utils.crypto.aesEncrypt([1], 'ecb', " + key16 + ", " + key16 + ")) !== JSON.stringify(lx.utils.crypto.aesEncrypt([1], '', " + key16 + ", " + key16 + "))" << QJsonValue(true);
        // Counts the values from 0 to 255, so a wrong length and a value out of range would both
        // show.
        QTest::newRow("random 16") << "lx.utils.crypto.randomBytes(16).filter(function (b) { return b >= 0 && b < 256; }).length" << QJsonValue(16);
        QTest::newRow("random none") << "lx.utils.crypto.randomBytes().length + lx.utils.crypto.randomBytes(-4).length" << QJsonValue(0);
        QTest::newRow("zlib round trip") << "lx.utils.buffer.bufToString(lx.utils.zlib._inflateSync(lx.utils.zlib._deflateSync(lx.utils.buffer.from('hello hello'))))" << QJsonValue("hello hello");
        // Bad data gives undefined here; the promise version rejects.
        QTest::newRow("inflate garbage") << "typeof lx.utils.zlib._inflateSync([1,2,3,4])" << QJsonValue("undefined");
        // An array comes back as the same object, unchecked, so 999 stays although it is no byte.
        // A typed array, in the next row, gives an empty list.
        QTest::newRow("from array same") << "var a = [1, 999]; lx.utils.buffer.from(a) === a" << QJsonValue(true);
        QTest::newRow("from typed") << "JSON.stringify(lx.utils.buffer.from(new Uint8Array([1])))" << QJsonValue("[]");
        // Two digits make a byte: ab is 10 * 16 + 11 = 171, and 01 is 1.
        QTest::newRow("from hex") << "JSON.stringify(lx.utils.buffer.from('ab01', 'hex'))" << QJsonValue("[171,1]");
        QTest::newRow("from base64") << "JSON.stringify(lx.utils.buffer.from('aGkh', 'base64'))" << QJsonValue("[104,105,33]");
        QTest::newRow("from utf8") << "JSON.stringify(lx.utils.buffer.from('中', 'utf8'))" << QJsonValue("[228,184,173]");
        QTest::newRow("base64 round trip") << "lx.utils.buffer.bufToString(lx.utils.buffer.from('5Lit5paHIQ==', 'base64'), 'utf8')" << QJsonValue("中文!");
        QTest::newRow("hex round trip") << "lx.utils.buffer.bufToString(lx.utils.buffer.from('00ff10', 'hex'), 'hex')" << QJsonValue("00ff10");
        // Encoding names may be in capitals, unlike the AES modes above.
        QTest::newRow("hex caps") << "lx.utils.buffer.bufToString([171, 1], 'HEX')" << QJsonValue("ab01");
        QTest::newRow("base64") << "lx.utils.buffer.bufToString([104, 105, 33], 'base64')" << QJsonValue("aGkh");
        QTest::newRow("utf8 caps") << "lx.utils.buffer.bufToString([228, 184, 173], 'UTF-8') + lx.utils.buffer.bufToString([228, 184, 173])" << QJsonValue("中中");
        // 255 and 254 do not occur in UTF-8, so the whole text is empty and no replacement
        // characters appear.
        QTest::newRow("bad utf8") << "lx.utils.buffer.bufToString([255, 254], 'utf8')" << QJsonValue("");
        QTest::newRow("latin1") << "lx.utils.buffer.bufToString([233], 'binary')" << QJsonValue("é");
        // The key text cannot be used as a key; the answer is an empty list, as with the short AES
        // key.
        QTest::newRow("rsa crlf key") << "lx.utils.crypto.rsaEncrypt([1], '-----BEGIN PUBLIC KEY-----\\r\\nAAAA\\r\\n-----END PUBLIC KEY-----').length" << QJsonValue(0);
    }
    void utilities()
    {
        QFETCH(QString, expr);
        QFETCH(QJsonValue, expected);
        // No scripts are loaded, so the helpers have to be there on a fresh engine.
        make();
        QCOMPARE(eval(expr), expected);
    }

    void zlibPromises()
    {
        make();
        // The failing call comes first and its message is first in the list. Both promises are
        // settled before the next eval runs, so no waiting is needed. Array.isArray shows that
        // deflate gives a plain array.
        eval("globalThis.out = []; lx.utils.zlib.inflate([1,2,3]).catch(function (e) { out.push(e.message); });"
             "lx.utils.zlib.deflate([]).then(function (r) { out.push(Array.isArray(r)); });");
        QCOMPARE(eval("out.join()"), QJsonValue("Inflate failed,true"));
    }
};

// Makes a main() with an event loop but no graphical parts, which qWaitFor and the posted signals
// need. The include after it brings in the meta-object code, as the class with Q_OBJECT stands in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestJSEngine)
#include "tst_jsengine.moc"
