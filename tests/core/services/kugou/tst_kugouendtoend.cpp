// The KuGou adapter through the real URL session against the fake platform server.

#include "core/services/kugou/kugouapiservice.h"
#include "core/services/qqmusic/adaptertesting.h"
#include "../fakeplatformserver.h"
#include "platform/net/networkurlsession.h"

#include <QtTest>

using namespace adaptertesting;

class tst_KuGouEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them if it fails, so nothing is requested
    // without a running server and host map.
    void initTestCase() { QVERIFY(m_server.start()); }
    void everyOperation();

private:
    // A member, so the server and its host map last for the whole run; the destructor clears the
    // map and stops the process.
    FakePlatformServer m_server;
};

void tst_KuGouEndToEnd::everyOperation()
{
    NetworkUrlSession session;
    KuGouAPIService service(&session);
    QCOMPARE(describe(await<QList<TagCategory>>([&](auto done) { service.fetchTags(done); })),
             QStringLiteral("主题:1=经典,2=怀旧;心情:3=快乐"));
    QCOMPARE(describe(await<QList<Playlist>>([&](auto done) {
                 service.fetchPlaylists(Tag{QStringLiteral("1"), QStringLiteral("经典"), {}}, QStringLiteral("最热"), 1, done);
             })),
             QStringLiteral("545911|午后咖啡|http://c1.kgimg.com/custom/400/20200101/a.jpg|234.6万|慢一点|咖啡猫|0|kg"));
    // The second song has no cover here, yet the search below finds one for the same hash, built
    // from an album id.
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("545911"), done); })),
             QStringLiteral("晚风|林一|城市|https://imge.kugou.com/stdmusic/500/9001.jpg|215|kg|5A2B9C;"
                            "路灯|周二||<none>|180|kg|7F00AA"));
    QCOMPARE(describe(await<PlaylistSummary>([&](auto done) { service.fetchPlaylistSummary(QStringLiteral("545911"), done); })),
             QStringLiteral("午后咖啡|http://c1.kgimg.com/custom/400/20200101/a.jpg|咖啡猫|2|234.6万|慢一点"));
    // A playlist the server refuses has to surface as an error, not as an empty song list.
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("1"), done); })),
             QStringLiteral("error:MusicSourceError/-3"));
    // The spaces and the & must survive encoding for the whole keyword to reach the server.
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.searchSongs(QStringLiteral("晚风 & 路灯"), 1, done); })),
             QStringLiteral("晚风|林一|城市|https://imge.kugou.com/stdmusic/400/20200101/x.jpg|215|kg|5A2B9C;"
                            "路灯|周二||https://imge.kugou.com/stdmusic/500/9002.jpg|180|kg|7F00AA"));
    QCOMPARE(describe(await<QList<Playlist>>([&](auto done) { service.searchPlaylists(QStringLiteral("咖啡"), 1, done); })),
             QStringLiteral("545911|午后咖啡|http://c1.kgimg.com/a.jpg|234.6万|慢一点|咖啡猫|2|kg"));
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("5A2B9C"), done); })),
             QStringLiteral("[ti:晚风]\n[ar:林一]\n[00:01.00]晚风吹\n[01:05.00]路口|<none>|<none>|<none>"));
    // A song without a usable lyric gives an empty text and no error.
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("7F00AA"), done); })),
             QStringLiteral("|<none>|<none>|<none>"));
}

QTEST_GUILESS_MAIN(tst_KuGouEndToEnd)
#include "tst_kugouendtoend.moc"
