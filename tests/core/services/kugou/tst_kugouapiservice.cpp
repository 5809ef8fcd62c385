#include "core/models/datacompression.h"
#include "core/services/kugou/kugouapiservice.h"
#include "core/services/qqmusic/adaptertesting.h"

#include <QtTest>

using namespace adaptertesting;
using Songs = QList<Song>;
using Playlists = QList<Playlist>;

namespace {

// A KRC download's content: "krc1", then the zlib stream XOR-masked, all Base64.
QByteArray krcContent(const QByteArray &text)
{
    static const unsigned char mask[16] = {0x40, 0x47, 0x61, 0x77, 0x5e, 0x32, 0x74, 0x47,
                                           0x51, 0x36, 0x31, 0x2d, 0xce, 0xd2, 0x6e, 0x69};
    // Puts the two zlib header bytes in front and four zero bytes where a zlib stream carries its
    // Adler-32 checksum, so the krc row depends on a decoder that does not insist on a matching
    // checksum. The dereference requires that compression succeeded.
    QByteArray stream = QByteArray("\x78\x9c") + *datacompression::compressed(text) + QByteArray(4, '\0');
    // XOR undoes itself, so the same mask serves for encoding and decoding. The "krc1" marker is
    // added after this loop: the mask starts at the first stream byte, and the marker itself stays
    // unmasked.
    for (qsizetype i = 0; i < stream.size(); ++i)
        stream[i] = char(uchar(stream[i]) ^ mask[i % 16]);
    return QByteArray(QByteArray("krc1") + stream).toBase64();
}

} // namespace

class tst_KuGouAPIService : public QObject {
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
    void tags();
    void lyric_data();
    void lyric();
};

void tst_KuGouAPIService::identity()
{
    FakeUrlSession session;
    KuGouAPIService service(&session);
    QCOMPARE(service.id(), QStringLiteral("kg"));
    QCOMPARE(service.name(), QStringLiteral("小枸音乐"));
    // The second value of a pair is what the playlist URL carries as `t`, for example 最热 gives t=6
    // in the request rows below.
    QCOMPARE(service.sortOptions(), (QList<SortOption>{{QStringLiteral("推荐"), QStringLiteral("5")},
                                                       {QStringLiteral("最热"), QStringLiteral("6")},
                                                       {QStringLiteral("最新"), QStringLiteral("7")}}));
}

using Start = std::function<void(KuGouAPIService &)>;
// Lets a callable be stored in a test table column and fetched back by QFETCH.
Q_DECLARE_METATYPE(Start)

void tst_KuGouAPIService::requests_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<QByteArray>("url");
    // Generic, so it fits the callback of every operation whatever its result type. The rows
    // capture it by value because they run in requests(), after this function has returned.
    const auto ignore = [](auto) {};
    QTest::newRow("tags") << Start([=](KuGouAPIService &s) { s.fetchTags(ignore); })
                          << QByteArray("https://www2.kugou.kugou.com/yueku/v9/special/getSpecial?is_smarty=1");
    // No tag leaves `c` empty, and page 2 becomes p=2.
    QTest::newRow("square hottest") << Start([=](KuGouAPIService &s) {
        s.fetchPlaylists(std::nullopt, QStringLiteral("最热"), 2, ignore);
    }) << QByteArray("https://www2.kugou.kugou.com/yueku/v9/special/getSpecial?is_ajax=1&cdn=cdn&t=6&c=&p=2");
    // The tag id "hot" is not sent: `c` stays empty, just as without a tag.
    QTest::newRow("square tag hot newest") << Start([=](KuGouAPIService &s) {
        s.fetchPlaylists(Tag{QStringLiteral("hot"), QStringLiteral("全部"), {}}, QStringLiteral("最新"), 1, ignore);
    }) << QByteArray("https://www2.kugou.kugou.com/yueku/v9/special/getSpecial?is_ajax=1&cdn=cdn&t=7&c=&p=1");
    // An unknown sort name falls back to t=5, the value of 推荐. The tag id is percent-encoded,
    // since a raw "5&p=9" would end `c` at 5 and add a second `p` parameter.
    QTest::newRow("square tag other sort") << Start([=](KuGouAPIService &s) {
        s.fetchPlaylists(Tag{QStringLiteral("5&p=9"), QString(), {}}, QStringLiteral("x"), 1, ignore);
    }) << QByteArray("https://www2.kugou.kugou.com/yueku/v9/special/getSpecial?is_ajax=1&cdn=cdn&t=5&c=5%26p%3D9&p=1");
    QTest::newRow("detail") << Start([=](KuGouAPIService &s) { s.fetchPlaylistDetail(QStringLiteral("123"), ignore); })
                            << QByteArray("http://mobilecdnbj.kugou.com/api/v3/special/song?specialid=123&page=1"
                                          "&pagesize=300&version=9108&area_code=1&plat=0");
    // A space has to become %20, not a plus sign.
    QTest::newRow("summary") << Start([=](KuGouAPIService &s) { s.fetchPlaylistSummary(QStringLiteral("1 2"), ignore); })
                             << QByteArray("http://mobilecdnbj.kugou.com/api/v3/special/info?specialid=1%202");
    // The & and = inside the keyword are escaped so they can't split the query, and 歌 is sent as
    // its UTF-8 bytes E6 AD 8C.
    QTest::newRow("song search") << Start([=](KuGouAPIService &s) { s.searchSongs(QStringLiteral("a&b=歌"), 2, ignore); })
                                 << QByteArray("https://songsearch.kugou.com/song_search_v2?keyword=a%26b%3D%E6%AD%8C"
                                               "&page=2&pagesize=30&userid=0&clientver=&platform=WebFilter&filter=2"
                                               "&iscorrection=1&privilege_filter=0");
    QTest::newRow("playlist search") << Start([=](KuGouAPIService &s) { s.searchPlaylists(QStringLiteral("x y"), 3, ignore); })
                                     << QByteArray("http://mobilecdnbj.kugou.com/api/v3/search/special?keyword=x%20y"
                                                   "&page=3&pagesize=30&showtype=10&filter=0&version=7910&sver=2");
    // The first of two lyric steps. The download needs an id and key from this answer, so with no
    // answer given exactly one request is seen.
    QTest::newRow("lyric search") << Start([=](KuGouAPIService &s) { s.fetchLyric(QStringLiteral("ABC"), ignore); })
                                  << QByteArray("http://lyrics.kugou.com/search?ver=1&man=yes&client=pc&keyword="
                                                "&duration=&hash=ABC");
}

void tst_KuGouAPIService::requests()
{
    QFETCH(Start, start);
    QFETCH(QByteArray, url);
    FakeUrlSession session;
    // Without an answer no follow-up request can start, which makes the count of one below hold
    // for multi-step operations as well.
    session.setAutoRespond(false);
    KuGouAPIService service(&session);
    start(service);
    QCOMPARE(session.requests().size(), 1);
    // Compares the encoded form, because a decoded URL could hide a missing or doubled escape.
    QCOMPARE(session.lastRequest().url.toEncoded(), url);
    QVERIFY(!session.lastRequest().header("User-Agent").isEmpty());
}

void tst_KuGouAPIService::songSearch_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Three ways to a cover. An Image has {size} replaced by 400 and http turned into https;
    // without one, the URL is built from AlbumID with size 500, as for 88; AlbumID "0" gives none.
    // The first record also shows that <em> marks are stripped and the hash keeps its case, the
    // others that missing names get default texts and a missing duration becomes 0.
    QTest::newRow("songs") << QByteArray(R"({"status":1,"error_code":0,"data":{"lists":[
        {"FileHash":"AbC1","SongName":"<em>爱</em>你","SingerName":"A<em>B</em>","AlbumName":"Al","AlbumID":"77",
         "Duration":200,"Image":"http://imge.kugou.com/stdmusic/{size}/x.jpg"},
        {"FileHash":"d2","AlbumID":"88"},
        {"FileHash":"e3","AlbumID":"0"}]}})")
                           << QStringLiteral("爱你|AB|Al|https://imge.kugou.com/stdmusic/400/x.jpg|200|kg|AbC1;"
                                             "未知歌曲|未知歌手||https://imge.kugou.com/stdmusic/500/88.jpg|0|kg|d2;"
                                             "未知歌曲|未知歌手||<none>|0|kg|e3");
    // An empty list is a success without songs, whereas a missing list, two rows down, is an
    // error.
    QTest::newRow("empty") << QByteArray(R"({"status":1,"error_code":0,"data":{"lists":[]}})") << QString();
    QTest::newRow("refused") << QByteArray(R"({"status":0,"error_code":20010,"data":{"lists":[]}})")
                             << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("no list") << QByteArray(R"({"status":1,"data":{}})") << QStringLiteral("error:MusicSourceError/-3");
    // A body that can't be parsed reports a JSON error, distinct from the error for an answer that
    // parses but is refused or incomplete.
    QTest::newRow("not json") << QByteArray("<html>") << QStringLiteral("error:JSON/-1");
}

void tst_KuGouAPIService::songSearch()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    KuGouAPIService service(&session);
    // The keyword doesn't matter here, because answerAll() gives the same body to any request.
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })), expected);
}

void tst_KuGouAPIService::playlists_data()
{
    QTest::addColumn<bool>("search");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The play count arrives as text and is shortened: 123456 / 10000 gives 12.3万. The entry
    // without a specialid is dropped, a missing song count becomes 0, and the cover keeps its http
    // scheme, unlike song covers.
    QTest::newRow("square") << false << QByteArray(R"({"status":1,"special_db":[
        {"specialid":12,"specialname":"S","img":"http://c/{size}/a.jpg","total_play_count":"123456","intro":"i",
         "nickname":"n"},{"specialname":"no id"}]})") << QStringLiteral("12|S|http://c/400/a.jpg|12.3万|i|n|0|kg");
    QTest::newRow("square refused") << false << QByteArray(R"({"status":0})") << QStringLiteral("error:MusicSourceError/-3");
    // Numbers and numeric strings are both accepted: playcount 9 and songcount "4". The missing
    // nickname turns into 未知, while the missing intro stays empty.
    QTest::newRow("search") << true << QByteArray(R"({"status":1,"errcode":0,"data":{"info":[
        {"specialid":"5","specialname":"P","imgurl":"u","playcount":9,"songcount":"4"}]}})")
                            << QStringLiteral("5|P|u|9||未知|4|kg");
    // Status 1 alone is not enough; a non-zero errcode also makes the answer a failure.
    QTest::newRow("search refused") << true << QByteArray(R"({"status":1,"errcode":1002,"data":{"info":[]}})")
                                    << QStringLiteral("error:MusicSourceError/-3");
}

void tst_KuGouAPIService::playlists()
{
    QFETCH(bool, search);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeUrlSession session;
    answerAll(session, body);
    KuGouAPIService service(&session);
    QCOMPARE(describe(await<Playlists>([&](auto done) {
                 if (search)
                     service.searchPlaylists(QStringLiteral("x"), 1, done);
                 else
                     service.fetchPlaylists(std::nullopt, QStringLiteral("推荐"), 1, done);
             })),
             expected);
}

void tst_KuGouAPIService::detailAndSummary()
{
    FakeUrlSession session;
    // The first song has no separate title, so "Singer - Title" is split into artist and title.
    // The second has no separator: its songname wins over the filename and the artist gets the
    // default text. Its union_cover is used with size 400 and https, while the first falls back to
    // the album id.
    session.route(QStringLiteral("http://mobilecdnbj.kugou.com/api/v3/special/song"),
                  {200, R"({"status":1,"errcode":0,"data":{"total":2,"info":[
                      {"hash":"H1","filename":"Singer - Title","duration":61,"album_id":"9"},
                      {"hash":"H2","filename":"Lone","songname":"Named","trans_param":{"union_cover":"http://i/{size}/c.jpg"}}]}})",
                   {}, {}, {}});
    session.route(QStringLiteral("http://mobilecdnbj.kugou.com/api/v3/special/info"),
                  {200, R"({"status":1,"data":{"specialname":"T","imgurl":"http://i/{size}/p.jpg","nickname":"N",
                      "songcount":2,"playcount":100000000,"intro":"d"}})", {}, {}, {}});
    KuGouAPIService service(&session);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("1"), done); })),
             QStringLiteral("Title|Singer||https://imge.kugou.com/stdmusic/500/9.jpg|61|kg|H1;"
                            "Named|未知歌手||https://i/400/c.jpg|0|kg|H2"));
    // 100000000 plays reach the next unit and read 1.0亿. The summary's cover gets its size filled
    // in but stays on http.
    QCOMPARE(describe(await<PlaylistSummary>([&](auto done) { service.fetchPlaylistSummary(QStringLiteral("1"), done); })),
             QStringLiteral("T|http://i/400/p.jpg|N|2|1.0亿|d"));
}

void tst_KuGouAPIService::tags()
{
    FakeUrlSession session;
    // Ids may be text or numbers, "1" or 2, and both come out as text. A group without tags is
    // kept.
    answerAll(session, R"({"status":1,"data":{"tagids":{"主题":{"data":[{"id":"1","name":"A"},{"id":2,"name":"B"}]},
        "场景":{"data":[]}}}})");
    KuGouAPIService service(&session);
    QCOMPARE(describe(await<QList<TagCategory>>([&](auto done) { service.fetchTags(done); })),
             QStringLiteral("主题:1=A,2=B;场景:"));
    // Replaces the canned answer for the same service; missing tagids must give an error, not an
    // empty list.
    answerAll(session, R"({"status":1,"data":{}})");
    QCOMPARE(describe(await<QList<TagCategory>>([&](auto done) { service.fetchTags(done); })),
             QStringLiteral("error:MusicSourceError/-3"));
}

void tst_KuGouAPIService::lyric_data()
{
    QTest::addColumn<QByteArray>("searchBody");
    QTest::addColumn<QByteArray>("downloadBody");
    QTest::addColumn<QString>("expected");
    // The & in the access key is deliberate: lyric() checks that it is escaped in the download
    // URL.
    const QByteArray candidates = R"({"status":200,"candidates":[{"id":"11","accesskey":"K&1"}]})";
    // Line tags hold start and length in milliseconds, and the start becomes the LRC time: 1000
    // gives [00:01.00], 61500 gives [01:01.50]. The byte order mark, the language line, the
    // carriage returns and the per-word <...> timings must all disappear.
    const QByteArray krc = "\xef\xbb\xbf[ti:Song]\r\n[language:eyJ9]\r\n[1000,500]<0,200,0>Hel<200,300,0>lo\r\n"
                           "[61500,100]<0,100,0>世界\r\n";
    QTest::newRow("krc") << candidates << (R"({"status":200,"fmt":"krc","content":")" + krcContent(krc) + R"("})")
                         << QStringLiteral("[ti:Song]\n[00:01.00]Hello\n[01:01.50]世界|<none>|<none>|<none>");
    // With fmt "lrc" the content is just Base64 text, so it must skip the unmasking and
    // decompression and come through unchanged.
    QTest::newRow("lrc") << candidates
                         << (R"({"status":200,"fmt":"lrc","content":")" + QByteArray("[00:01.00]x").toBase64() + R"("})")
                         << QStringLiteral("[00:01.00]x|<none>|<none>|<none>");
    // Finding no candidate counts as success with an empty lyric, not as an error.
    QTest::newRow("no candidates") << QByteArray(R"({"status":200,"candidates":[]})") << QByteArray()
                                   << QStringLiteral("|<none>|<none>|<none>");
    // Content that cannot be decoded gives an empty lyric, not its bytes.
    QTest::newRow("damaged krc") << candidates
                                 << QByteArray(R"({"status":200,"fmt":"krc","content":"a3JjMQAAAAAAAAAAAAAAAAAAAAAA"})")
                                 << QStringLiteral("|<none>|<none>|<none>");
    // The 404 sits in the JSON body while the session still answers with 200, so the service has
    // to check the status field itself.
    QTest::newRow("search refused") << QByteArray(R"({"status":404})") << QByteArray()
                                    << QStringLiteral("error:MusicSourceError/-3");
    QTest::newRow("download refused") << candidates << QByteArray(R"({"status":404})")
                                      << QStringLiteral("error:MusicSourceError/-3");
}

void tst_KuGouAPIService::lyric()
{
    QFETCH(QByteArray, searchBody);
    QFETCH(QByteArray, downloadBody);
    QFETCH(QString, expected);
    FakeUrlSession session;
    session.route(QStringLiteral("http://lyrics.kugou.com/search"), {200, searchBody, {}, {}, {}});
    session.route(QStringLiteral("http://lyrics.kugou.com/download"), {200, downloadBody, {}, {}, {}});
    KuGouAPIService service(&session);
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("H"), done); })), expected);
    // Rows that end at the search make a single request, so the URL is checked only when a
    // download followed. It carries id 11 and the key K&1 as K%261, and asks for krc even in the
    // row that is answered with lrc.
    if (session.requests().size() == 2)
        QCOMPARE(session.requests().at(1).request.url.toEncoded(),
                 QByteArray("http://lyrics.kugou.com/download?ver=1&client=pc&id=11&accesskey=K%261&fmt=krc&charset=utf8"));
}

QTEST_GUILESS_MAIN(tst_KuGouAPIService)
#include "tst_kugouapiservice.moc"
