/*
 * Drives a ScriptHostEngine, which runs scripts in a separate process, and checks what the app
 * sees of loading, requests, crashes and restarts. Scripts reach the host either as text through
 * load(), which waits on afterLoad, or from a library that storeLibrary() writes to the settings.
 * The child learns the loopback server's port from its environment, so initTestCase has to set
 * that before a host starts. Process ids, signals and the stored library then show whether a host
 * ran, died, came back or had a script switched off.
 */
#include "core/engine/importedscriptinfo.h"
#include "core/engine/jsengine.h"
#include "core/engine/lyricservice.h"
#include "core/engine/scripthostengine.h"
#include "core/engine/scriptlibrary.h"
#include "enginetesthelpers.h"
#include "loopbackserver.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <map>
#include <zlib.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMB = 1024 * 1024;
// Serves twice: init() stores it as the host's memory limit, and the bomb tests use it as the
// ceiling for the app's own resident memory.
constexpr qint64 kTestMemoryLimitMB = 300;

// windowBits picks the wrapper as well as the window: 15 writes a zlib stream, which is what HTTP
// calls deflate, and 15 + 16 = 31 writes a gzip stream.
QByteArray compressed(const QByteArray &plain, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this stream, so the single deflate call with
    // Z_FINISH has room to finish and no output loop is needed.
    QByteArray out(int(deflateBound(&s, uLong(plain.size())) + 32), Qt::Uninitialized);
    // next_in is not a pointer to const by default, hence the cast; deflate only reads from it.
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    s.avail_in = uInt(plain.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // The buffer started uninitialized and larger than needed, so what lies past total_out has to
    // be cut off.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// The name here is the script's own. A stored script also has a library name, and the two may
// differ, as with Load Bomb and Bomb In Library.
QString header(const QString &name) { return QStringLiteral("/**\n * @name %1\n */\n").arg(name); }

// Answers every address request at once.
QString goodScript()
{
    // Putting the songmid in the path lets a test see from the address alone which request was
    // answered.
    return header("Good") + "lx.on('request', function (req) { return 'http://cdn.test/good/' + req.info.musicInfo.songmid + '.mp3'; });";
}

// The growth a real script shows when its own check fails: memory until something stops it.
const char kBomb[] = "var hoard = []; while (true) hoard.push(new Array(1 << 20).fill(hoard.length));";

// Grows while the script is being loaded, whereas handlerBomb() loads normally and grows only when
// called. One push fills 1 << 20 = 1,048,576 slots; at 8 bytes a slot that is 8 MB, so about 38
// pushes reach the 300 MB limit. fill() writes the slots, so the memory is really taken.
QString loadBomb() { return header("Load Bomb") + kBomb; }
QString handlerBomb() { return header("Handler Bomb") + "lx.on('request', function () { " + kBomb + " });"; }

// The second field of statm is the resident size in pages, not bytes: 1000 pages of 4096 bytes
// give 4,096,000. The result is 0 when the process is gone or the file cannot be read.
qint64 residentBytes(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// A store that counts the reads of each key.
class CountingSettingsStore final : public SettingsStore {
public:
    QStringList keys() const override { return m_entries.keys(); }
    int reads(const QString &key) const { return m_reads.value(key); }

protected:
    std::optional<Entry> load(const QString &key) const override
    {
        // Counted before the lookup, so reading an absent key counts as well.
        ++m_reads[key];
        const auto it = m_entries.constFind(key);
        return it == m_entries.cend() ? std::nullopt : std::optional<Entry>(*it);
    }
    void store(const QString &key, const Entry &entry) override { m_entries.insert(key, entry); }
    void erase(const QString &key) override { m_entries.remove(key); }

private:
    QHash<QString, Entry> m_entries;
    // Mutable because load() is const in the base class and still has to count.
    mutable QHash<QString, int> m_reads;
};

} // namespace

// The app's side of the script host: real helper process, real JavaScriptCore, loopback HTTP.
class TestScriptHost : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<MemorySettingsStore> settings;
    // Holds a raw pointer to the settings, so it is declared after them and destroyed before them.
    std::unique_ptr<ScriptHostEngine> engine;

    // Builds the engine but starts no process; that waits for start(), a load or a request. A
    // second call in one test replaces the engine of the first.
    ScriptHostEngine &make()
    {
        engine = std::make_unique<ScriptHostEngine>(settings.get(), QStringLiteral(TAVRIN_SCRIPT_HOST_PATH));
        // The memory cap, not the time limit, must stop the bombs, however slow the machine.
        engine->setExecutionTimeLimit(60s);
        return *engine;
    }
    // Loads never block the caller; the tests wait for the host to have run the scripts.
    void load(ScriptHostEngine &host, const QStringList &scripts)
    {
        host.loadScripts(scripts);
        waitForLoad(host);
    }
    // afterLoad calls back even when no host runs, so this also returns for an engine that has
    // nothing to load.
    static void waitForLoad(ScriptHostEngine &host)
    {
        bool loaded = false;
        host.afterLoad([&loaded] { loaded = true; });
        // Three minutes leave room for a load in which the host dies and restarts several times
        // before it gets through.
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 180000);
    }
    // Pairs scripts and names by index, so names must be at least as long as scripts. The engine
    // does not read the library when it is built, so this may come before or after make(), as long
    // as it comes before the first load or start.
    void storeLibrary(const QStringList &scripts, const QStringList &names)
    {
        QList<ImportedScriptInfo> list;
        for (qsizetype i = 0; i < scripts.size(); ++i)
            list.append({ImportedScriptInfo::newUuidText(), names[i], "1", 1, scripts[i], true});
        settings->setData(settingkeys::kImportedScripts.name, ImportedScriptInfo::encodeList(list));
        // With this on, all enabled scripts are in use; with it off, only the first enabled one
        // would be.
        settings->setBoolean(settingkeys::kAutoSwitchSource.name, true);
    }
    // Decodes what is in the settings and does not ask the engine, so it shows what was really
    // saved. A missing or unreadable value gives an empty list.
    QList<ImportedScriptInfo> library() const
    {
        return ImportedScriptInfo::decodeList(settings->data(settingkeys::kImportedScripts.name).value_or(QByteArray()))
            .valueOr(QList<ImportedScriptInfo>());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server comes first because its port goes into the environment below. A child process
        // copies the environment when it is launched, so a value set later would not reach a
        // running host.
        server = std::make_unique<LoopbackServer>();
        // The host process reads the map from its environment; "*" sends any other host there.
        qputenv("TAVRIN_HOST_MAP", (server->hostMap() + QStringLiteral(";*=http://127.0.0.1:%1").arg(server->port())).toUtf8());
        // Twice the 1 MB body limit that init() sets.
        const QByteArray big(2 * kMB, 'a');
        server->setRaw("object", "{\"code\":200,\"data\":{\"url\":\"http://a.test/1.mp3\"}}");
        server->setRaw("array", "[1,2]");
        server->setRaw("text", "hello");
        server->setRaw("badutf8", "\xff\xfe\xfd");
        server->setRaw("gzip", compressed("{\"code\":1}", 15 + 16), {{"Content-Encoding", "gzip"}});
        server->setRaw("deflate", compressed("{\"code\":2}", 15), {{"Content-Encoding", "deflate"}});
        server->setRaw("big", big);
        // Past the session's own default cap: the transfer stops at the script's limit instead.
        server->setRaw("huge", QByteArray(40 * kMB, 'b'));
        // 3 MB of zeros shrink to a few kilobytes, so the transfer itself stays far below the 1 MB
        // limit and only the inflated size goes over it.
        server->setRaw("gzipbomb", compressed(QByteArray(3 * kMB, '\0'), 15 + 16), {{"Content-Encoding", "gzip"}});
    }
    void init()
    {
        settings = std::make_unique<MemorySettingsStore>();
        settings->setString(settingkeys::kLyricServiceHost.name, "lyrics.loop.test");
        settings->setInteger(settingkeys::kScriptResponseBodyLimitMB.name, 1);
        settings->setInteger(settingkeys::kScriptHostMemoryLimitMB.name, kTestMemoryLimitMB);
    }
    void cleanup()
    {
        // The engine keeps working with the settings for as long as it lives, so it has to go
        // first.
        engine.reset();
        settings.reset();
    }
    void cleanupTestCase() { server.reset(); }

    void requestBridge_data()
    {
        QTest::addColumn<QString>("address");
        // Both options and expr are JavaScript source, pasted into the script that requestBridge()
        // runs.
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("expr");     // over err and resp
        QTest::addColumn<QString>("expected");
        const QString api = QStringLiteral("http://api.loop.test");
        // The body has to serve scripts that use it as an object and scripts that parse it again.
        // JSON.parse first turns its argument into a string, and a plain object would give
        // "[object Object]" and throw, so the body must turn back into its JSON text.
        QTest::newRow("json object") << api + "/raw/object" << "{}"
            << "resp.body.code + '|' + JSON.parse(resp.body).data.url + '|' + typeof resp.text + '|' + (resp.json === resp.data)"
            << "200|http://a.test/1.mp3|string|true";
        // A plain array would print as 1,2 here; the brackets show that String() gives the text
        // the server sent.
        QTest::newRow("json array") << api + "/raw/array" << "{}"
            << "Array.isArray(resp.body) + '|' + JSON.parse(resp.body).length + '|' + String(resp.body)" << "true|2|[1,2]";
        QTest::newRow("text") << api + "/raw/text" << "{}" << "typeof resp.body + ':' + resp.body + ':' + typeof resp.json"
            << "string:hello:undefined";
        // The byte 0xff never occurs in UTF-8. Such a body comes through as empty text with its
        // status kept, not as an error.
        QTest::newRow("invalid utf-8") << api + "/raw/badutf8" << "{}" << "JSON.stringify([resp.body, resp.text, resp.statusCode])"
            << "[\"\",\"\",200]";
        // The script asks for the encoding itself and must still receive a decoded body.
        QTest::newRow("gzip with own accept-encoding") << api + "/raw/gzip" << "{ headers: { 'Accept-Encoding': 'gzip' } }"
            << "resp.body.code" << "1";
        QTest::newRow("deflate") << api + "/raw/deflate" << "{ headers: { 'Accept-Encoding': 'deflate' } }"
            << "resp.body.code" << "2";
        QTest::newRow("body over the cap") << api + "/raw/big" << "{}" << "'none'" << "error:Response body exceeds the size limit";
        QTest::newRow("body far over the cap") << api + "/raw/huge" << "{}" << "'none'" << "error:Response body exceeds the size limit";
        QTest::newRow("inflated over the cap") << api + "/raw/gzipbomb" << "{ headers: { 'Accept-Encoding': 'gzip' } }"
            << "'none'" << "error:Response body exceeds the size limit";
        // A space becomes %20 and not a plus sign, 中 becomes its three UTF-8 bytes E4 B8 AD, and
        // the number 3 is sent as text. The echo puts the content type before the bar and the body
        // after it.
        QTest::newRow("form") << api + "/echo" << "{ method: 'POST', form: { a: '1 2', b: '中', n: 3 } }" << "resp.body"
            << "application/x-www-form-urlencoded|a=1%202&b=%E4%B8%AD&n=3";
        // The boundary differs from request to request, so a pattern is matched instead of a fixed
        // text.
        QTest::newRow("formData") << api + "/echo" << "{ method: 'POST', formData: { a: 'x' } }"
            << "/^multipart\\/form-data; boundary=-+TavrinForm[0-9a-f]+\\|a=x;$/.test(resp.body)" << "true";
        // The bare word error accepts any message; the wording of a timeout is not pinned down.
        QTest::newRow("timeout") << api + "/hold" << "{ timeout: 300 }" << "'answered'" << "error";
        // Nothing stands before the bar because a plain string body is sent without a content
        // type.
        QTest::newRow("any host through *") << "http://wild.example.test/echo" << "{ method: 'POST', body: 'w' }" << "resp.body" << "|w";
    }
    void requestBridge()
    {
        QFETCH(QString, address);
        QFETCH(QString, options);
        QFETCH(QString, expr);
        QFETCH(QString, expected);
        load(make(), {});
        // This arg() overload fills all four places in one pass, so a per cent sign inside an
        // argument is not taken for a placeholder. The third one decides how much of an error is
        // kept: the bare word when the row expects just "error", else the message too. String()
        // makes the result a string in the other cases, which the wait below depends on.
        engine->evaluate(QStringLiteral("globalThis.out = undefined; lx.request('%1', %2, function (err, resp) {"
                                        " globalThis.out = err ? (%3 === 'error' ? 'error' : 'error:' + err) : String(%4); });")
                             .arg(address, options, expected == QLatin1String("error") ? "'error'" : "''", expr));
        // out stays undefined until the callback has run in the host, so being a string is the
        // sign that the request is over.
        QTRY_VERIFY_WITH_TIMEOUT(engine->evaluate("out").isString(), 60000);
        QCOMPARE(engine->evaluate("out").toString(), expected);
    }

    void publishedStyleScript()
    {
        QFile file(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/published-style.js"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        load(make(), {QString::fromUtf8(file.readAll())});
        QCOMPARE(engine->getRegisteredSources().size(), 1);
        QCOMPARE(engine->getHandlerCount("request"), 1);
        const auto out = resolveUrl(*engine, {{"songmid", "0042"}}, 0, "kw", "320k");
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.loop.test/kw/0042-320k-v2.1.0.mp3"));
        QCOMPARE(out.result->value().scriptName, QStringLiteral("Published Style"));
        drainMainQueue();
        QCOMPARE(engine->lastResolvedScriptName(), QStringLiteral("Published Style"));
    }

    void callsOtherThanAddresses()
    {
        load(make(), {header("Mixed")
                            + "lx.on('request', function (req) {\n"
                              "  if (req.action === 'lyric') return { lyric: '[00:01.00]' + req.info.musicInfo.songmid };\n"
                              "  if (req.action === 'musicSearch') return [{ songmid: 's1', name: req.info.keyword, singer: 'B', duration: 215000 }];\n"
                              "});"});
        const auto lyric = resolveLyrics(*engine, {{"songmid", "m1"}});
        QCOMPARE(lyric.result->value(), QStringLiteral("[00:01.00]m1"));
        // The built-in lookup answers this one and not the script, whose lyric handler would have
        // started the line with [00:01.00].
        const auto custom = resolveCustomLyrics(*engine, "77", "tx");
        QVERIFY2(custom.ok(), qPrintable(custom.error().message));
        QCOMPARE(custom.result->value(), QStringLiteral("[00:00.00]77/qq"));
        const auto found = search(*engine, "kw", "word");
        QVERIFY(found.ok());
        QCOMPARE(found.result->value().size(), 1);
        QCOMPARE(found.result->value()[0].name, QStringLiteral("word"));
        // The script gives milliseconds and a song holds seconds: 215000 becomes 215.0.
        QCOMPARE(found.result->value()[0].duration, 215.0);
        QCOMPARE(found.result->value()[0].customSourceId, std::optional<QString>("kw"));
        // No handler for addresses gives the engine's error, as in process.
        load(make(), {});
        QCOMPARE(resolveUrl(*engine, {{"songmid", "1"}}).error(), engineError(-1, "未找到请求处理器"));
    }

    void restoresStoredLibraryAndSignals()
    {
        storeLibrary({goodScript()}, {"Good"});
        make();
        // Nothing runs until the app asks (after its first frame) or a request comes.
        QCOMPARE(engine->hostProcessId(), 0);
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        engine->start();
        // start() launches the process inside the call, but the handlers can be counted on only
        // after didReloadScripts.
        QVERIFY(engine->hostProcessId() != 0);
        QVERIFY(reloaded.wait(30000));
        QCOMPARE(engine->getHandlerCount("request"), 1);
        QCOMPARE(resolveUrl(*engine, {{"songmid", "7"}}).result->value().url, QStringLiteral("http://cdn.test/good/7.mp3"));
    }

    void startReadsTheLibraryOnceAndSendsOnlyTheScriptsInUse()
    {
        CountingSettingsStore counting;
        QList<ImportedScriptInfo> list;
        for (const char *name : {"A", "B", "C"}) {
            // A script that runs leaves a global behind (ranA, ranB or ranC), so the host's global
            // object tells later which of them ran.
            const QString script = header(name) + QStringLiteral("globalThis.ran%1 = true; lx.on('request', function () { return 'x' });").arg(name);
            list.append({ImportedScriptInfo::newUuidText(), name, "1", 1, script, true});
        }
        counting.setData(settingkeys::kImportedScripts.name, ImportedScriptInfo::encodeList(list));
        counting.setBoolean(settingkeys::kAutoSwitchSource.name, false);
        // Built here because make() always uses the member settings. It is declared after the
        // store it points to, so it is destroyed before it.
        ScriptHostEngine host(&counting, QStringLiteral(TAVRIN_SCRIPT_HOST_PATH));
        QSignalSpy reloaded(&host, &ScriptEngine::didReloadScripts);
        host.startWhenReady();
        // Not decoded on this thread: the pool thread's result is taken in on a later turn.
        QVERIFY(!host.library()->isRead());
        QCOMPARE(host.hostProcessId(), 0);
        QVERIFY(reloaded.wait(60000));
        QVERIFY(host.library()->isRead());
        QCOMPARE(counting.reads(settingkeys::kImportedScripts.name), 1);
        // Without auto-switch only the first enabled script is in use, and only it ran.
        QCOMPARE(host.loadedScripts(), QStringList{list.at(0).content});
        QCOMPARE(host.evaluate("Object.keys(globalThis).filter(k => k.startsWith('ran')).join()").toString(),
                 QStringLiteral("ranA"));
    }

    void noHostUntilAScriptIsEnabled_data()
    {
        QTest::addColumn<bool>("stored");   // a stored library with its one script switched off
        QTest::newRow("empty library") << false;
        QTest::newRow("nothing enabled") << true;
    }
    void noHostUntilAScriptIsEnabled()
    {
        // With nothing to run no host process starts (it would only cost memory); a script
        // enabled later starts it, and its songs resolve.
        QFETCH(bool, stored);
        if (stored) {
            storeLibrary({goodScript()}, {"Good"});
            QList<ImportedScriptInfo> list = library();
            // The entry stays in the library; only its switch changes, so the engine has something
            // to read but nothing to run.
            list.first().isEnabled = false;
            settings->setData(settingkeys::kImportedScripts.name, ImportedScriptInfo::encodeList(list));
        }
        make();
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        engine->startWhenReady();
        QTRY_VERIFY_WITH_TIMEOUT(engine->library()->isRead(), 30000);
        // A stored library is announced as loaded, as the host would.
        if (stored)
            QVERIFY(!reloaded.isEmpty() || reloaded.wait(30000));
        waitForLoad(*engine);
        // One more turn of the event loop, so that a start queued behind the load would show in
        // the check below.
        QCoreApplication::processEvents();
        QCOMPARE(engine->hostProcessId(), 0);
        QVERIFY(engine->getRegisteredSources().isEmpty());

        // Emptied so that the wait below ends on a signal that follows the change to the library.
        reloaded.clear();
        if (stored)
            engine->library()->setEnabled(engine->library()->entries().first().uuid, true);
        else
            engine->library()->importScript(goodScript(), QStringLiteral("Good"), QStringLiteral("1"), 1, false);
        // The change to the library launches the process before it returns; the load then finishes
        // on its own time.
        QVERIFY(engine->hostProcessId() != 0);
        QVERIFY(reloaded.wait(60000));
        QCOMPARE(engine->getHandlerCount("request"), 1);
        QCOMPARE(resolveUrl(*engine, {{"songmid", "9"}}).result->value().url, QStringLiteral("http://cdn.test/good/9.mp3"));
    }

    void requestWithNothingEnabledStartsTheHost()
    {
        // A call with no script in use still gets the host's own answer.
        make();
        engine->start();
        QCOMPARE(engine->hostProcessId(), 0);
        // Code -1 means that no handler is registered at all, unlike -5, where handlers were tried
        // and all failed.
        QCOMPARE(resolveUrl(*engine, {{"songmid", "1"}}).error(), engineError(-1, "未找到请求处理器"));
        QVERIFY(engine->hostProcessId() != 0);
    }

    void lyricsWithNothingEnabledStartNoHost_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("lyric");   // empty: the lookup fails
        // The end of the line shows where the lookup went: tx and an empty source give qq, mg
        // gives qi, and kw and wy keep their names.
        QTest::newRow("qq") << "tx" << "77" << "[00:00.00]77/qq";
        QTest::newRow("no platform") << "" << "78" << "[00:00.00]78/qq";
        QTest::newRow("migu") << "mg" << "m1" << "[00:00.00]m1/qi";
        QTest::newRow("other platform") << "kw" << "k" << "[00:00.00]k/kw";
        // & and = have a meaning of their own in a URL, so the id comes back whole only if it was
        // escaped.
        QTest::newRow("id to escape") << "kw" << "a&b=c 中" << "[00:00.00]a&b=c 中/kw";
        QTest::newRow("compressed answer") << "wy" << "packed" << "[00:00.00]packed/wy";
        QTest::newRow("no lyric") << "tx" << "none" << "";
        QTest::newRow("JSON object") << "tx" << "object" << "";
        QTest::newRow("no id") << "tx" << "" << "";
    }
    void lyricsWithNothingEnabledStartNoHost()
    {
        // A song playing with no script asks for lyrics: the built-in lookup is answered without
        // the host (about 25 MB), exactly as the host's handler answers it.
        QFETCH(QString, source);
        QFETCH(QString, id);
        QFETCH(QString, lyric);
        make();
        engine->start();
        // The same lookup is made twice, here without a process and below through the host. Both
        // results are kept so that they can be compared with each other and with the row.
        const auto here = resolveCustomLyrics(*engine, id, source);
        // The route through scripts needs no host either: with no script in use, the answer is the
        // error for a missing handler.
        QCOMPARE(resolveLyrics(*engine, {{"songmid", id}}).error(), JSEngine::noHandlerError());
        QCOMPARE(engine->hostProcessId(), 0);

        // Loaded only to bring up a host; its one handler answers with addresses and plays no part
        // in the lookup.
        load(*engine, {goodScript()});
        QVERIFY(engine->hostProcessId() != 0);
        const auto inHost = resolveCustomLyrics(*engine, id, source);
        QCOMPARE(here.ok(), !lyric.isEmpty());
        QCOMPARE(inHost.ok(), here.ok());
        if (here.ok()) {
            QCOMPARE(here.result->value(), lyric);
            QCOMPARE(inHost.result->value(), lyric);
        } else {
            QCOMPARE(here.error(), JSEngine::allHandlersFailedError());
            QCOMPARE(inHost.error(), here.error());
        }
    }

    void firstRequestStartsTheHostWithTheStoredLibrary()
    {
        storeLibrary({goodScript()}, {"Good"});
        make();
        // With no start() before it, the request has to launch the host and wait for the stored
        // script to load before it can be answered.
        QCOMPARE(resolveUrl(*engine, {{"songmid", "8"}}).result->value().url, QStringLiteral("http://cdn.test/good/8.mp3"));
    }

    void memoryBombAtLoadDisablesTheScript()
    {
        make();
        storeLibrary({loadBomb(), goodScript()}, {"Bomb In Library", "Good"});
        // Both spies must exist before the load, since the deaths and restarts happen while it is
        // still going on.
        QSignalSpy disabled(engine.get(), &ScriptEngine::scriptDisabled);
        QSignalSpy restarted(engine.get(), &ScriptHostEngine::hostRestarted);
        load(*engine, {loadBomb(), goodScript()});
        // Three deaths at load, then the load goes on without the script.
        QCOMPARE(engine->loadedScripts(), QStringList{goodScript()});
        QTRY_COMPARE_WITH_TIMEOUT(disabled.count(), 1, 60000);
        // The name comes from the library entry; the script's own header says Load Bomb.
        QCOMPARE(disabled.at(0).at(0).toString(), QStringLiteral("Bomb In Library"));
        QVERIFY(restarted.count() >= 3);
        const QList<ImportedScriptInfo> stored = library();
        QCOMPARE(stored.size(), 2);
        // The scripts were passed in as text, yet the matching stored entry is the one switched
        // off. It is not removed, so the list still has two entries.
        QVERIFY(!stored[0].isEnabled);
        QVERIFY(stored[1].isEnabled);
        const auto out = resolveUrl(*engine, {{"songmid", "9"}});
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/good/9.mp3"));
        // The app itself never took the script's memory.
        QVERIFY(residentBytes(QCoreApplication::applicationPid()) < kTestMemoryLimitMB * kMB);
    }

    void memoryBombInHandler()
    {
        load(make(), {handlerBomb(), goodScript()});
        // Kept to show later that another process has taken over.
        const qint64 firstHost = engine->hostProcessId();
        QSignalSpy restarted(engine.get(), &ScriptHostEngine::hostRestarted);
        const auto out = resolveUrl(*engine, {{"songmid", "1"}});
        // The flag is true for a host that died at its memory limit; killedHostMidResolution
        // expects false for one killed from outside.
        QCOMPARE(out.error(), ScriptHostEngine::hostDiedError(true));
        // The caller hears exactly once. The request is not run again on the new host, nor passed
        // on to the good script at index 1.
        QCOMPARE(out.calls, 1);
        // wait() ends only on a signal that comes after it is called, so one that has already
        // arrived must be looked for first.
        QVERIFY(restarted.count() == 1 || restarted.wait(30000));
        QVERIFY(engine->hostProcessId() != firstHost);
        QCOMPARE(engine->loadedScripts().size(), 2);   // one strike is not three
        // The next handler answers from the restarted host.
        const auto next = resolveUrl(*engine, {{"songmid", "2"}}, 1);
        QVERIFY2(next.ok(), qPrintable(next.error().message));
        QCOMPARE(next.result->value().url, QStringLiteral("http://cdn.test/good/2.mp3"));
        QCOMPARE(next.result->value().handlerIndex, 1);
        QVERIFY(residentBytes(QCoreApplication::applicationPid()) < kTestMemoryLimitMB * kMB);
    }

    void scriptThatKillsTheHostThreeTimesIsDisabled()
    {
        make();
        // The library must hold the same scripts that are loaded below, or there would be no entry
        // to switch off and no name to report.
        storeLibrary({handlerBomb(), goodScript()}, {"Handler Bomb", "Good"});
        load(*engine, {handlerBomb(), goodScript()});
        QSignalSpy disabled(engine.get(), &ScriptEngine::scriptDisabled);
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        // In every round the bomb is handler 0 again, because the restarted host gets both scripts
        // back. Only the third death disables it, and by the time that round's answer arrives the
        // signal has been sent.
        for (int i = 0; i < 3; ++i) {
            const auto out = resolveUrl(*engine, {{"songmid", "1"}});
            QCOMPARE(out.error(), ScriptHostEngine::hostDiedError(true));
            QCOMPARE(disabled.count(), i == 2 ? 1 : 0);
        }
        QCOMPARE(disabled.at(0).at(0).toString(), QStringLiteral("Handler Bomb"));
        QVERIFY(!library()[0].isEnabled);
        QCOMPARE(engine->loadedScripts(), QStringList{goodScript()});
        // The player hears of the changed sources.
        QVERIFY(reloaded.count() > 0 || reloaded.wait(30000));
        const auto out = resolveUrl(*engine, {{"songmid", "3"}});
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        // With the bomb gone the good script moves from index 1 to index 0, so handler indexes do
        // not survive a change of scripts.
        QCOMPARE(out.result->value().handlerIndex, 0);
    }

    void killedHostMidResolution()
    {
        // The promise never settles, so nothing but the death of the host can end this request.
        load(make(), {header("Slow") + "lx.on('request', function () { return new Promise(function () {}); });", goodScript()});
        QSignalSpy restarted(engine.get(), &ScriptHostEngine::hostRestarted);
        Outcome<ScriptEngine::ResolvedUrl> out;
        engine->resolveMusicUrl("kw", {{"songmid", "1"}}, "128k", 0, out.sink());
        // The handler is running (its promise pending) once the host answers the next request.
        QCOMPARE(engine->evaluate("1"), QJsonValue(1));
        QVERIFY(!out.result);
        ::kill(pid_t(engine->hostProcessId()), SIGKILL);
        QVERIFY(out.wait());
        QCOMPARE(out.error(), ScriptHostEngine::hostDiedError(false));
        QVERIFY(restarted.count() == 1 || restarted.wait(30000));
        const auto next = resolveUrl(*engine, {{"songmid", "5"}}, 1);
        QVERIFY2(next.ok(), qPrintable(next.error().message));
        QCOMPARE(next.result->value().url, QStringLiteral("http://cdn.test/good/5.mp3"));
    }

    void requestLeavesInsideTheCall()
    {
        // The songmid travels as the id in the address, so the server can tell this request from
        // others while the test waits for it.
        load(make(), {header("Arrive")
                      + "lx.on('request', function (req) { return new Promise(function (resolve, reject) {\n"
                        "  lx.request('http://api.loop.test/arrive?id=' + req.info.musicInfo.songmid, {}, function (err, resp) {\n"
                        "    if (err) reject(new Error(String(err))); else resolve(resp.body.url);\n"
                        "  });\n"
                        "}); });"});
        Outcome<ScriptEngine::ResolvedUrl> out;
        engine->resolveMusicUrl("kw", {{"songmid", "busy1"}}, "128k", 0, out.sink());
        // This thread turns no event loop while it waits (a caller still busy after asking): the
        // host can only have the request if it left inside the call.
        QVERIFY(server->waitForArrival("busy1", 60s));
        // The event loop turns here for the first time since the request was made, which lets the
        // answer come in.
        QVERIFY(out.wait());
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.loop.test/arrived/busy1.mp3"));
    }

    void answersOutOfOrderReachTheirCallers()
    {
        // The first two are held until the last comes; then all are answered, the held ones in
        // reverse: the answers come back in another order than the requests went.
        load(make(), {header("Order")
                      + "var held = [];\n"
                        "lx.on('request', function (req) {\n"
                        "  var id = req.info.musicInfo.songmid;\n"
                        "  return new Promise(function (resolve) {\n"
                        "    var answer = function () { resolve('http://cdn.test/order/' + id + '.mp3'); };\n"
                        "    if (id !== 'last') { held.push(answer); return; }\n"
                        "    answer();\n"
                        "    while (held.length) held.pop()();\n"
                        "  });\n"
                        "});"});
        const QStringList ids{"first", "second", "last"};
        QStringList answered;
        std::map<QString, QString> urls;
        for (const QString &id : ids) {
            // id is captured by value, since the loop variable is gone when the answer comes. The
            // two containers are taken by reference and outlive the wait below.
            engine->resolveMusicUrl("kw", {{"songmid", id}}, "128k", 0, [&answered, &urls, id](Result<ScriptEngine::ResolvedUrl> r) {
                answered.append(id);
                // A failure is stored as text in place of the address, so the comparison at the
                // end shows its message.
                urls[id] = r ? r->url : QStringLiteral("error: ") + r.error().message;
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 3, 60000);
        QVERIFY2(answered != ids, qPrintable(answered.join(',')));
        // When last arrives, held is [first, second]; pop() takes from the end, so second is
        // answered before first.
        QCOMPARE(answered.indexOf("second") < answered.indexOf("first"), true);
        for (const QString &id : ids)
            QCOMPARE(urls[id], QStringLiteral("http://cdn.test/order/%1.mp3").arg(id));
    }

    void messagesLargerThanTheSocketHoldsGoWhole()
    {
        // Megabytes each way: far more than the socket takes at once, so both ends work in pieces.
        const QString padding = "/*" + QString(3 * 1024 * 1024, QLatin1Char('x')) + "*/\n";
        // The padding is a comment placed after the header, so it adds 3 MB to the message without
        // changing what the script does.
        load(make(), {header("Big") + padding
                      + "lx.on('request', function (req) { return 'http://cdn.test/big/' + req.info.musicInfo.songmid + '.mp3'; });"});
        QCOMPARE(engine->getHandlerCount("request"), 1);
        const auto out = resolveUrl(*engine, {{"songmid", "9"}});
        QVERIFY2(out.ok(), qPrintable(out.error().message));
        QCOMPARE(out.result->value().url, QStringLiteral("http://cdn.test/big/9.mp3"));
        // join() puts its separator between elements, so 2,097,153 empty slots give 2,097,152
        // times y, and the z makes 2,097,153 characters. The ending yz shows that the tail arrived
        // as well.
        const QString big = engine->evaluate("new Array(2 * 1024 * 1024 + 1).join('y') + 'z'").toString();
        QCOMPARE(big.size(), 2 * 1024 * 1024 + 1);
        QVERIFY(big.endsWith(QLatin1String("yz")));
    }

    void loadingNeverHoldsTheCaller()
    {
        // A script that keeps the host busy for a while as it loads.
        const QString slow = header("Slow Load") + "var t = Date.now(); while (Date.now() - t < 2000) {}\n"
                                                   "lx.on('request', function () { return 'http://cdn.test/slow.mp3'; });";
        make();
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        // Called directly, because load() would wait and hide whether the call itself comes back
        // at once.
        engine->loadScripts({slow});
        QVERIFY(engine->isLoading());
        bool loaded = false;
        engine->afterLoad([&loaded] { loaded = true; });
        QVERIFY(!loaded);   // never inside the call
        // The main thread turns its event loop all the while.
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&turns, &loaded] {
            if (!loaded)
                ++turns;
        });
        // An interval of 0 fires on each turn of the event loop, so the count stays small if
        // something blocks this thread during the two seconds the script takes.
        ticker.start(0);
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 120000);
        QVERIFY2(turns > 10, qPrintable(QString::number(turns)));
        QVERIFY(!engine->isLoading());
        QVERIFY(reloaded.count() == 1 || reloaded.wait(30000));
        QCOMPARE(engine->getHandlerCount("request"), 1);
    }

    void followsItsLibrary()
    {
        storeLibrary({goodScript()}, {"Good"});
        make();
        engine->start();
        waitForLoad(*engine);
        QCOMPARE(engine->getHandlerCount("request"), 1);
        // Switched off in the library (by the screen): the engine loads what is left.
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        engine->library()->setEnabled(engine->library()->entries().at(0).uuid, false);
        // The change starts the load before setEnabled returns; the new state can be read only
        // after the reload signal.
        QVERIFY(engine->isLoading());
        QVERIFY(reloaded.wait(60000));
        QCOMPARE(engine->getHandlerCount("request"), 0);
        QVERIFY(engine->loadedScripts().isEmpty());
    }

    void probeCountsAnnouncedSources_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("sources");
        QTest::addColumn<bool>("readHost");
        QTest::newRow("three sources") << "lx.send('inited', { sources: { kw: { name: 'K' }, tx: { name: 'T' }, wy: { name: 'W' } } });" << 3 << true;
        // The sources are announced in the callback of a request, and a trial run does not count
        // what comes only then.
        QTest::newRow("only after a request") << "lx.request('http://api.loop.test/raw/object', {}, function () {"
                                                 " lx.send('inited', { sources: { kw: {} } }); });" << 0 << true;
        // Source ids inside a string announce nothing, but registering a handler does touch the
        // host object.
        QTest::newRow("markers only") << "var s = 'tx: kw: kg:'; lx.on('request', function () {});" << 0 << true;
        // The host object reached under a name the text never spells.
        QTest::newRow("escaped key") << "var h = globalThis['\\x6c\\x78']; h.on('request', function () {});" << 0 << true;
        // The name is put together only as the script runs, so a search of the text for lx would
        // miss it.
        QTest::newRow("key built at run time") << "var k = ['l', 'x'].join(''); var h = window[k]; h.on('request', function () {});"
                                               << 0 << true;
        // As JavaScript, a line here is a label followed by a comment, so nothing in the text can
        // reach the host object.
        QTest::newRow("list of addresses") << "https://example.com/a.js\nhttps://example.com/b.js\n" << 0 << false;
        // The reverse case: the text spells lx, but no code uses it, so it does not count as a
        // read.
        QTest::newRow("lx only in a string") << "var s = 'lx.on(request)'; var t = s.length;" << 0 << false;
    }
    void probeCountsAnnouncedSources()
    {
        QFETCH(QString, script);
        QFETCH(int, sources);
        QFETCH(bool, readHost);
        load(make(), {goodScript()});
        // The outer optional tells whether the callback has run, the inner one whether the trial
        // gave a result. An empty inner one would end the wait and fail the check after it.
        std::optional<std::optional<ScriptEngine::TrialRun>> answer;
        engine->probeScript(script, [&answer](std::optional<ScriptEngine::TrialRun> run) { answer = run; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
        QVERIFY(answer->has_value());
        QCOMPARE((*answer)->sources, sources);
        QCOMPARE((*answer)->readHostObject, readHost);
        // Nothing of it stays: the loaded scripts are as they were.
        QCOMPARE(engine->getRegisteredSources().size(), 0);
        QCOMPARE(resolveUrl(*engine, {{"songmid", "4"}}).result->value().url, QStringLiteral("http://cdn.test/good/4.mp3"));
    }

    void missingHostFailsCallsClearly()
    {
        engine = std::make_unique<ScriptHostEngine>(settings.get(), QStringLiteral("/nonexistent/tavrin-script-host"));
        // The load has to finish even though no process can be launched, or this wait would run
        // into its timeout.
        load(*engine, {goodScript()});
        const auto out = resolveUrl(*engine, {{"songmid", "1"}});
        QCOMPARE(out.error().domain, QStringLiteral("JSEngine"));
        // Only the domain and code are compared, so the message may change; -6 sets this apart
        // from -1 and -5, which mean a missing handler and failed handlers.
        QCOMPARE(out.error().code, -6);
    }
};

QTEST_GUILESS_MAIN(TestScriptHost)
#include "tst_scripthost.moc"
