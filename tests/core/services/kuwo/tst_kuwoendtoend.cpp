// The KuWo adapter through the real URL session against the fake platform server.

#include "core/services/kuwo/kuwoapiservice.h"
#include "core/services/qqmusic/adaptertesting.h"
#include "../fakeplatformserver.h"
#include "platform/net/networkurlsession.h"

#include <QtTest>

using namespace adaptertesting;

// Repeats the adapter's operations over NetworkUrlSession, so that real address encoding, transfer
// and decoding take part, which the canned answers of the fake session bypass.
class tst_KuWoEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The server must be listening before the first request. If this check fails, Qt Test skips
    // the remaining test functions.
    void initTestCase() { QVERIFY(m_server.start()); }
    void everyOperation();

private:
    // As a member the server outlives the session and service, which are local to the test method.
    FakePlatformServer m_server;
};

void tst_KuWoEndToEnd::everyOperation()
{
    NetworkUrlSession session;
    KuWoAPIService service(&session);
    QCOMPARE(describe(await<QList<TagCategory>>([&](auto done) { service.fetchTags(done); })),
             QStringLiteral("热门:1265=经典;心情:1848=伤感,1849=快乐;场景:621=夜晚"));
    // Expected for both the untagged and the tagged call, which use different addresses but must
    // map to the same playlist. The playlist search below has its own text because its cover
    // address differs.
    const QString square = QStringLiteral("3567349593|深夜电台|https://img1.kuwo.cn/star/userpl2015/a.jpg|45.7万|晚安|电台君|2|kw");
    QCOMPARE(describe(await<QList<Playlist>>([&](auto done) { service.fetchPlaylists(std::nullopt, QStringLiteral("最新"), 1, done); })),
             square);
    QCOMPARE(describe(await<QList<Playlist>>([&](auto done) {
                 service.fetchPlaylists(Tag{QStringLiteral("1848"), QStringLiteral("伤感"), QStringLiteral("10000")},
                                        QStringLiteral("最热"), 1, done);
             })),
             square);
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("3567349593"), done); })),
             QStringLiteral("晚风|林一|城市|<none>|215|kw|228908;路灯|周二||<none>|180|kw|228909"));
    QCOMPARE(describe(await<PlaylistSummary>([&](auto done) { service.fetchPlaylistSummary(QStringLiteral("3567349593"), done); })),
             QStringLiteral("深夜电台|https://img1.kuwo.cn/star/userpl2015/a.jpg|电台君|2|45.7万|晚安"));
    // The server refuses this id, and the refusal must surface as an error, not as an empty list.
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("1"), done); })),
             QStringLiteral("error:MusicSourceError/-3"));
    // The keyword mixes Chinese, spaces and &, so it finds the song only if it reaches the server
    // as one intact parameter.
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.searchSongs(QStringLiteral("晚风 & 路灯"), 1, done); })),
             QStringLiteral("晚风|林一|城市|https://img4.kuwo.cn/star/albumcover/500/s4s/1/2/3.jpg|215|kw|228908"));
    QCOMPARE(describe(await<QList<Playlist>>([&](auto done) { service.searchPlaylists(QStringLiteral("电台"), 1, done); })),
             QStringLiteral("3567349593|深夜电台|https://img1.kuwo.cn/a.jpg|45.7万|晚安|电台君|2|kw"));
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("228908"), done); })),
             QStringLiteral("[00:01.00]晚风吹过\n[01:05.50]路口|<none>|<none>|<none>"));
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("1"), done); })),
             QStringLiteral("error:MusicSourceError/-3"));
}

QTEST_GUILESS_MAIN(tst_KuWoEndToEnd)
#include "tst_kuwoendtoend.moc"
