/*
 * Exercises the JavaScript wrapper from C++: scripts are evaluated, values are converted both
 * ways, and native functions are called back from script. Each slot makes its own context, so
 * globals set by one script do not reach another slot. A failed evaluation or call shows up as an
 * invalid value instead of a C++ exception, which is why many checks ask isValid() or compare a
 * script's result.
 */
#include "platform/js/jscontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestJsContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exceptionsYieldNoValue_data();
    void exceptionsYieldNoValue();
    void conversions();
    void toInt32_data();
    void toInt32();
    void byteLists_data();
    void byteLists();
    void byteListsInTurnKeepTheirOwnBytes();
    void nativeFunctionsReceiveArguments();
    void promiseJobsRunWhenOutermostCallReturns();
    void storedValueOutlivesItsContextHandle();
    void executionTimeLimitStopsEndlessLoop();
    void parsedJsonWithHiddenMember();
    void settleHeapCollectsAndGivesPagesBack();
};

// Covers values thrown on purpose, one of them not an Error object, and failures raised by the
// engine while parsing and while running.
void TestJsContext::exceptionsYieldNoValue_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("throw error") << "throw new Error('boom')";
    QTest::newRow("throw string") << "throw 'x'";
    QTest::newRow("syntax error") << "function (";
    QTest::newRow("reference error") << "notDefinedAnywhere.foo";
}

void TestJsContext::exceptionsYieldNoValue()
{
    QFETCH(QString, script);
    const js::Context c = js::Context::create();
    const js::Value v = c.evaluate(script);
    QVERIFY(!v.isValid());
    // An invalid value also reads as undefined, so isUndefined() alone cannot tell a failure from
    // a script that returned undefined.
    QVERIFY(v.isUndefined());
    QCOMPARE(v.toJson(), QJsonValue(QJsonValue::Undefined));
    // The context stays usable afterwards.
    QCOMPARE(c.evaluate(QStringLiteral("1 + 1")).toNumber(), 2.0);
    // A throwing function called from C++ also yields no value.
    const js::Value f = c.evaluate(QStringLiteral("(function () { throw new Error('no'); })"));
    // Evaluating the parenthesised function only creates it; the throw happens in call().
    QVERIFY(f.isFunction());
    QVERIFY(!f.call().isValid());
}

void TestJsContext::conversions()
{
    const js::Context c = js::Context::create();
    // The parentheses make the braces an object literal; without them the script would start with
    // a block.
    const js::Value o = c.evaluate(QStringLiteral(
        "({ s: 'text', n: 1.5, b: true, z: null, a: [1, 'x', { k: 2 }], f: function () {}, u: undefined })"));
    const QJsonObject json = o.toJson().toObject();
    QCOMPARE(json.value("s"), QJsonValue("text"));
    QCOMPARE(json.value("n"), QJsonValue(1.5));
    QCOMPARE(json.value("b"), QJsonValue(true));
    // null survives as a JSON null, whereas the function and the undefined member below are left
    // out, as JSON.stringify does.
    QVERIFY(json.value("z").isNull());
    QCOMPARE(json.value("a").toArray().size(), 3);
    QVERIFY(!json.contains("f"));
    QVERIFY(!json.contains("u"));
    QCOMPARE(c.evaluate(QStringLiteral("'top level'")).toJson(), QJsonValue("top level"));
    // A cyclic object cannot be written as JSON: no value, no crash.
    QCOMPARE(c.evaluate(QStringLiteral("var o = {}; o.o = o; o")).toJson(), QJsonValue(QJsonValue::Undefined));

    // Sends the converted object back into the engine. Array elements are reached as properties
    // named by their index, so "2" is the third element, { k: 2 }.
    const js::Value round = c.fromJson(json);
    QCOMPARE(round.property("a").property("2").property("k").toNumber(), 2.0);
    QCOMPARE(c.string(QStringLiteral("中文 ✓")).toString(), QStringLiteral("中文 ✓"));
    QCOMPARE(c.undefined().toString(), QStringLiteral("undefined"));
    QCOMPARE(c.null().toString(), QStringLiteral("null"));
    const js::Value err = c.error(QStringLiteral("bad"));
    QCOMPARE(err.property("message").toString(), QStringLiteral("bad"));
}

// The expected values follow ECMAScript's ToInt32: drop the fraction, then wrap modulo 2^32 into
// the signed range.
void TestJsContext::toInt32_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << "16" << 16;
    // Truncation goes toward zero, so -7.9 gives -7 and not -8.
    QTest::newRow("fraction") << "-7.9" << -7;
    QTest::newRow("text") << "'12'" << 12;
    // 4294967297 is 2^32 + 1, which leaves 1 after wrapping.
    QTest::newRow("wraps") << "4294967297" << 1;
    // 2147483648 is 2^31, one above the largest int, and wraps to -2147483648.
    QTest::newRow("high bit") << "2147483648" << int(-2147483648LL);
    QTest::newRow("nan") << "'abc'" << 0;
    QTest::newRow("infinity") << "Infinity" << 0;
    QTest::newRow("undefined") << "undefined" << 0;
}

void TestJsContext::toInt32()
{
    QFETCH(QString, expr);
    QFETCH(int, expected);
    const js::Context c = js::Context::create();
    QCOMPARE(c.evaluate(expr).toInt32(), expected);
}

// Only a plain array whose elements are all whole numbers from 0 to 255 counts as a byte list. One
// bad element rejects the whole array, and nothing is converted or clamped to fit.
void TestJsContext::byteLists_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<bool>("isList");
    QTest::addColumn<QByteArray>("bytes");
    // The length is passed explicitly because the first byte is zero and would end a C string at
    // once.
    QTest::newRow("bytes") << "[0, 1, 255]" << true << QByteArray("\x00\x01\xff", 3);
    // An empty array is a valid list of no bytes, which is different from not being a list.
    QTest::newRow("empty") << "[]" << true << QByteArray();
    QTest::newRow("256") << "[1, 256]" << false << QByteArray();
    QTest::newRow("fraction") << "[1.5]" << false << QByteArray();
    // Text that looks like a number is not accepted as one.
    QTest::newRow("text element") << "['1']" << false << QByteArray();
    QTest::newRow("typed array") << "new Uint8Array([1, 2])" << false << QByteArray();
    QTest::newRow("text") << "'abc'" << false << QByteArray();
}

void TestJsContext::byteLists()
{
    QFETCH(QString, expr);
    QFETCH(bool, isList);
    QFETCH(QByteArray, bytes);
    const js::Context c = js::Context::create();
    const auto list = c.evaluate(expr).toByteList();
    QCOMPARE(list.has_value(), isList);
    if (isList) {
        QCOMPARE(*list, bytes);
        // The way back: a list built from the same bytes must read as the same list.
        QCOMPARE(c.byteList(bytes).toByteList(), list);
    }
}

void TestJsContext::byteListsInTurnKeepTheirOwnBytes()
{
    const js::Context c = js::Context::create();
    // bytes(text) returns the UTF-8 bytes of its argument as a list, so script code can ask for
    // lists of chosen lengths and at chosen moments.
    c.globalObject().setProperty(QStringLiteral("bytes"), c.function(QStringLiteral("bytes"),
        [](const js::Context &context, const QList<js::Value> &args) {
            return context.byteList(args.value(0).toUtf8());
        }));
    // Shorter after longer, then longer again: no byte of an earlier list shows through.
    QCOMPARE(c.evaluate(QStringLiteral(
                 "JSON.stringify([bytes('abcdef'), bytes('xy'), bytes(''), bytes('0123456789')])")).toString(),
             QStringLiteral("[[97,98,99,100,101,102],[120,121],[],[48,49,50,51,52,53,54,55,56,57]]"));
    // A setter on Array.prototype runs while a list is filled and asks for another list.
    QCOMPARE(c.evaluate(QStringLiteral(
                 "var inner = null;"
                 "Object.defineProperty(Array.prototype, '1', { configurable: true,"
                 "  set: function (v) { if (!inner) { inner = 'busy'; inner = bytes('xyz'); } } });"
                 "var outer = bytes('abc');"
                 "delete Array.prototype[1];"
                 "JSON.stringify([outer[0], outer[2], outer.length, inner[0], inner[2], inner.length])")).toString(),
             QStringLiteral("[97,99,3,120,122,3]"));
}

void TestJsContext::nativeFunctionsReceiveArguments()
{
    const js::Context c = js::Context::create();
    QList<QString> seen;
    // The function is put on the global object under the name that the scripts use to call it.
    c.globalObject().setProperty(QStringLiteral("record"), c.function(QStringLiteral("record"),
        [&seen](const js::Context &context, const QList<js::Value> &args) {
            for (const js::Value &a : args)
                seen.append(a.toString());
            return context.number(args.size());
        }));
    // Explicit null and undefined count as arguments, so four arrive.
    QCOMPARE(c.evaluate(QStringLiteral("record('a', 2, null, undefined)")).toNumber(), 4.0);
    QCOMPARE(seen, (QList<QString>{"a", "2", "null", "undefined"}));
    QCOMPARE(c.evaluate(QStringLiteral("typeof record")).toString(), QStringLiteral("function"));
    // The first argument of call() is the this value and is not passed on, so only 'x' is counted.
    QCOMPARE(c.evaluate(QStringLiteral("record.call(null, 'x')")).toNumber(), 1.0);
}

void TestJsContext::promiseJobsRunWhenOutermostCallReturns()
{
    const js::Context c = js::Context::create();
    QStringList settled;
    // Builds a native callback that logs its tag and first argument, such as "then:v", so the
    // order and the values of settled promises can be read from one list.
    auto sink = [&settled](const QString &tag) {
        return [&settled, tag](const js::Context &context, const QList<js::Value> &args) {
            settled.append(tag + QLatin1Char(':') + (args.isEmpty() ? QString() : args.first().toString()));
            return context.undefined();
        };
    };
    const js::Value resolved = c.evaluate(QStringLiteral("Promise.resolve('v')"));
    resolved.callMethod(QStringLiteral("then"), {c.function(QString(), sink(QStringLiteral("then")))});
    // The job ran before callMethod returned: the outermost call drained the queue.
    QCOMPARE(settled, QStringList{QStringLiteral("then:v")});

    // The await makes the function reject from a queued job instead of during its first run. The
    // handler gets the Error object, whose text is "Error: r".
    const js::Value rejected = c.evaluate(QStringLiteral("(async function () { await null; throw new Error('r'); })()"));
    rejected.callMethod(QStringLiteral("catch"), {c.function(QString(), sink(QStringLiteral("catch")))});
    QCOMPARE(settled.last(), QStringLiteral("catch:Error: r"));

    // A pending promise settles when native code later resolves it.
    c.evaluate(QStringLiteral("var later = new Promise(function (r) { globalThis.resolveLater = r; })"));
    c.evaluate(QStringLiteral("later")).callMethod(QStringLiteral("then"), {c.function(QString(), sink(QStringLiteral("later")))});
    // Still two entries: the handler is attached, but its promise is pending.
    QCOMPARE(settled.size(), 2);
    // Calling the stored resolve function from C++ is itself an outermost call, so the waiting
    // handler has run by the time it returns.
    c.globalObject().property(QStringLiteral("resolveLater")).call({c.string(QStringLiteral("done"))});
    QCOMPARE(settled.last(), QStringLiteral("later:done"));
}

void TestJsContext::storedValueOutlivesItsContextHandle()
{
    // Declared outside the block so that it survives the context handle created inside.
    js::Value f;
    {
        js::Context c = js::Context::create();
        c.evaluate(QStringLiteral("var captured = 41;"));
        f = c.evaluate(QStringLiteral("(function (x) { return captured + x; })"));
    }
    // The only handle left is the function; its context is still alive.
    QCOMPARE(f.call({f.context().number(1)}).toNumber(), 42.0);
    const js::Value other = js::Context::create().string(QStringLiteral("foreign"));
    // A value from another context arrives as undefined rather than corrupting this one.
    QCOMPARE(f.call({other}).toString(), QStringLiteral("NaN"));
}

void TestJsContext::executionTimeLimitStopsEndlessLoop()
{
    // The limit is given when the context is created and holds for evaluate() and for call()
    // alike.
    const js::Context c = js::Context::create(0.2);
    QVERIFY(!c.evaluate(QStringLiteral("while (true) {}")).isValid());
    // A try block does not catch the stop.
    QVERIFY(!c.evaluate(QStringLiteral("try { for (;;) {} } catch (e) { 'caught' }")).isValid());
    // Creating the function returns normally, so this value is valid; the limit strikes only when
    // it is called below.
    const js::Value loop = c.evaluate(QStringLiteral("(function () { for (;;) {} })"));
    QVERIFY(!loop.call().isValid());
    // Each evaluation gets its own allowance.
    QCOMPARE(c.evaluate(QStringLiteral("6 * 7")).toNumber(), 42.0);
}

void TestJsContext::parsedJsonWithHiddenMember()
{
    const js::Context c = js::Context::create();
    QVERIFY(!c.parseJson(QStringLiteral("{broken")).isValid());
    const js::Value v = c.parseJson(QStringLiteral("{\"a\":[1,2]}"));
    QVERIFY(v.isObject());
    // The hidden member has to work without being listed: String(v) calls it and gives "text",
    // while Object.keys and JSON.stringify show only "a".
    v.setHiddenProperty(QStringLiteral("toString"), c.function(QStringLiteral("toString"), [](const js::Context &ctx, const QList<js::Value> &) {
        return ctx.string(QStringLiteral("text"));
    }));
    c.globalObject().setProperty(QStringLiteral("v"), v);
    QCOMPARE(c.evaluate(QStringLiteral("String(v) + '|' + Object.keys(v).join() + '|' + JSON.stringify(v)")).toString(),
             QStringLiteral("text|a|{\"a\":[1,2]}"));
}

namespace {
// Memory of this process held in RAM, in MB, from the second field of statm, which counts pages;
// 25600 pages of 4096 bytes make 100. If the file cannot be opened it returns -1, and two such
// readings differ by 0, so the test below would fail instead of passing unmeasured.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toDouble() * 4096 / (1024.0 * 1024.0);
}
} // namespace

void TestJsContext::settleHeapCollectsAndGivesPagesBack()
{
    const js::Context c = js::Context::create();
    // Small objects, as a loaded script leaves them: each page of them is freed only by the
    // allocator, not as a block of its own.
    QCOMPARE(c.evaluate(QStringLiteral(
        "globalThis.kept = { x: 1 };"
        "globalThis.weak = new WeakRef({ y: 2 });"
        "globalThis.junk = [];"
        "for (var i = 0; i < 600000; i++) junk.push({ a: i, b: 'item ' + i });"
        "true")).toJson(), QJsonValue(true));
    // Measured while junk is still reachable, as the level the later reading is compared with.
    const double full = residentMb();
    QCOMPARE(c.evaluate(QStringLiteral("globalThis.junk = null; true")).toJson(), QJsonValue(true));
    c.settleHeap();
    // A cleared weak reference shows that the unreachable object was collected. It is read in an
    // evaluation of its own, because a WeakRef keeps its target alive for the rest of the job that
    // created or read it.
    QCOMPARE(c.evaluate(QStringLiteral("weak.deref() === undefined")).toJson(), QJsonValue(true));
    QCOMPARE(c.evaluate(QStringLiteral("kept.x")).toNumber(), 1.0);
    // The objects took some 40 MB; at least half of that is back with the system at once.
    const double after = residentMb();
    // Compares the difference and not an absolute size, since the process holds other memory too;
    // 90 MB full and 60 MB after would pass with 30.
    QVERIFY2(full - after > 20, qPrintable(QStringLiteral("resident %1 MB full, %2 MB after").arg(full).arg(after)));
    // The context goes on as before.
    QCOMPARE(c.evaluate(QStringLiteral("[1, 2, 3].map(function (v) { return v * 2; }).join()")).toString(),
             QStringLiteral("2,4,6"));
}

QTEST_GUILESS_MAIN(TestJsContext)
#include "tst_jscontext.moc"
