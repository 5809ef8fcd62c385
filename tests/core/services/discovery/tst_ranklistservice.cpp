/*
 * Checks RankListService from both ends: the HTTP request it builds and the list or error it makes
 * of the answer. Most tests are table driven: a _data slot fills rows, and the test slot gives a
 * FakeUrlSession a canned answer and goes through run(), which turns a success or an error into
 * texts to compare. NetEase songs are the exception, since they come from a FakeAdapter and not
 * from the session. Each test builds its own session and service, so no state passes between rows.
 */
#include "core/services/discovery/ranklistservice.h"

#include "../awaitresult.h"
#include "fakeadapter.h"

#include <QtTest>

inline QString describe(const RankListItem &b)
{
    return QStringList{b.id, b.name, b.boardId, musicsource::rawValue(b.source), b.coverURL.value_or(QStringLiteral("<none>"))}
        .join(u'|');
}

// The rank-list requests of the five platforms and how their answers are read, against
// FakeUrlSession.
class tst_RankListService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these private slots as tests and pairs each one with the slot of the same name
    // plus _data. A new test has to be declared here, or it will not run.
    void requestForm_data();
    void requestForm();
    void qqSongsBody();
    void qqNonNumericBoardFailsAtOnce_data();
    void qqNonNumericBoardFailsAtOnce();
    void neteaseSongsComeFromTheAdapter();
    void transportAndBodyFailures_data();
    void transportAndBodyFailures();
    void decodeBoards_data();
    void decodeBoards();
    void decodeSongs_data();
    void decodeSongs();
    void platformFields();
    void freshSongIds();
    void errorDescriptions_data();
    void errorDescriptions();
    void itemIdentity();
};

// Picks the service call that run() makes, so one table can mix board and song rows.
enum class Op { Boards, Songs };
// Test columns travel through Qt's meta type system, so a custom type used in addColumn and QFETCH
// must be declared to it.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(FakeUrlSession::Canned)
Q_DECLARE_METATYPE(Error)

namespace {

// Values and failures come back in the same shape: an error is a list of one text such as "error
// JSON -1", so a single QCOMPARE covers both. The board id and page are ignored for Op::Boards.
// The synchronous flag is written only when the caller passes a pointer.
QStringList run(RankListService &service, MusicSource source, Op op, const QString &boardId = QStringLiteral("1"),
                int page = 1, bool *synchronous = nullptr)
{
    QStringList out;
    if (op == Op::Boards) {
        auto a = awaitResult<QList<RankListItem>>([&](auto c) { service.fetchBoards(source, c); });
        out = outcome(a);
        if (synchronous)
            *synchronous = a.synchronous;
    } else {
        auto a = awaitResult<QList<Song>>([&](auto c) { service.fetchBoardSongs(source, boardId, page, c); });
        out = outcome(a);
        if (synchronous)
            *synchronous = a.synchronous;
    }
    return out;
}

// Whole header lines, in the "Name: value" form that headerList gives. The tables expect the
// desktop one for KuWo and NetEase and the mobile one for KuGou, Migu and QQMusic.
const QString kDesktop = QStringLiteral("User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
const QString kMobile = QStringLiteral("User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 15_0 like Mac OS X)");

} // namespace

void tst_RankListService::requestForm_data()
{
    QTest::addColumn<MusicSource>("source");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("boardId");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QStringList>("headers");

    // The place markers are the page, then the board id. KuWo counts pages from 0 while the
    // service counts from 1, so page 3 becomes pn=2.
    const QString kuwoSongs = QStringLiteral(
        "http://kbangserver.kuwo.cn/ksong.s?from=pc&fmt=json&pn=%1&rn=100&type=bang&data=content&id=%2"
        "&show_copyright_off=0&pcmp4=1&isbang=1");
    const QStringList kuwoHeaders{kDesktop, QStringLiteral("Referer: http://www.kuwo.cn/")};
    const QStringList miguHeaders{kMobile, QStringLiteral("Referer: https://app.c.nf.migu.cn/")};
    const QStringList qqHeaders{kMobile, QStringLiteral("Referer: https://y.qq.com/")};
    // KuGou counts pages from 1 like the service, so page 3 is sent as page=3.
    const QString kugouSongs = QStringLiteral(
        "http://mobilecdnbj.kugou.com/api/v3/rank/song?version=9108&ranktype=1&plat=0&pagesize=100&area_code=1"
        "&page=%1&rankid=%2&with_res_tag=0&show_portrait_mv=1");

    QTest::newRow("kuwo boards") << MusicSource::kuwo << Op::Boards << QString() << 1
        << QStringLiteral("http://qukudata.kuwo.cn/q.k?op=query&cont=tree&node=2&pn=0&rn=1000&fmt=json&level=2")
        << QByteArray("GET") << kuwoHeaders;
    QTest::newRow("kuwo songs page 1") << MusicSource::kuwo << Op::Songs << QStringLiteral("16") << 1
        << kuwoSongs.arg(0).arg(16) << QByteArray("GET") << kuwoHeaders;
    // Page 0 gives the same request as page 1: the index stops at 0 and does not become -1.
    QTest::newRow("kuwo songs page 0") << MusicSource::kuwo << Op::Songs << QStringLiteral("16") << 0
        << kuwoSongs.arg(0).arg(16) << QByteArray("GET") << kuwoHeaders;
    QTest::newRow("kuwo songs page 3") << MusicSource::kuwo << Op::Songs << QStringLiteral("16") << 3
        << kuwoSongs.arg(2).arg(16) << QByteArray("GET") << kuwoHeaders;
    // The id must be percent-encoded, or its "&rn=1" would become a second rn parameter and "#x"
    // would cut the query short. It is filled in by the last arg() call, because a later one would
    // take the "%26" in it for a place marker.
    QTest::newRow("kuwo id cannot add parameters") << MusicSource::kuwo << Op::Songs << QStringLiteral("16&rn=1 #x") << 1
        << kuwoSongs.arg(0).arg(QStringLiteral("16%26rn%3D1%20%23x")) << QByteArray("GET") << kuwoHeaders;
    QTest::newRow("kugou boards") << MusicSource::kugou << Op::Boards << QString() << 1
        << QStringLiteral("http://mobilecdnbj.kugou.com/api/v5/rank/list?version=9108&plat=0&showtype=2&parentid=0"
                          "&apiver=6&area_code=1&withsong=1")
        << QByteArray("GET") << QStringList{kMobile};
    QTest::newRow("kugou songs page 1") << MusicSource::kugou << Op::Songs << QStringLiteral("8888") << 1
        << kugouSongs.arg(1).arg(8888) << QByteArray("GET") << QStringList{kMobile};
    QTest::newRow("kugou songs page 3") << MusicSource::kugou << Op::Songs << QStringLiteral("8888") << 3
        << kugouSongs.arg(3).arg(8888) << QByteArray("GET") << QStringList{kMobile};
    // Same rule for KuGou: the "&page=9" inside the id must stay part of rankid and not compete
    // with the real page=1.
    QTest::newRow("kugou id encoded") << MusicSource::kugou << Op::Songs << QStringLiteral("1&page=9") << 1
        << kugouSongs.arg(1).arg(QStringLiteral("1%26page%3D9")) << QByteArray("GET") << QStringList{kMobile};
    QTest::newRow("netease boards") << MusicSource::netease << Op::Boards << QString() << 1
        << QStringLiteral("https://music.163.com/api/toplist/detail") << QByteArray("GET")
        << QStringList{kDesktop, QStringLiteral("Referer: https://music.163.com/")};
    // The board request has one header more than the song request, and it comes last. Headers are
    // compared as lists, so their order counts.
    QTest::newRow("migu boards") << MusicSource::migu << Op::Boards << QString() << 1
        << QStringLiteral("https://app.c.nf.migu.cn/pc/bmw/rank/rank-index/v1.0") << QByteArray("GET")
        << miguHeaders + QStringList{QStringLiteral("channel: 0146921")};
    // Page 2 is asked for, yet nothing in the expected address depends on it.
    QTest::newRow("migu songs, page ignored") << MusicSource::migu << Op::Songs << QStringLiteral("27553319") << 2
        << QStringLiteral("https://app.c.nf.migu.cn/MIGUM2.0/v1.0/content/querycontentbyId.do?columnId=27553319&needAll=0")
        << QByteArray("GET") << miguHeaders;
    QTest::newRow("migu id encoded") << MusicSource::migu << Op::Songs << QStringLiteral("1&needAll=1") << 1
        << QStringLiteral("https://app.c.nf.migu.cn/MIGUM2.0/v1.0/content/querycontentbyId.do?columnId=1%26needAll%3D1&needAll=0")
        << QByteArray("GET") << miguHeaders;
    QTest::newRow("qq boards") << MusicSource::qq << Op::Boards << QString() << 1
        << QStringLiteral("https://c.y.qq.com/v8/fcg-bin/fcg_myqq_toplist.fcg?g_tk=6150273564&inCharset=utf-8"
                          "&outCharset=utf-8&notice=0&format=json&uin=0&needNewCode=1&platform=h5")
        << QByteArray("GET") << qqHeaders;
    // Neither board id nor page shows in this address. The id travels in the POST body, which
    // qqSongsBody checks.
    QTest::newRow("qq songs") << MusicSource::qq << Op::Songs << QStringLiteral("26") << 2
        << QStringLiteral("https://u.y.qq.com/cgi-bin/musicu.fcg") << QByteArray("POST")
        << QStringList{QStringLiteral("Content-Type: application/json")} + qqHeaders;
}

void tst_RankListService::requestForm()
{
    QFETCH(MusicSource, source);
    QFETCH(Op, op);
    QFETCH(QString, boardId);
    QFETCH(int, page);
    QFETCH(QString, url);
    QFETCH(QByteArray, method);
    QFETCH(QStringList, headers);

    FakeUrlSession session;
    // An empty object is enough to finish the call. What the service makes of it is not looked at
    // here, as only the request counts.
    session.setHandler([](const UrlRequest &) { return answer("{}"); });
    // No adapter lookup is given, which works because the table has no row for NetEase songs.
    RankListService service(&session, {});
    run(service, source, op, boardId, page);
    QCOMPARE(session.requests().size(), 1);
    const UrlRequest request = session.lastRequest();
    // The encoded form keeps escapes such as %26 visible. A decoded address could not show whether
    // the id had been escaped.
    QCOMPARE(QString::fromLatin1(request.url.toEncoded()), url);
    QCOMPARE(request.method, method);
    QCOMPARE(headerList(request), headers);
    QCOMPARE(request.timeout, std::chrono::milliseconds(60000));
    // A body has to be there for POST and absent for GET, so an empty body on a GET fails too.
    QCOMPARE(request.body.has_value(), method == "POST");
}

void tst_RankListService::qqSongsBody()
{
    FakeUrlSession session;
    session.setHandler([](const UrlRequest &) { return answer("{}"); });
    RankListService service(&session, {});
    run(service, MusicSource::qq, Op::Songs, QStringLiteral("26"), 2);
    // With no body this yields an empty object, so the comparison fails instead of reading an
    // empty optional.
    const QJsonObject body = QJsonDocument::fromJson(session.lastRequest().body.value_or(QByteArray())).object();
    // Comparing parsed objects leaves key order and spacing free but not types: topid must be the
    // number 26, not the text "26". Page 2 was asked for and leaves no trace, since the request is
    // for 300 entries at once.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "comm": {"uin": 0, "format": "json", "ct": 20, "cv": 1859},
        "toplist": {"module": "musicToplist.ToplistInfoServer", "method": "GetDetail",
                    "param": {"topid": 26, "num": 300, "period": ""}}})").object();
    QCOMPARE(body, expected);
}

// An id that is no number would ask for board 0, another board's songs.
void tst_RankListService::qqNonNumericBoardFailsAtOnce_data()
{
    QTest::addColumn<QString>("boardId");
    QTest::newRow("letters") << QStringLiteral("abc");
    QTest::newRow("empty") << QString();
    // The trailing space must be refused as well: the id counts only if the whole text is a
    // number, without trimming.
    QTest::newRow("number and more") << QStringLiteral("26 ");
}

void tst_RankListService::qqNonNumericBoardFailsAtOnce()
{
    QFETCH(QString, boardId);
    FakeUrlSession session;
    RankListService service(&session, {});
    bool synchronous = false;
    // Code 1 is the kind that ranklisterror calls InvalidURL. The session gets no handler, because
    // no request may reach it.
    QCOMPARE(run(service, MusicSource::qq, Op::Songs, boardId, 1, &synchronous),
             QStringList{QStringLiteral("error LeaderboardError 1")});
    // The failure has to arrive before fetchBoardSongs returns, so callers must be ready for a
    // completion that runs inside their own call.
    QVERIFY(synchronous);
    QCOMPARE(session.requests().size(), 0);
}

void tst_RankListService::neteaseSongsComeFromTheAdapter()
{
    FakeUrlSession session;
    FakeAdapter netease(QStringLiteral("wy"));
    // Only NetEase resolves to an adapter, so a lookup for another source would get a null pointer
    // and record nothing.
    RankListService service(&session, [&](MusicSource s) -> MusicSourceProtocol * {
        return s == MusicSource::netease ? &netease : nullptr;
    });
    std::optional<Result<QList<Song>>> got;
    // The fake adapter parks the completion, so got is still empty when this call returns. It is
    // filled only when the test calls the stored completion below.
    service.fetchBoardSongs(MusicSource::netease, QStringLiteral("3778678"), 2, [&](Result<QList<Song>> r) { got = r; });
    // The board id is passed on as a playlist id, and page 2 is dropped, because a playlist detail
    // request takes no page.
    QCOMPARE(netease.calls, QStringList{QStringLiteral("detail 3778678")});
    QCOMPARE(session.requests().size(), 0);
    // the adapter's own error arrives unchanged
    netease.songs.first()(adaptererror::make(adaptererror::InvalidResponse));
    // Testing got first keeps the next checks from reading an optional that was never filled.
    QVERIFY(got && !got->hasValue());
    QCOMPARE(got->error(), adaptererror::make(adaptererror::InvalidResponse));
}

void tst_RankListService::transportAndBodyFailures_data()
{
    QTest::addColumn<MusicSource>("source");
    QTest::addColumn<Op>("op");
    QTest::addColumn<FakeUrlSession::Canned>("canned");
    QTest::addColumn<QString>("expected");

    // Three canned answers are reused across rows: a transport error, an answer without a body,
    // and a 404 whose body is a well-formed empty KuGou list.
    FakeUrlSession::Canned transport;
    transport.error = neterror::make(neterror::TimedOut, QStringLiteral("timed out"));
    FakeUrlSession::Canned noBody;
    noBody.noBody = true;
    FakeUrlSession::Canned notFound = answer(R"({"status":1,"data":{"info":[]}})");
    notFound.status = 404;
    // Each platform gets the same four failures, so a new source in allCases() is covered without
    // a new row. Transport errors keep their own domain and code, a missing body is
    // LeaderboardError 3, and a body that cannot be read is a JSON error.
    for (MusicSource s : musicsource::allCases()) {
        const QString name = musicsource::rawValue(s);
        QTest::addRow("%s transport", qPrintable(name)) << s << Op::Boards << transport << QStringLiteral("error URLSession -1001");
        QTest::addRow("%s no body", qPrintable(name)) << s << Op::Boards << noBody << QStringLiteral("error LeaderboardError 3");
        QTest::addRow("%s not json", qPrintable(name)) << s << Op::Boards << answer("<html>") << QStringLiteral("error JSON -1");
        // "[]" parses as JSON, but the root has to be an object, so it ends in the same error as
        // the HTML text.
        QTest::addRow("%s array root", qPrintable(name)) << s << Op::Boards << answer("[]") << QStringLiteral("error JSON -1");
    }
    QTest::newRow("kugou songs no body") << MusicSource::kugou << Op::Songs << noBody << QStringLiteral("error LeaderboardError 3");
    QTest::newRow("qq songs transport") << MusicSource::qq << Op::Songs << transport << QStringLiteral("error URLSession -1001");
    // The 404 is read like any other answer and gives an empty list. The empty expected text
    // stands for that list.
    QTest::newRow("http status not looked at") << MusicSource::kugou << Op::Boards << notFound << QString();
}

void tst_RankListService::transportAndBodyFailures()
{
    QFETCH(MusicSource, source);
    QFETCH(Op, op);
    QFETCH(FakeUrlSession::Canned, canned);
    QFETCH(QString, expected);
    FakeUrlSession session;
    session.setHandler([&](const UrlRequest &) { return canned; });
    RankListService service(&session, {});
    // The board id must be numeric even for failure rows, or the QQMusic song row would stop at
    // LeaderboardError 1 before it reached the session.
    const QStringList got = run(service, source, op, QStringLiteral("26"));
    // An empty expected text means success with no items. Other texts are the single error line.
    QCOMPARE(got, expected.isEmpty() ? QStringList() : QStringList{expected});
}

// Entries follow two rules. One without an id, or with an empty id text, is skipped and the rest
// of the list survives. A missing name also skips the entry, except on QQMusic, while an empty
// name is kept. A value of the wrong JSON type is different: it fails the whole answer, even if
// the other entries are good.
void tst_RankListService::decodeBoards_data()
{
    QTest::addColumn<MusicSource>("source");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    // Used when the JSON reads well but its status is wrong or a required part is missing.
    const QString invalid = QStringLiteral("error LeaderboardError 2");
    // Used when the text is no JSON object or a field has the wrong type.
    const QString json = QStringLiteral("error JSON -1");

    // KuWo: no status test; entries need a non-empty source id and a name
    QTest::newRow("kuwo mapped") << MusicSource::kuwo
        << QByteArray(R"({"child":[{"source":"1","sourceid":"16","name":"飙升榜","pic":"http://img.kuwo.cn/16.jpg"},
                                    {"sourceid":"","name":"空"},{"sourceid":"17"},{"sourceid":"18","name":""},
                                    {"sourceid":"16","name":"again","pic":null},{"name":"无id"}]})")
        << QStringList{QStringLiteral("kw__16|飙升榜|16|kw|http://img.kuwo.cn/16.jpg"), QStringLiteral("kw__18||18|kw|<none>"),
                       QStringLiteral("kw__16|again|16|kw|<none>")};
    // KuWo answers carry no status to test, so a missing child list counts as an empty result.
    // KuGou, NetEase and QQMusic report an invalid response when their list is missing.
    QTest::newRow("kuwo no child") << MusicSource::kuwo << QByteArray(R"({"other":1})") << QStringList();
    QTest::newRow("kuwo numeric sourceid") << MusicSource::kuwo << QByteArray(R"({"child":[{"sourceid":16,"name":"x"}]})")
                                           << QStringList{json};
    // A null entry is not skipped like one that lacks fields; it fails the whole answer.
    QTest::newRow("kuwo null element") << MusicSource::kuwo << QByteArray(R"({"child":[null]})") << QStringList{json};
    // A cover that is no web address, or is empty, costs only the cover. The board itself stays in
    // the list.
    QTest::newRow("kuwo non-web cover dropped") << MusicSource::kuwo
        << QByteArray(R"({"child":[{"sourceid":"1","name":"a","pic":"javascript:void"},{"sourceid":"2","name":"b","pic":""}]})")
        << QStringList{QStringLiteral("kw__1|a|1|kw|<none>"), QStringLiteral("kw__2|b|2|kw|<none>")};

    // KuGou: status 1, data.info present
    QTest::newRow("kugou mapped") << MusicSource::kugou
        << QByteArray(R"({"status":1,"data":{"info":[{"rankid":8888,"rankname":"TOP500","imgurl":"http://imge.kugou.com/{size}/a_{size}.jpg"},
                                                     {"rankname":"no id"},{"rankid":1},{"rankid":2,"rankname":""}]}})")
        << QStringList{QStringLiteral("kg__8888|TOP500|8888|kg|http://imge.kugou.com/400/a_400.jpg"), QStringLiteral("kg__2||2|kg|<none>")};
    // An empty list is a proper answer, and only a missing one is an error. In the row above, both
    // {size} markers of the picture address become 400.
    QTest::newRow("kugou empty info") << MusicSource::kugou << QByteArray(R"({"status":1,"data":{"info":[]}})") << QStringList();
    QTest::newRow("kugou status 0") << MusicSource::kugou << QByteArray(R"({"status":0,"data":{"info":[]}})") << QStringList{invalid};
    QTest::newRow("kugou no status") << MusicSource::kugou << QByteArray(R"({"data":{"info":[]}})") << QStringList{invalid};
    QTest::newRow("kugou no data") << MusicSource::kugou << QByteArray(R"({"status":1})") << QStringList{invalid};
    QTest::newRow("kugou no info") << MusicSource::kugou << QByteArray(R"({"status":1,"data":{}})") << QStringList{invalid};
    // KuGou ids must be numbers, whereas KuWo ids must be texts. Neither is converted from the
    // other type.
    QTest::newRow("kugou text rankid") << MusicSource::kugou
        << QByteArray(R"({"status":1,"data":{"info":[{"rankid":"8888","rankname":"x"}]}})") << QStringList{json};
    // A status of the wrong type is a JSON error, while a wrong or missing number is an invalid
    // response.
    QTest::newRow("kugou text status") << MusicSource::kugou << QByteArray(R"({"status":"1","data":{"info":[]}})") << QStringList{json};

    // NetEase: code 200, list present
    QTest::newRow("netease mapped") << MusicSource::netease
        << QByteArray(R"({"code":200,"list":[{"id":19723756,"name":"飙升榜","coverImgUrl":"https://p1.music.126.net/a.jpg"},
                                             {"name":"no id"},{"id":42,"name":"无封面"},{"id":7},{"id":8,"name":""}]})")
        << QStringList{QStringLiteral("wy__19723756|飙升榜|19723756|wy|https://p1.music.126.net/a.jpg"),
                       QStringLiteral("wy__42|无封面|42|wy|<none>"), QStringLiteral("wy__8||8|wy|<none>")};
    QTest::newRow("netease empty list") << MusicSource::netease << QByteArray(R"({"code":200,"list":[]})") << QStringList();
    QTest::newRow("netease no list") << MusicSource::netease << QByteArray(R"({"code":200})") << QStringList{invalid};
    // The list is usable here, but the code is tested first and the entries are not returned.
    QTest::newRow("netease code 301") << MusicSource::netease << QByteArray(R"({"code":301,"list":[{"id":1,"name":"a"}]})")
                                      << QStringList{invalid};
    QTest::newRow("netease text code") << MusicSource::netease << QByteArray(R"({"code":"200","list":[]})") << QStringList{json};
    QTest::newRow("netease text id") << MusicSource::netease << QByteArray(R"({"code":200,"list":[{"id":"1","name":"a"}]})")
                                     << QStringList{json};

    // Migu: a tree walked depth first, contents before itemList, first rank id wins
    QTest::newRow("migu walk") << MusicSource::migu
        << QByteArray(R"({"code":"000000","data":{"contents":[
             {"rankName":"group","itemList":[{"rankId":"1","rankName":"尖叫新歌榜","rankImg":"https://d.musicapp.migu.cn/r/1.webp"},
                                             {"rankId":"2","rankName":"热歌榜","rankImg":"https://other.cn/2.webp"}],
              "contents":[{"rankId":"3","rankName":"原创榜","rankImg":""}]},
             {"rankId":"","rankName":"empty id","contents":[{"rankId":"4"},{"rankId":"5","rankName":"五"}]},
             {"rankId":"1","rankName":"dup","rankImg":"https://d.musicapp.migu.cn/r/x.jpg"},
             {"rankId":"4","rankName":"四","rankImg":"/relative/4.jpg"}]}})")
        << QStringList{QStringLiteral("mg__3|原创榜|3|mg|<none>"),
                       QStringLiteral("mg__1|尖叫新歌榜|1|mg|https://d.musicapp.migu.cn/r/1"),
                       QStringLiteral("mg__2|热歌榜|2|mg|https://other.cn/2.webp"),
                       QStringLiteral("mg__5|五|5|mg|<none>"),
                       QStringLiteral("mg__4|四|4|mg|<none>")};
    // The walk above gives 3, 1, 2, 5, 4. The group has no id itself; its contents (3) come before
    // its itemList (1, 2). The node with an empty id is left out, yet its children are visited.
    // The first 4 has no name and does not claim the id, so the later 4 is kept, while the second
    // 1 is dropped. The webp suffix is cut on the platform's own picture host but kept on the
    // other one.
    QTest::newRow("migu empty contents") << MusicSource::migu << QByteArray(R"({"code":"000000","data":{"contents":[]}})") << QStringList();
    QTest::newRow("migu no code") << MusicSource::migu << QByteArray(R"({"data":{"contents":[]}})") << QStringList{invalid};
    QTest::newRow("migu other code") << MusicSource::migu << QByteArray(R"({"code":"100001","data":{"contents":[]}})") << QStringList{invalid};
    // The Migu code is a text of six zeros, so the number 0 is a type error and not a success.
    QTest::newRow("migu numeric code") << MusicSource::migu << QByteArray(R"({"code":0,"data":{"contents":[]}})") << QStringList{json};
    // The wrong type sits two levels down, and still the whole answer fails.
    QTest::newRow("migu numeric rankId") << MusicSource::migu
        << QByteArray(R"({"code":"000000","data":{"contents":[{"itemList":[{"rankId":1,"rankName":"a"}]}]}})") << QStringList{json};

    // QQMusic: code 0, data.topList present; names end in 榜
    QTest::newRow("qq mapped") << MusicSource::qq
        << QByteArray(R"({"code":0,"data":{"topList":[{"id":4,"topTitle":"巅峰榜·流行指数","picUrl":"http://y.gtimg.cn/4.jpg"},
                                                        {"id":26,"topTitle":"热歌榜"},{"id":27},{"topTitle":"no id"},
                                                        {"id":5,"topTitle":"巅峰榜·"},{"id":6,"topTitle":""}]}})")
        << QStringList{QStringLiteral("tx__4|流行指数榜|4|tx|http://y.gtimg.cn/4.jpg"), QStringLiteral("tx__26|热歌榜|26|tx|<none>"),
                       QStringLiteral("tx__27|27榜|27|tx|<none>"), QStringLiteral("tx__5|榜|5|tx|<none>"),
                       QStringLiteral("tx__6|榜|6|tx|<none>")};
    // Names in the row above lose the prefix "巅峰榜·" and gain a final "榜" unless they have one:
    // "巅峰榜·流行指数" becomes "流行指数榜" and "热歌榜" stays. A missing title falls back to the id, giving
    // "27榜", while an empty title leaves just "榜". If no entry has an id, the result is an empty
    // list and no error.
    QTest::newRow("qq only unusable") << MusicSource::qq << QByteArray(R"({"code":0,"data":{"topList":[{"topTitle":"x"}]}})") << QStringList();
    QTest::newRow("qq no topList") << MusicSource::qq << QByteArray(R"({"code":0,"data":{}})") << QStringList{invalid};
    QTest::newRow("qq no code") << MusicSource::qq << QByteArray(R"({"data":{"topList":[]}})") << QStringList{invalid};
    QTest::newRow("qq text id") << MusicSource::qq << QByteArray(R"({"code":0,"data":{"topList":[{"id":"4"}]}})") << QStringList{json};
}

void tst_RankListService::decodeBoards()
{
    QFETCH(MusicSource, source);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    FakeUrlSession session;
    session.setHandler([&](const UrlRequest &) { return answer(body); });
    RankListService service(&session, {});
    QCOMPARE(run(service, source, Op::Boards), expected);
}

// Unlike boards, songs are kept when they have no id: their source id is then empty. A missing
// title becomes "未知歌曲" and a missing artist "未知", while an empty title stays empty.
void tst_RankListService::decodeSongs_data()
{
    QTest::addColumn<MusicSource>("source");
    QTest::addColumn<QByteArray>("body");
    // Each expected text reads name, artist, album, cover, duration in seconds, source code and
    // source id.
    QTest::addColumn<QStringList>("expected");
    const QString invalid = QStringLiteral("error LeaderboardError 2");
    const QString json = QStringLiteral("error JSON -1");

    // KuWo: every song carries the board picture; durations are whole-number texts
    QTest::newRow("kuwo v9 picture") << MusicSource::kuwo
        << QByteArray(R"({"name":"飙升榜","pic":"http://p/pic.jpg","v9_pic2":"https://p/v9.jpg","musiclist":[
             {"id":"228908","name":"晴天","artist":"周杰伦","album":"叶惠美","song_duration":"215","duration":"100"},
             {"id":"1","duration":"180"},
             {"song_duration":"3:35","duration":"215"},
             {"name":"","artist":"","album":"","song_duration":"-7"}]})")
        << QStringList{QStringLiteral("晴天|周杰伦|叶惠美|https://p/v9.jpg|215|kw|228908"),
                       QStringLiteral("未知歌曲|未知||https://p/v9.jpg|180|kw|1"),
                       QStringLiteral("未知歌曲|未知||https://p/v9.jpg|0|kw|"),
                       QStringLiteral("|||https://p/v9.jpg|-7|kw|")};
    // In the row above song_duration wins over duration: "215" beats "100", and "180" is used only
    // where song_duration is absent. A present but unreadable "3:35" gives 0 and does not fall
    // back to the other field. "-7" is a whole number and passes unchanged.
    QTest::newRow("kuwo pic only") << MusicSource::kuwo << QByteArray(R"({"pic":"http://p/pic.jpg","musiclist":[{"id":"1"}]})")
                                   << QStringList{QStringLiteral("未知歌曲|未知||http://p/pic.jpg|0|kw|1")};
    // The preferred picture is skipped because it is no web address, and pic takes its place.
    QTest::newRow("kuwo non-web v9 falls back") << MusicSource::kuwo
        << QByteArray(R"({"pic":"http://p/pic.jpg","v9_pic2":"file:///etc/passwd","musiclist":[{"id":"1"}]})")
        << QStringList{QStringLiteral("未知歌曲|未知||http://p/pic.jpg|0|kw|1")};
    QTest::newRow("kuwo no picture") << MusicSource::kuwo << QByteArray(R"({"musiclist":[{"id":"1"}]})")
                                     << QStringList{QStringLiteral("未知歌曲|未知||<none>|0|kw|1")};
    // As with the boards, a missing KuWo list is an empty result and no error.
    QTest::newRow("kuwo no musiclist") << MusicSource::kuwo << QByteArray(R"({"name":"x"})") << QStringList();
    QTest::newRow("kuwo numeric duration") << MusicSource::kuwo << QByteArray(R"({"musiclist":[{"duration":215}]})") << QStringList{json};

    // KuGou: errcode 0; singer picture, else album picture
    QTest::newRow("kugou mapped") << MusicSource::kugou
        << QByteArray(R"({"errcode":0,"data":{"total":2,"info":[
             {"songname":"A","duration":245,"hash":"H1","album_id":"12345","remark":"专辑",
              "authors":[{"author_name":"甲","sizable_avatar":"http://singer.kugou.com/{size}/a_{size}.jpg"},{"author_name":"乙"}]},
             {"hash":"H2","album_id":"12345","authors":[{"sizable_avatar":""},{"author_name":"丙","sizable_avatar":"http://x/{size}.jpg"}]},
             {"album_id":"","authors":[]},
             {"authors":[{"author_name":"丁","sizable_avatar":"ftp://x/{size}.jpg"}],"album_id":"7"}]}})")
        << QStringList{QStringLiteral("A|甲、乙|专辑|https://singer.kugou.com/400/a_400.jpg|245|kg|H1"),
                       QStringLiteral("未知歌曲|丙||https://imge.kugou.com/stdmusic/500/12345.jpg|0|kg|H2"),
                       QStringLiteral("未知歌曲|未知||<none>|0|kg|"),
                       QStringLiteral("未知歌曲|丁||https://imge.kugou.com/stdmusic/500/7.jpg|0|kg|")};
    // In the row above only the first author's picture counts. The second song has an empty one
    // there, so it takes the album picture built from album_id 12345, although its second author
    // has a usable address. An ftp address falls back in the same way, and with an empty album_id
    // no cover is left. Singer addresses are also raised from http to https.
    QTest::newRow("kugou empty info") << MusicSource::kugou << QByteArray(R"({"errcode":0,"data":{"info":[]}})") << QStringList();
    // Songs report success as errcode 0, whereas KuGou boards use status 1.
    QTest::newRow("kugou errcode 1") << MusicSource::kugou << QByteArray(R"({"errcode":1,"data":{"info":[]}})") << QStringList{invalid};
    QTest::newRow("kugou no info") << MusicSource::kugou << QByteArray(R"({"errcode":0,"data":{"total":0}})") << QStringList{invalid};
    QTest::newRow("kugou text duration") << MusicSource::kugou
        << QByteArray(R"({"errcode":0,"data":{"info":[{"duration":"245"}]}})") << QStringList{json};

    // Migu
    QTest::newRow("migu mapped") << MusicSource::migu
        << QByteArray(R"({"code":"000000","columnInfo":{"contents":[
             {"objectInfo":{"copyrightId":"C1","songId":"S1","songName":"歌","singer":"甲,乙","album":"专",
               "duration":"215.5","albumImgs":[{"imgSizeType":"01","webpImg":"https://d.musicapp.migu.cn/s.webp"},
                                                {"imgSizeType":"03","webpImg":"https://d.musicapp.migu.cn/l.webp","img":"https://x/l.jpg"}]}},
             {"other":1},
             {"objectInfo":{"songId":"S2","duration":"3:35","albumImgs":[{"img":"https://x/first.jpg"}]}},
             {"objectInfo":{"copyrightId":"","songId":"S3","albumImgs":[{"webpImg":"/relative.webp"}]}}]}})")
        << QStringList{QStringLiteral("歌|甲,乙|专|https://d.musicapp.migu.cn/l|215.5|mg|C1"),
                       QStringLiteral("未知歌曲|未知||https://x/first.jpg|0|mg|S2"),
                       QStringLiteral("未知歌曲|未知||<none>|0|mg|")};
    QTest::newRow("migu no columnInfo") << MusicSource::migu << QByteArray(R"({"code":"000000"})") << QStringList{invalid};
    QTest::newRow("migu numeric duration") << MusicSource::migu
        << QByteArray(R"({"code":"000000","columnInfo":{"contents":[{"objectInfo":{"duration":215}}]}})") << QStringList{json};

    // QQMusic
    QTest::newRow("qq mapped") << MusicSource::qq
        << QByteArray(R"({"code":0,"toplist":{"code":1,"data":{"songInfoList":[
             {"title":"T","interval":200,"mid":"M1","id":5,"singer":[{"name":"甲","mid":"s"},{"name":"乙"}],
              "album":{"name":"专","mid":"AM1"},"file":{"media_mid":"f"}},
             {"singer":[{"mid":"s"}],"album":{"mid":""}},
             {"title":"","singer":[{"name":""}]}]}}})")
        << QStringList{QStringLiteral("T|甲、乙|专|https://y.gtimg.cn/music/photo_new/T002R500x500M000AM1.jpg|200|tx|M1"),
                       QStringLiteral("未知歌曲|未知||<none>|0|tx|"),
                       QStringLiteral("|未知||<none>|0|tx|")};
    // Only the outer code decides. The mapped row above carries an inner code of 1 and is still
    // read. There the cover address is built from the album mid, so an empty mid means no cover.
    QTest::newRow("qq code 1") << MusicSource::qq << QByteArray(R"({"code":1,"toplist":{"data":{"songInfoList":[]}}})") << QStringList{invalid};
    QTest::newRow("qq no songInfoList") << MusicSource::qq << QByteArray(R"({"code":0,"toplist":{"data":{}}})") << QStringList{invalid};
    QTest::newRow("qq text interval") << MusicSource::qq
        << QByteArray(R"({"code":0,"toplist":{"data":{"songInfoList":[{"interval":"200"}]}}})") << QStringList{json};
}

void tst_RankListService::decodeSongs()
{
    QFETCH(MusicSource, source);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    FakeUrlSession session;
    session.setHandler([&](const UrlRequest &) { return answer(body); });
    RankListService service(&session, {});
    // The id is numeric because QQMusic refuses others before it sends a request, and the canned
    // body would then go unread.
    QCOMPARE(run(service, source, Op::Songs, QStringLiteral("26")), expected);
}

// Migu songs carry their platform fields for the player and the scripts; the others none.
void tst_RankListService::platformFields()
{
    FakeUrlSession session;
    session.setHandler([](const UrlRequest &) {
        return answer(R"({"code":"000000","columnInfo":{"contents":[
            {"objectInfo":{"songId":"S1","lrcUrl":"https://d.musicapp.migu.cn/a.lrc","mrcUrl":"file:///etc/passwd"}},
            {"objectInfo":{"copyrightId":"C2"}}]}})");
    });
    RankListService service(&session, {});
    auto a = awaitResult<QList<Song>>([&](auto c) { service.fetchBoardSongs(MusicSource::migu, QStringLiteral("1"), c); });
    QVERIFY(a.result && a.result->hasValue());
    const QList<Song> songs = a.result->value();
    QCOMPARE(songs.size(), 2);
    // A song without rawJson yields an empty object here, so the comparisons below fail cleanly
    // for it.
    const auto fields = [](const Song &s) { return QJsonDocument::fromJson(s.rawJson.value_or(QString()).toUtf8()).object(); };
    // All four keys are expected each time, with an empty text for a missing value. The mrcUrl
    // that is a file address is blanked as well, so only web addresses are passed on.
    QCOMPARE(fields(songs[0]), (QJsonObject{{"copyrightId", ""}, {"songId", "S1"},
                                            {"lrcUrl", "https://d.musicapp.migu.cn/a.lrc"}, {"mrcUrl", ""}}));
    QCOMPARE(fields(songs[1]), (QJsonObject{{"copyrightId", "C2"}, {"songId", ""}, {"lrcUrl", ""}, {"mrcUrl", ""}}));
    QVERIFY(!songs[0].customSourceId);

    // Replacing the handler lets the same service answer the next request with a KuWo body.
    session.setHandler([](const UrlRequest &) { return answer(R"({"musiclist":[{"id":"1"}]})"); });
    auto kuwo = awaitResult<QList<Song>>([&](auto c) { service.fetchBoardSongs(MusicSource::kuwo, QStringLiteral("1"), c); });
    // rawJson must be absent here, not merely an empty object.
    QVERIFY(!kuwo.result->value().first().rawJson);
}

// Loading the same board twice gives new row identities.
void tst_RankListService::freshSongIds()
{
    FakeUrlSession session;
    session.setHandler([](const UrlRequest &) { return answer(R"({"code":0,"toplist":{"data":{"songInfoList":[{"mid":"M"}]}}})"); });
    RankListService service(&session, {});
    auto first = awaitResult<QList<Song>>([&](auto c) { service.fetchBoardSongs(MusicSource::qq, QStringLiteral("26"), 1, c); });
    // The page differs, but the canned answer is the same, so both loads yield the same song "M".
    auto second = awaitResult<QList<Song>>([&](auto c) { service.fetchBoardSongs(MusicSource::qq, QStringLiteral("26"), 2, c); });
    QCOMPARE(second.result->value().first().sourceId, QStringLiteral("M"));
    // sourceId names the song on its platform and repeats between loads, while id names one loaded
    // row. Code that must find a song again after a reload cannot rely on id.
    QVERIFY(first.result->value().first().id != second.result->value().first().id);
}

void tst_RankListService::errorDescriptions_data()
{
    QTest::addColumn<Error>("error");
    QTest::addColumn<QString>("expected");
    // Service errors show their number in the text, here 2, while the adapter errors below show
    // the text alone.
    QTest::newRow("service: invalid response") << ranklisterror::make(ranklisterror::InvalidResponse)
                                               << QStringLiteral("返回的数据无法识别（排行榜错误 2）");
    QTest::newRow("service: no data") << ranklisterror::make(ranklisterror::NoData)
                                      << QStringLiteral("没有收到数据（排行榜错误 3）");
    QTest::newRow("service: invalid address") << ranklisterror::make(ranklisterror::InvalidURL)
                                              << QStringLiteral("请求地址无效（排行榜错误 1）");
    QTest::newRow("adapter: invalid response") << adaptererror::make(adaptererror::InvalidResponse)
                                               << QStringLiteral("返回的数据无法识别");
    QTest::newRow("adapter: no data") << adaptererror::make(adaptererror::NoData) << QStringLiteral("没有收到数据");
    QTest::newRow("adapter: invalid address") << adaptererror::make(adaptererror::InvalidURL)
                                              << QStringLiteral("请求地址无效");
    QTest::newRow("adapter: encryption") << adaptererror::make(adaptererror::EncryptionFailed)
                                         << QStringLiteral("请求加密失败");
    // The message is empty, so the text has to come from the error's domain and code.
    QTest::newRow("adapter kind without its text") << Error{QStringLiteral("MusicSourceError"), -3, QString()}
                                                   << QStringLiteral("返回的数据无法识别");
    // A transport error already carries a readable message, which is shown as it is.
    QTest::newRow("transport") << neterror::make(neterror::TimedOut, QStringLiteral("请求超时"))
                               << QStringLiteral("请求超时");
    // For an unknown domain only the number is shown, and the domain name is kept out of the text.
    QTest::newRow("unknown kind") << Error{QStringLiteral("SomeInternalDomain"), 7, QString()}
                                  << QStringLiteral("操作无法完成（错误 7）");
}

void tst_RankListService::errorDescriptions()
{
    QFETCH(Error, error);
    QFETCH(QString, expected);
    const QString shown = errorDescription(error);
    QCOMPARE(shown, expected);
    // No internal name ever reaches the screen.
    static const QRegularExpression internalName(QStringLiteral("[A-Za-z]{3,}"));
    // Three Latin letters in a row count as an internal name, so the digits of an error code pass.
    // The offending text is printed on failure.
    QVERIFY2(!internalName.match(shown).hasMatch(), qPrintable(shown));
}

void tst_RankListService::itemIdentity()
{
    // makeId joins the source code and the board id with two underscores, so equal board ids on
    // different platforms get different item ids.
    const RankListItem a{RankListItem::makeId(MusicSource::kuwo, QStringLiteral("16")), QStringLiteral("a"),
                         QStringLiteral("16"), MusicSource::kuwo, std::nullopt};
    RankListItem b = a;
    b.name = QStringLiteral("b");
    QCOMPARE(a.id, QStringLiteral("kw__16"));
    QCOMPARE(a.id, b.id);
    // The id alone does not decide equality: the two items share "kw__16" but differ in name, and
    // both the comparison and the hash must notice it. A renamed board therefore counts as
    // changed.
    QVERIFY(a != b);
    QVERIFY(qHash(a) != qHash(b));
}

// The test needs an event loop but no window system, so it also runs without a display. The moc
// file has to be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_RankListService)
#include "tst_ranklistservice.moc"
