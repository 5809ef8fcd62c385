/*
 * Pins down how JSON is read through nodes and how single values are encoded. A lookup by key or
 * index gives a node even where nothing exists, and the node knows its path, so a chain of lookups
 * runs to its end and the require call there reports the place. Plain accessors answer for a
 * matching value, require accessors return an error instead, and lenient ones also accept numbers
 * written as text. Dates and binary data are checked against fixed values, and written strings
 * against Qt's own writer.
 */
#include "platform/json/jsonnode.h"

#include <QtTest>

#include <limits>

namespace {

// For fixtures that must parse. QVERIFY cannot be used in a function that returns a value, so a
// broken fixture stops the whole run with qFatal.
JsonNode parsed(const char *json)
{
    auto r = JsonNode::parse(QByteArray(json));
    if (!r)
        qFatal("fixture does not parse: %s", json);
    return *r;
}

} // namespace

class tst_JsonNode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kinds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<JsonNode::Kind>("kind");
        using K = JsonNode::Kind;
        QTest::newRow("missing") << u"nope"_qs << K::Absent;
        QTest::newRow("null") << u"n"_qs << K::Null;
        QTest::newRow("bool") << u"b"_qs << K::Bool;
        QTest::newRow("number") << u"i"_qs << K::Number;
        QTest::newRow("string") << u"s"_qs << K::String;
        QTest::newRow("array") << u"a"_qs << K::Array;
        QTest::newRow("object") << u"o"_qs << K::Object;
    }

    void kinds()
    {
        QFETCH(QString, key);
        QFETCH(JsonNode::Kind, kind);
        // The values are null, false, zero or empty on purpose, so an accessor that mixes up
        // "empty" with "not there" fails.
        const JsonNode root = parsed(R"({"n":null,"b":false,"i":0,"s":"","a":[],"o":{}})");
        const JsonNode node = root[key];
        QCOMPARE(node.kind(), kind);
        QCOMPARE(node.isAbsent(), kind == JsonNode::Kind::Absent);
        QCOMPARE(node.isNull(), kind == JsonNode::Kind::Null);
        QCOMPARE(node.isAbsentOrNull(), kind == JsonNode::Kind::Absent || kind == JsonNode::Kind::Null);
        // Exact accessors answer only for their own kind; falsy values are still values.
        QCOMPARE(node.string().has_value(), kind == JsonNode::Kind::String);
        QCOMPARE(node.number().has_value(), kind == JsonNode::Kind::Number);
        // Holds for the number here because it is 0. A fraction is a number without being an
        // integer, as the rows of integers_data show.
        QCOMPARE(node.integer().has_value(), kind == JsonNode::Kind::Number);
        QCOMPARE(node.boolean().has_value(), kind == JsonNode::Kind::Bool);
        QCOMPARE(node.requireObject().hasValue(), kind == JsonNode::Kind::Object);
        QCOMPARE(node.requireArray().hasValue(), kind == JsonNode::Kind::Array);
    }

    // Each row is read through the same lookup, $.data.list[3].id, so the messages differ only in
    // what was found there. A null is named as found, while a missing key, an index past the end
    // and a parent of the wrong type all count as missing.
    void errorsNameThePath_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong type") << uR"({"data":{"list":[{},{},{},{"id":5}]}})"_qs
                                    << u"$.data.list[3].id: expected a string, found a number"_qs;
        QTest::newRow("null") << uR"({"data":{"list":[{},{},{},{"id":null}]}})"_qs
                              << u"$.data.list[3].id: expected a string, found null"_qs;
        QTest::newRow("missing key") << uR"({"data":{"list":[{},{},{},{}]}})"_qs
                                     << u"$.data.list[3].id: missing (expected a string)"_qs;
        QTest::newRow("index past the end") << uR"({"data":{"list":[{}]}})"_qs
                                            << u"$.data.list[3].id: missing (expected a string)"_qs;
        QTest::newRow("parent of another type") << uR"({"data":"text"})"_qs
                                                << u"$.data.list[3].id: missing (expected a string)"_qs;
    }

    void errorsNameThePath()
    {
        QFETCH(QString, json);
        QFETCH(QString, message);
        // Dereferenced without a check because every row is valid JSON; the rows differ in shape
        // only.
        const JsonNode root = *JsonNode::parse(json.toUtf8());
        // No step in between is checked. In the last row "data" is a string, yet the lookups go on
        // through absent nodes and the path still comes out in full.
        const auto r = root["data"]["list"].at(3)["id"].requireString();
        QVERIFY(!r);
        QCOMPARE(r.error().domain, u"JSON"_qs);
        QCOMPARE(r.error().code, -1);
        QCOMPARE(r.error().message, message);
    }

    void elementsCarryPaths()
    {
        const JsonNode root = parsed(R"({"list":[{"id":"a"},{"id":"b"}],"o":{"x":1,"y":2}})");
        const auto list = root["list"].requireArray();
        QVERIFY(list);
        QCOMPARE(list->size(), 2);
        // An element taken from the list keeps the path from the root, so later errors name its
        // position.
        QCOMPARE(list->at(1).path(), u"$.list[1]"_qs);
        QCOMPARE((*list)[1]["id"].string(), std::optional<QString>(u"b"_qs));
        QCOMPARE(root["list"].size(), 2);
        QCOMPARE(root["o"].size(), 2);
        QCOMPARE(root["o"].keys(), (QStringList{u"x"_qs, u"y"_qs}));
        // A negative index is absent; it does not count from the end.
        QCOMPARE(root["list"].at(-1).kind(), JsonNode::Kind::Absent);
        // An object has a size and keys, but elements() answers for arrays only and gives an empty
        // list here.
        QVERIFY(root["o"].elements().isEmpty());
        QCOMPARE(root["o"]["x"].requireArray().error().message, u"$.o.x: expected an array, found a number"_qs);
    }

    void integers_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<qint64>("expected");
        // The first whole number a double cannot hold: read through a double it would become
        // 9007199254740992.
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << true << qint64(9007199254740993LL);
        QTest::newRow("-(2^53 + 1)") << QByteArray("-9007199254740993") << true << qint64(-9007199254740993LL);
        QTest::newRow("song id of 19 digits") << QByteArray("1234567890123456789") << true << qint64(1234567890123456789LL);
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        // One more than the largest qint64, so it must be refused rather than wrapped or clamped.
        // The next row, 1e19, is beyond the range as well.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("1e19") << QByteArray("1e19") << false << qint64(0);
        // What counts is the value and not the spelling: 1.5e3 is 1500 and 180.0 is 180, while
        // 180.5 has no integer.
        QTest::newRow("exponent form") << QByteArray("1.5e3") << true << qint64(1500);
        QTest::newRow("integral double") << QByteArray("180.0") << true << qint64(180);
        QTest::newRow("fraction") << QByteArray("180.5") << false << qint64(0);
    }

    void integers()
    {
        QFETCH(QByteArray, literal);
        QFETCH(bool, isInteger);
        QFETCH(qint64, expected);
        // The literal passes through the real parser, so digits lost while parsing would show up
        // too.
        const JsonNode v = (*JsonNode::parse("{\"v\":" + literal + "}"))["v"];
        QVERIFY(v.isNumber());
        QCOMPARE(v.integer().has_value(), isInteger);
        if (isInteger) {
            QCOMPARE(*v.integer(), expected);
            QCOMPARE(*v.requireInteger(), expected);
            // The text is made from the value, not copied from the source: 1.5e3 gives "1500".
            QCOMPARE(v.stringOrNumberText(), std::optional<QString>(QString::number(expected)));
        } else {
            QCOMPARE(v.requireInteger().error().message, u"$.v: expected an integer, found a number"_qs);
        }
    }

    void lenientAccessors_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("integer");
        QTest::addColumn<QVariant>("number");
        // An invalid QVariant stands for "no value" in all three columns.
        const QVariant none;
        QTest::newRow("number") << QByteArray("42") << QVariant(u"42"_qs) << QVariant(qint64(42)) << QVariant(42.0);
        QTest::newRow("fraction") << QByteArray("0.1") << QVariant(u"0.1"_qs) << none << QVariant(0.1);
        // Spaces around the number are ignored when it is read as a number but kept when it is
        // read as text.
        QTest::newRow("numeric text") << QByteArray("\" 42 \"") << QVariant(u" 42 "_qs) << QVariant(qint64(42)) << QVariant(42.0);
        // As an integer the text stays exact. As a double it lies halfway between two
        // representable values and rounds to the even one, 9007199254740992.
        QTest::newRow("large id as text") << QByteArray("\"9007199254740993\"") << QVariant(u"9007199254740993"_qs)
                                          << QVariant(qint64(9007199254740993LL)) << QVariant(9007199254740992.0);
        QTest::newRow("fraction text") << QByteArray("\"3.5\"") << QVariant(u"3.5"_qs) << none << QVariant(3.5);
        QTest::newRow("word") << QByteArray("\"abc\"") << QVariant(u"abc"_qs) << none << none;
        // Qt's own text conversion accepts "inf" as a number, so infinity has to be turned away
        // separately.
        QTest::newRow("infinity text") << QByteArray("\"inf\"") << QVariant(u"inf"_qs) << none << none;
        // A bool is not turned into 1 or "true", not even by the lenient accessors.
        QTest::newRow("bool") << QByteArray("true") << none << none << none;
        QTest::newRow("null") << QByteArray("null") << none << none << none;
    }

    void lenientAccessors()
    {
        QFETCH(QByteArray, literal);
        QFETCH(QVariant, text);
        QFETCH(QVariant, integer);
        QFETCH(QVariant, number);
        const JsonNode v = (*JsonNode::parse("[" + literal + "]")).at(0);
        // Turns an optional of whatever type into a QVariant, invalid when empty, so that one
        // comparison covers both cases.
        auto toVariant = [](auto opt) { return opt ? QVariant::fromValue(*opt) : QVariant(); };
        QCOMPARE(toVariant(v.stringOrNumberText()), text);
        QCOMPARE(toVariant(v.integerOrNumericText()), integer);
        QCOMPARE(toVariant(v.numberOrNumericText()), number);
    }

    void parseErrors_data()
    {
        QTest::addColumn<QByteArray>("input");
        // Empty input is an error, not an absent or null node.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut off") << QByteArray("{\"a\":[1,2");
        QTest::newRow("html") << QByteArray("<html></html>");
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}");
    }

    void parseErrors()
    {
        QFETCH(QByteArray, input);
        const auto r = JsonNode::parse(input);
        QVERIFY(!r);
        QCOMPARE(r.error().domain, u"JSON"_qs);
        QCOMPARE(r.error().code, -1);
        // Only the beginning of the message is fixed; what follows may differ with the input.
        QVERIFY(r.error().message.startsWith(u"invalid JSON"_qs));
    }

    // Dates are stored as seconds since the start of 2001 in UTC, negative before it. 1999-12-31
    // is one day plus the 366 days of 2000 earlier: 367 * 86400 = 31708800.
    void dates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<double>("seconds");
        QTest::newRow("reference") << QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC) << 0.0;
        // From 2001 to 2026 there are 9131 days, or 788918400 seconds; 12:30:15.5 adds 45015.5.
        QTest::newRow("later, with fraction") << QDateTime(QDate(2026, 1, 1), QTime(12, 30, 15, 500), Qt::UTC) << 788963415.5;
        QTest::newRow("earlier") << QDateTime(QDate(1999, 12, 31), QTime(0, 0), Qt::UTC) << -31708800.0;
        // Eight in the morning in a zone eight hours ahead is midnight UTC, so the zone must be
        // taken into account.
        QTest::newRow("other zone") << QDateTime(QDate(2001, 1, 1), QTime(8, 0), QTimeZone(8 * 3600)) << 0.0;
    }

    void dates()
    {
        QFETCH(QDateTime, date);
        QFETCH(double, seconds);
        QCOMPARE(jsoncoding::encodeDate(date), seconds);
        // QDateTime compares moments in time, so the decoded date may be in another zone than the
        // row's.
        QCOMPARE(jsoncoding::decodeDate(seconds), date);
    }

    void dataAndNumbers()
    {
        // The length is given because the data starts with a zero byte. These four bytes also
        // bring both "+" and "/" into the encoded text, which fixes the standard Base64 alphabet.
        const QByteArray bytes("\x00\x01\xfe\xff", 4);
        QCOMPARE(jsoncoding::encodeData(bytes), u"AAH+/w=="_qs);
        QCOMPARE(jsoncoding::decodeData(u"AAH+/w=="_qs), std::optional<QByteArray>(bytes));
        // A null string decodes to empty data. Having no value is kept for text that is not
        // Base64, even when just one foreign character follows a valid part.
        QCOMPARE(jsoncoding::decodeData(QString()), std::optional<QByteArray>(QByteArray()));
        QVERIFY(!jsoncoding::decodeData(u"not base64!"_qs));
        QVERIFY(!jsoncoding::decodeData(u"AAH+/w==歌"_qs));

        // A whole double is written without a decimal point, so 180.0 becomes 180.
        QCOMPARE(QJsonDocument(QJsonArray{jsoncoding::number(180.0), jsoncoding::number(0.5), jsoncoding::number(-3)})
                     .toJson(QJsonDocument::Compact),
                 QByteArray("[180,0.5,-3]"));
    }

    // Strings written without a tree come out as Qt's writer gives them, whatever stands where
    // in a run of plain text (which is copied eight units at a time).
    void stringsWrittenAsTheTreeWouldBe_data()
    {
        QTest::addColumn<QString>("text");
        // With blocks of eight, 21 units make two full blocks and a rest of five, so the odd piece
        // can fall in a block, on a border or in the rest.
        const QString plain = QStringLiteral("abcdefghijklmnopqrstu");   // 21 units
        // Covers characters that need escaping, neighbours of the limits 0x1f and 0x7f, characters
        // of two, three and four bytes in UTF-8, and each half of a surrogate pair alone.
        const QList<QString> odd{QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("/"), QString(QChar(0x00)), QString(QChar(0x01)),
                                 QString(QChar(0x1f)), QStringLiteral(" "), QString(QChar(0x7f)), QString(QChar(0x80)),
                                 QStringLiteral("\u00e9"), QStringLiteral("\u6b4c"), QString::fromUcs4(U"\U0001F3B5"),
                                 QString(QChar(0xD83D)), QString(QChar(0xDFB5)), QStringLiteral("\n")};
        for (qsizetype k = 0; k < odd.size(); ++k) {
            // Runs up to and including the length, so the piece also comes after the last unit: 22
            // places for each of 15 pieces, 330 rows.
            for (qsizetype at = 0; at <= plain.size(); ++at) {
                QTest::addRow("odd %lld at %lld", qlonglong(k), qlonglong(at))
                    << QString(plain.left(at) + odd.at(k) + plain.mid(at));
            }
        }
        QTest::newRow("empty") << QString();
        // Seventeen quotes fill two blocks and start a third with no plain unit in between.
        QTest::newRow("only quotes") << QStringLiteral("\"").repeated(17);
        QTest::newRow("long plain") << plain.repeated(9);
    }

    void stringsWrittenAsTheTreeWouldBe()
    {
        QFETCH(QString, text);
        // The brackets are added by hand because Qt's writer is given an array to hold the string.
        QByteArray written = "[";
        jsoncoding::appendString(written, text);
        written += ']';
        QCOMPARE(written, QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
        // Into a buffer with more before it: only the string's own bytes are added.
        QByteArray more(5, 'x');
        jsoncoding::appendString(more, text);
        // Taking off the first and last byte removes the brackets and leaves the string with its
        // quotes. The five bytes already in the buffer must be untouched.
        QCOMPARE(more, QByteArray(5, 'x') + written.mid(1, written.size() - 2));
    }
};

QTEST_GUILESS_MAIN(tst_JsonNode)
#include "tst_jsonnode.moc"
