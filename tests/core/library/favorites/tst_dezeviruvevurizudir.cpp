/*
 * Exercises playlist import and export from raw bytes to records and back. parseVoraduPlaylist
 * inflates gzip where it finds it, decodes the JSON into a payload and turns its songs into
 * FavoritedSong records; createVoraduFile goes the other way. Decoding has two readers:
 * readPayloadQuickly may decline a document, and decodePayloadStrictly then has the last word, so
 * many tests run both and compare. Slots ending in _data fill a table, and the slot of the same
 * name runs once for each row. The tests keep no state between them and need no order; songsRead
 * is a running counter and is therefore read as a difference.
 */
#include "core/library/dezeviruvevurizudir.h"
#include "core/library/songcovers.h"

#include "fixtures.h"

#include <QtTest>

using LX = DezeviRuvevuRizudir;
// Lets a whole song travel through a QVariant, which addColumn and QFETCH need in the
// byte-identity test. The macro has to stand at global scope, before the first use of the type in
// a table.
Q_DECLARE_METATYPE(LX::VoraduSong)

namespace {

// A fixed import time in UTC, since playlist ids carry its seconds since the epoch, here
// 1770091506. With the real clock the expected ids could not be compared exactly.
const QDateTime kNow(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);

// Reads a record's raw JSON back for field checks. A record without raw JSON gives an empty
// object, so lookups yield empty text and a comparison with real text fails instead of crashing.
QJsonObject fields(const FavoritedSong &song)
{
    return QJsonDocument::fromJson(song.rawJson.value_or(QByteArray())).object();
}

// Turns a failed inflation into a visible marker. An empty array would not do, because it is the
// correct result for compressed empty input, which compressionRoundTrip checks.
QByteArray gunzip(const QByteArray &data)
{
    auto r = LX::decompressGzip(data);
    return r ? *r : QByteArray("<failed>");
}

// Builds song details inside a single expression, so a table row can set just the members it is
// about. Members the callback leaves alone stay unset, which differs from being set to empty text.
LX::VoraduSongMeta meta(std::function<void(LX::VoraduSongMeta &)> fill)
{
    LX::VoraduSongMeta m;
    fill(m);
    return m;
}

// A song with fixed name and singer and no interval, for tests that care only about source, id and
// details. The values are given by position, so the order must follow the members of VoraduSong.
LX::VoraduSong lxSong(const QString &source, std::optional<QString> id, std::optional<LX::VoraduSongMeta> meta)
{
    return LX::VoraduSong{std::move(id), QStringLiteral("N"), QStringLiteral("S"), source, std::nullopt, std::move(meta)};
}

// The record's raw JSON as it was built before: through QJsonObject. Imports must keep giving
// these exact bytes.
QByteArray objectWriterForm(const LX::VoraduSong &song)
{
    // The id, source and cover are taken from the conversion under test, so this form checks only
    // how the fields are written. Whether the id itself is right is checked by importIds.
    const FavoritedSong record = LX::convertToFavoritedSong(song, kNow);
    const LX::VoraduSongMeta m = song.meta.value_or(LX::VoraduSongMeta{});
    const QString source = record.source.value_or(QString());
    const QString recordId = record.id;
    QJsonObject o;
    o.insert(u"name", song.name);
    o.insert(u"singer", song.singer);
    o.insert(u"source", source);
    o.insert(u"songId", recordId);
    o.insert(u"id", recordId);
    o.insert(u"songmid", recordId);
    // Without a media id the record id takes its place, while a missing album name or cover is
    // written as empty text rather than left out.
    o.insert(u"strMediaMid", m.strMediaMid.value_or(recordId));
    o.insert(u"albumName", m.albumName.value_or(QString()));
    o.insert(u"picUrl", record.coverUrl.value_or(QString()));
    // The remaining fields appear only when the song has them. A number is written as its text, so
    // albumId -42 becomes "-42".
    if (m.albumId)
        o.insert(u"albumId", m.albumId->stringValue());
    if (m.id)
        o.insert(u"targetId", m.id->stringValue());
    // An empty hash counts as no hash and is left out, except for kg, where the loop below writes
    // the record id there.
    if (m.hash && !m.hash->isEmpty())
        o.insert(u"hash", *m.hash);
    // This must come after the inserts above, because inserting an existing key replaces its
    // value: for kg the record id wins even over a media id or hash that the song brought along.
    if (source == u"kg") {
        for (const char *key : {"hash", "songmid", "mid", "id", "strMediaMid"})
            o.insert(QLatin1StringView(key), recordId);
    }
    if (song.interval)
        o.insert(u"interval", *song.interval);
    // QJsonObject keeps its keys sorted, so the order of the inserts above does not show in the
    // bytes. A writer that is to match this output has to emit the members in key order, without
    // spaces.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Holds no members: everything a test needs comes from its row, a fixture or the constants above,
// so a single test can be run alone by name.
class tst_DezeviRuvevuRizudir : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsCompressedAndPlainAlike()
    {
        const auto fromGzip = LX::parseVoraduPlaylist(fixture("road_trip.lxmc"), kNow);
        const auto fromPlain = LX::parseVoraduPlaylist(fixture("plain_playlist.json"), kNow);
        const auto withTrailer = LX::parseVoraduPlaylist(fixture("trailing_garbage.lxmc"), kNow);
        // The message may be built even when the check passes, so it asks for the error only if
        // there is one; error() must not be called on a result that holds a value.
        QVERIFY2(fromGzip, qPrintable(fromGzip ? QString() : fromGzip.error().message));
        QVERIFY(fromPlain);
        QVERIFY(withTrailer);
        // Whole playlists are compared, including each record's id. A song with no id of its own
        // would get a fresh one in every import and make the two sides differ, so the fixtures
        // must give each song an id.
        QCOMPARE(*fromGzip, *fromPlain);
        QCOMPARE(*withTrailer, *fromPlain);

        const FavoritePlaylist &p = *fromGzip;
        // The document's own id stands between the prefix and the import time: userlist_17 becomes
        // voradu_userlist_17_1770091506.
        QCOMPARE(p.id, QStringLiteral("voradu_userlist_17_") + QString::number(kNow.toSecsSinceEpoch()));
        QCOMPARE(p.name, QStringLiteral("Road Trip"));
        QCOMPARE(p.createdAt, kNow);
        QCOMPARE(p.songs.size(), 4);

        // KuGou: the hash in the LX id (meta hash empty) is the record id and fills every id key;
        // a blank picUrl falls back to the album image.
        const FavoritedSong &a = p.songs.at(0);
        QCOMPARE(a.id, QStringLiteral("ABCDEF0123456789abcdef0123456789"));
        QCOMPARE(a.source, std::optional<QString>(QStringLiteral("kg")));
        QCOMPARE(a.coverUrl, std::optional(songcovers::kugouAlbumImage(QStringLiteral("778899"))));
        const QJsonObject fa = fields(a);
        for (const char *key : {"songId", "id", "songmid", "mid", "hash", "strMediaMid"})
            QCOMPARE(fa.value(QLatin1StringView(key)).toString(), a.id);
        QCOMPARE(fa.value(u"albumId").toString(), QStringLiteral("778899"));   // numbers become texts
        QCOMPARE(fa.value(u"interval").toString(), QStringLiteral("03:45"));
        for (const QJsonValue &v : fa)
            QVERIFY(v.isString());

        // QQ: meta songId is the id; the hash is kept; the cover is trimmed but otherwise untouched.
        const FavoritedSong &b = p.songs.at(1);
        QCOMPARE(b.id, QStringLiteral("0039MnYb0qxYhV"));
        QCOMPARE(b.source, std::optional<QString>(QStringLiteral("tx")));
        QCOMPARE(b.coverUrl, std::optional<QString>(QStringLiteral("http://y.gtimg.cn/music/photo/B.jpg")));
        const QJsonObject fb = fields(b);
        // The details' own id is stored as targetId, because the key id already holds the record
        // id. The number 12 has become text on the way.
        QCOMPARE(fb.value(u"targetId").toString(), QStringLiteral("12"));
        QCOMPARE(fb.value(u"hash").toString(), QStringLiteral("ffeeddccbbaa99887766554433221100"));
        // The key mid is written for kg alone.
        QVERIFY(!fb.contains(u"mid"));

        // No meta, empty source: KuWo, entry id, no cover, empty picUrl and albumName.
        const FavoritedSong &c = p.songs.at(2);
        QCOMPARE(c.id, QStringLiteral("9876"));
        QCOMPARE(c.source, std::optional<QString>(QStringLiteral("kw")));
        QVERIFY(!c.coverUrl);
        QCOMPARE(fields(c).value(u"picUrl").toString(), QString());
        QCOMPARE(p.songs.at(3).source, std::optional<QString>(QStringLiteral("wy")));
    }

    // With an empty document id both separators remain, giving voradu__1770091506. An empty list
    // is a valid import, not an error.
    void emptyListAndEmptyId()
    {
        const auto p = LX::parseVoraduPlaylist(fixture("empty_list.lxmc"), kNow);
        QVERIFY(p);
        QVERIFY(p->songs.isEmpty());
        QCOMPARE(p->id, QStringLiteral("voradu__") + QString::number(kNow.toSecsSinceEpoch()));
        QCOMPARE(p->name, QStringLiteral("空歌单"));
    }

    // Each row gives a document, the error code and the exact message. An empty message means the
    // wording is not pinned, and only the code and, for -23, the common prefix are checked.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QByteArray song = R"({"name":"n","singer":"s","source":"kw"})";
        // Wraps list entries in an otherwise valid document, so the only thing wrong in a row is
        // what it passes in.
        auto doc = [](const QByteArray &list) -> QByteArray { return R"({"type":"x","data":{"id":"1","name":"P","list":[)" + list + "]}}"; };
        // -3 is zlib's code for damaged data. The row below expects -5 instead, zlib's code for
        // running out of input before the stream has ended.
        QTest::newRow("corrupt gzip") << fixture("corrupt.lxmc") << -11 << QStringLiteral("解压失败 (zlib error: -3)");
        QTest::newRow("truncated gzip") << fixture("truncated.lxmc") << -11 << QStringLiteral("解压失败 (zlib error: -5)");
        // Nothing in an empty file marks it as gzip, so it is read as JSON and fails there with
        // -23 rather than as a decompression error.
        QTest::newRow("empty file") << QByteArray() << -23 << QString();
        // Gzip starts with the two bytes 1f 8b. One of them alone is not enough to be taken for
        // gzip, and the check must not look past the end of the data.
        QTest::newRow("one byte") << QByteArray("\x1f") << -23 << QString();
        // The fault is at the top of the document, where the path is empty, which is why two
        // spaces follow the colon in the message.
        QTest::newRow("missing type") << QByteArray(R"({"data":{"id":"1","name":"P","list":[]}})") << -22
                                      << QStringLiteral("JSON 缺少键:  需 key 'type'");
        // Entries are counted from 0: the first song is complete and the second lacks its singer,
        // so the path says list.1.
        QTest::newRow("missing singer") << doc(song + R"(,{"name":"n","source":"kw"})") << -22
                                        << QStringLiteral("JSON 缺少键: data.list.1 需 key 'singer'");
        // A required member that is present but null is reported as a missing value with -21,
        // apart from a missing key with -22.
        QTest::newRow("null name") << doc(R"({"name":null,"singer":"s","source":"kw"})") << -21
                                   << QStringLiteral("JSON 缺少值: data.list.0.name 需 字符串");
        QTest::newRow("fractional songId") << doc(R"({"name":"n","singer":"s","source":"kw","meta":{"songId":1.5}})") << -20
                                           << QStringLiteral("JSON 类型不匹配: data.list.0.meta.songId 需 整数或字符串，实为 非整数或超出范围的数字");
        QTest::newRow("boolean songId") << doc(R"({"name":"n","singer":"s","source":"kw","meta":{"songId":true}})") << -20
                                        << QStringLiteral("JSON 类型不匹配: data.list.0.meta.songId 需 整数或字符串，实为 布尔值");
        // Every type error is worded in Chinese, with the kind that was found.
        QTest::newRow("array for a string") << doc(R"({"name":["n"],"singer":"s","source":"kw"})") << -20
                                            << QStringLiteral("JSON 类型不匹配: data.list.0.name 需 字符串，实为 数组");
        QTest::newRow("array for the playlist id") << QByteArray(R"({"type":"x","data":{"id":[],"name":"P","list":[]}})") << -20
                                                   << QStringLiteral("JSON 类型不匹配: data.id 需 字符串，实为 数组");
        // An interval must be text on import and 225 is refused, whereas the export conversion
        // accepts a number in a record's raw JSON and writes it as text.
        QTest::newRow("numeric interval") << doc(R"({"name":"n","singer":"s","source":"kw","interval":225})") << -20 << QString();
        QTest::newRow("list not array") << QByteArray(R"({"type":"x","data":{"id":"1","name":"P","list":{}}})") << -20
                                        << QStringLiteral("JSON 类型不匹配: data.list 需 数组，实为 对象");
        QTest::newRow("array at top") << QByteArray("[]") << -20 << QStringLiteral("JSON 类型不匹配:  需 对象，实为 数组");
        // The first 30 bytes end right after the opening quote of the key name, so the document
        // stops inside a string.
        QTest::newRow("half written") << doc(song).left(30) << -23 << QString();
        // A backup of every list is refused in plain words, with how many lists it holds.
        const QByteArray backup = R"({"type":"playList_v2","data":[{"id":"a","name":"A","list":[]},)"
                                  R"({"id":"b","name":"B","list":[]},{"id":"c","name":"C","list":[]}]})";
        // The count in the message is the number of entries in the data array, three in the backup
        // above.
        const QString backupMessage = QStringLiteral("这是洛雪音乐的完整备份文件（包含 3 个歌单），不能在这里导入。请在洛雪音乐中逐个导出歌单（.lxmc 文件），再分别导入");
        QTest::newRow("whole backup") << backup << -25 << backupMessage;
        QTest::newRow("whole backup, compressed") << *LX::compressGzip(backup) << -25 << backupMessage;
        // Told from its top level alone: what follows it is never parsed.
        QTest::newRow("whole backup, damaged past its top level") << backup + R"( {"list": [1,)" << -25 << backupMessage;
        // The type here is just x and comes last, yet the document is still refused as a backup:
        // data being an array is enough. The nested song list must not be counted, so the message
        // says 1.
        QTest::newRow("whole backup, type after the lists")
            << QByteArray(R"({"data":[{"id":"a","name":"A","list":[{"name":"n"}]}], "type" : "x"})") << -25
            << QStringLiteral("这是洛雪音乐的完整备份文件（包含 1 个歌单），不能在这里导入。请在洛雪音乐中逐个导出歌单（.lxmc 文件），再分别导入");
        // An empty data array is still a backup, with a count of 0, and not an empty playlist.
        QTest::newRow("whole backup, no lists") << QByteArray(R"({"type":"playList_v2","data":[]})") << -25
                                                << QStringLiteral("这是洛雪音乐的完整备份文件（包含 0 个歌单），不能在这里导入。请在洛雪音乐中逐个导出歌单（.lxmc 文件），再分别导入");
    }

    // Numeric ids must fit a signed 64-bit integer. The rows stand on both limits and just past
    // the upper one.
    void extremeIds_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true;
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true;
        QTest::newRow("past the largest") << QByteArray("9223372036854775808") << false;
        QTest::newRow("beyond 64 bits") << QByteArray("1e19") << false;
        // This is above 2^53 and odd, so a double cannot hold it. It survives only if the digits
        // are read as an integer and never pass through floating point.
        QTest::newRow("past double precision") << QByteArray("12345678901234567") << true;
    }
    // Follows a numeric song id from the document into the record and back out, and compares it as
    // text so that no digit can be lost in the check itself.
    void extremeIds()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, accepted);
        // The number is pasted in as raw digits. Building the document with a JSON class could
        // round or reformat it before the reader sees it.
        const QByteArray json = R"({"type":"playlist","data":{"id":"1","name":"P","list":[)"
                                R"({"name":"n","singer":"s","source":"wy","meta":{"songId":)" + number + "}}]}}";
        const auto imported = LX::parseVoraduPlaylist(json, kNow);
        QCOMPARE(bool(imported), accepted);
        // A number that does not fit is a type error like a fraction, so it has the code -20
        // rather than being cut down to the nearest limit.
        if (!accepted) {
            QCOMPARE(imported.error().code, -20);
            return;
        }
        const QString text = QString::fromLatin1(number);
        QCOMPARE(imported->songs.size(), 1);
        QCOMPARE(fields(imported->songs.first()).value(u"songId").toString(), text);
        // Exported again, the id goes back out as the same number.
        const LX::VoraduSong back = LX::convertFromFavoritedSong(imported->songs.first());
        QCOMPARE(back.meta->songId->stringValue(), text);
    }

    // Every failure must carry the import's own domain, whichever stage found it: inflating,
    // parsing or checking the members.
    void errors()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, code);
        QFETCH(QString, message);
        const auto r = LX::parseVoraduPlaylist(data, kNow);
        QVERIFY(!r);
        QCOMPARE(r.error().domain, QStringLiteral("VoraduImport"));
        QCOMPARE(r.error().code, code);
        if (!message.isEmpty())
            QCOMPARE(r.error().message, message);
        // The text after this prefix describes the parse error and is left open here, so its
        // wording may change without touching the table.
        if (code == -23)
            QVERIFY(r.error().message.startsWith(QStringLiteral("JSON 数据损坏: ")));
    }

    // The quick reader either reads a document to exactly the strict reader's payload or leaves
    // it to the strict reader; whichever reads, the caller gets the strict reader's answer.
    void quickReaderAgreesWithTheStrictOne_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("quick");   // the quick reader is expected to read it itself
        auto doc = [](const QByteArray &list) -> QByteArray {
            return R"({"type":"playListPart_v2","data":{"id":"u_1","name":"歌单","list":[)" + list + "]}}";
        };
        // A complete song with the members an exported entry normally has, including an album id
        // given as a number while the song id is text.
        const QByteArray usual = R"({"id":"kw_1","name":"晴天","singer":"周杰伦","source":"kw","interval":"04:29",)"
                                 R"("meta":{"songId":"1","albumName":"叶惠美","picUrl":"https://i.example/1.jpg","albumId":52}})";
        QTest::newRow("usual") << doc(usual + "," + usual) << true;
        QTest::newRow("empty list") << doc("") << true;
        QTest::newRow("escapes") << doc("{\"name\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\u4E2D\\ud83c\\udfb5 🎵 é\",\"singer\":\"s\",\"source\":\"kw\"}") << true;
        // The text starts with a zero character and goes on after it, so it must be handled by
        // length and not as a terminated string.
        QTest::newRow("escape of nothing") << doc("{\"name\":\"\\u0000x\",\"singer\":\"s\",\"source\":\"kw\"}") << true;
        // For optional members null and absent mean the same, in both the song and its details.
        QTest::newRow("nulls where optional") << doc(R"({"id":null,"name":"n","singer":"s","source":"kw","interval":null,"meta":null},)"
                                                     R"({"name":"n","singer":"s","source":"kg","meta":{"songId":null,"hash":null,"albumId":null}})") << true;
        // Members the import does not know are skipped with their nested values, but their
        // contents still have to be well formed. A fraction such as -2.5 is fine here, though not
        // as an id.
        QTest::newRow("unknown members") << doc("{\"name\":\"n\",\"x\":[1,-2.5,0.0,true,false,null,{\"a\":[[],{}]},\"\\u0041\"],\"singer\":\"s\",\"source\":\"tx\","
                                                R"("meta":{"strMediaMid":"m","other":{"deep":[1,2]}}})") << true;
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so the two
        // readers agree only if both keep it as an integer.
        QTest::newRow("integers") << doc(R"({"name":"n","singer":"s","source":"wy","meta":{"songId":9007199254740993,"albumId":0,"id":-42}})") << true;
        QTest::newRow("spacing") << QByteArray("\r\n {\t\"type\" : \"t\" ,\n \"data\" : { \"id\" : \"1\" , \"name\" : \"P\" , \"list\" : [ ] } } \n") << true;
        QTest::newRow("delete character") << doc("{\"name\":\"a\x7f\",\"singer\":\"s\",\"source\":\"kw\"}") << true;
        // The bytes are correct UTF-8 for U+FFFF, but the quick reader declines it. A false in
        // this column does not mean the document is bad, only that the strict reader decides.
        QTest::newRow("noncharacter") << doc("{\"name\":\"\xef\xbf\xbf\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        // As ids the quick reader takes plain integer digits. Whether 3.0 or 1e3 counts as whole
        // is left to the strict reader.
        QTest::newRow("whole number as fraction") << doc(R"({"name":"n","singer":"s","source":"wy","meta":{"songId":3.0}})") << false;
        QTest::newRow("exponent") << doc(R"({"name":"n","singer":"s","source":"wy","meta":{"songId":1e3}})") << false;
        // An exponent is declined even in a member that would be skipped; 1e999 is beyond the
        // range of a double, so even its validity is a question for the strict reader.
        QTest::newRow("exponent elsewhere") << doc(R"({"name":"n","singer":"s","source":"wy","x":1e999})") << false;
        QTest::newRow("minus zero") << doc(R"({"name":"n","singer":"s","source":"wy","meta":{"songId":-0}})") << false;
        // Which of two equal members counts is the strict reader's choice, so the quick one steps
        // back instead of taking the first or the last.
        QTest::newRow("repeated member") << doc(R"({"name":"a","name":"b","singer":"s","source":"kw"})") << false;
        QTest::newRow("escaped member name") << doc("{\"n\\u0061me\":\"a\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        QTest::newRow("lone surrogate") << doc("{\"name\":\"\\ud800\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        // The byte c3 announces a second byte of 80 to bf, and 28 is none. The member is unknown
        // and skipped, yet its text is still checked.
        QTest::newRow("broken UTF-8") << doc("{\"name\":\"n\",\"x\":\"\xc3\x28\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        // c0 af is a two-byte spelling of the slash, which UTF-8 forbids because one byte would
        // do.
        QTest::newRow("overlong UTF-8") << doc("{\"name\":\"\xc0\xaf\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        QTest::newRow("broken UTF-8 in a member name") << doc("{\"name\":\"n\",\"x\xe6\x99\":1,\"singer\":\"s\",\"source\":\"kw\"}") << false;
        QTest::newRow("UTF-8 in a member name") << doc("{\"name\":\"n\",\"\xe6\x99\xb4\":1,\"singer\":\"s\",\"source\":\"kw\"}") << true;
        // e6 starts a three-byte character and only one more byte follows before the quote. The
        // scan must not swallow the quote as the third byte.
        QTest::newRow("UTF-8 cut by the quote") << doc("{\"name\":\"\xe6\x99\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        QTest::newRow("UTF-8 cut by an escape") << doc("{\"name\":\"\xe6\\n\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        QTest::newRow("UTF-8 after an escape") << doc("{\"name\":\"\\n\xe6\x99\xb4\xf0\x9f\x8e\xb5\",\"singer\":\"s\",\"source\":\"kw\"}") << true;
        // ed a0 80 would decode to the surrogate d800, which UTF-8 does not allow. It follows an
        // escape so that text after the first escape is checked as well.
        QTest::newRow("broken UTF-8 after an escape") << doc("{\"name\":\"\\n\xed\xa0\x80\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        // c2 a0 is a no-break space. It is a space in Unicode but not in JSON, so it counts as
        // text after the end.
        QTest::newRow("UTF-8 outside strings") << doc("{\"name\":\"n\",\"singer\":\"s\",\"source\":\"kw\"}\xc2\xa0") << false;
        // A type of playList_v2 makes the quick reader step back even when it turns up only after
        // the data has been read.
        QTest::newRow("type of a whole backup after the data") << QByteArray(R"({"data":{"id":"1","name":"P","list":[]},"type":"playList_v2"})") << false;
        QTest::newRow("raw line break") << doc("{\"name\":\"a\nb\",\"singer\":\"s\",\"source\":\"kw\"}") << false;
        QTest::newRow("trailing comma") << doc(usual + ",") << false;
        QTest::newRow("text after the end") << doc(usual) + "x" << false;
        QTest::newRow("leading zero") << doc(R"({"name":"n","singer":"s","source":"wy","meta":{"songId":01}})") << false;
        QTest::newRow("missing singer") << doc(R"({"name":"n","source":"kw"})") << false;
        QTest::newRow("null name") << doc(R"({"name":null,"singer":"s","source":"kw"})") << false;
        QTest::newRow("numeric name") << doc(R"({"name":5,"singer":"s","source":"kw"})") << false;
        QTest::newRow("song not an object") << doc("[]") << false;
        QTest::newRow("whole backup") << QByteArray(R"({"type":"playList_v2","data":{"id":"1","name":"P","list":[]}})") << false;
        QTest::newRow("array at top") << QByteArray("[]") << false;
        // A mark before the document is left to the strict reader, whereas inside a text it is
        // ordinary content, as a later row shows.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf") + doc("") << false;
        // Texts are passed over many bytes at a time: whatever stands anywhere in a long one is
        // still seen.
        const QByteArray plain(40, 'a');
        // The order matters, as the expectation below goes by index. Entries 0, 1, 4, 5 and 6 are
        // legal in a text: two escapes, the delete character and two whole characters. The others
        // are raw control bytes, broken UTF-8 and a quote that ends the text early.
        const char *odd[] = {"\\n", "\\u00e9", "\n", "\x01", "\x7f", "\xc3\xa9", "\xe6\x99\xb4", "\xc3\x28", "\xed\xa0\x80", "\xff", "\"x\""};
        for (qsizetype k = 0; k < qsizetype(std::size(odd)); ++k) {
            // Tries each position from 0 to 20, then 27 and 34, so an odd piece falls at every
            // offset within the first blocks of a scan by words and also further on.
            for (qsizetype at = 0; at <= plain.size(); at += (at < 20 ? 1 : 7)) {
                const QByteArray text = plain.left(at) + odd[k] + plain.mid(at);
                // The same text is used for name and singer, so the piece also meets the reader at
                // two different offsets within one document.
                QTest::addRow("odd %lld at %lld", qlonglong(k), qlonglong(at))
                    << doc("{\"name\":\"" + text + "\",\"singer\":\"" + text + "\",\"source\":\"kw\"}")
                    << (k < 2 || k == 4 || k == 5 || k == 6);
            }
        }
        // The mark opens the name and is the whole of the singer. Decoding each text separately
        // must treat it just as the strict reader does.
        QTest::newRow("byte order mark in a text") << doc("{\"name\":\"\xef\xbb\xbf\u6674\",\"singer\":\"\xef\xbb\xbf\",\"source\":\"kw\"}") << true;
        // Songs one after another with members coming and going: each reads as itself.
        QTest::newRow("members come and go") << doc(usual + R"(,{"name":"n","singer":"s","source":"kg","meta":{"hash":"H"}},)"
                                                    R"({"id":"x","name":"a much longer name than before","singer":"","source":"tx","interval":"1"},)"
                                                    R"({"name":"n","singer":"s","source":"wy","meta":{"songId":"text now","albumId":"7","id":3}},)"
                                                    R"({"name":"n","singer":"s","source":"wy","meta":{"songId":12,"albumId":null,"id":"t"}},)" + usual) << true;
    }

    // Checks three things for each row: the quick reader's payload, the combined decodePayload and
    // the full import, each against the strict reader's answer.
    void quickReaderAgreesWithTheStrictOne()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, quick);
        const auto fast = LX::readPayloadQuickly(json);
        const auto strict = LX::decodePayloadStrictly(json);
        // Holds both ways: a row also fails when the quick reader starts to take a document it is
        // listed as leaving alone, so widening the reader means changing the table.
        QCOMPARE(fast.has_value(), quick);
        if (fast) {
            QVERIFY2(strict, qPrintable(strict ? QString() : strict.error().message));
            QCOMPARE(*fast, *strict);
        }
        // Success, payload and error message must all match, so a caller cannot tell which of the
        // readers did the work.
        const auto decoded = LX::decodePayload(json);
        QCOMPARE(bool(decoded), bool(strict));
        if (decoded)
            QCOMPARE(*decoded, *strict);
        else
            QCOMPARE(decoded.error().message, strict.error().message);
        // The import, which converts songs as the quick reader reads them, gives the records of
        // the strict reader's songs (a song with no id at all gets a fresh one each time).
        const auto imported = LX::parseVoraduPlaylist(json, kNow);
        QCOMPARE(bool(imported), bool(strict));
        if (!imported) {
            QCOMPARE(imported.error().message, strict.error().message);
            return;
        }
        QCOMPARE(imported->name, strict->data.name);
        QCOMPARE(imported->id, QStringLiteral("voradu_%1_%2").arg(strict->data.id).arg(kNow.toSecsSinceEpoch()));
        QCOMPARE(imported->songs.size(), strict->data.list.size());
        for (qsizetype i = 0; i < imported->songs.size(); ++i) {
            const LX::VoraduSong &song = strict->data.list.at(i);
            FavoritedSong expected = LX::convertToFavoritedSong(song, kNow);
            FavoritedSong got = imported->songs.at(i);
            // Such songs may have got a fresh id in each conversion, so their records can only be
            // compared with the id masked. A kg song whose id came from its hash also lands here,
            // which does no harm since both sides hold the same id.
            if (!song.id && !(song.meta && song.meta->songId)) {
                // replace changes the raw JSON of both records in place. The comparison of whole
                // records below therefore sees the masked bytes, and only the id member is left to
                // be made equal.
                QCOMPARE(got.rawJson->replace(got.id.toUtf8(), "<id>"), expected.rawJson->replace(expected.id.toUtf8(), "<id>"));
                got.id = expected.id;
            }
            QCOMPARE(got, expected);
        }
    }

    // Damaged copies of real documents: whatever the quick reader still reads, the strict reader
    // reads the same way.
    void quickReaderNeverAcceptsWhatTheStrictOneRefuses()
    {
        // The seed mixes escapes, a surrogate pair, numbers and texts as ids, nulls, nested
        // unknown members and raw UTF-8, so a random edit has a good chance of hitting any of
        // them.
        const QByteArray seeds[] = {
            "{\"type\":\"t\",\"data\":{\"id\":\"1\",\"name\":\"P\",\"list\":[{\"id\":\"kw_1\",\"name\":\"a\\\"\\u00e9\\ud83c\\udfb5\",\"singer\":\"歌手\","
            R"("source":"kw","interval":"03:00","meta":{"songId":123,"albumId":"0456","id":-9,"hash":null,"x":[1.5,{"y":true}]}},)"
            R"({"name":"n","singer":"s","source":"wy","meta":null,"interval":null}]}})",
        };
        const char alphabet[] = "{}[]\":,\\ -.0123456789eEtfnul\x7f\x80\xc3\xa9";
        // A fixed seed gives the same damaged copies in every run, so a failure can be repeated.
        QRandomGenerator random(20261218);
        int quickReads = 0;
        for (const QByteArray &seed : seeds) {
            for (int round = 0; round < 4000; ++round) {
                QByteArray json = seed;
                // bounded(3) gives 0 to 2, so each copy gets one to three edits. The position is
                // drawn anew each time because the length may have changed.
                for (int edits = 1 + random.bounded(3); edits > 0; --edits) {
                    const int at = random.bounded(int(json.size()));
                    // The subtraction leaves out the terminating zero of the literal. The copies
                    // thus hold no zero byte, and a failing document is printed whole by the
                    // checks below.
                    const char c = alphabet[random.bounded(int(sizeof alphabet - 1))];
                    switch (random.bounded(3)) {
                    case 0: json.remove(at, 1); break;
                    case 1: json.insert(at, c); break;
                    default: json[at] = c; break;
                    }
                }
                const auto fast = LX::readPayloadQuickly(json);
                // A declined copy says nothing about agreement, as the strict reader may accept or
                // refuse it. Only copies the quick reader took are compared.
                if (!fast)
                    continue;
                ++quickReads;
                const auto strict = LX::decodePayloadStrictly(json);
                QVERIFY2(strict, json.constData());
                QVERIFY2(*fast == *strict, json.constData());
            }
        }
        QVERIFY(quickReads > 100);   // the comparison really ran
    }

    void capsDecompressedSize()
    {
        // A small file that inflates past the limit is refused, not read into memory whole.
        const QByteArray bomb = *LX::compressGzip(QByteArray(LX::kMaxDocumentBytes + 1, ' '));
        // Shows that the size of the file itself is harmless here, so the refusal can only come
        // from the inflated size.
        QVERIFY(bomb.size() < 1024 * 1024);
        const auto r = LX::parseVoraduPlaylist(bomb, kNow);
        QVERIFY(!r);
        QCOMPARE(r.error().code, -12);
        // The same limit and code hold for a document that was never compressed; one byte past the
        // limit is enough.
        QCOMPARE(LX::parseVoraduPlaylist(QByteArray(LX::kMaxDocumentBytes + 1, ' '), kNow).error().code, -12);
    }

    // A list of a million short songs (a few MB compressed) is refused, and reading stops at the
    // cap instead of going through the whole list.
    void capsSongsPerFile_data()
    {
        QTest::addColumn<qsizetype>("songs");
        QTest::addColumn<bool>("wellFormed");   // else the strict reader reads it
        QTest::addColumn<bool>("brokenText");   // a byte that is no UTF-8 in the last song
        QTest::newRow("a million") << qsizetype(1000000) << true << false;
        // The smallest list that must be refused. Together with the row exactly at the cap it pins
        // the limit to the song.
        QTest::newRow("one past the cap") << LX::kMaxSongs + 1 << true << false;
        // The cap has to hold in the strict reader too, or a file the quick one declines would get
        // around it.
        QTest::newRow("a million, strict reader") << qsizetype(1000000) << false << false;
        QTest::newRow("at the cap") << LX::kMaxSongs << true << false;
        // Past the cap the damage is still what the user is told of, as for any damaged file.
        QTest::newRow("one past the cap, damaged after it") << LX::kMaxSongs + 1 << true << true;
    }

    // Builds a list of the wanted length, compresses it and imports it, then checks the result
    // along with how many songs were read to get there.
    void capsSongsPerFile()
    {
        QFETCH(qsizetype, songs);
        QFETCH(bool, wellFormed);
        QFETCH(bool, brokenText);
        QByteArray json = R"({"type":"playlist","data":{"id":"1","name":"Huge","list":[)";
        // One song is 39 bytes and its comma makes 40, so a million songs take 40,000,000 bytes.
        // The extra 100 cover the text around the list, and the array does not have to grow while
        // it is filled.
        json.reserve(songs * 40 + 100);
        for (qsizetype i = 0; i < songs; ++i) {
            if (i > 0)
                json.append(',');
            json.append(brokenText && i == songs - 1 ? "{\"name\":\"s\xff\",\"singer\":\"a\",\"source\":\"kw\"}"
                                                     : R"({"name":"s","singer":"a","source":"kw"})");
        }
        // A repeated member is beyond the quick reader: the strict one takes the file.
        json.append(wellFormed ? "]}}" : R"(]},"type":"playlist"})");
        const QByteArray file = *LX::compressGzip(json);
        // The counter also holds what earlier tests read in the same process, so only its change
        // during this import counts.
        const qint64 before = LX::songsRead();
        const auto r = LX::parseVoraduPlaylist(file, kNow);
        const qint64 read = LX::songsRead() - before;
        if (songs <= LX::kMaxSongs) {
            QVERIFY2(r, qPrintable(r ? QString() : r.error().message));
            QCOMPARE(r->songs.size(), songs);
            return;
        }
        QVERIFY(!r);
        QCOMPARE(r.error().domain, QStringLiteral("VoraduImport"));
        // Damage in the last song outranks the cap: the text is still checked to its end after the
        // limit has been passed, and the code is -23, not -26.
        if (brokenText) {
            QCOMPARE(r.error().code, -23);
            return;
        }
        QCOMPARE(r.error().code, -26);
        QVERIFY(r.error().message.contains(QStringLiteral("100000")));
        QVERIFY2(read <= LX::kMaxSongs, qPrintable(QString::number(read)));
    }

    // Ids may be numbers or texts, and which of the two they were has to survive reading and
    // writing, along with which optional members were there at all.
    void intOrStringKeepsItsKind()
    {
        const QByteArray json = R"({"type":"playlist","data":{"id":"1","name":"P","list":[)"
                                R"({"name":"n","singer":"s","source":"kw","meta":{"songId":123,"albumId":"0456","id":-9}},)"
                                R"({"name":"n","singer":"s","source":"kw","meta":{"hash":"h"}},)"
                                R"({"name":"n","singer":"s","source":"kw","meta":null}]}})";
        const auto payload = LX::decodePayload(json);
        QVERIFY(payload);
        const LX::VoraduSongMeta &meta = *payload->data.list.at(0).meta;
        QCOMPARE(meta.songId, std::optional(LX::IntOrString{qint64(123)}));
        // As a number 0456 would lose its leading zero, so text that looks numeric must stay text.
        QCOMPARE(meta.albumId, std::optional(LX::IntOrString{QStringLiteral("0456")}));
        QCOMPARE(meta.id->stringValue(), QStringLiteral("-9"));
        QVERIFY(!payload->data.list.at(2).meta);

        const QJsonObject written = QJsonDocument::fromJson(LX::encodePayload(*payload)).object();
        const QJsonArray list = written.value(u"data").toObject().value(u"list").toArray();
        const QJsonObject m0 = list.at(0).toObject().value(u"meta").toObject();
        // QJsonValue calls every number a double, so this means only that the id was written
        // without quotes.
        QVERIFY(m0.value(u"songId").isDouble());
        QVERIFY(m0.value(u"albumId").isString());
        // Unset members are left out of the output instead of being written as null, so the
        // details with just a hash have a single key.
        QCOMPARE(list.at(1).toObject().value(u"meta").toObject().keys(), QStringList{QStringLiteral("hash")});
        QVERIFY(!list.at(2).toObject().contains(u"meta"));
        // Writing and reading again must give back an equal payload, which catches a member that
        // one side handles and the other forgets.
        QCOMPARE(*LX::decodePayload(LX::encodePayload(*payload)), *payload);
    }

    void writesWhatItReads()
    {
        const auto imported = LX::parseVoraduPlaylist(fixture("road_trip.lxmc"), kNow);
        QVERIFY(imported);
        const auto file = LX::createVoraduFile(*imported);
        QVERIFY(file);
        QVERIFY(LX::isGzip(*file));
        const auto payload = LX::decodePayload(gunzip(*file));
        QVERIFY(payload);
        QCOMPARE(payload->type, QStringLiteral("playlist"));
        // The exported id is the last part of the playlist's id: voradu_userlist_17_1770091506
        // gives 1770091506. The id the document had before the import does not come back.
        QCOMPARE(payload->data.id, QString::number(kNow.toSecsSinceEpoch()));
        QCOMPARE(payload->data.name, QStringLiteral("Road Trip"));

        // Read again, the songs keep their ids, sources, covers and names.
        const auto again = LX::parseVoraduPlaylist(*file, kNow.addSecs(1));
        QVERIFY(again);
        QCOMPARE(again->songs.size(), imported->songs.size());
        // The second import is a second later, so the playlist's id and time differ by design. The
        // songs are therefore compared member by member, and their raw JSON is not part of the
        // promise.
        for (qsizetype i = 0; i < again->songs.size(); ++i) {
            const FavoritedSong &x = imported->songs.at(i);
            const FavoritedSong &y = again->songs.at(i);
            QCOMPARE(y.id, x.id);
            QCOMPARE(y.name, x.name);
            QCOMPARE(y.artist, x.artist);
            QCOMPARE(y.source, x.source);
            QCOMPARE(y.coverUrl, x.coverUrl);
        }
    }

    // The document id is the last non-empty part of the playlist id between underscores, and 0
    // when there is none, so an exported file never has an empty id.
    void documentIds_data()
    {
        QTest::addColumn<QString>("playlistId");
        QTest::addColumn<QString>("documentId");
        QTest::newRow("no underscore") << QStringLiteral("8C1D6C5B-AAAA") << QStringLiteral("8C1D6C5B-AAAA");
        QTest::newRow("trailing underscore") << QStringLiteral("voradu_x_17_") << QStringLiteral("17");
        QTest::newRow("empty") << QString() << QStringLiteral("0");
        QTest::newRow("underscores") << QStringLiteral("__") << QStringLiteral("0");
    }

    void documentIds()
    {
        QFETCH(QString, playlistId);
        QFETCH(QString, documentId);
        // The playlist has no songs, which must not keep it from being exported.
        const auto file = LX::createVoraduFile(FavoritePlaylist{playlistId, QStringLiteral("P"), kNow, {}});
        QVERIFY(file);
        QCOMPARE(LX::decodePayload(gunzip(*file))->data.id, documentId);
    }

    // Covers what the export takes from a record's raw JSON and what it puts in place of members
    // that are missing there or have another type.
    void exportConversion()
    {
        // The record has no source, and its raw JSON holds numbers where an import would have
        // written text. Its cover also differs from picUrl, to show which of them is used.
        FavoritedSong numeric{QStringLiteral("rid"), QStringLiteral("N"), QStringLiteral("A"), QStringLiteral("https://c"),
                              std::nullopt, QByteArray(R"({"songId":77,"albumId":5,"interval":180,"picUrl":"ignored","hash":"h"})"),
                              kNow};
        LX::VoraduSong e = LX::convertFromFavoritedSong(numeric);
        // A missing source is exported as kw, matching the import, which reads an empty source as
        // kw.
        QCOMPARE(e.source, QStringLiteral("kw"));
        QCOMPARE(e.meta->songId, std::optional(LX::IntOrString{qint64(77)}));
        // The raw JSON has no targetId, so the details' id falls back to the song id and keeps its
        // kind, the number 77.
        QCOMPARE(e.meta->id, e.meta->songId);
        // The two other numbers are treated differently: albumId 5 is dropped, while interval 180
        // is turned into text.
        QVERIFY(!e.meta->albumId);
        // The cover of the record itself wins over the one in the raw JSON.
        QCOMPARE(e.meta->picUrl, std::optional<QString>(QStringLiteral("https://c")));
        QCOMPARE(e.meta->strMediaMid, std::optional<QString>(QStringLiteral("rid")));
        QCOMPARE(e.interval, std::optional<QString>(QStringLiteral("180")));
        // With raw JSON at hand a missing album name stays unset. Without any raw JSON, as in the
        // second half, it is set to empty text.
        QVERIFY(!e.meta->albumName);

        FavoritedSong bare = numeric;
        bare.rawJson.reset();
        // Now only the record's own members are left: its id becomes the song id as text, and
        // details that could come only from the raw JSON stay unset.
        e = LX::convertFromFavoritedSong(bare);
        QCOMPARE(e.meta->songId, std::optional(LX::IntOrString{QStringLiteral("rid")}));
        QCOMPARE(e.meta->albumName, std::optional<QString>(QString()));
        QVERIFY(!e.meta->id && !e.meta->hash && !e.interval);
    }

    // Songs whose raw JSON is easy to get wrong when it is written by hand: missing and empty
    // members, the special case of kg, and texts that need escaping or are not valid Unicode.
    void rawJsonIsByteIdentical_data()
    {
        QTest::addColumn<LX::VoraduSong>("song");
        const QString awkward = QStringLiteral("q\"b\\ n\n t\t b\b f\f r\r ") + QChar(0x01) + QChar(0x1f)
            + QChar(0x7f) + QStringLiteral(" é 晴天 ") + QString::fromUcs4(U"\U0001F3B5");
        // Has a high surrogate before an ordinary letter, a low one with nothing before it to pair
        // with, and a high one at the very end, where a look at the next unit would run past the
        // text.
        const QString lone = QStringLiteral("hi") + QChar(0xD83C) + QStringLiteral("x") + QChar(0xDFB5)
            + QStringLiteral("end") + QChar(0xD83C);
        QTest::newRow("no meta") << lxSong(QStringLiteral("kw"), QStringLiteral("kw_1"), std::nullopt);
        // Sets every member, with ids of both kinds and one number that a double cannot hold, so
        // each optional field is written at least once.
        QTest::newRow("full meta") << LX::VoraduSong{QStringLiteral("tx_0039MnYb0qxYhV"), QStringLiteral("晴天"),
            QStringLiteral("周杰伦"), QStringLiteral("tx"), QStringLiteral("04:29"), meta([](LX::VoraduSongMeta &m) {
                m.songId = LX::IntOrString{qint64(9007199254740993)};
                m.albumName = QStringLiteral("叶惠美");
                m.picUrl = QStringLiteral("https://y.example.org/a.jpg?x=1&y=\"2\"");
                m.albumId = LX::IntOrString{qint64(-42)};
                m.strMediaMid = QStringLiteral("mid1");
                m.id = LX::IntOrString{QStringLiteral("t1")};
                m.hash = QStringLiteral("h");
            })};
        // The details bring their own media id and an empty hash. Both have to give way to the
        // record id in the output.
        QTest::newRow("kugou overrides") << LX::VoraduSong{QStringLiteral("kg_ABCDEF0123456789ABCD"), QStringLiteral("N"),
            QStringLiteral("S"), QStringLiteral("kg"), std::nullopt, meta([](LX::VoraduSongMeta &m) {
                m.albumId = LX::IntOrString{QStringLiteral("77")};
                m.strMediaMid = QStringLiteral("other");
                m.hash = QStringLiteral("");
            })};
        // Everything is present but empty. An empty interval must still be written, as only an
        // absent one is left out, while an empty hash is skipped.
        QTest::newRow("empty texts") << LX::VoraduSong{QString(), QString(), QString(), QString(), QString(),
            meta([](LX::VoraduSongMeta &m) { m.albumName = QString(); m.hash = QString(); })};
        QTest::newRow("escapes and non-ASCII") << LX::VoraduSong{awkward, awkward, awkward, QStringLiteral("wy"), awkward,
            meta([&awkward](LX::VoraduSongMeta &m) { m.albumName = awkward; m.picUrl = awkward; m.hash = awkward; })};
        QTest::newRow("unpaired surrogates") << LX::VoraduSong{lone, lone, lone, QStringLiteral("mg"), lone,
            meta([&lone](LX::VoraduSongMeta &m) { m.songId = LX::IntOrString{lone}; m.albumName = lone; })};
    }
    // Compares bytes and not parsed objects, so key order, spacing and the form of each escape all
    // count.
    void rawJsonIsByteIdentical()
    {
        QFETCH(LX::VoraduSong, song);
        const FavoritedSong record = LX::convertToFavoritedSong(song, kNow);
        QVERIFY(record.rawJson);
        QCOMPARE(*record.rawJson, objectWriterForm(song));
    }

    // For kg a hash decides the record id: first the one in the details, then one found in the LX
    // id. Other sources use the id as it stands.
    void importIds_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("lxId");      // "<none>": absent
        QTest::addColumn<QString>("metaHash");  // "<none>": absent
        QTest::addColumn<QString>("expected");  // "<uuid>": a fresh UUID
        // 32 hexadecimal digits in mixed case. The expected ids repeat it unchanged, so the case
        // must be kept.
        const QString hash32 = QStringLiteral("0123456789abcdefABCDEF0123456789");
        QTest::newRow("kg hash in id") << QStringLiteral("kg") << QStringLiteral("99_") + hash32 << QStringLiteral("<none>") << hash32;
        QTest::newRow("kw keeps id") << QStringLiteral("kw") << QStringLiteral("99_") + hash32 << QStringLiteral("<none>")
                                     << QStringLiteral("99_") + hash32;
        // Fifteen digits are too few to be taken for a hash, so the id is kept whole, with its
        // prefix.
        QTest::newRow("15 hex") << QStringLiteral("kg") << QStringLiteral("1_0123456789abcde") << QStringLiteral("<none>")
                                << QStringLiteral("1_0123456789abcde");
        // The empty part after the last underscore is passed over, and the hash before it is still
        // found.
        QTest::newRow("trailing underscore") << QStringLiteral("kg") << hash32 + u'_' << QStringLiteral("<none>") << hash32;
        // There is no part to take here, so the id falls back to the whole text and not to an
        // empty one.
        QTest::newRow("underscores only") << QStringLiteral("kg") << QStringLiteral("___") << QStringLiteral("<none>")
                                          << QStringLiteral("___");
        // A hash that is set but empty counts as missing, so the search goes on in the LX id.
        QTest::newRow("empty meta hash") << QStringLiteral("kg") << QStringLiteral("x_") + hash32 << QString() << hash32;
        QTest::newRow("meta hash wins") << QStringLiteral("kg") << QStringLiteral("x_") + hash32 << QStringLiteral("H") << QStringLiteral("H");
        QTest::newRow("tx ignores hash") << QStringLiteral("tx") << QStringLiteral("7") << QStringLiteral("H") << QStringLiteral("7");
        QTest::newRow("nothing") << QStringLiteral("wy") << QStringLiteral("<none>") << QStringLiteral("<none>") << QStringLiteral("<uuid>");
    }

    void importIds()
    {
        QFETCH(QString, source);
        QFETCH(QString, lxId);
        QFETCH(QString, metaHash);
        QFETCH(QString, expected);
        std::optional<LX::VoraduSongMeta> meta;
        // The local variable hides the helper of the same name, and the leading :: reaches past
        // it. An empty hash passes this test on purpose, since only the marker means absent.
        if (metaHash != u"<none>")
            meta = ::meta([&](LX::VoraduSongMeta &m) { m.hash = metaHash; });
        const FavoritedSong s = LX::convertToFavoritedSong(
            lxSong(source, lxId == u"<none>" ? std::nullopt : std::optional(lxId), meta), kNow);
        // A fresh id is random, so only its form is checked: a valid UUID in upper case.
        if (expected == u"<uuid>")
            QVERIFY(!QUuid::fromString(s.id).isNull() && s.id == s.id.toUpper());
        else
            QCOMPARE(s.id, expected);
        // The hash that tx did not use as its id must not be lost; it stays in the raw JSON.
        if (source == u"tx" && metaHash != u"<none>")
            QCOMPARE(fields(s).value(u"hash").toString(), metaHash);
    }

    void numericAndEmptySongIds()
    {
        FavoritedSong s = LX::convertToFavoritedSong(lxSong(QStringLiteral("kw"), QStringLiteral("e"),
                                                            meta([](LX::VoraduSongMeta &m) { m.songId = LX::IntOrString{qint64(555)}; })), kNow);
        // The song id in the details comes before the entry's own id e, and a number is turned
        // into its text.
        QCOMPARE(s.id, QStringLiteral("555"));
        s = LX::convertToFavoritedSong(lxSong(QStringLiteral("kw"), QStringLiteral("e"),
                                              meta([](LX::VoraduSongMeta &m) { m.songId = LX::IntOrString{QString()}; })), kNow);
        // An empty song id is still a song id: it is used as it is, with no fallback to e and no
        // fresh UUID. Only an absent one makes the import look further.
        QCOMPARE(s.id, QString());
        s = LX::convertToFavoritedSong(lxSong(QStringLiteral("kw"), std::nullopt,
                                              meta([](LX::VoraduSongMeta &m) {
                                                  m.picUrl = QStringLiteral("  ");
                                                  m.albumId = LX::IntOrString{qint64(3)};
                                              })),
                                       kNow);
        // The blank cover is trimmed to nothing and counts as none. The album id 3 does not help,
        // because building a cover from the album is done for kg and this song is kw.
        QVERIFY(!s.coverUrl);
        QCOMPARE(fields(s).value(u"picUrl").toString(), QString());
    }

    void compressionRoundTrip()
    {
        // One piece is 14 bytes in UTF-8, so this makes 70,000 bytes. That is more than deflate's
        // window of 32 KB, while the packed form stays small, so inflating has to produce far more
        // than it reads.
        const QByteArray text = QStringLiteral("{\"a\":\"歌单\"}").toUtf8().repeated(5000);
        const auto packed = LX::compressGzip(text);
        QVERIFY(packed);
        QVERIFY(LX::isGzip(*packed));
        QCOMPARE(gunzip(*packed), text);
        // Empty input must still give a complete gzip stream. If inflating it failed, the marker
        // from gunzip would differ from the empty array expected here.
        QCOMPARE(gunzip(*LX::compressGzip(QByteArray())), QByteArray());
    }
};

// Runs the tests with a core application and no window system. The include after it brings in the
// generated meta-object code, which a Q_OBJECT class defined in a source file needs in that same
// file.
QTEST_GUILESS_MAIN(tst_DezeviRuvevuRizudir)
#include "tst_dezeviruvevurizudir.moc"
