/*
 * Drives the KuWo adapter against a fake URL session and compares the addresses it sends and the
 * results it delivers with fixed text. Most tests are table driven: a _data method fills rows with
 * a canned body or a starting lambda, and the method of the same name runs once per row. describe
 * flattens a result into one string, with fields split by | and entries by ;, so a single
 * comparison covers values, defaults and errors. Each test creates its session before its service,
 * which is given a pointer to it, so the service is destroyed first.
 */
#include "core/services/kuwo/kuwoapiservice.h"
#include "core/services/qqmusic/adaptertesting.h"

#include <QtTest>

using namespace adaptertesting;
using Songs = QList<Song>;
using Playlists = QList<Playlist>;

// Qt Test pairs a _data slot with the slot that shares its name, so renaming only one of them
// leaves QFETCH without its columns.
class tst_KuWoAPIService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void identity();
    void requests_data();
    void requests();
    void songSearch_data();
    void songSearch();
    void playlists_data();
    void playlists();
    void detailAndSummary();
    void tagsJoinBothRequests_data();
    void tagsJoinBothRequests();
    void lyric_data();
    void lyric();
};

void tst_KuWoAPIService::identity()
{
    FakeUrlSession session;
    KuWoAPIService service(&session);
    QCOMPARE(service.id(), QStringLiteral("kw"));
    QCOMPARE(service.name(), QStringLiteral("小蜗音乐"));
    // Each option pairs the label with the value sent in the address. fetchPlaylists is given the
    // label: requests_data passes 最新 and expects order=new, and 最热 gives order=hot.
    QCOMPARE(service.sortOptions(),
             (QList<SortOption>{{QStringLiteral("最热"), QStringLiteral("hot")}, {QStringLiteral("最新"), QStringLiteral("new")}}));
}

using Start = std::function<void(KuWoAPIService &)>;
// Makes the callable type known to Qt's meta-type system, through which addColumn and QFETCH store
// and read column values.
Q_DECLARE_METATYPE(Start)

void tst_KuWoAPIService::requests_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<QByteArray>("url");
    // A generic lambda fits the callbacks for songs, playlists, summaries and lyrics alike. The
    // result does not matter here, because requests() leaves the session unanswered.
    const auto ignore = [](auto) {};
    QTest::newRow("square newest") << Start([=](KuWoAPIService &s) {
        s.fetchPlaylists(std::nullopt, QStringLiteral("最新"), 2, ignore);
    }) << QByteArray("https://wapi.kuwo.cn/api/pc/classify/playlist/getRcmPlayList?loginUid=0&loginSid=0&appUid=76039576"
                     "&pn=2&rn=36&order=new");
    // A tag whose id is new goes to the same address as no tag at all. The order still comes from
    // the sort label, so 最热 yields order=hot and not order=new.
    QTest::newRow("square tag new is unfiltered") << Start([=](KuWoAPIService &s) {
        s.fetchPlaylists(Tag{QStringLiteral("new"), QString(), {}}, QStringLiteral("最热"), 1, ignore);
    }) << QByteArray("https://wapi.kuwo.cn/api/pc/classify/playlist/getRcmPlayList?loginUid=0&loginSid=0&appUid=76039576"
                     "&pn=1&rn=36&order=hot");
    // The id contains & and =, which must arrive as %26 and %3D to remain one value; unescaped,
    // the id would add a second rn parameter. The address for a tag has no order parameter, so the
    // sort label leaves no trace.
    QTest::newRow("square tag") << Start([=](KuWoAPIService &s) {
        s.fetchPlaylists(Tag{QStringLiteral("1848&rn=1"), QString(), QStringLiteral("10000")}, QStringLiteral("最热"), 1, ignore);
    }) << QByteArray("https://wapi.kuwo.cn/api/pc/classify/playlist/getTagPlayList?loginUid=0&loginSid=0&appUid=76039576"
                     "&pn=1&id=1848%26rn%3D1&rn=36");
    QTest::newRow("detail") << Start([=](KuWoAPIService &s) { s.fetchPlaylistDetail(QStringLiteral("3567"), ignore); })
                            << QByteArray("http://nplserver.kuwo.cn/pl.svc?op=getlistinfo&pid=3567&pn=0&rn=1000&encode=utf8"
                                          "&keyset=pl2012&identity=kuwo&pcmp4=1&vipver=MUSIC_9.0.5.0_W1&newver=1");
    // Same address as the detail row except for rn, 1 instead of 1000, because the summary needs
    // the playlist's own fields and not its songs.
    QTest::newRow("summary") << Start([=](KuWoAPIService &s) { s.fetchPlaylistSummary(QStringLiteral("3567"), ignore); })
                             << QByteArray("http://nplserver.kuwo.cn/pl.svc?op=getlistinfo&pid=3567&pn=0&rn=1&encode=utf8"
                                           "&keyset=pl2012&identity=kuwo&pcmp4=1&vipver=MUSIC_9.0.5.0_W1&newver=1");
    // Search pages count from 1 for the caller but from 0 in the address, so page 1 becomes pn=0.
    // The square rows differ: there pn equals the page passed in.
    QTest::newRow("song search") << Start([=](KuWoAPIService &s) { s.searchSongs(QStringLiteral("a&b=歌"), 1, ignore); })
                                 << QByteArray("http://search.kuwo.cn/r.s?client=kt&all=a%26b%3D%E6%AD%8C&pn=0&rn=30&uid=0"
                                               "&ver=kwplayer_ar_9.2.2.1&vipver=1&show_copyright_off=1&newver=1&ft=music"
                                               "&cluster=0&strategy=2012&encoding=utf8&rformat=json&vermerge=1&mobi=1"
                                               "&issubtitle=1");
    QTest::newRow("playlist search") << Start([=](KuWoAPIService &s) { s.searchPlaylists(QStringLiteral("x"), 3, ignore); })
                                     << QByteArray("http://search.kuwo.cn/r.s?all=x&pn=2&rn=30&rformat=json&encoding=utf8"
                                                   "&ver=mbox&vipver=MUSIC_8.7.7.0_BCS37&plat=pc&devid=0&ft=playlist&pay=0"
                                                   "&needliveshow=0");
    QTest::newRow("lyric") << Start([=](KuWoAPIService &s) { s.fetchLyric(QStringLiteral("228908"), ignore); })
                           << QByteArray("https://m.kuwo.cn/newh5/singles/songinfoandlrc?musicId=228908&httpsStatus=1");
}

void tst_KuWoAPIService::requests()
{
    QFETCH(Start, start);
    QFETCH(QByteArray, url);
    FakeUrlSession session;
    // With automatic answers off the request stays pending, so the recorded list shows just what
    // the call itself sent.
    session.setAutoRespond(false);
    KuWoAPIService service(&session);
    start(service);
    QCOMPARE(session.requests().size(), 1);
    QCOMPARE(session.lastRequest().url.toEncoded(), url);
}

void tst_KuWoAPIService::songSearch_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Names arrive percent-encoded and are decoded, so A%26B becomes A&B. The MUSIC_ prefix is cut
    // from the id, while a bare 77 is kept. The leading 120 of the cover path is replaced by 500.
    // The second entry shows the defaults for missing fields, and an empty cover path gives no
    // cover.
    QTest::newRow("songs") << QByteArray(R"({"TOTAL":"2","abslist":[
        {"MUSICRID":"MUSIC_228908","SONGNAME":"%E6%99%B4%E5%A4%A9","ARTIST":"A%26B","ALBUM":"Al","DURATION":"269",
         "web_albumpic_short":"120/s4s/12/123.jpg"},
        {"MUSICRID":"77","web_albumpic_short":""}]})")
                           << QStringLiteral("晴天|A&B|Al|https://img4.kuwo.cn/star/albumcover/500/s4s/12/123.jpg|269|kw|228908;"
                                             "未知歌曲|未知歌手||<none>|0|kw|77");
    QTest::newRow("empty") << QByteArray(R"({"abslist":[]})") << QString();
    // An empty abslist is a valid result without songs, but a missing one is an error, even when
    // TOTAL says 0.
    QTest::newRow("no list") << QByteArray(R"({"TOTAL":"0"})") << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("not json") << QByteArray("x") << QStringLiteral("error:JSON/-1");
}

void tst_KuWoAPIService::songSearch()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    KuWoAPIService service(&session);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })), expected);
}

void tst_KuWoAPIService::playlists_data()
{
    QTest::addColumn<bool>("search");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Counts from ten thousand up are shortened: 25000 / 10000 gives 2.5万. The second entry has no
    // id and is dropped, since it could not be opened later.
    QTest::newRow("square") << false << QByteArray(R"({"code":200,"data":{"data":[
        {"id":"1","name":"N","img":"i","listencnt":"25000","uname":"u","total":"30","desc":"d"},{"name":"no id"}]}})")
                            << QStringLiteral("1|N|i|2.5万|d|u|30|kw");
    QTest::newRow("square refused") << false << QByteArray(R"({"code":500,"msg":"x"})") << QStringLiteral("error:MusicSourceError/-3");
    // Search answers use other field names for the same playlist values. A count of 5 is below ten
    // thousand and stays as it is.
    QTest::newRow("search") << true << QByteArray(R"({"abslist":[{"playlistid":"9","name":"P","pic":"p","playcnt":"5",
        "intro":"i","nickname":"n","songnum":"3"}]})") << QStringLiteral("9|P|p|5|i|n|3|kw");
}

void tst_KuWoAPIService::playlists()
{
    QFETCH(bool, search);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    KuWoAPIService service(&session);
    QCOMPARE(describe(await<Playlists>([&](auto done) {
                 // Both operations deliver a playlist list, so the flag selects the call while the
                 // waiting and the comparison are shared.
                 if (search)
                     service.searchPlaylists(QStringLiteral("x"), 1, done);
                 else
                     service.fetchPlaylists(std::nullopt, QStringLiteral("最热"), 1, done);
             })),
             expected);
}

// Detail and summary read the same answer: detail maps musiclist, summary the top-level fields.
// 12345 plays become 1.2万, and MUSIC_2 loses its prefix as in the song search.
void tst_KuWoAPIService::detailAndSummary()
{
    FakeUrlSession session;
    answerAll(session, R"({"result":"ok","title":"T","pic":"P","info":"I","playnum":12345,"total":2,"uname":"U",
        "musiclist":[{"id":"1","name":"A","artist":"B","album":"C","duration":"10"},{"id":"MUSIC_2"}]})");
    KuWoAPIService service(&session);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("1"), done); })),
             QStringLiteral("A|B|C|<none>|10|kw|1;未知歌曲|未知歌手||<none>|0|kw|2"));
    QCOMPARE(describe(await<PlaylistSummary>([&](auto done) { service.fetchPlaylistSummary(QStringLiteral("1"), done); })),
             QStringLiteral("T|P|U|2|1.2万|I"));
    // Replaces the canned answer for the existing session. A result other than ok must become an
    // error and not an empty song list.
    answerAll(session, R"({"result":"error"})");
    QCOMPARE(describe(await<Songs>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("1"), done); })),
             QStringLiteral("error:MusicSourceError/-3"));
}

void tst_KuWoAPIService::tagsJoinBothRequests_data()
{
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QByteArray>("hot");
    QTest::addColumn<bool>("answerHotFirst");
    QTest::addColumn<QString>("expected");
    const QByteArray catalogue = R"({"code":200,"data":[{"name":"心情","data":[{"id":"1","name":"A","digest":"10000"}]}]})";
    const QByteArray hot = R"({"code":200,"data":[{"data":[{"id":"9","name":"H"}]}]})";
    // The hot tags form a category of their own, 热门, placed ahead of the catalogue. The next row
    // swaps the order of arrival and expects the same text, so the position must not depend on
    // which answer comes first.
    QTest::newRow("both") << catalogue << hot << false << QStringLiteral("热门:9=H;心情:1=A");
    QTest::newRow("hot first") << catalogue << hot << true << QStringLiteral("热门:9=H;心情:1=A");
    // The hot list is optional: when it is refused, the catalogue is still delivered alone. A
    // refused catalogue fails the whole call, even though the hot tags have already arrived.
    QTest::newRow("hot refused") << catalogue << QByteArray(R"({"code":500})") << false << QStringLiteral("心情:1=A");
    QTest::newRow("catalogue refused") << QByteArray(R"({"code":500})") << hot << true
                                       << QStringLiteral("error:MusicSourceError/-3");
}

void tst_KuWoAPIService::tagsJoinBothRequests()
{
    QFETCH(QByteArray, catalogue);
    QFETCH(QByteArray, hot);
    QFETCH(bool, answerHotFirst);
    QFETCH(QString, expected);
    FakeUrlSession session;
    session.setAutoRespond(false);
    KuWoAPIService service(&session);
    // The optional tells a callback that has not run from one that delivered an empty description.
    std::optional<QString> result;
    int calls = 0;
    service.fetchTags([&](auto r) {
        ++calls;
        result = describe(r);
    });
    // Both requests go out before either is answered; sending them one after the other would fail
    // here.
    QCOMPARE(session.requests().size(), 2);
    const auto &first = session.requests().at(0);
    const auto &second = session.requests().at(1);
    // Fixes which request is which, because the answers below are matched to the requests by
    // position.
    QVERIFY(first.request.url.path().endsWith(QLatin1String("/getTagList")));
    QVERIFY(second.request.url.path().endsWith(QLatin1String("/getRcmTagList")));
    session.respondTo(answerHotFirst ? second.id : first.id, {200, answerHotFirst ? hot : catalogue, {}, {}, {}});
    // One answer alone must not trigger the callback. The result is due only when both are in, and
    // calls then shows that it was delivered exactly once.
    QVERIFY(!result);
    session.respondTo(answerHotFirst ? first.id : second.id, {200, answerHotFirst ? catalogue : hot, {}, {}, {}});
    QCOMPARE(result, expected);
    QCOMPARE(calls, 1);
}

void tst_KuWoAPIService::lyric_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Seconds become minutes, seconds and hundredths: 61.255 is 1 minute and 1.255 seconds,
    // rounded to [01:01.26]. A line whose time is not a number is dropped without failing the
    // others.
    QTest::newRow("lines") << QByteArray(R"({"status":200,"data":{"lrclist":[{"lineLyric":"a","time":"1.5"},
        {"lineLyric":"b","time":"61.255"},{"lineLyric":"bad","time":"x"}]}})")
                           << QStringLiteral("[00:01.50]a\n[01:01.26]b|<none>|<none>|<none>");
    // A null lrclist under status 200 means a song without lyrics and gives empty text. A status
    // of 404 is an error instead.
    QTest::newRow("no lyric") << QByteArray(R"({"status":200,"data":{"lrclist":null}})") << QStringLiteral("|<none>|<none>|<none>");
    QTest::newRow("refused") << QByteArray(R"({"status":404,"data":null})") << QStringLiteral("error:MusicSourceError/-3");
}

void tst_KuWoAPIService::lyric()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    KuWoAPIService service(&session);
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("1"), done); })), expected);
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_KuWoAPIService)
#include "tst_kuwoapiservice.moc"
