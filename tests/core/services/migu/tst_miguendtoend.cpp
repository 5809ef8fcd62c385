/*
 * Sends the Migu adapter's tag, playlist and search calls through a NetworkUrlSession to a server
 * started inside the test, and compares what comes back with fixed rows. awaitResult turns a
 * callback into a value, and outcome flattens that value to text. One service instance is used
 * from start to end, so a failed check ends the whole sequence. The last step changes the shared
 * settings and has to stay last.
 */
#include "core/services/migu/miguapiservice.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include "../awaitresult.h"
#include "../fakeplatformserver.h"

#include <QtTest>

// The adapter through the real URL session against the fake platform server, which checks the
// search signature.
class tst_MiguEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeAdapter()
    {
        FakePlatformServer server;
        QVERIFY(server.start());
        NetworkUrlSession session;
        // The service is given pointers to the session and the settings, so both are declared
        // before it and destroyed after it.
        MemorySettingsStore settings;
        MiguAPIService service(&session, &settings, Clock::system());

        auto tags = awaitResult<QList<TagCategory>>([&](auto c) { service.fetchTags(c); });
        QCOMPARE(outcome(tags), (QStringList{QStringLiteral("风格:1000001=流行,1000002=民谣"), QStringLiteral("心情:1000101=治愈")}));

        auto square = awaitResult<QList<Playlist>>([&](auto c) { service.fetchPlaylists(std::nullopt, QString(), 1, c); });
        QCOMPARE(outcome(square).size(), 2);
        QCOMPARE(square.result->value().first().coverURL, QStringLiteral("https://d.musicapp.migu.cn/cover/206775436.jpg"));
        auto byTag = awaitResult<QList<Playlist>>([&](auto c) {
            service.fetchPlaylists(Tag{QStringLiteral("1000001"), QStringLiteral("流行"), {}}, QString(), 1, c);
        });
        QCOMPARE(outcome(byTag), (QStringList{QStringLiteral("206775500|民谣精选|https://d.musicapp.migu.cn/cover/206775500.jpg|3.2万|木吉他|咪咕|0|mg"),
                                              QStringLiteral("206775501|摇滚不死||1.1万||咪咕|0|mg")}));

        auto detail = awaitResult<QList<Song>>([&](auto c) { service.fetchPlaylistDetail(QStringLiteral("206775436"), c); });
        // Checks that a result arrived and holds a value before the next lines read it.
        QVERIFY(detail.result && detail.result->hasValue());
        QCOMPARE(detail.result->value().size(), 120);   // two pages
        // The duration of 3723 s is 1 h 2 min 3 s, so this row covers a song longer than an hour.
        QCOMPARE(describe(detail.result->value().at(1)), QStringLiteral("漫长的告别|某乐队||https://d.musicapp.migu.cn/album/2.jpg|3723|mg|6005751EHVX"));

        auto summary = awaitResult<PlaylistSummary>([&](auto c) { service.fetchPlaylistSummary(QStringLiteral("206775436"), c); });
        QCOMPARE(outcome(summary), QStringList{QStringLiteral("午后咖啡馆|https://d.musicapp.migu.cn/cover/206775436.jpg|咪咕编辑|120|52311|慢下来的时光")});

        // The blank, plus and ampersand have meanings of their own in a query, so the keyword must
        // be escaped to arrive whole.
        auto songs = awaitResult<QList<Song>>([&](auto c) { service.searchSongs(QStringLiteral("晴天 a+b&c"), 1, c); });
        QCOMPARE(outcome(songs), (QStringList{QStringLiteral("晴天|周杰伦|叶惠美|http://d.musicapp.migu.cn/album/1.jpg|269|mg|6005751EHVW"),
                                              QStringLiteral("晴天（现场版）|周杰伦||https://d.musicapp.migu.cn/album/3.jpg|275|mg|6005751EHVY")}));
        auto playlists = awaitResult<QList<Playlist>>([&](auto c) { service.searchPlaylists(QStringLiteral("咖啡"), 1, c); });
        QCOMPARE(outcome(playlists).size(), 1);

        // a wrong signature is refused by the platform: no results
        settings.setString(settingkeys::kMiguSignSalt.name, QStringLiteral("wrong"));
        // The service already existed when the setting changed, so it has to read the new value
        // for this request.
        auto refused = awaitResult<QList<Song>>([&](auto c) { service.searchSongs(QStringLiteral("晴天"), 1, c); });
        QCOMPARE(outcome(refused), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_MiguEndToEnd)
#include "tst_miguendtoend.moc"
