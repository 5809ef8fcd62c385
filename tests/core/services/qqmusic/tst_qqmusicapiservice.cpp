/*
 * Exercises the QQ Music adapter without a network. Each test that fetches gives the service a
 * FakeUrlSession, sets the canned answer first, then runs one service call through await, which
 * spins the event loop until the completion runs. Request tests read the recorded request back
 * from the session and compare its URL, headers or body. Decoding tests flatten the result, or the
 * error as domain and code, into one text with describe, so a table row can pair a raw body with
 * its whole outcome. Session and service are local to each test run, so no state passes between
 * rows.
 */
#include "adaptertesting.h"
#include "core/services/adapterrequest.h"
#include "core/services/qqmusic/qqmusicapiservice.h"

#include <QJsonArray>
#include <QtTest>

using namespace adaptertesting;
using Songs = QList<Song>;
using Playlists = QList<Playlist>;

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot with the same stem, which then runs once per row. Renaming one
// of a pair breaks the link, and the QFETCH calls no longer find their columns.
class tst_QQMusicAPIService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void identity();
    void tagsRequest();
    void tagsDecoding_data();
    void tagsDecoding();
    void squareRequest_data();
    void squareRequest();
    void squareDecoding_data();
    void squareDecoding();
    void formatPlayCount_data();
    void formatPlayCount();
    void playlistId_data();
    void playlistId();
    void detailDecoding_data();
    void detailDecoding();
    void rawJsonHasTenStringMembers();
    void summaryDecoding_data();
    void summaryDecoding();
    void songSearchRequest();
    void songSearchDecoding_data();
    void songSearchDecoding();
    void playlistSearchRequest();
    void playlistSearchDecoding_data();
    void playlistSearchDecoding();
    void lyricRequest();
    void lyricDecoding_data();
    void lyricDecoding();
    void transportErrorAndNoData();
};

void tst_QQMusicAPIService::identity()
{
    // The service works on a plain pointer to the session, so the session is declared first and
    // destroyed last.
    FakeUrlSession session;
    QQMusicAPIService service(&session);
    QCOMPARE(service.id(), QStringLiteral("tx"));
    QCOMPARE(service.name(), QStringLiteral("小秋音乐"));
    // Each option pairs the shown label with an id. The order of the list is part of the check,
    // and the square tests pass the label, not the id, as the sort.
    const QList<SortOption> expected{{QStringLiteral("推荐"), QStringLiteral("5")},
                                     {QStringLiteral("最热"), QStringLiteral("5_hot")},
                                     {QStringLiteral("最新"), QStringLiteral("2")}};
    QCOMPARE(service.sortOptions(), expected);
}

void tst_QQMusicAPIService::tagsRequest()
{
    FakeUrlSession session;
    // An empty group list is a valid answer, so the fetch ends normally. Its result is dropped,
    // since only the recorded request matters here.
    answerAll(session, R"({"tags":{"data":{"v_group":[]}}})");
    QQMusicAPIService service(&session);
    // The result type is spelled out because it cannot be deduced from a generic lambda; await
    // needs it to build the matching Completion.
    await<QList<TagCategory>>([&](auto done) { service.fetchTags(done); });
    const UrlRequest r = session.lastRequest();
    // The encoded form is compared, so both escaping and member order count. In the data value
    // "param" comes before "module", an order QJsonObject would not write because it sorts its
    // keys; rebuilding this text through QJsonDocument would fail here.
    QCOMPARE(r.url.toEncoded(),
             QByteArray("https://u.y.qq.com/cgi-bin/musicu.fcg?loginUin=0&hostUin=0&format=json&inCharset=utf-8"
                        "&outCharset=utf-8&notice=0&platform=wk_v15.json&needNewCode=0&data=%7B%22tags%22%3A%7B%22"
                        "method%22%3A%22get_all_categories%22%2C%22param%22%3A%7B%22qq%22%3A%22%22%7D%2C%22module"
                        "%22%3A%22playlist.PlaylistAllCategoriesServer%22%7D%7D"));
    QCOMPARE(r.method, QByteArray("GET"));
    // The exact count catches an extra header as well as a missing one.
    QCOMPARE(r.headers.size(), 1);
    QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36"));
}

void tst_QQMusicAPIService::tagsDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    // Numeric ids become text, zero and negatives included. A tag with a missing or null name is
    // kept with an empty one. A null group name turns into 其他, while an empty one stays empty, so
    // the last group is described as a bare colon.
    QTest::newRow("groups and tags") << QByteArray(R"({"tags":{"data":{"v_group":[
        {"group_id":1,"group_name":"语种","v_item":[{"id":0,"name":"国语"},{"id":-5},{"id":7,"name":null}]},
        {"group_name":null,"v_item":null},{"group_name":""}]}}})")
                                     << 200 << QStringLiteral("语种:0=国语,-5=,7=;其他:;:");
    // An empty list is a success and is described as an empty text, whereas a failure would start
    // with "error:".
    QTest::newRow("empty groups") << QByteArray(R"({"tags":{"data":{"v_group":[]}}})") << 200 << QString();
    // The body decides, not the HTTP status: a 500 answer with a readable body still gives its
    // groups.
    QTest::newRow("error status, good body") << QByteArray(R"({"tags":{"data":{"v_group":[{"group_name":"a"}]}}})")
                                             << 500 << QStringLiteral("a:");
    // Valid JSON without the data object is a source error (-3). Text that is not JSON, or a
    // member of the wrong type, gives JSON/-1 instead.
    QTest::newRow("no data") << QByteArray(R"({"tags":{}})") << 200 << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("html") << QByteArray("<html></html>") << 200 << QStringLiteral("error:JSON/-1");
    // Ids are strict: one textual or missing id fails the whole answer instead of dropping that
    // tag.
    QTest::newRow("id as text") << QByteArray(R"({"tags":{"data":{"v_group":[{"v_item":[{"id":"1"}]}]}}})") << 200
                                << QStringLiteral("error:JSON/-1");
    QTest::newRow("id missing") << QByteArray(R"({"tags":{"data":{"v_group":[{"v_item":[{"name":"x"}]}]}}})") << 200
                                << QStringLiteral("error:JSON/-1");
}

void tst_QQMusicAPIService::tagsDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body, status);
    QQMusicAPIService service(&session);
    int calls = 0;
    QCOMPARE(describe(await<QList<TagCategory>>([&](auto done) { service.fetchTags(done); }, &calls)), expected);
    // await yields to the event loop once more after the first completion, so a queued second call
    // would make this 2.
    QCOMPARE(calls, 1);
}

void tst_QQMusicAPIService::squareRequest_data()
{
    QTest::addColumn<std::optional<Tag>>("tag");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("playlist");
    // The test writes the received object out again through QJsonDocument, so the members here
    // must be compact and in sorted key order. The chained arg calls fill %1, %2 and %3 in turn,
    // wherever the markers stand in the text.
    const auto plaza = [](int sin, int order, int page) {
        return QStringLiteral(R"({"method":"get_playlist_by_tag","module":"playlist.PlayListPlazaServer",)"
                              R"("param":{"cur_page":%3,"id":10000000,"order":%2,"sin":%1,"size":36}})")
            .arg(sin).arg(order).arg(page);
    };
    // One arg call replaces both %1 markers, so category_id and titleid carry the same number.
    // There is no field for the sort order.
    const auto category = [](int id, int page) {
        return QStringLiteral(R"({"method":"get_category_content","module":"playlist.PlayListCategoryServer",)"
                              R"("param":{"caller":"0","category_id":%1,"page":%2,"size":36,"titleid":%1,"use_page":1}})")
            .arg(id).arg(page);
    };
    const std::optional<Tag> none;
    QTest::newRow("newest") << none << QStringLiteral("最新") << 1 << plaza(0, 2, 1);
    QTest::newRow("recommended") << none << QStringLiteral("推荐") << 1 << plaza(0, 5, 1);
    // The offset is (page - 1) * 36, so page 3 starts at 72, while cur_page stays 3. 最热 sends the
    // same order number 5 as 推荐, although its option id is "5_hot".
    QTest::newRow("hottest page 3") << none << QStringLiteral("最热") << 3 << plaza(72, 5, 3);
    // The tag id "hot" is handled like no tag at all: the request goes to the plaza method and
    // still honours the sort.
    QTest::newRow("tag hot") << std::optional<Tag>(Tag{QStringLiteral("hot"), QStringLiteral("全部"), {}})
                             << QStringLiteral("最新") << 1 << plaza(0, 2, 1);
    // Category pages count from zero, so page 3 is sent as 2. The chosen sort leaves no trace in
    // the request.
    QTest::newRow("category") << std::optional<Tag>(Tag{QStringLiteral("12"), QStringLiteral("x"), {}})
                              << QStringLiteral("最新") << 3 << category(12, 2);
    // An id that is not a number is sent as category 0; the request still goes out.
    QTest::newRow("category not a number") << std::optional<Tag>(Tag{QStringLiteral("abc"), QString(), {}})
                                           << QStringLiteral("推荐") << 1 << category(0, 0);
}

void tst_QQMusicAPIService::squareRequest()
{
    QFETCH(std::optional<Tag>, tag);
    QFETCH(QString, sort);
    QFETCH(int, page);
    QFETCH(QString, playlist);
    FakeUrlSession session;
    // An empty object decodes to an empty list, which is enough to complete the call.
    answerAll(session, "{}");
    QQMusicAPIService service(&session);
    await<Playlists>([&](auto done) { service.fetchPlaylists(tag, sort, page, done); });
    const UrlRequest r = session.lastRequest();
    const QByteArray encoded = r.url.toEncoded();
    QVERIFY(encoded.startsWith("https://u.y.qq.com/cgi-bin/musicu.fcg?loginUin=0&hostUin=0&format=json"
                               "&inCharset=utf-8&outCharset=utf-8&notice=0&platform=wk_v15.json&needNewCode=0&data="));
    // Quotes and braces travel encoded, colons and commas plain.
    QVERIFY(encoded.contains("%22cv%22:1602"));
    // Decoding the query value and parsing it makes the following checks independent of how the
    // service ordered the members.
    const QJsonObject document = jsonObject(queryValue(r.url, QStringLiteral("data")).toUtf8());
    QCOMPARE(document.size(), 2);
    // The values must be JSON numbers; the string "1602" would not compare equal. The extra
    // parentheses keep the preprocessor from splitting the braces at their commas into more macro
    // arguments.
    QCOMPARE(document.value(QStringLiteral("comm")).toObject(),
             (QJsonObject{{QStringLiteral("cv"), 1602}, {QStringLiteral("ct"), 20}}));
    QCOMPARE(QJsonDocument(document.value(QStringLiteral("playlist")).toObject()).toJson(QJsonDocument::Compact),
             playlist.toUtf8());
    QCOMPARE(r.header("Referer"), QByteArray("https://y.qq.com/"));
    QVERIFY(r.header("User-Agent").contains("Chrome/96.0.4664.110"));
}

void tst_QQMusicAPIService::squareDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // In the first item present values win even when empty or zero: cover "" beats medium_url and
    // access_num 0 beats play_cnt 500. A creator_info without nick does fall back to creator. The
    // total is the number of song_ids, here 3. Items lacking tid or title are skipped. The last
    // one keeps its empty title, takes default_url, shows 123456 as 12.3万, and gets 未知 as author
    // and 0 as total.
    QTest::newRow("flat list") << QByteArray(R"({"playlist":{"data":{"v_playlist":[
        {"tid":1,"title":"A","cover_url_medium":"","cover":{"medium_url":"m"},"access_num":0,"play_cnt":500,
         "creator_info":{},"creator":{"nick":"x"},"song_ids":[1,2,3]},
        {"title":"no id"},{"tid":2},
        {"tid":-3,"title":"","cover":{"default_url":"d"},"play_cnt":123456,"desc":"hi","song_ids":null}]}}})")
                               << QStringLiteral("1|A||0||x|3|tx;-3||d|12.3万|hi|未知|0|tx");
    // The presence of v_playlist decides, not its length: an empty one hides the item under
    // content.
    QTest::newRow("flat wins over content") << QByteArray(R"({"playlist":{"data":{"v_playlist":[],
        "content":{"v_item":[{"basic":{"tid":1,"title":"A"}}]}}}})") << QString();
    // Entries without basic are skipped. total_cnt is the 9 of the whole answer and does not reach
    // the playlist, whose total stays 0.
    QTest::newRow("content") << QByteArray(R"({"playlist":{"data":{"content":{"total_cnt":9,
        "v_item":[{},{"basic":{"tid":5,"title":"B","creator_info":{"nick":"c"}}}]}}}})")
                             << QStringLiteral("5|B||0||c|0|tx");
    QTest::newRow("empty object") << QByteArray("{}") << QString();
    // A missing tid only drops the item, but a tid of the wrong type fails the whole answer.
    QTest::newRow("tid as text") << QByteArray(R"({"playlist":{"data":{"v_playlist":[{"tid":"1","title":"A"}]}}})")
                                 << QStringLiteral("error:JSON/-1");
    // The song ids are type-checked although the described playlist shows only their count.
    QTest::newRow("song id as text") << QByteArray(R"({"playlist":{"data":{"v_playlist":[{"tid":1,"title":"A",
        "song_ids":[1,"2"]}]}}})") << QStringLiteral("error:JSON/-1");
}

void tst_QQMusicAPIService::squareDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    QQMusicAPIService service(&session);
    // The fake answers any request with the same body, so the sort and page given here have no
    // influence on the result.
    QCOMPARE(describe(await<Playlists>([&](auto done) {
                 service.fetchPlaylists(std::nullopt, QStringLiteral("推荐"), 1, done);
             })),
             expected);
}

void tst_QQMusicAPIService::formatPlayCount_data()
{
    QTest::addColumn<std::optional<qint64>>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << std::optional<qint64>() << QStringLiteral("0");
    // The last value shown in full; the 万 form starts at exactly 10000.
    QTest::newRow("9999") << std::optional<qint64>(9999) << QStringLiteral("9999");
    QTest::newRow("10000") << std::optional<qint64>(10000) << QStringLiteral("1.0万");
    QTest::newRow("12350") << std::optional<qint64>(12350) << QStringLiteral("1.2万");
    // The unit is chosen from the raw count before rounding. 99999999 is still below 100000000, so
    // it is divided by 10000, and 9999.9999 rounds up to 10000.0万 rather than moving on to 亿.
    QTest::newRow("99999999") << std::optional<qint64>(99999999) << QStringLiteral("10000.0万");
    QTest::newRow("100000000") << std::optional<qint64>(100000000) << QStringLiteral("1.0亿");
    QTest::newRow("150 million") << std::optional<qint64>(150000000) << QStringLiteral("1.5亿");
    // Negative counts lie below the first threshold and are printed unchanged.
    QTest::newRow("negative") << std::optional<qint64>(-5) << QStringLiteral("-5");
}

void tst_QQMusicAPIService::formatPlayCount()
{
    QFETCH(std::optional<qint64>, count);
    QFETCH(QString, expected);
    // The helper takes a plain number, so an absent count is turned into 0 here, before the call.
    QCOMPARE(adapterrequest::formatPlayCount(count.value_or(0)), expected);
}

void tst_QQMusicAPIService::playlistId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("disstid");
    QTest::newRow("plain") << QStringLiteral("123") << QByteArray("123");
    // A leading "id_" is removed before the id goes into the URL. The next two rows set the
    // limits: it is removed only once, and only in lower case.
    QTest::newRow("prefix") << QStringLiteral("id_123") << QByteArray("123");
    QTest::newRow("prefix twice") << QStringLiteral("id_id_123") << QByteArray("id_123");
    QTest::newRow("capital prefix") << QStringLiteral("ID_123") << QByteArray("ID_123");
    // An id cannot add query items of its own.
    QTest::newRow("ampersand") << QStringLiteral("1&format=xml") << QByteArray("1%26format%3Dxml");
}

void tst_QQMusicAPIService::playlistId()
{
    // The expected disstid is already percent-encoded, because it is pasted into an encoded URL
    // below.
    QFETCH(QString, id);
    QFETCH(QByteArray, disstid);
    FakeUrlSession session;
    answerAll(session, "{}");
    QQMusicAPIService service(&session);
    // Detail and summary are fetched from the same address with the same headers. Both results are
    // dropped, as the body "{}" serves only to end the calls.
    await<Songs>([&](auto done) { service.fetchPlaylistDetail(id, done); });
    await<PlaylistSummary>([&](auto done) { service.fetchPlaylistSummary(id, done); });
    const QByteArray expected = "https://c.y.qq.com/qzone/fcg-bin/fcg_ucc_getcdinfo_byids_cp.fcg?type=1&json=1&utf8=1"
                                "&onlysong=0&new_format=1&disstid=" + disstid
        + "&g_tk=5381&loginUin=0&hostUin=0&format=json&inCharset=utf8&outCharset=utf-8&notice=0&platform=yqq"
          "&needNewCode=0";
    // Checked before the loop, which would pass without testing anything if no request had been
    // recorded.
    QCOMPARE(session.requests().size(), 2);
    for (const auto &recorded : session.requests()) {
        QCOMPARE(recorded.request.url.toEncoded(), expected);
        QCOMPARE(recorded.request.header("Referer"), QByteArray("https://y.qq.com/"));
        QVERIFY(recorded.request.header("User-Agent").contains("Version/15.0 Safari/605.1.15"));
    }
}

void tst_QQMusicAPIService::detailDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Name beats title, and title fills in only when name is missing, so an empty name stays
    // empty. Singers are joined with ", ", and a nameless one still takes its place, giving "A, ".
    // An empty singer list gives an empty artist; a missing one gives 未知歌手. The cover address is
    // built from the album mid and is empty, not absent, without it. Songs of the second cdlist
    // entry are ignored.
    QTest::newRow("songs") << QByteArray(R"({"cdlist":[{"dissname":"d","songlist":[
        {"name":"N","title":"T","interval":245,"mid":"m1","singer":[{"name":"A"},{"name":"B"}],
         "album":{"name":"Al","mid":"xyz"}},
        {"title":"abc","singer":[{"name":"A"},{}]},
        {"name":"","singer":[]},
        {"interval":null,"album":{"mid":""}}]},{"songlist":[{"name":"later"}]}]})")
                           << QStringLiteral("N|A, B|Al|https://y.gtimg.cn/music/photo_new/T002R500x500M000xyz.jpg|245|tx|m1;"
                                             "abc|A, |||0|tx|;"
                                             "||||0|tx|;"
                                             "未知歌曲|未知歌手|||0|tx|");
    // An empty songlist is a valid, empty playlist. The next two rows differ: without a first
    // cdlist entry, or without its songlist, there is no data to show and the result is an error.
    QTest::newRow("empty songlist") << QByteArray(R"({"cdlist":[{"songlist":[]}]})") << QString();
    QTest::newRow("empty cdlist") << QByteArray(R"({"cdlist":[]})") << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("no songlist") << QByteArray(R"({"cdlist":[{"dissname":"d"}]})")
                                 << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("interval as text") << QByteArray(R"({"cdlist":[{"songlist":[{"interval":"3"}]}]})")
                                      << QStringLiteral("error:JSON/-1");
    QTest::newRow("singer object") << QByteArray(R"({"cdlist":[{"songlist":[{"singer":{"name":"A"}}]}]})")
                                   << QStringLiteral("error:JSON/-1");
    // Here a top-level array is a decoding error, while the summary of the same address reports -3
    // for it.
    QTest::newRow("top-level array") << QByteArray("[]") << QStringLiteral("error:JSON/-1");
}

void tst_QQMusicAPIService::detailDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    QQMusicAPIService service(&session);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("1"), done); })),
             expected);
}

void tst_QQMusicAPIService::rawJsonHasTenStringMembers()
{
    FakeUrlSession session;
    // The first song fills the fields that matter and the second is an empty object, so the two
    // can be compared member by member.
    answerAll(session, R"({"cdlist":[{"songlist":[{"mid":"m","file":{"media_mid":"f"},"album":{"mid":"a","name":"Al"}},{}]}]})");
    QQMusicAPIService service(&session);
    const auto songs = await<Songs>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("1"), done); });
    // Stops the test on an error result, before the lines below dereference it.
    QVERIFY(songs);
    QCOMPARE(songs->size(), 2);
    const QJsonObject full = jsonObject(songs->at(0).rawJson->toUtf8());
    // One mid appears under three names and the media mid under two. The placeholders for a
    // missing title and singer are written here too, not only in the Song fields.
    QCOMPARE(full, (QJsonObject{{QStringLiteral("id"), QStringLiteral("m")}, {QStringLiteral("mid"), QStringLiteral("m")},
                                {QStringLiteral("songmid"), QStringLiteral("m")},
                                {QStringLiteral("strMediaMid"), QStringLiteral("f")},
                                {QStringLiteral("media_mid"), QStringLiteral("f")},
                                {QStringLiteral("name"), QStringLiteral("未知歌曲")},
                                {QStringLiteral("singer"), QStringLiteral("未知歌手")},
                                {QStringLiteral("albumName"), QStringLiteral("Al")},
                                {QStringLiteral("albumMid"), QStringLiteral("a")},
                                {QStringLiteral("pic"), QStringLiteral("https://y.gtimg.cn/music/photo_new/T002R500x500M000a.jpg")}}));
    const QJsonObject empty = jsonObject(songs->at(1).rawJson->toUtf8());
    // A song with no data must still carry the same ten keys, and the loop below requires each
    // value to be a string. A null or omitted member would break that shape.
    QCOMPARE(empty.keys(), full.keys());
    for (const QString &key : empty.keys())
        QVERIFY2(empty.value(key).isString(), qPrintable(key));
    // The two songs of one answer need distinct ids even though the second has no mid to tell it
    // apart.
    QVERIFY(songs->at(0).id != songs->at(1).id);
    // The cover is set but empty, which is different from std::nullopt.
    QCOMPARE(songs->at(1).coverURL, std::optional<QString>(QString()));
}

void tst_QQMusicAPIService::summaryDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Every <br> becomes a line break, including the trailing one, so the description ends with a
    // newline.
    QTest::newRow("full") << QByteArray(R"({"cdlist":[{"dissname":"T","logo":"L","nickname":"N","songnum":25,
        "visitnum":123456,"desc":"a<br>b<br>"}]})") << QStringLiteral("T|L|N|25|12.3万|a\nb\n");
    // Numbers may come as text here, unlike the strict decoding of songs and tags.
    QTest::newRow("songnum text") << QByteArray(R"({"cdlist":[{"songnum":"25"}]})") << QStringLiteral("|||25|0|<none>");
    // A songnum of 0 is replaced by the length of songlist, here 3.
    QTest::newRow("count songs") << QByteArray(R"({"cdlist":[{"songnum":0,"songlist":[{},{},{}]}]})")
                                 << QStringLiteral("|||3|0|<none>");
    QTest::newRow("nothing") << QByteArray(R"({"cdlist":[{"dissname":5}]})") << QStringLiteral("|||0|0|<none>");
    // Leading white space makes the text unreadable as a number, so the total is 0. A fraction is
    // cut off, not rounded: 12.9 gives 12.
    QTest::newRow("lenient numbers") << QByteArray(R"({"cdlist":[{"songnum":" 12","visitnum":12.9}]})")
                                     << QStringLiteral("|||0|12|<none>");
    // A plus sign is accepted in text. 1e30 does not fit a 64-bit integer and falls back to 0
    // instead of overflowing.
    QTest::newRow("plus sign and huge") << QByteArray(R"({"cdlist":[{"songnum":"+12","visitnum":1e30}]})")
                                        << QStringLiteral("|||12|0|<none>");
    // The count is 2^53 + 1, and dividing it by 1e8 gives the 90071992.5亿 expected here. The row
    // builds that number with the same division and one-decimal format.
    QTest::newRow("exact big integer") << QByteArray(R"({"cdlist":[{"visitnum":9007199254740993}]})")
                                       << QStringLiteral("|||0|%1亿|<none>").arg(QString::asprintf("%.1f", 9007199254740993.0 / 1e8));
    QTest::newRow("empty cdlist") << QByteArray(R"({"cdlist":[]})") << QStringLiteral("error:MusicSourceError/-3");
    // One element that is not an object spoils the whole cdlist, even though the first entry is an
    // object.
    QTest::newRow("element not object") << QByteArray(R"({"cdlist":[{},1]})") << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("array") << QByteArray("[1]") << QStringLiteral("error:MusicSourceError/-3");
    // Only text that does not parse at all gives JSON/-1; parsed JSON of the wrong shape gives -3.
    QTest::newRow("not json") << QByteArray("nope") << QStringLiteral("error:JSON/-1");
}

void tst_QQMusicAPIService::summaryDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    QQMusicAPIService service(&session);
    QCOMPARE(describe(await<PlaylistSummary>([&](auto done) { service.fetchPlaylistSummary(QStringLiteral("1"), done); })),
             expected);
}

void tst_QQMusicAPIService::songSearchRequest()
{
    FakeUrlSession session;
    answerAll(session, R"({"code":0})");
    QQMusicAPIService service(&session);
    // Outer spaces, quotes, a backslash, an ampersand and a non-ASCII character must all arrive
    // unchanged, so the service may neither trim the keyword nor paste it into the JSON unescaped.
    const QString keyword = QStringLiteral(" a&b \"q\" \\ 歌 ");
    await<Songs>([&](auto done) { service.searchSongs(keyword, 3, done); });
    const UrlRequest r = session.lastRequest();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.url.toEncoded(), QByteArray("https://u.y.qq.com/cgi-bin/musicu.fcg"));
    QCOMPARE(r.headers.size(), 2);
    QCOMPARE(r.header("User-Agent"), QByteArray("QQMusic 14090508(android 12)"));
    // The header declares form data, yet the body is parsed as plain JSON below. Form-encoding it
    // would leave jsonObject with an empty object and fail the key check.
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QJsonObject body = jsonObject(r.body.value_or(QByteArray()));
    QCOMPARE(body.keys(), (QStringList{QStringLiteral("comm"), QStringLiteral("req")}));
    const QJsonObject comm = body.value(QStringLiteral("comm")).toObject();
    // The fixed size reveals a dropped or added member, and the loop requires strings throughout,
    // so even numeric-looking values such as cv must be quoted.
    QCOMPARE(comm.size(), 27);
    for (const QJsonValue &v : comm)
        QVERIFY(v.isString());
    QCOMPARE(comm.value(QStringLiteral("cv")).toString(), QStringLiteral("14090508"));
    QCOMPARE(comm.value(QStringLiteral("v4ip")).toString(), QString());
    const QJsonObject req = body.value(QStringLiteral("req")).toObject();
    QCOMPARE(req.value(QStringLiteral("module")).toString(), QStringLiteral("music.search.SearchCgiService"));
    QCOMPARE(req.value(QStringLiteral("method")).toString(), QStringLiteral("DoSearchForQQMusicMobile"));
    const QJsonObject param = req.value(QStringLiteral("param")).toObject();
    QCOMPARE(param.size(), 11);
    QCOMPARE(param.value(QStringLiteral("query")).toString(), keyword);
    // The page is sent as given, counting from one, unlike the playlist search, which sends page -
    // 1.
    QCOMPARE(param.value(QStringLiteral("page_num")).toInt(), 3);
    QCOMPARE(param.value(QStringLiteral("num_per_page")).toInt(), 50);
    QCOMPARE(param.value(QStringLiteral("cat")).toInt(), 2);
    QCOMPARE(param.value(QStringLiteral("grp")).toInt(), 1);
}

void tst_QQMusicAPIService::songSearchDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("songs") << QByteArray(R"({"code":0,"req":{"data":{"body":{"item_song":[
        {"name":"N","mid":"m","interval":10,"singer":[{"name":"S"}]}]}}}})") << QStringLiteral("N|S|||10|tx|m");
    // A zero code without req means no hits and is a success.
    QTest::newRow("only code") << QByteArray(R"({"code":0})") << QString();
    // A refused search is an error, not an empty result.
    QTest::newRow("refused") << QByteArray(R"({"code":1,"req":{"data":{"body":{"item_song":[{"name":"N"}]}}}})")
                             << QStringLiteral("error:MusicSourceError/-3");
    // The code is required: without it the answer cannot be told from a refusal, and decoding
    // fails.
    QTest::newRow("no code") << QByteArray("{}") << QStringLiteral("error:JSON/-1");
    QTest::newRow("bad song") << QByteArray(R"({"code":0,"req":{"data":{"body":{"item_song":[{"interval":"1"}]}}}})")
                              << QStringLiteral("error:JSON/-1");
}

void tst_QQMusicAPIService::songSearchDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    QQMusicAPIService service(&session);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })), expected);
}

void tst_QQMusicAPIService::playlistSearchRequest()
{
    FakeUrlSession session;
    answerAll(session, R"({"code":0,"data":{}})");
    QQMusicAPIService service(&session);
    await<Playlists>([&](auto done) { service.searchPlaylists(QStringLiteral("a&b=c d+歌"), 3, done); });
    const UrlRequest r = session.lastRequest();
    // Page 3 goes out as page_no=2. In the keyword the space must become %20 and the plus %2B,
    // since a form-decoding server reads a bare plus as a space.
    QCOMPARE(r.url.toEncoded(),
             QByteArray("http://c.y.qq.com/soso/fcgi-bin/client_music_search_songlist?page_no=2&num_per_page=30"
                        "&format=json&query=a%26b%3Dc%20d%2B%E6%AD%8C&remoteplace=txt.yqq.playlist&inCharset=utf8"
                        "&outCharset=utf-8"));
    // Shows that the keyword survives the round trip. QUrlQuery leaves a bare plus alone, so only
    // the encoded comparison above would notice a missing %2B.
    QCOMPARE(queryValue(r.url, QStringLiteral("query")), QStringLiteral("a&b=c d+歌"));
    QCOMPARE(r.header("Referer"), QByteArray("http://y.qq.com/portal/search.html"));
    QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"));
}

void tst_QQMusicAPIService::playlistSearchDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // This answer has no code and is still accepted. The id may be a number or text, but an item
    // without one is dropped. For the item "abc" the title falls back to 未知歌单, and because its
    // creator is a string rather than an object the author becomes 未知.
    QTest::newRow("items") << QByteArray(R"({"data":{"list":[
        {"dissid":123,"dissname":"A","imgurl":"i","listennum":"123456","song_count":7,"introduction":"x<br>y",
         "creator":{"name":"c"}},
        {"dissname":"no id"},
        {"dissid":"abc","creator":"c"}]}})")
                           << QStringLiteral("123|A|i|12.3万|x\ny|c|7|tx;abc|未知歌单||0||未知|0|tx");
    QTest::newRow("refused") << QByteArray(R"({"code":1,"data":{"list":[]}})") << QStringLiteral("error:MusicSourceError/-3");
    // A missing data object is an error, while data without a list, in the next row, is an empty
    // result.
    QTest::newRow("no data") << QByteArray(R"({"code":0})") << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("no list") << QByteArray(R"({"code":0,"data":{}})") << QString();
    // A single element that is not an object empties the whole list, including the usable first
    // entry, but does not turn the result into an error.
    QTest::newRow("non-object element") << QByteArray(R"({"data":{"list":[{"dissid":1},2]}})") << QString();
    QTest::newRow("array") << QByteArray("[]") << QStringLiteral("error:MusicSourceError/-3");
}

void tst_QQMusicAPIService::playlistSearchDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    QQMusicAPIService service(&session);
    QCOMPARE(describe(await<Playlists>([&](auto done) { service.searchPlaylists(QStringLiteral("x"), 1, done); })),
             expected);
}

void tst_QQMusicAPIService::lyricRequest()
{
    FakeUrlSession session;
    answerAll(session, R"({"code":0})");
    QQMusicAPIService service(&session);
    // The id tries to add a query item of its own; it must stay inside songmid with & and =
    // encoded.
    await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("m1&format=xml"), done); });
    const UrlRequest r = session.lastRequest();
    QCOMPARE(r.url.toEncoded(), QByteArray("https://c.y.qq.com/lyric/fcgi-bin/fcg_query_lyric_new.fcg"
                                           "?songmid=m1%26format%3Dxml&format=json&nobase64=1"));
    QCOMPARE(r.header("Referer"), QByteArray("https://y.qq.com/"));
}

void tst_QQMusicAPIService::lyricDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("decoderLyric");   // what the encrypted decoder gives
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("decoderInput");   // what it received, "" when not called
    const QString lrc = QStringLiteral("[00:01.00]你好");
    const QByteArray lrcBase64 = lrc.toUtf8().toBase64();
    // A missing lyric is an empty text and a success, not an error.
    QTest::newRow("only code") << QByteArray(R"({"code":0})") << QString() << QStringLiteral("|<none>|<none>|<none>")
                               << QString();
    // Plain text is trimmed at both ends and its entities are decoded, &#10; becoming a real line
    // break. The translation is kept, but roma is dropped when the lyric is not encrypted.
    QTest::newRow("plain lrc trimmed, roma dropped")
        << QByteArray(R"({"code":0,"lyric":"  [00:01.00]a&apos;&apos;b&quot; \n","trans":"[00:01.00]t&#10;u","roma":"[r]"})")
        << QString() << QStringLiteral("[00:01.00]a''b&quot;|[00:01.00]t\nu|<none>|<none>") << QString();
    // Base64 is still recognised and decoded, although the request asks for nobase64=1.
    QTest::newRow("base64") << (R"({"code":0,"lyric":")" + lrcBase64 + R"("})") << QString()
                            << lrc + QStringLiteral("|<none>|<none>|<none>") << QString();
    QTest::newRow("entity lines") << QByteArray(R"({"code":0,"lyric":"a&#10;b"})") << QString()
                                  << QStringLiteral("a\nb|<none>|<none>|<none>") << QString();
    // Spaces around the digits and mixed case do not stop the text from counting as hex. The
    // decoder receives the fields untrimmed, with null as an absent value, and its Lyric replaces
    // the whole result.
    QTest::newRow("hex decoded") << QByteArray(R"({"code":0,"lyric":" 0A1b \n","trans":"x","roma":null})")
                                 << QStringLiteral("decoded") << QStringLiteral("decoded|T|R|C")
                                 << QStringLiteral(" 0A1b \n|x|<none>");
    // Cipher text the decoder cannot read must not be shown as a lyric.
    QTest::newRow("hex undecodable") << QByteArray(R"({"code":0,"lyric":"0a1b2c3d","trans":"0a1b"})") << QString()
                                     << QStringLiteral("|<none>|<none>|<none>")
                                     << QStringLiteral("0a1b2c3d|0a1b|<none>");
    // Hex needs an even number of digits, two per byte. Three digits are therefore shown as they
    // are, and the decoder is not called.
    QTest::newRow("odd hex is plain") << QByteArray(R"({"code":0,"lyric":"abc"})") << QStringLiteral("decoded")
                                      << QStringLiteral("abc|<none>|<none>|<none>") << QString();
    QTest::newRow("refused") << QByteArray(R"({"code":-1901})") << QString()
                             << QStringLiteral("error:MusicSourceError/-3") << QString();
    QTest::newRow("lyric number") << QByteArray(R"({"code":0,"lyric":5})") << QString()
                                  << QStringLiteral("error:JSON/-1") << QString();
}

void tst_QQMusicAPIService::lyricDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, decoderLyric);
    QFETCH(QString, expected);
    QFETCH(QString, decoderInput);
    FakeUrlSession session;
    answerAll(session, body);
    QQMusicAPIService service(&session);
    QString received;
    // The decoder must be set before the fetch. It writes to locals by reference, which holds
    // because await returns only after the completion has run.
    service.setEncryptedLyricDecoder([&](const auto &qrc, const auto &tqrc, const auto &rqrc) {
        received = QStringList{qrc.value_or(QStringLiteral("<none>")), tqrc.value_or(QStringLiteral("<none>")),
                               rqrc.value_or(QStringLiteral("<none>"))}
                       .join(QLatin1Char('|'));
        // The three extra texts are constant, so they show whether the decoder's result was used.
        // With an empty decoderLyric the expected text has none of them: the service discards the
        // entire Lyric, not just its main text.
        return Lyric{decoderLyric, QStringLiteral("T"), QStringLiteral("R"), QStringLiteral("C")};
    });
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("m"), done); })), expected);
    // An empty value means the decoder was never called, since a call would leave at least the two
    // separators.
    QCOMPARE(received, decoderInput);
}

void tst_QQMusicAPIService::transportErrorAndNoData()
{
    FakeUrlSession session;
    QQMusicAPIService service(&session);
    // No body is involved: the transport error must come through with its own domain and code, not
    // wrapped as a source error.
    session.setHandler([](const UrlRequest &) {
        FakeUrlSession::Canned c;
        c.error = neterror::make(neterror::TimedOut, QStringLiteral("timed out"));
        return c;
    });
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })),
             QStringLiteral("error:URLSession/-1001"));
    // Only a missing body is no data; an empty one is judged by the decoder like any other.
    session.setHandler([](const UrlRequest &) {
        // A new handler replaces the previous one, so the same service and session serve every
        // stage of this test.
        FakeUrlSession::Canned c;
        c.noBody = true;
        return c;
    });
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("m"), done); })),
             QStringLiteral("error:MusicSourceError/-2"));
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })),
             QStringLiteral("error:MusicSourceError/-2"));
    answerAll(session, QByteArrayLiteral("not json"));
    // Records what each decoder says about unreadable text, so that the empty body can be held to
    // the same outcome without naming the error.
    const QString refusedLyric = describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("m"), done); }));
    const QString refusedSearch = describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); }));
    answerAll(session, QByteArray());
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("m"), done); })), refusedLyric);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })), refusedSearch);
    // Without this check the search comparison would also pass if both bodies were reported as
    // missing data.
    QVERIFY(refusedSearch != QStringLiteral("error:MusicSourceError/-2"));
}

// Creates a QCoreApplication, which gives await its event loop without needing a display. The moc
// include below is required because the Q_OBJECT class is declared in this source file rather than
// in a header.
QTEST_GUILESS_MAIN(tst_QQMusicAPIService)
#include "tst_qqmusicapiservice.moc"
