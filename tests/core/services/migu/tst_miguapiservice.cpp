/*
 * Checks the requests, answer mapping and signing of the Migu adapter, along with its duration and
 * integer parsing, without using the network. init builds a new session, settings store, clock and
 * service before each test row and cleanup deletes them, so routes, settings and time changes do
 * not carry over. A test first installs an answer as a route or handler, then starts an operation
 * through awaitResult, compares the rows from outcome and often inspects the last recorded
 * request. The clock and the signing constants are supplied from outside, which makes the
 * signature repeatable.
 */
#include "core/services/adapterrequest.h"
#include "core/services/migu/miguapiservice.h"
#include "core/services/sourceservices.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include "../awaitresult.h"

#include <QtTest>

using Canned = FakeUrlSession::Canned;

namespace {

// Written as whole header lines, name and value together, because headerList returns them in that
// form.
const QString kMobileUA = QStringLiteral(
    "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 13_2_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/13.0.3 Mobile/15E148 Safari/604.1");
// Expected on the square, detail and summary requests; the tags request is checked to go without
// it.
const QString kReferer = QStringLiteral("Referer: https://m.music.migu.cn/");

// Number n gives id sn and name nn, for example s7 and n7, so a test can tell from an id which
// position a song came from.
QByteArray songJson(int n)
{
    return QStringLiteral(R"({"songId":"s%1","songName":"n%1"})").arg(n).toUtf8();
}

// Builds an answer with the songs from up to from + count - 1. A count of 0 gives an empty
// songList, which is still a valid page.
QByteArray detailPage(int from, int count)
{
    QByteArrayList songs;
    for (int i = from; i < from + count; ++i)
        songs.append(songJson(i));
    return R"({"code":"000000","data":{"songList":[)" + songs.join(',') + "]}}";
}

} // namespace

// JSON fixtures write "//" as "\/\/": moc reads "//" inside a raw string as a comment.
class tst_MiguAPIService : public QObject {
    Q_OBJECT

    FakeUrlSession *m_session = nullptr;
    MemorySettingsStore *m_settings = nullptr;
    // Has no parent, unlike the session, the settings and the service, so the delete in cleanup is
    // what releases it.
    ManualClock *m_clock = nullptr;
    MiguAPIService *m_service = nullptr;

    // The route is the common https prefix, so the body answers whatever https address the adapter
    // asks for. Call it before starting the operation.
    void answerWith(const QByteArray &body) { m_session->route(QStringLiteral("https://"), answer(body)); }

private Q_SLOTS:
    void init()
    {
        m_session = new FakeUrlSession(this);
        m_settings = new MemorySettingsStore(this);
        m_clock = new ManualClock();
        // The device id is passed in explicitly because it is both a search header and part of the
        // signed text; a different value would change the expected signatures.
        m_service = new MiguAPIService(m_session, m_settings, m_clock, MiguAPIService::kDefaultDeviceId, this);
    }
    void cleanup()
    {
        // The service goes first because it was given pointers to the other three. Deleting a
        // QObject also removes it from its parent, so the test object does not delete it again.
        delete m_service;
        delete m_clock;
        delete m_settings;
        delete m_session;
    }

    void fixedProperties()
    {
        QCOMPARE(m_service->id(), QStringLiteral("mg"));
        QCOMPARE(m_service->name(), QStringLiteral("小蜜音乐"));
        QCOMPARE(m_service->sortOptions(), (QList<SortOption>{{QStringLiteral("推荐"), QStringLiteral("recommend")}}));
        // The lookup returns the shared adapter, not the m_service built in init. The cast gives
        // both sides the same pointer type for QCOMPARE.
        QCOMPARE(serviceFor(MusicSource::migu), static_cast<MusicSourceProtocol *>(MiguAPIService::shared()));
        // Every platform has its one adapter, whose id and name are the platform's code and label.
        for (MusicSource source : musicsource::allCases()) {
            MusicSourceProtocol *adapter = serviceFor(source);
            QVERIFY(adapter);
            // A second lookup must return the same object, not a newly created adapter.
            QCOMPARE(serviceFor(source), adapter);
            QCOMPARE(adapter->id(), musicsource::rawValue(source));
            QCOMPARE(adapter->name(), musicsource::displayName(source));
        }
    }

    void squareRequest_data()
    {
        QTest::addColumn<std::optional<Tag>>("tag");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("url");
        // Both base addresses end right after the equals sign of the page parameter, so a row
        // appends the page number and, for a tag, the tagId.
        const QString recommend = QStringLiteral("https://app.c.nf.migu.cn/pc/bmw/page-data/playlist-square-recommend/v1.0?templateVersion=2&pageNo=");
        const QString byTag = QStringLiteral("https://app.c.nf.migu.cn/pc/v1.0/template/musiclistplaza-listbytag/release?templateVersion=2&pageNumber=");
        using T = std::optional<Tag>;
        QTest::newRow("no tag") << T() << 1 << recommend + u'1';
        // 全部 selects the recommended list whether it appears as the id, as here, or as the name,
        // as in the next row, where the id 99 is then ignored.
        QTest::newRow("id 全部") << T(Tag{QStringLiteral("全部"), QStringLiteral("x"), {}}) << 2 << recommend + u'2';
        QTest::newRow("name 全部") << T(Tag{QStringLiteral("99"), QStringLiteral("全部"), {}}) << 1 << recommend + u'1';
        // The id hot also means the recommended list. Page 0 is passed on unchanged, not raised to
        // 1.
        QTest::newRow("id hot") << T(Tag{QStringLiteral("hot"), QStringLiteral("热门"), {}}) << 0 << recommend + u'0';
        // hot counts only as an id. As a name it has no effect, and the tag's own id is sent.
        QTest::newRow("name hot") << T(Tag{QStringLiteral("1000587"), QStringLiteral("hot"), {}}) << 1
                                  << byTag + QStringLiteral("1&tagId=1000587");
        // The reserved characters and the space are escaped, so the whole id stays the value of
        // tagId and the pageNumber inside it does not replace the real page, 3.
        QTest::newRow("id cannot add parameters") << T(Tag{QStringLiteral("1&pageNumber=9 +"), QStringLiteral("x"), {}}) << 3
                                                  << byTag + QStringLiteral("3&tagId=1%26pageNumber%3D9%20%2B");
    }
    void squareRequest()
    {
        QFETCH(std::optional<Tag>, tag);
        QFETCH(int, page);
        QFETCH(QString, url);
        // An empty object is a valid square answer without playlists, so the test can concentrate
        // on the request.
        answerWith("{}");
        // The sort label must not influence the address: a known and an unknown label give the
        // same request.
        for (const QString &sort : {QStringLiteral("推荐"), QStringLiteral("whatever")}) {
            auto a = awaitResult<QList<Playlist>>([&](auto c) { m_service->fetchPlaylists(tag, sort, page, c); });
            QCOMPARE(outcome(a), QStringList());
            QCOMPARE(a.calls, 1);
            const UrlRequest r = m_session->lastRequest();
            QCOMPARE(r.method, QByteArray("GET"));
            QCOMPARE(r.url.toString(QUrl::FullyEncoded), url);
            QCOMPARE(headerList(r), (QStringList{kMobileUA, kReferer}));
            QVERIFY(!r.body);
        }
    }

    // In the first row contents is walked depth first. An entry with children gives way to them,
    // so skip vanishes while b and c appear, but an empty contents array, as on c, still leaves
    // the entry itself. Entries with resType 1000 are left out. Because contents produced
    // playlists, contentItemList is not used, and the code 999 does not matter.
    void squareAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // sourceId|title|cover|playCount|description|author|total|source
        QTest::newRow("nested contents, depth first")
            << QByteArray(R"({"code":"999","data":{"contents":[
                {"resType":"2021","resId":"a","txt":"A","img":"\/\/img/a.jpg","txt2":"da"},
                {"resType":"2021","resId":"skip","contents":[
                    {"contents":[{"resType":"2021","resId":"b","txt":"B"}]},
                    {"resType":"2021","resId":"c","img":"http:\/\/x/c.jpg","contents":[]}]},
                {"resType":"1000","resId":"no"}],
                "contentItemList":[{"itemList":[{"id":"ignored"}]}]}})")
            << QStringList{QStringLiteral("a|A|https://img/a.jpg||da|咪咕|0|mg"),
                           QStringLiteral("b|B||||咪咕|0|mg"),
                           QStringLiteral("c|未知歌单|http://x/c.jpg|||咪咕|0|mg")};
        // The id comes from id, then resId, then logEvent.contentId, and a missing playNum is
        // taken from barList. These fallbacks apply to absent fields, not empty ones: an empty
        // title stays empty, an empty imageUrl hides img, and an empty id drops the entry although
        // resId is set. Only an absent title and txt give 未知歌单.
        QTest::newRow("item lists when contents yield nothing")
            << QByteArray(R"({"data":{"contents":[{"resType":"1"}],"contentItemList":[
                {"itemList":[{"id":"1","title":"T","imageUrl":"https:\/\/i/1","playNum":"12万","txt2":"d"},
                             {"resId":"2","txt":"R","barList":[{"title":"3.4万"},{"title":"x"}]},
                             {"logEvent":{"contentId":"3"},"imageUrl":"","img":"\/\/ignored","title":""}]},
                {},{"itemList":[]},
                {"itemList":[{"id":"","resId":"dropped"},{"title":"no id"},{"id":"4","barList":[]}]}]}})")
            << QStringList{QStringLiteral("1|T|https://i/1|12万|d|咪咕|0|mg"), QStringLiteral("2|R||3.4万||咪咕|0|mg"),
                           QStringLiteral("3|||||咪咕|0|mg"),
                           QStringLiteral("4|未知歌单||||咪咕|0|mg")};
        // An answer without data is an empty square here, whereas the song list of a playlist
        // treats the same body as an error.
        QTest::newRow("no data") << QByteArray(R"({"code":"000000"})") << QStringList();
        QTest::newRow("empty object") << QByteArray("{}") << QStringList();
        // Null behaves like a missing field, so the title falls back to txt and the play count
        // stays empty.
        QTest::newRow("null fields are absent") << QByteArray(R"({"code":null,"data":{"contents":null,"contentItemList":[{"itemList":[{"id":"1","title":null,"txt":"x","playNum":null}]}]}})")
                                                << QStringList{QStringLiteral("1|x||||咪咕|0|mg")};
        // Field types are strict: one number where text is expected fails the whole answer, not
        // just the entry that holds it.
        QTest::newRow("playNum as number fails") << QByteArray(R"({"data":{"contentItemList":[{"itemList":[{"id":"1","playNum":5}]}]}})")
                                                 << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("contents as object fails") << QByteArray(R"({"data":{"contents":{}}})") << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("zero bytes fail decoding") << QByteArray() << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("list root fails") << QByteArray("[]") << QStringList{QStringLiteral("error JSON -1")};
    }
    void squareAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Playlist>>([&](auto c) { m_service->fetchPlaylists(std::nullopt, QString(), 1, c); });
        QCOMPARE(outcome(a), rows);
        QCOMPARE(a.calls, 1);
    }

    // Compares the complete error value, so the adapter may not wrap a transport error or turn it
    // into one of its own.
    void transportErrorPassesUnchanged()
    {
        Canned failed;
        failed.error = neterror::make(neterror::TimedOut, QStringLiteral("timed out"));
        m_session->route(QStringLiteral("https://"), failed);
        auto a = awaitResult<QList<Playlist>>([&](auto c) { m_service->fetchPlaylists(std::nullopt, QString(), 1, c); });
        QCOMPARE(a.result->error(), *failed.error);
        // The signed search request is built differently from the square request and must pass the
        // error through as well.
        auto b = awaitResult<QList<Song>>([&](auto c) { m_service->searchSongs(QStringLiteral("x"), 1, c); });
        QCOMPARE(b.result->error(), *failed.error);
    }

    void tags_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // The first text is the tag name and the second its id; further texts are ignored and
        // entries with fewer than two are dropped. A group left without tags disappears, as 空 and
        // 无 do. A group without a title becomes 未知, and two groups with the same title stay
        // separate.
        QTest::newRow("groups") << QByteArray(R"({"code":"000000","data":[
                {"header":{"title":"风格"},"content":[{"texts":["流行","1000001"]},{"texts":["摇滚","1000002","extra"]},{"texts":["单"]},{}]},
                {"header":{},"content":[{"texts":["A","1"]}]},
                {"content":[{"texts":["B","2"]}]},
                {"header":{"title":"空"},"content":[{"texts":["only"]}]},
                {"header":{"title":"无"}},
                {"header":{"title":"风格"},"content":[{"texts":["爵士","3"]}]}]})")
                                << QStringList{QStringLiteral("风格:1000001=流行,1000002=摇滚"), QStringLiteral("未知:1=A"),
                                               QStringLiteral("未知:2=B"), QStringLiteral("风格:3=爵士")};
        QTest::newRow("empty data") << QByteArray(R"({"code":"000000","data":[]})") << QStringList();
        // The tags answer needs both the success code and data. Without either it is a source
        // error, while an empty data list is simply no tags.
        QTest::newRow("missing code") << QByteArray(R"({"data":[]})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("other code") << QByteArray(R"({"code":"1","data":[]})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("missing data") << QByteArray(R"({"code":"000000"})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("texts with a number") << QByteArray(R"({"code":"000000","data":[{"content":[{"texts":["a",1]}]}]})")
                                             << QStringList{QStringLiteral("error JSON -1")};
    }
    void tags()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<TagCategory>>([&](auto c) { m_service->fetchTags(c); });
        QCOMPARE(outcome(a), rows);
        const UrlRequest r = m_session->lastRequest();
        QCOMPARE(r.url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://app.c.nf.migu.cn/pc/bmw/page-data/playlist-square/v1.0?templateVersion=1"));
        QCOMPARE(headerList(r), QStringList{kMobileUA});
    }

    // Artists come from singerList, then artists, then singerName, with names joined by a comma
    // and nameless entries skipped. An empty singerList moves on to the next field, but one that
    // has entries and no names ends the search with an empty artist, as in the fourth song. 未知歌手
    // appears only when no artist field is present.
    void detailAnswer_data()
    {
        // Covers are tried from albumImgs, then img3, img2 and img1, and trimmed. A leading //
        // gains https:, a path with a leading slash gains the host, and a blank value means no
        // cover. Durations in text are converted: 04:05 is 4 * 60 + 5 = 245, 1:02:03 is 3600 + 120
        // + 3 = 3723, and abc gives 0.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // name|artist|album|cover|duration|source|sourceId
        QTest::newRow("mapping")
            << QByteArray(R"({"data":{"songList":[
                {"songId":"1","songName":"歌","singerList":[{"name":"甲"},{"id":"x"},{"name":"乙"}],"artists":[{"name":"no"}],"album":"专辑",
                 "albumImgs":[{"img":" \/\/img/a.jpg "}],"duration":245,"img3":"/x"},
                {"singerList":[],"artists":[{"name":"A"},{"name":"B"}],"albumImgs":[{}],"img2":"/p/2.jpg","img1":"http:\/\/i/1","duration":"04:05"},
                {"singerName":"独唱","img1":"http:\/\/i/1","duration":"4.5"},
                {"singerList":[{"id":"1"}],"img3":"   ","duration":"1:02:03"},
                {"duration":"abc","img3":"rel/path"}]}})")
            << QStringList{QStringLiteral("歌|甲, 乙|专辑|https://img/a.jpg|245|mg|1"),
                           QStringLiteral("未知歌曲|A, B||https://d.musicapp.migu.cn/p/2.jpg|245|mg|"),
                           QStringLiteral("未知歌曲|独唱||http://i/1|4.5|mg|"),
                           QStringLiteral("未知歌曲|||<none>|3723|mg|"),
                           QStringLiteral("未知歌曲|未知歌手||rel/path|0|mg|")};
        QTest::newRow("empty list") << QByteArray(R"({"data":{"songList":[]}})") << QStringList();
        // An empty songList is an empty playlist, but a missing data or songList is an error, so a
        // failed lookup cannot pass for a playlist without songs.
        QTest::newRow("no data") << QByteArray(R"({"code":"000000"})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("no song list") << QByteArray(R"({"data":{}})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        // A numeric duration must be whole, so 245.5 fails the answer, although the text 4.5 in
        // the mapping row is accepted.
        QTest::newRow("fractional duration") << QByteArray(R"({"data":{"songList":[{"duration":245.5}]}})")
                                             << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("boolean duration") << QByteArray(R"({"data":{"songList":[{"duration":true}]}})")
                                          << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("null duration") << QByteArray(R"({"data":{"songList":[{"songId":"9","duration":null}]}})")
                                       << QStringList{QStringLiteral("未知歌曲|未知歌手||<none>|0|mg|9")};
        // Null is tolerated as a field value, as in the row above, but not as an entry of the song
        // list.
        QTest::newRow("null song entry") << QByteArray(R"({"data":{"songList":[null]}})") << QStringList{QStringLiteral("error JSON -1")};
    }
    void detailAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(QStringLiteral("123"), c); });
        QCOMPARE(outcome(a), rows);
        // The lists in these rows are shorter than a page of 100, so the last request is also the
        // first and asks for page 1.
        const UrlRequest r = m_session->lastRequest();
        QCOMPARE(r.url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://app.c.nf.migu.cn/MIGUM3.0/resource/playlist/song/v2.0?pageNo=1&pageSize=100&playlistId=123"));
        QCOMPARE(headerList(r), (QStringList{kMobileUA, kReferer}));
    }

    // A page with fewer than 100 songs ends the loading. With exactly 100 songs the first page is
    // full, so a second request is needed to learn that nothing follows. 250 songs arrive as 100 +
    // 100 + 50 in three requests.
    void detailFetchesEveryPage_data()
    {
        QTest::addColumn<int>("songs");
        QTest::addColumn<int>("requests");
        QTest::newRow("one short page") << 40 << 1;
        QTest::newRow("exactly one page") << 100 << 2;
        QTest::newRow("150 songs") << 150 << 2;
        QTest::newRow("250 songs") << 250 << 3;
    }
    void detailFetchesEveryPage()
    {
        QFETCH(int, songs);
        QFETCH(int, requests);
        // Answers like a server holding the given number of songs, working out the slice from
        // pageNo. For 150 songs, page 2 starts at 100 and gets 50.
        m_session->setHandler([songs](const UrlRequest &r) {
            const int page = QUrlQuery(r.url).queryItemValue(QStringLiteral("pageNo")).toInt();
            const int from = (page - 1) * 100;
            // The lower bound turns a page past the end into an empty one, and the upper bound
            // caps a page at 100 songs.
            return answer(detailPage(from, qBound(0, songs - from, 100)));
        });
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(QStringLiteral("p&x=1"), c); });
        QVERIFY(a.result && a.result->hasValue());
        QCOMPARE(a.result->value().size(), songs);
        // The size alone would not reveal pages joined in the wrong order; the last id does, being
        // s249 for 250 songs.
        QCOMPARE(a.result->value().last().sourceId, QStringLiteral("s%1").arg(songs - 1));
        QCOMPARE(m_session->requests().size(), requests);
        // The last page number equals the number of requests, so no page was skipped or fetched
        // twice. The id is escaped on later pages too.
        QCOMPARE(m_session->requests().last().request.url.query(QUrl::FullyEncoded),
                 QStringLiteral("pageNo=%1&pageSize=100&playlistId=p%26x%3D1").arg(requests));
    }

    void detailStopsWhenPagesRepeat()
    {
        // Ignores pageNo and keeps returning the same full page, so the rule that a short page
        // ends the loading never applies. Loading must stop once a page brings nothing new, and
        // the repeated songs must not be added, which leaves 100 and not 200.
        m_session->setHandler([](const UrlRequest &) { return answer(detailPage(0, 100)); });
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(QStringLiteral("1"), c); });
        QCOMPARE(a.result->value().size(), 100);
        QCOMPARE(m_session->requests().size(), 2);
    }

    // Page 1 succeeds and page 2 is not JSON. The songs already loaded are discarded and a single
    // error is delivered, so the caller does not mistake part of a playlist for all of it.
    void detailLaterPageFailureFails()
    {
        m_session->setHandler([](const UrlRequest &r) {
            return QUrlQuery(r.url).queryItemValue(QStringLiteral("pageNo")) == u'1' ? answer(detailPage(0, 100)) : answer("oops");
        });
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->fetchPlaylistDetail(QStringLiteral("1"), c); });
        QCOMPARE(outcome(a), QStringList{QStringLiteral("error JSON -1")});
        QCOMPARE(a.calls, 1);
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // The cover keeps its leading // here, unlike the square and detail covers. A play count
        // of 12.9 is cut to 12, not rounded.
        QTest::newRow("full") << QByteArray(R"({"code":"000000","data":{"title":"T","imgItem":{"img":"\/\/i/c.jpg"},"ownerName":"O",
                                   "musicNum":"12","opNumItem":{"playNum":12.9},"summary":"S"}})")
                              << QStringList{QStringLiteral("T|//i/c.jpg|O|12|12|S")};
        // The summary is read leniently: a value of the wrong type becomes empty text or 0 instead
        // of failing the answer. The text 3 with a leading space counts as 0, while +40 is read as
        // 40.
        QTest::newRow("loose fields") << QByteArray(R"({"code":"000000","data":{"title":5,"imgItem":"x","musicNum":" 3","opNumItem":{"playNum":"+40"},"summary":null}})")
                                      << QStringList{QStringLiteral("|||0|40|<none>")};
        QTest::newRow("no play count") << QByteArray(R"({"code":"000000","data":{"musicNum":7}})")
                                       << QStringList{QStringLiteral("|||7|0|<none>")};
        // The code must be text. The number 0 is not accepted as success, even though data is
        // present.
        QTest::newRow("code as number") << QByteArray(R"({"code":0,"data":{}})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("other code") << QByteArray(R"({"code":"1","data":{}})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("data not object") << QByteArray(R"({"code":"000000","data":[]})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        // A list is valid JSON without the expected object, so it is a source error; only
        // unparsable bytes give the JSON error in the next row. Compare the square, where a list
        // root is a JSON error.
        QTest::newRow("list root") << QByteArray("[1]") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("not JSON") << QByteArray("<html>") << QStringList{QStringLiteral("error JSON -1")};
    }
    void summary()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<PlaylistSummary>([&](auto c) { m_service->fetchPlaylistSummary(QStringLiteral("9 9"), c); });
        QCOMPARE(outcome(a), rows);
        const UrlRequest r = m_session->lastRequest();
        QCOMPARE(r.url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://c.musicapp.migu.cn/MIGUM3.0/resource/playlist/v2.0?playlistId=9%209"));
        QCOMPARE(headerList(r), (QStringList{kMobileUA, kReferer}));
    }

    void searchRequest_data()
    {
        QTest::addColumn<bool>("playlists");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("query");
        // searchSwitch is a small JSON object in escaped form that turns result kinds on or off.
        // Song search sets song, tagSong and bestShow to 1 and asks for 20 results; playlist
        // search sets only songlist and asks for 30. isCorrect differs between the two as well.
        const QString songStart = QStringLiteral("isCorrect=0&isCopyright=1&searchSwitch=%7B%22song%22%3A1%2C%22album%22%3A0%2C%22singer%22%3A0%2C%22tagSong%22%3A1%2C%22mvSong%22%3A0%2C%22bestShow%22%3A1%2C%22songlist%22%3A0%2C%22lyricSong%22%3A0%7D&pageSize=20");
        const QString listStart = QStringLiteral("isCorrect=1&isCopyright=1&searchSwitch=%7B%22song%22%3A0%2C%22album%22%3A0%2C%22singer%22%3A0%2C%22tagSong%22%3A0%2C%22mvSong%22%3A0%2C%22bestShow%22%3A0%2C%22songlist%22%3A1%2C%22lyricSong%22%3A0%7D&pageSize=30");
        // A space becomes %20 and a plus %2B. A bare plus is often read as a space in a query,
        // which would change the keyword.
        QTest::newRow("songs, space and plus") << false << QStringLiteral("a b+c&d=e") << 1
                                               << songStart + QStringLiteral("&text=a%20b%2Bc%26d%3De&pageNo=1&sort=0&sid=USS");
        QTest::newRow("songs page 2, Chinese") << false << QStringLiteral("周杰伦") << 2
                                               << songStart + QStringLiteral("&text=%E5%91%A8%E6%9D%B0%E4%BC%A6&pageNo=2&sort=0&sid=USS");
        QTest::newRow("playlists page 2") << true << QStringLiteral("x") << 2
                                          << listStart + QStringLiteral("&text=x&pageNo=2&sort=0&sid=USS");
        QTest::newRow("empty keyword") << true << QString() << 1 << listStart + QStringLiteral("&text=&pageNo=1&sort=0&sid=USS");
    }
    void searchRequest()
    {
        QFETCH(bool, playlists);
        QFETCH(QString, keyword);
        QFETCH(int, page);
        QFETCH(QString, query);
        // Success without results is enough here. For playlists this body gives an error, but the
        // test ignores the outcome and looks only at the request.
        answerWith(R"({"code":"000000"})");
        if (playlists)
            awaitResult<QList<Playlist>>([&](auto c) { m_service->searchPlaylists(keyword, page, c); });
        else
            awaitResult<QList<Song>>([&](auto c) { m_service->searchSongs(keyword, page, c); });
        const UrlRequest r = m_session->lastRequest();
        QCOMPARE(r.url.toString(QUrl::RemoveQuery), QStringLiteral("https://jadeite.migu.cn/music_search/v3/search/searchAll"));
        // the address text keeps Chinese unencoded; it travels as UTF-8 escapes
        QCOMPARE(r.url.query(QUrl::FullyEncoded), query);
        // The time at which the manual clock starts, in milliseconds. init creates a new clock for
        // each row, so this value holds for all of them.
        const QString timestamp = QStringLiteral("1767268800000");
        // Order matters in this comparison, not just content. The sign is computed with the
        // service's own functions, so this shows only that the header agrees with keyword and
        // timestamp; signatureKnownAnswer checks the digest against a fixed value.
        QCOMPARE(headerList(r), (QStringList{
            QStringLiteral("uiVersion: A_music_3.6.1"), QStringLiteral("deviceId: 7C2E9A41D05B3F8E6A17C4D92B0E58F3"),
            QStringLiteral("timestamp: ") + timestamp,
            QStringLiteral("sign: ") + MiguAPIService::md5(m_service->signedText(keyword, timestamp)),
            QStringLiteral("channel: 0146921"),
            QStringLiteral("User-Agent: Mozilla/5.0 (Linux; U; Android 11.0.0; zh-cn; MI 11 Build/OPR1.170623.032) AppleWebKit/534.30 (KHTML, like Gecko) Version/4.0 Mobile Safari/534.30")}));
    }

    void signatureKnownAnswer()
    {
        QCOMPARE(MiguAPIService::md5(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        // The signed text begins with the keyword as typed, not percent-encoded, and ends with the
        // device id followed by the timestamp. Changing the order or encoding of any part gives a
        // different digest.
        const QString text = m_service->signedText(QStringLiteral("周杰伦 a+b"), QStringLiteral("1767268800000"));
        QCOMPARE(text, QStringLiteral("周杰伦 a+b0f1e2d3c4b5a69788796a5b4c3d2e1f0yyapp25e9b07c2a4f83d61e0b95c7a2f4d8031"
                                      "7C2E9A41D05B3F8E6A17C4D92B0E58F31767268800000"));
        QCOMPARE(MiguAPIService::md5(text), QStringLiteral("55616d0867fe74c0a011a688d43d64f7"));

        answerWith(R"({"code":"000000"})");
        awaitResult<QList<Song>>([&](auto c) { m_service->searchSongs(QStringLiteral("周杰伦 a+b"), 1, c); });
        // Links the fixed digest to a real search, proving that the request signs the raw keyword
        // with the clock's current time.
        QCOMPARE(m_session->lastRequest().header("sign"), QByteArray("55616d0867fe74c0a011a688d43d64f7"));
        // One millisecond is enough to change both headers, so time must be read anew for each
        // search and a signature may not be reused. The second search is for playlists, which
        // shows that this kind is signed as well.
        m_clock->advance(std::chrono::milliseconds(1));
        awaitResult<QList<Playlist>>([&](auto c) { m_service->searchPlaylists(QStringLiteral("周杰伦 a+b"), 1, c); });
        QCOMPARE(m_session->lastRequest().header("timestamp"), QByteArray("1767268800001"));
        QVERIFY(m_session->lastRequest().header("sign") != QByteArray("55616d0867fe74c0a011a688d43d64f7"));

        // the constants are settings
        m_settings->setString(settingkeys::kMiguSignSalt.name, QStringLiteral("salt"));
        QVERIFY(m_service->signedText(QStringLiteral("k"), QStringLiteral("1")).contains(QStringLiteral("yyapp2salt7C2E")));
    }

    void searchSongsAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // resultList is a list of groups, flattened in order. An entry without songId is dropped.
        // An empty singerList gives an empty artist, and only a missing one gives 未知歌手. The cover
        // is the first of img3, img2 and img1, and a path with a leading slash gains an http host
        // here, where detail uses https. A duration of 03:00 becomes 180.
        QTest::newRow("groups") << QByteArray(R"({"code":"000000","songResultData":{"totalCount":"5","resultList":[
                [{"songId":"1","name":"A","singerList":[{"name":"x"},{"name":"y"}],"album":"al","duration":"03:00","img3":"https:\/\/i/3","img1":"/no"},
                 {"name":"dropped"},
                 {"songId":"2","singerList":[],"img1":"/p/1.jpg","duration":61}],
                [{"songId":"3","img2":"\/\/cdn/2.jpg","img1":"/x"},{"songId":"4","img1":"rel"},{"songId":"5","duration":"7200"}]]}})")
                                << QStringList{QStringLiteral("A|x, y|al|https://i/3|180|mg|1"),
                                               QStringLiteral("未知歌曲|||http://d.musicapp.migu.cn/p/1.jpg|61|mg|2"),
                                               QStringLiteral("未知歌曲|未知歌手||https://cdn/2.jpg|0|mg|3"),
                                               QStringLiteral("未知歌曲|未知歌手||http://d.musicapp.migu.cnrel|0|mg|4"),
                                               QStringLiteral("未知歌曲|未知歌手||<none>|7200|mg|5")};
        // A code other than success yields no songs and no error, even though the body contains a
        // result. Detail and tags behave differently, so callers cannot rely on an error here.
        QTest::newRow("other code") << QByteArray(R"({"code":"200001","songResultData":{"resultList":[[{"songId":"1"}]]}})") << QStringList();
        QTest::newRow("no result data") << QByteArray(R"({"code":"000000"})") << QStringList();
        // A missing or null code fails decoding, unlike a code with another value.
        QTest::newRow("no code") << QByteArray(R"({"songResultData":{}})") << QStringList{QStringLiteral("error JSON -1")};
        QTest::newRow("null code") << QByteArray(R"({"code":null})") << QStringList{QStringLiteral("error JSON -1")};
        // The nesting is required: songs placed directly in resultList fail the answer and are not
        // treated as a single group.
        QTest::newRow("flat result list") << QByteArray(R"({"code":"000000","songResultData":{"resultList":[{"songId":"1"}]}})")
                                          << QStringList{QStringLiteral("error JSON -1")};
        // totalCount is accepted only as text, and the wrong type fails the whole answer even with
        // no song involved.
        QTest::newRow("total as number") << QByteArray(R"({"code":"000000","songResultData":{"totalCount":5}})")
                                         << QStringList{QStringLiteral("error JSON -1")};
    }
    void searchSongsAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Song>>([&](auto c) { m_service->searchSongs(QStringLiteral("k"), 1, c); });
        QCOMPARE(outcome(a), rows);
        QCOMPARE(a.calls, 1);
    }

    void searchPlaylistsAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("rows");
        // An id that is not text is passed over for contentId, and an entry with neither is
        // dropped. Other fields of the wrong type fall back to defaults: the name to 未知歌单, the
        // user to 未知 and numbers to 0. 1234.5 plays are cut to 1234, and the cover keeps its
        // leading //.
        QTest::newRow("entries") << QByteArray(R"({"songListResultData":{"result":[
                {"id":"1","name":"N","musicListPicUrl":"\/\/c","userName":"U","musicNum":"30","playCount":1234.5},
                {"id":5,"contentId":"c2"},
                {"id":5},
                {"contentId":"c3","name":7,"userName":null,"musicNum":[1],"playCount":"x"}]}})")
                                 << QStringList{QStringLiteral("1|N|//c|1234|<none>|U|30|mg"),
                                                QStringLiteral("c2|未知歌单||0|<none>|未知|0|mg"),
                                                QStringLiteral("c3|未知歌单||0|<none>|未知|0|mg")};
        // A missing list inside songListResultData means no matches, whereas a missing
        // songListResultData is an error two rows below. The song search treats its missing
        // container as no matches.
        QTest::newRow("no result") << QByteArray(R"({"songListResultData":{}})") << QStringList();
        // One entry that is not an object invalidates the whole list, so the valid first entry is
        // lost too.
        QTest::newRow("result not all objects") << QByteArray(R"({"songListResultData":{"result":[{"id":"1"},2]}})") << QStringList();
        QTest::newRow("no result data") << QByteArray(R"({"code":"000000"})") << QStringList{QStringLiteral("error MusicSourceError -3")};
        QTest::newRow("not JSON") << QByteArray("x") << QStringList{QStringLiteral("error JSON -1")};
    }
    void searchPlaylistsAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, rows);
        answerWith(body);
        auto a = awaitResult<QList<Playlist>>([&](auto c) { m_service->searchPlaylists(QStringLiteral("k"), 1, c); });
        QCOMPARE(outcome(a), rows);
    }

    // Lyrics are answered with a fixed placeholder line before fetchLyric returns, and no request
    // is sent. A caller therefore has to be ready for its callback to run during the call itself.
    void lyricPlaceholderIsSynchronous()
    {
        auto a = awaitResult<Lyric>([&](auto c) { m_service->fetchLyric(QStringLiteral("any"), c); });
        QVERIFY(a.synchronous);
        QCOMPARE(outcome(a), QStringList{QStringLiteral("[00:00.00] 咪咕歌词暂不支持|<none>|<none>|<none>")});
        QVERIFY(m_session->requests().isEmpty());
    }

    void parseDuration_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<double>("seconds");
        using T = std::optional<QString>;
        QTest::newRow("none") << T() << 0.0;
        // Each part further left counts 60 times the next: 4 * 60 + 5 = 245. Only the seconds need
        // not be whole, as in 3:25.5, which gives 205.5.
        QTest::newRow("m:s") << T(QStringLiteral("04:05")) << 245.0;
        QTest::newRow("fraction") << T(QStringLiteral("3:25.5")) << 205.5;
        // An empty minutes part counts as 0, so the seconds remain.
        QTest::newRow(":30") << T(QStringLiteral(":30")) << 30.0;
        QTest::newRow("seconds") << T(QStringLiteral("215")) << 215.0;
        QTest::newRow("decimal") << T(QStringLiteral("4.5")) << 4.5;
        QTest::newRow("an hour") << T(QStringLiteral("1:02:03")) << 3723.0;
        // More than three parts is not a known form and gives 0, the same result as text that is
        // not a number or a missing duration.
        QTest::newRow("four parts") << T(QStringLiteral("1:2:3:4")) << 0.0;
        QTest::newRow("letters") << T(QStringLiteral("abc")) << 0.0;
        // A part with a leading space does not parse and counts as 0, so only the 5 seconds are
        // left.
        QTest::newRow("space") << T(QStringLiteral(" 4:05")) << 5.0;
    }
    void parseDuration()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(double, seconds);
        QCOMPARE(MiguAPIService::parseDuration(text), seconds);
    }

    void looseInteger_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("value");
        QTest::newRow("int") << QByteArray("12") << qint64(12);
        QTest::newRow("fraction") << QByteArray("12.9") << qint64(12);
        // Fractions are cut towards zero: -3.5 gives -3, where rounding down would give -4.
        QTest::newRow("negative fraction") << QByteArray("-3.5") << qint64(-3);
        QTest::newRow("text") << QByteArray("\"-42\"") << qint64(-42);
        QTest::newRow("plus text") << QByteArray("\"+7\"") << qint64(7);
        // Text must be an integer from start to end. A leading space, a decimal part or an empty
        // string gives 0, although a plus or minus sign is accepted.
        QTest::newRow("space text") << QByteArray("\" 12\"") << qint64(0);
        QTest::newRow("decimal text") << QByteArray("\"12.0\"") << qint64(0);
        QTest::newRow("empty text") << QByteArray("\"\"") << qint64(0);
        // Values beyond 64 bits give 0, both as text and as a number. They are not clamped to the
        // largest value.
        QTest::newRow("huge text") << QByteArray("\"99999999999999999999\"") << qint64(0);
        QTest::newRow("huge number") << QByteArray("1e30") << qint64(0);
        // This is 2^53 + 1, which a double cannot hold exactly. Passing the number through a
        // double would return 9007199254740992, so integers must be read directly.
        QTest::newRow("big exact") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("list") << QByteArray("[1]") << qint64(0);
    }
    void looseInteger()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, value);
        // The value is wrapped in a list and read back as its first element, so that scalars such
        // as null or 12 can be tested like any other value.
        auto doc = JsonNode::parse("[" + json + "]");
        QVERIFY(doc);
        QCOMPARE(adapterrequest::looseInteger(doc->at(0)), value);
        // Looking up a name in a list finds nothing, and such an absent value must also count as
        // 0, which lets callers read optional fields without checking first.
        QCOMPARE(adapterrequest::looseInteger((*doc)["missing"]), qint64(0));
    }
};

QTEST_GUILESS_MAIN(tst_MiguAPIService)
#include "tst_miguapiservice.moc"
