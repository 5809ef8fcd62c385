/*
 * Checks the NetEase adapter without a network: a fake session returns canned answers, and the
 * tests compare both the request that was built and the result that was delivered. Most tests are
 * pairs, where a _data method fills a table and the method of the same name runs once per row.
 * Forwarded calls are encrypted, so the test decrypts the recorded body with the default key and
 * compares the JSON inside as text. Session, settings and service are created anew before a row
 * and deleted after it, so no canned answer, changed key or recorded request reaches the next one.
 */
#include "core/services/adapterrequest.h"
#include "core/services/netease/neteaseapiservice.h"
#include "core/services/sourceservices.h"
#include "platform/crypto/crypto.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include "../awaitresult.h"

#include <QtTest>

namespace {

// Written as a whole header line because it is compared with the entries of headerList. The tag
// catalogue and the lyric request are expected to send it, while the playlist square and the
// forward requests send longer ones.
const QString kShortUA = QStringLiteral("User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
const QString kForwardUrl = QStringLiteral("https://music.163.com/api/linux/forward");

// The API call inside a forward request, decrypted the way the platform does.
QString envelopeOf(const UrlRequest &request)
{
    // A request without a body is treated as an empty one and ends at the prefix check below.
    const QByteArray body = request.body.value_or(QByteArray());
    // Problems come back as marker texts because QCOMPARE and QVERIFY leave with a bare return,
    // which a function returning a value cannot use. The marker then shows up as the actual value
    // in the caller's comparison.
    if (!body.startsWith("eparams="))
        return QStringLiteral("<no eparams>");
    // Skips the 8 characters of "eparams=".
    const QByteArray hex = body.mid(8);
    // fromHex takes both cases, so decryption alone would not notice lower-case digits; the case
    // has to be checked on the text.
    if (hex != hex.toUpper())
        return QStringLiteral("<lower-case hex>");
    // Uses the default key and not the stored setting, so it can only read requests from tests
    // that leave the key setting alone.
    auto plain = crypto::aesEcbDecrypt(QByteArray::fromHex(hex), settingkeys::kNeteaseForwardKey.fallback.toString().toUtf8());
    return plain ? QString::fromUtf8(*plain) : QStringLiteral("<undecryptable>");
}

// params is pasted in as finished JSON, not quoted or escaped here. The result is compared as
// text, so the member order method, url, params and the absence of blanks are part of the
// expectation.
QString envelope(const QString &path, const QString &params)
{
    // The address is joined from pieces so that no literal holds two slashes in a row. The "\/\/"
    // spelling of the other fixtures would not do here, since the text is compared without being
    // parsed first.
    return QStringLiteral(R"({"method":"POST","url":"https:)") + QStringLiteral("/") + QStringLiteral("/music.163.com")
        + path + QStringLiteral(R"(","params":)") + params + u'}';
}

// Builds songs that carry nothing but consecutive ids: tracks(1, 3) gives
// [{"id":1},{"id":2},{"id":3}], and a count of 0 gives [].
QByteArray tracks(int from, int count)
{
    QByteArrayList list;
    for (int i = from; i < from + count; ++i)
        list.append("{\"id\":" + QByteArray::number(i) + "}");
    return '[' + list.join(',') + ']';
}

// An id entry has the same shape as a bare song, so the list for n ids is the song list 1 to n,
// and the last id equals the count.
QByteArray trackIds(int count)
{
    return tracks(1, count);
}

} // namespace

// JSON fixtures write "//" as "\/\/": moc reads "//" inside a raw string as a comment.
class tst_NetEaseAPIService : public QObject {
    Q_OBJECT

    FakeUrlSession *m_session = nullptr;
    MemorySettingsStore *m_settings = nullptr;
    NetEaseAPIService *m_service = nullptr;

    // The short pattern has to match both the tag catalogue, which is fetched over http, and the
    // other addresses, which use https.
    void answerWith(const QByteArray &body) { m_session->route(QStringLiteral("http"), answer(body)); }

private Q_SLOTS:
    void init()
    {
        // The service comes last because it is handed the other two. The parent is only a
        // fallback: cleanup deletes the objects itself, and a deleted QObject removes itself from
        // its parent, so nothing is deleted twice.
        m_session = new FakeUrlSession(this);
        m_settings = new MemorySettingsStore(this);
        m_service = new NetEaseAPIService(m_session, m_settings, this);
    }
    void cleanup()
    {
        // The service goes first because it was given pointers to the other two objects.
        delete m_service;
        delete m_settings;
        delete m_session;
    }

    void fixedProperties()
    {
        QCOMPARE(m_service->id(), QStringLiteral("wy"));
        QCOMPARE(m_service->name(), QStringLiteral("小芸音乐"));
        QCOMPARE(m_service->sortOptions(), (QList<SortOption>{{QStringLiteral("最热"), QStringLiteral("hot")},
                                                              {QStringLiteral("最新"), QStringLiteral("new")}}));
        // serviceFor must return the shared instance, not the one made in init. The cast gives
        // both sides of QCOMPARE the same pointer type.
        QCOMPARE(serviceFor(MusicSource::netease), static_cast<MusicSourceProtocol *>(NetEaseAPIService::shared()));
    }

    void squareRequest_data()
    {
        QTest::addColumn<std::optional<Tag>>("tag");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("query");
        using T = std::optional<Tag>;
        // The percent-encoded UTF-8 bytes of 全部, the category expected when no tag is given.
        const QString all = QStringLiteral("cat=%E5%85%A8%E9%83%A8");
        QTest::newRow("defaults") << T() << QStringLiteral("最热") << 1 << all + QStringLiteral("&order=hot&offset=0&limit=30&total=true");
        // The id 全部 wins over the tag's name, so 华语 must not appear in the query. Page 3 starts at
        // offset (3 - 1) * 30 = 60.
        QTest::newRow("id 全部") << T(Tag{QStringLiteral("全部"), QStringLiteral("华语"), {}}) << QStringLiteral("最新") << 3
                                << all + QStringLiteral("&order=new&offset=60&limit=30&total=true");
        // For other tags the name is sent and the id "x" is not. The sort is matched by its label,
        // 最热 or 最新, so the value "new" is not recognised and falls back to hot.
        QTest::newRow("name, not id") << T(Tag{QStringLiteral("x"), QStringLiteral("R&B/Soul"), {}}) << QStringLiteral("new") << 2
                                      << QStringLiteral("cat=R%26B%2FSoul&order=hot&offset=30&limit=30&total=true");
        // An equals sign or plus inside the name must be escaped, or the server would read the
        // query differently. A missing sort also gives hot.
        QTest::newRow("empty sort") << T(Tag{QStringLiteral("x"), QStringLiteral("a=b+c"), {}}) << QString() << 1
                                    << QStringLiteral("cat=a%3Db%2Bc&order=hot&offset=0&limit=30&total=true");
    }
    void squareRequest()
    {
        QFETCH(std::optional<Tag>, tag);
        QFETCH(QString, sort);
        QFETCH(int, page);
        QFETCH(QString, query);
        answerWith(R"({"code":200,"playlists":[]})");
        auto a = awaitResult<QList<Playlist>>([&](auto c) { m_service->fetchPlaylists(tag, sort, page, c); });
        QCOMPARE(outcome(a), QStringList());
        const UrlRequest r = m_session->lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.url.toString(QUrl::RemoveQuery), QStringLiteral("https://music.163.com/api/playlist/list"));
        // Compared in fully encoded form, because a decoded query would hide whether the
        // characters in the tag name were escaped.
        QCOMPARE(r.url.query(QUrl::FullyEncoded), query);
        QCOMPARE(headerList(r), (QStringList{
            QStringLiteral("User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/96.0.4664.110 Safari/537.36"),
            QStringLiteral("Referer: https://music.163.com/")}));
    }

    void squareAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The mapping row mixes full and sparse entries. 123456 / 10000 is 12.3456 and shows as
        // 12.3万, a null or absent play count shows as 0, and a missing title or author is replaced
        // by 未知歌单 or 未知. A null description becomes empty text.
        QTest::addColumn<QStringList>("rows");
        // sourceId|title|cover|playCount|description|author|total|source
        QTest::newRow("mapping") << QByteArray(R"({"code":200,"more":true,"playlists":[
                {"id":3778678,"name":"N","coverImgUrl":"https:\/\/p1\/c.jpg","playCount":123456,"trackCount":40,"description":"D","creator":{"nickname":"C"}},
                {"id":1,"creator":{},"playCount":null},
                {"id":2,"playCount":100000000,"creator":null,"description":null}]})")
                                 << QStringList{QStringLiteral("3778678|N|https://p1/c.jpg|12.3万|D|C|40|wy"),
                                                QStringLiteral("1|未知歌单||0||未知|0|wy"),
                                                QStringLiteral("2|未知歌单||1.0亿||未知|0|wy")};
        // An answer that decodes but reports a failure, or lacks the list, is a source error with
        // code -3. An answer that does not have the expected types is a JSON error with code -1.
        QTest::newRow("code 500") << QByteArray(R"({"code":500,"playlists":[]})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("no playlists") << QByteArray(R"({"code":200})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("no code") << QByteArray(R"({"playlists":[]})") << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("play count as text") << QByteArray(R"({"code":200,"playlists":[{"id":1,"playCount":"5"}]})")
                                            << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("id missing") << QByteArray(R"({"code":200,"playlists":[{"name":"x"}]})") << QStringList{QStringLiteral("error JSON -1")};
        // This body lacks the playlists as well, yet the expected error is the JSON one: decoding
        // fails before the content is judged.
        QTest::newRow("fractional code") << QByteArray(R"({"code":200.5})") << QStringList{QStringLiteral("error JSON -1")};
    }
    void squareAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Playlist>>([&](auto c) { m_service->fetchPlaylists(std::nullopt, QString(), 1, c); });
        QCOMPARE(outcome(a), rows);
        // The callback must run exactly once, on the error rows too.
        QCOMPARE(a.calls, 1);
    }

    void formatPlayCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("-5");
        QTest::newRow("9999") << qint64(9999) << QStringLiteral("9999");
        // The first value in the 万 range; 9999 above is still written out in full.
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("1.0万");
        QTest::newRow("123456") << qint64(123456) << QStringLiteral("12.3万");
        // The unit is chosen before rounding. 99999999 is below 100000000 and stays in 万, where
        // 9999.9999 rounds to 10000.0 and does not move up to 1.0亿.
        QTest::newRow("99999999") << qint64(99999999) << QStringLiteral("10000.0万");
        QTest::newRow("100000000") << qint64(100000000) << QStringLiteral("1.0亿");
    }
    void formatPlayCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(adapterrequest::formatPlayCount(count), text);
    }

    void tags_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // Categories are ordered by their keys as text, so "10" comes before "2" and 十 before 二.
        // Entries with an unknown category (7) or with none are dropped. The entry without a name
        // is kept under 二 as a tag with empty id and name, which prints as a lone equals sign.
        QTest::newRow("keys in text order") << QByteArray(R"({"code":200,"categories":{"2":"二","0":"语种","10":"十","1":"风格"},
                "sub":[{"name":"华语","category":0,"hot":true},{"name":"流行","category":1,"hot":null},{"name":"x","category":10},
                       {"name":"欧美","category":0},{"name":"lost","category":7},{"name":"none"},{"category":2}]})")
                                            << QStringList{QStringLiteral("语种:华语=华语,欧美=欧美"), QStringLiteral("风格:流行=流行"),
                                                           QStringLiteral("十:x=x"), QStringLiteral("二:=")};
        // A category without tags is still listed, with nothing after its colon.
        QTest::newRow("no sub") << QByteArray(R"({"code":200,"categories":{"0":"A","1":"B"}})") << QStringList{QStringLiteral("A:"), QStringLiteral("B:")};
        // Tags are only reachable through a category, so without the categories the result is an
        // empty list and not an error.
        QTest::newRow("no categories") << QByteArray(R"({"code":200,"sub":[{"name":"a","category":0}]})") << QStringList();
        QTest::newRow("code 500") << QByteArray(R"({"code":500,"categories":{"0":"A"}})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        // The number as text is refused although the missing categories alone would have given an
        // empty list.
        QTest::newRow("category as text") << QByteArray(R"({"code":200,"sub":[{"category":"0"}]})") << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("category name as number") << QByteArray(R"({"code":200,"categories":{"0":5}})") << QStringList{QStringLiteral("error JSON -1")};
    }
    void tags()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<TagCategory>>([&](auto c) { m_service->fetchTags(c); });
        QCOMPARE(outcome(a), rows);
        const UrlRequest r = m_session->lastRequest();
        // The catalogue address uses http, unlike the other requests in these tests.
        QCOMPARE(r.url.toString(QUrl::FullyEncoded), QStringLiteral("http://music.163.com/api/playlist/catalogue"));
        QCOMPARE(headerList(r), QStringList{kShortUA});
    }

    void encryptionKnownAnswer()
    {
        // computed with: openssl enc -aes-128-ecb -K <hex of the key>
        const QString text = envelope(QStringLiteral("/api/song/lyric"), QStringLiteral("{}"));
        // The plain text has 74 bytes and is padded to 80, which gives 160 hex digits. This
        // function returns them in lower case, while the request body must carry them in upper
        // case, as envelopeOf checks.
        QCOMPARE(NetEaseAPIService::encryptAES128ECB(text, settingkeys::kNeteaseForwardKey.fallback.toString()),
                 QStringLiteral("05763cca8b95206359798c49f11c8791481287f9330c79cdd7debb82983a1d0fd9533c9feef6dbc5d200de837848d7a9"
                                "4c22eaed2062e11bc1b6ee3d9c8292cae0872e821837f6ee0fe7529c7039fe37"));
        const QString key = settingkeys::kNeteaseForwardKey.fallback.toString();
        // Two hex digits stand for one byte. 15 bytes are padded to one 16-byte block, so 32
        // digits; 16 bytes already fill a block and get a whole block of padding, so 64; 17 bytes
        // also need two blocks.
        QCOMPARE(NetEaseAPIService::encryptAES128ECB(QString(15, u'a'), key)->size(), 32);
        QCOMPARE(NetEaseAPIService::encryptAES128ECB(QString(16, u'a'), key)->size(), 64);
        QCOMPARE(NetEaseAPIService::encryptAES128ECB(QString(17, u'a'), key)->size(), 64);
        // ECB uses no random start value, so equal input must give equal output. The exact
        // comparison above depends on that.
        QCOMPARE(NetEaseAPIService::encryptAES128ECB(text, key), NetEaseAPIService::encryptAES128ECB(text, key));
        // A key that is not 16 bytes long gives an empty result instead of a ciphertext.
        QVERIFY(!NetEaseAPIService::encryptAES128ECB(text, QStringLiteral("short")));
        // The key has 16 characters, but é takes two bytes in UTF-8. The length therefore has to
        // be checked on the bytes, not on the characters.
        QVERIFY(!NetEaseAPIService::encryptAES128ECB(text, QStringLiteral("é234567890123456")));   // 17 bytes
    }

    void forwardRequests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("expected");
        const QString detail = QStringLiteral("/api/v3/playlist/detail");
        const QString search = QStringLiteral("/api/cloudsearch/pc");
        // The id travels as a JSON number, not as text. The page column is ignored by the detail
        // and summary operations, hence the 0.
        QTest::newRow("detail") << "detail" << "3778678" << 0 << envelope(detail, QStringLiteral(R"({"id":3778678,"n":1000,"s":8})"));
        QTest::newRow("detail negative") << "detail" << "-12" << 0 << envelope(detail, QStringLiteral(R"({"id":-12,"n":1000,"s":8})"));
        // The id is read as a number and written again, so "+7" is sent as 7. A summary uses the
        // same address as the detail but asks with n 1 and s 0.
        QTest::newRow("summary") << "summary" << "+7" << 0 << envelope(detail, QStringLiteral(R"({"id":7,"n":1,"s":0})"));
        // Blanks around the keyword are sent as typed. total is true on the first page only, as
        // the rows for pages 2 and 3 show.
        QTest::newRow("songs page 1") << "songs" << " 周 " << 1
                                      << envelope(search, QStringLiteral(R"({"s":" 周 ","type":1,"limit":30,"offset":0,"total":true})"));
        // The quote, the backslash and the line break in the keyword must be escaped, or they
        // would break the JSON text they are placed in.
        QTest::newRow("songs page 2, escapes") << "songs" << "a\"b\\c\n" << 2
                                               << envelope(search, QStringLiteral("{\"s\":\"a\\\"b\\\\c\\n\",\"type\":1,\"limit\":30,\"offset\":30,\"total\":false}"));
        // Chained QString::arg calls would replace markers that arrive inside the keyword. This
        // row fails if the keyword is ever treated as part of a template.
        QTest::newRow("placeholders stay text") << "songs" << "%1%2%5" << 1
                                                << envelope(search, QStringLiteral(R"({"s":"%1%2%5","type":1,"limit":30,"offset":0,"total":true})"));
        // Playlist search differs from song search only in type, 1000 instead of 1. Page 3 gives
        // offset (3 - 1) * 30 = 60.
        QTest::newRow("playlists page 3") << "playlists" << "x" << 3
                                          << envelope(search, QStringLiteral(R"({"s":"x","type":1000,"limit":30,"offset":60,"total":false})"));
    }
    void forwardRequests()
    {
        QFETCH(QString, operation);
        QFETCH(QString, argument);
        QFETCH(int, page);
        QFETCH(QString, expected);
        // The answer is just enough to end the call. The results of the four operations are
        // ignored because only the request matters here.
        answerWith(R"({"code":200})");
        if (operation == QLatin1String("detail"))
            awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(argument, c); });
        else if (operation == QLatin1String("summary"))
            awaitResult<PlaylistSummary>([&](auto c) { m_service->fetchPlaylistSummary(argument, c); });
        else if (operation == QLatin1String("songs"))
            awaitResult<QList<Song>>([&](auto c) { m_service->searchSongs(argument, page, c); });
        else
            awaitResult<QList<Playlist>>([&](auto c) { m_service->searchPlaylists(argument, page, c); });
        // A detail answer without a playlist must not trigger requests for song details.
        QCOMPARE(m_session->requests().size(), 1);
        const UrlRequest r = m_session->lastRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.url.toString(QUrl::FullyEncoded), kForwardUrl);
        QCOMPARE(headerList(r), (QStringList{
            QStringLiteral("User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/60.0.3112.90 Safari/537.36"),
            QStringLiteral("Content-Type: application/x-www-form-urlencoded")}));
        QCOMPARE(envelopeOf(r), expected);
        // Guards the table itself: an expected text that is not valid JSON would be a mistake in
        // the row.
        QVERIFY(JsonNode::parse(expected.toUtf8()).hasValue());
    }

    void badRequestsFailAtOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("code");
        const QString key = settingkeys::kNeteaseForwardKey.fallback.toString();
        QTest::newRow("detail, letters") << "detail" << key << "abc" << int(adaptererror::InvalidURL);
        QTest::newRow("detail, empty") << "detail" << key << "" << int(adaptererror::InvalidURL);
        // The leading blank makes the id invalid; it is not trimmed away, although a plus or minus
        // sign is accepted in forwardRequests.
        QTest::newRow("summary, spaces") << "summary" << key << " 12" << int(adaptererror::InvalidURL);
        QTest::newRow("detail, bad key") << "detail" << "short" << "12" << int(adaptererror::EncryptionFailed);
        QTest::newRow("search, bad key") << "songs" << "short" << "x" << int(adaptererror::EncryptionFailed);
        // This key has 17 characters, so one that is too long fails like one that is too short.
        QTest::newRow("playlists, bad key") << "playlists" << "0123456789abcdefX" << "x" << int(adaptererror::EncryptionFailed);
    }
    void badRequestsFailAtOnce()
    {
        QFETCH(QString, operation);
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(int, code);
        // The service was created in init, before this change, so it has to read the key when a
        // request is made.
        m_settings->setString(settingkeys::kNeteaseForwardKey.name, key);
        QStringList result;
        bool synchronous = false;
        // The operations deliver different result types, so a generic lambda reduces them to the
        // text and the flag compared below. A failing QCOMPARE in here leaves only the lambda, but
        // the failure is still recorded.
        auto check = [&](auto a) { result = outcome(a); synchronous = a.synchronous; QCOMPARE(a.calls, 1); };
        if (operation == QLatin1String("detail"))
            check(awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(id, c); }));
        else if (operation == QLatin1String("summary"))
            check(awaitResult<PlaylistSummary>([&](auto c) { m_service->fetchPlaylistSummary(id, c); }));
        else if (operation == QLatin1String("songs"))
            check(awaitResult<QList<Song>>([&](auto c) { m_service->searchSongs(id, 1, c); }));
        else
            check(awaitResult<QList<Playlist>>([&](auto c) { m_service->searchPlaylists(id, 1, c); }));
        QCOMPARE(result, QStringList{QStringLiteral("error MusicSourceError %1").arg(code)});
        // The error must be delivered during the call itself, and the next line checks that
        // nothing was sent.
        QVERIFY(synchronous);
        QVERIFY(m_session->requests().isEmpty());
    }

    void detailAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        // In the mapping row, dt is in milliseconds and is cut, not rounded: 215999 gives 215. A
        // nameless artist leaves a gap, as in "x, , y"; an empty ar gives an empty artist, and
        // only a missing one gives 未知歌手. The id 9007199254740993 is 2^53 + 1, which a double
        // cannot hold, so ids must stay integers throughout.
        QTest::addColumn<QStringList>("rows");
        // name|artist|album|cover|duration|source|sourceId
        QTest::newRow("mapping") << QByteArray(R"({"code":200,"playlist":{"trackIds":[{"id":1},{"id":2}],"tracks":[
                {"id":1,"name":"A","ar":[{"name":"x"},{},{"name":"y"}],"al":{"name":"AL","picUrl":"http:\/\/p\/1.jpg"},"dt":215999,"extra":1},
                {"id":2,"ar":[],"al":{},"dt":999},
                {"id":9007199254740993}]}})")
                                 << QStringList{QStringLiteral("A|x, , y|AL|http://p/1.jpg|215|wy|1"),
                                                QStringLiteral("未知歌曲|||<none>|0|wy|2"),
                                                QStringLiteral("未知歌曲|未知歌手||<none>|0|wy|9007199254740993")};
        // Without trackIds there is nothing to compare the songs with, so those in the answer are
        // the result.
        QTest::newRow("no ids keeps tracks") << QByteArray(R"({"code":200,"playlist":{"tracks":[{"id":5}]}})")
                                             << QStringList{QStringLiteral("未知歌曲|未知歌手||<none>|0|wy|5")};
        // An empty playlist object is a valid playlist without songs, while a missing one, in the
        // next row, is an error.
        QTest::newRow("empty") << QByteArray(R"({"code":200,"playlist":{}})") << QStringList();
        QTest::newRow("no playlist") << QByteArray(R"({"code":200})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("code 404") << QByteArray(R"({"code":404,"playlist":{}})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("fractional dt") << QByteArray(R"({"code":200,"playlist":{"tracks":[{"id":1,"dt":1.5}]}})")
                                       << QStringList{QStringLiteral("error JSON -1")};
        // One bad song fails the whole answer; it is not skipped.
        QTest::newRow("track without id") << QByteArray(R"({"code":200,"playlist":{"tracks":[{"name":"x"}]}})")
                                          << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("ar as object") << QByteArray(R"({"code":200,"playlist":{"tracks":[{"id":1,"ar":{}}]}})")
                                      << QStringList{QStringLiteral("error JSON -1")};
    }
    void detailAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(QStringLiteral("1"), c); });
        QCOMPARE(outcome(a), rows);
        QCOMPARE(m_session->requests().size(), 1);
    }

    void detailCompletesFromSongDetails_data()
    {
        // carried is the number of songs in the detail answer, with -1 leaving the member out. ids
        // is the number of trackIds, and batches holds the expected sizes of the follow-up
        // requests, in order.
        QTest::addColumn<int>("carried");
        QTest::addColumn<int>("ids");
        QTest::addColumn<QList<int>>("batches");
        QTest::newRow("all carried") << 1000 << 1000 << QList<int>{};
        // When songs are missing, the full list is fetched again: 30 ids are asked for, not just
        // the 20 that were not carried.
        QTest::newRow("some carried") << 10 << 30 << QList<int>{30};
        QTest::newRow("no tracks member") << -1 << 2 << QList<int>{2};
        // A follow-up request holds at most 1000 ids, so 2500 are split into 1000, 1000 and 500.
        QTest::newRow("longer than one batch") << 10 << 2500 << QList<int>{1000, 1000, 500};
    }
    void detailCompletesFromSongDetails()
    {
        QFETCH(int, carried);
        QFETCH(int, ids);
        QFETCH(QList<int>, batches);
        // One handler serves both kinds of request. Both go to the same forward address, so it
        // tells them apart by the url inside the decrypted envelope.
        m_session->setHandler([&](const UrlRequest &r) {
            const auto call = JsonNode::parse(envelopeOf(r).toUtf8());
            if ((*call)["url"].string()->endsWith(QLatin1String("/playlist/detail"))) {
                const QByteArray trackList = carried < 0 ? QByteArray() : ",\"tracks\":" + tracks(1, carried);
                return answer("{\"code\":200,\"playlist\":{\"trackIds\":" + trackIds(ids) + trackList + "}}");
            }
            // song details answer with the songs asked for, read back from "ids"
            const auto asked = JsonNode::parse((*call)["params"]["ids"].string()->toUtf8());
            // The ids asked for are consecutive, so the first one and the count are enough to
            // rebuild the batch.
            return answer("{\"code\":200,\"songs\":" + tracks(asked->at(0).integer().value_or(0), int(asked->size())) + "}");
        });
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(QStringLiteral("1"), c); });
        QVERIFY(a.result && a.result->hasValue());
        QCOMPARE(a.result->value().size(), ids);
        // The ids run from 1 to the total, so the last song also shows that the batches were
        // joined in order.
        QCOMPARE(a.result->value().last().sourceId, QString::number(ids));
        QCOMPARE(m_session->requests().size(), 1 + batches.size());
        // The id expected at the start of the current batch; for 2500 ids it takes the values 1,
        // 1001 and 2001.
        int first = 1;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            // Request 0 is the playlist detail, so batch i is request i + 1.
            const auto call = JsonNode::parse(envelopeOf(m_session->requests().at(i + 1).request).toUtf8());
            QCOMPARE((*call)["url"].string(), QStringLiteral("https:") + QStringLiteral("//music.163.com/api/v3/song/detail"));
            // c and ids are strings that contain JSON, so they need a second parse after the
            // envelope.
            const auto c = JsonNode::parse((*call)["params"]["c"].string()->toUtf8());
            const auto idList = JsonNode::parse((*call)["params"]["ids"].string()->toUtf8());
            QCOMPARE(idList->size(), batches.at(i));
            QCOMPARE(idList->at(0).integer(), first);
            // Checks the end of c, where ids was checked at its start. In the third batch, entry
            // 499 must have the id 2001 + 500 - 1 = 2500.
            QCOMPARE(c->at(batches.at(i) - 1)["id"].integer(), first + batches.at(i) - 1);
            first += batches.at(i);
        }
    }

    void songDetailsEnvelope()
    {
        // Both requests get this same answer. It names two ids but carries no songs, which forces
        // the follow-up request.
        m_session->setHandler([](const UrlRequest &) {
            return answer(R"({"code":200,"playlist":{"trackIds":[{"id":11},{"id":22}]}})");
        });
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(QStringLiteral("1"), c); });
        QCOMPARE(m_session->requests().size(), 2);
        // Pins the exact text of the follow-up: c lists objects and ids lists bare numbers, both
        // wrapped as strings with their quotes escaped.
        QCOMPARE(envelopeOf(m_session->lastRequest()),
                 envelope(QStringLiteral("/api/v3/song/detail"), QStringLiteral("{\"c\":\"[{\\\"id\\\":11},{\\\"id\\\":22}]\",\"ids\":\"[11,22]\"}")));
        QCOMPARE(outcome(a), QStringList{QStringLiteral("error MusicSourceError -3")});   // the second answer lacks songs
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // The track count arrives as text here and is accepted.
        QTest::newRow("full") << QByteArray(R"({"code":200,"playlist":{"name":"N","coverImgUrl":"c","creator":{"nickname":"C"},
                                   "trackCount":"25","playCount":123456,"description":"D"}})")
                              << QStringList{QStringLiteral("N|c|C|25|12.3万|D")};
        // The summary is read leniently, unlike the playlist detail. The code may be text, 25.9 is
        // cut to 25, and a member of the wrong type counts as missing instead of failing the
        // answer.
        QTest::newRow("loose") << QByteArray(R"({"code":"200","playlist":{"name":1,"trackCount":25.9,"playCount":"x","creator":"y"}})")
                               << QStringList{QStringLiteral("|||25|0|<none>")};
        QTest::newRow("track count list") << QByteArray(R"({"code":200,"playlist":{"trackCount":[1]}})")
                                          << QStringList{QStringLiteral("|||0|0|<none>")};
        QTest::newRow("code 404") << QByteArray(R"({"code":404,"playlist":{}})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        // A list in place of the playlist object is treated as no playlist.
        QTest::newRow("no playlist") << QByteArray(R"({"code":200,"playlist":[]})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        // Valid JSON of the wrong shape is a source error here; only text that cannot be parsed
        // gives the JSON error.
        QTest::newRow("list root") << QByteArray("[]") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("not JSON") << QByteArray("") << QStringList{QStringLiteral("error JSON -1")};
    }
    void summary()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<PlaylistSummary>([&](auto c) { m_service->fetchPlaylistSummary(QStringLiteral("5"), c); });
        QCOMPARE(outcome(a), rows);
    }

    void searchSongsAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("songs") << QByteArray(R"({"code":200,"result":{"songCount":2,"songs":[{"id":7,"name":"S","ar":[{"name":"a"}],"dt":60000},{"id":8}]}})")
                               << QStringList{QStringLiteral("S|a||<none>|60|wy|7"), QStringLiteral("未知歌曲|未知歌手||<none>|0|wy|8")};
        // A song search without a result, or with another code as in the next row, ends as an
        // empty list and not as an error.
        QTest::newRow("no result") << QByteArray(R"({"code":200})") << QStringList();
        QTest::newRow("code 400") << QByteArray(R"({"code":400,"result":{"songs":[{"id":1}]}})") << QStringList();
        QTest::newRow("no code") << QByteArray(R"({"result":{}})") << QStringList{QStringLiteral("error JSON -1")};
        // songCount does not show up in the rows, but its type is still checked, so text there
        // fails the answer.
        QTest::newRow("song count as text") << QByteArray(R"({"code":200,"result":{"songCount":"2"}})") << QStringList{QStringLiteral("error JSON -1")};
    }
    void searchSongsAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->searchSongs(QStringLiteral("k"), 1, c); });
        QCOMPARE(outcome(a), rows);
    }

    void searchPlaylistsAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("playlists") << QByteArray(R"({"code":200,"result":{"playlists":[
                {"id":12,"name":"N","coverImgUrl":"c","playCount":10000,"description":"D","creator":{"nickname":"C"},"trackCount":"30"},
                {"name":"no id"},
                {"id":"t7","creator":{"nickname":5}}]}})")
                                   << QStringList{QStringLiteral("12|N|c|1.0万|D|C|30|wy"), QStringLiteral("t7|未知歌单||0|<none>|未知|0|wy")};
        QTest::newRow("no playlists") << QByteArray(R"({"code":200,"result":{}})") << QStringList();
        // The code has to be a number here, although the summary accepts it as text.
        QTest::newRow("code as text") << QByteArray(R"({"code":"200","result":{}})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        // A missing result is an error here, whereas a song search treats it as no matches.
        QTest::newRow("result missing") << QByteArray(R"({"code":200})") << QStringList{QStringLiteral("error MusicSourceError -3")};
    }
    void searchPlaylistsAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Playlist>>([&](auto c) { m_service->searchPlaylists(QStringLiteral("k"), 1, c); });
        QCOMPARE(outcome(a), rows);
    }

    void lyric_data()
    {
        QTest::addColumn<QString>("songId");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        // The query expected for the ordinary id, shared by the rows below; only the last row
        // needs its own.
        const QString plain = QStringLiteral("id=12345&lv=1&kv=1&tv=-1");
        QTest::newRow("both") << "12345" << QByteArray(R"({"code":200,"lrc":{"lyric":"[00:01.00]a\n[00:02.00]b"},"tlyric":{"lyric":"[00:01.00]甲"}})")
                              << plain << QStringList{QStringLiteral("[00:01.00]a\n[00:02.00]b|[00:01.00]甲|<none>|<none>")};
        QTest::newRow("lrc only") << "12345" << QByteArray(R"({"lrc":{"lyric":"x"}})") << plain << QStringList{QStringLiteral("x|<none>|<none>|<none>")};
        QTest::newRow("empty translation") << "12345" << QByteArray(R"({"lrc":{"lyric":"x"},"tlyric":{"lyric":""}})") << plain
                                           << QStringList{QStringLiteral("x||<none>|<none>")};
        // A failure code alone does not cause an error; the missing lrc only leaves the lyric text
        // empty.
        QTest::newRow("no lrc") << "12345" << QByteArray(R"({"code":-460})") << plain << QStringList{QStringLiteral("|<none>|<none>|<none>")};
        QTest::newRow("list") << "12345" << QByteArray("[]") << plain << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("not JSON") << "12345" << QByteArray("<") << plain << QStringList{QStringLiteral("error JSON -1")};
        // Unescaped, the & would start a second tv parameter and the # would cut off the rest of
        // the query. Encoded as %26 and %23, they remain part of the id.
        QTest::newRow("id cannot add parameters") << "1&tv=0#x" << QByteArray("{}") << QStringLiteral("id=1%26tv%3D0%23x&lv=1&kv=1&tv=-1")
                                                  << QStringList{QStringLiteral("|<none>|<none>|<none>")};
    }
    void lyric()
    {
        QFETCH(QString, songId);
        QFETCH(QByteArray, body);
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<Lyric>([&](auto c) { m_service->fetchLyric(songId, c); });
        QCOMPARE(outcome(a), rows);
        const UrlRequest r = m_session->lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QVERIFY(!r.body);
        QCOMPARE(r.url.toString(QUrl::RemoveQuery), QStringLiteral("https://music.163.com/api/song/lyric"));
        // The encoded form is needed to see the escaped id; decoded, the last row could not be
        // told from an added parameter.
        QCOMPARE(r.url.query(QUrl::FullyEncoded), query);
        QCOMPARE(headerList(r), (QStringList{kShortUA, QStringLiteral("Referer: https://music.163.com/")}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_NetEaseAPIService)
#include "tst_neteaseapiservice.moc"
