// The QQMusic adapter through the real URL session against the fake platform server.

#include "adaptertesting.h"
#include "../fakeplatformserver.h"
#include "core/services/qqmusic/qqmusicapiservice.h"
#include "platform/net/networkurlsession.h"

#include <QtTest>

using namespace adaptertesting;

// One slot runs all the operations in turn over one session and one service. A failed QCOMPARE
// returns from the slot, so the operations after it are not tried in that run.
class tst_QQMusicEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The server has to be listening before the first request; if this check fails, Qt Test does
    // not run everyOperation().
    void initTestCase() { QVERIFY(m_server.start()); }
    void everyOperation();

private:
    FakePlatformServer m_server;
};

void tst_QQMusicEndToEnd::everyOperation()
{
    // Every posted body names its type itself; the network stack never has to guess one.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("content-type missing"), QRegularExpression::CaseInsensitiveOption));
    // Declared before the service that is given its address, so it is destroyed after that
    // service.
    NetworkUrlSession session;
    QQMusicAPIService service(&session);
    // describe() flattens a result to one line of text, so a single comparison covers every field
    // it writes: here "category:id=name", with categories parted by ";" and tags by ",".
    QCOMPARE(describe(await<QList<TagCategory>>([&](auto done) { service.fetchTags(done); })),
             QStringLiteral("语种:165=国语,167=英语;风格:15=流行"));
    // The second playlist covers the sparse case: its missing text leaves an empty field between
    // two bars, and its count stays "9800" while the first reads "123.5万".
    QCOMPARE(describe(await<QList<Playlist>>([&](auto done) {
                 service.fetchPlaylists(std::nullopt, QStringLiteral("最新"), 1, done);
             })),
             QStringLiteral("7256912512|夜晚的城市|https://y.gtimg.cn/music/photo_new/a.jpg|123.5万|城市的夜|小城|3|tx;"
                            "7013264112|清晨|https://y.gtimg.cn/music/photo_new/b.jpg|9800||阿晨|0|tx"));
    // The id carries an "id_" prefix here, while the summary call below passes the bare number.
    // The result is kept because two checks read it.
    const auto songs = await<QList<Song>>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("id_7256912512"), done); });
    QCOMPARE(describe(songs),
             QStringLiteral("晚风|林一, 周二|城市|https://y.gtimg.cn/music/photo_new/T002R500x500M000002XyZ.jpg|215|tx|001AbCdE;"
                            "路灯||||180|tx|003QwEr"));
    // songs is dereferenced only after the comparison above has held; an error would have been
    // described as "error:..." and ended the slot there.
    QCOMPARE(jsonObject(songs->first().rawJson->toUtf8()).value(QStringLiteral("strMediaMid")).toString(),
             QStringLiteral("001AbCdE"));
    QCOMPARE(describe(await<PlaylistSummary>([&](auto done) { service.fetchPlaylistSummary(QStringLiteral("7256912512"), done); })),
             QStringLiteral("夜晚的城市|https://y.gtimg.cn/music/photo_new/a.jpg|小城|2|123.5万|城市\n的夜"));
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.fetchPlaylistDetail(QStringLiteral("404"), done); })),
             QStringLiteral("error:MusicSourceError/-3"));
    // The keyword travels inside the posted document, so "&" and spaces arrive unchanged.
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.searchSongs(QStringLiteral("晚风 & 路灯"), 1, done); })),
             QStringLiteral("晚风|林一|城市|https://y.gtimg.cn/music/photo_new/T002R500x500M000002XyZ.jpg|215|tx|001AbCdE"));
    QCOMPARE(describe(await<QList<Playlist>>([&](auto done) { service.searchPlaylists(QStringLiteral("夜&晚"), 1, done); })),
             QStringLiteral("7256912512|夜晚的城市|https://y.gtimg.cn/a.jpg|123.5万|城市\n的夜|小城|2|tx"));
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("001AbCdE"), done); })),
             QStringLiteral("[00:01.00]晚风吹过'路口\n[00:05.00]灯亮了|[00:01.00]The evening wind|<none>|<none>"));
    // No decoder is wired here: the cipher text must not come back as a lyric.
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("0a1b2c3d"), done); })),
             QStringLiteral("|<none>|<none>|<none>"));
    // An id without a lyric is an error, unlike the undecodable one above, which succeeds with an
    // empty text.
    QCOMPARE(describe(await<Lyric>([&](auto done) { service.fetchLyric(QStringLiteral("unknown"), done); })),
             QStringLiteral("error:MusicSourceError/-3"));
}

QTEST_GUILESS_MAIN(tst_QQMusicEndToEnd)
#include "tst_qqmusicendtoend.moc"
