/*
 * Exercises one service instance over a real URL session against a local fake server, from tags
 * through playlists, song lists and searches to a lyric. Each awaitResult call hands its callback
 * c to one service method and yields the delivered result before the next call starts. The outcome
 * helper flattens a result into strings with fields joined by |, so a comparison covers the mapped
 * fields at once.
 */
#include "core/services/netease/neteaseapiservice.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"

#include "../awaitresult.h"
#include "../fakeplatformserver.h"

#include <QtTest>

// The adapter through the real URL session against the fake platform server, which decrypts
// the forward calls.
class tst_NetEaseEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeAdapter()
    {
        // Locals are destroyed in reverse order, so the service goes before the session and
        // settings whose pointers it was given, and the server goes last.
        FakePlatformServer server;
        QVERIFY(server.start());
        NetworkUrlSession session;
        MemorySettingsStore settings;
        NetEaseAPIService service(&session, &settings);

        auto tags = awaitResult<QList<TagCategory>>([&](auto c) { service.fetchTags(c); });
        QCOMPARE(outcome(tags), (QStringList{QStringLiteral("语种:华语=华语,欧美=欧美"), QStringLiteral("风格:流行=流行"),
                                             QStringLiteral("场景:夜晚=夜晚")}));

        auto square = awaitResult<QList<Playlist>>([&](auto c) { service.fetchPlaylists(std::nullopt, QStringLiteral("最热"), 1, c); });
        // Both rows carry eight fields; in the second the cover and the update text are empty and
        // the creator reads 未知.
        QCOMPARE(outcome(square), (QStringList{
            QStringLiteral("3778678|热歌榜|https://p1.music.126.net/c/3778678.jpg|12.3亿|每日更新|网易云音乐|1200|wy"),
            QStringLiteral("19723756|飙升榜||9.9万||未知|2|wy")}));

        // 10 tracks carried, 1200 ids: the songs come from two song-detail batches
        auto detail = awaitResult<QList<Song>>([&](auto c) { service.fetchPlaylistDetail(QStringLiteral("3778678"), c); });
        // This check returns from the test on failure, so value() below is not reached without a
        // delivered, successful result.
        QVERIFY(detail.result && detail.result->hasValue());
        QCOMPARE(detail.result->value().size(), 1200);
        QCOMPARE(describe(detail.result->value().at(1)), QStringLiteral("三年二班|周杰伦, 客串|叶惠美|<none>|280|wy|186017"));
        // Index 1 and the last song sit at opposite ends of the list, so batches joined in the
        // wrong order would show here although the size still matched.
        QCOMPARE(detail.result->value().last().sourceId, QStringLiteral("301197"));

        auto shortList = awaitResult<QList<Song>>([&](auto c) { service.fetchPlaylistDetail(QStringLiteral("19723756"), c); });
        QCOMPARE(outcome(shortList).size(), 2);

        auto summary = awaitResult<PlaylistSummary>([&](auto c) { service.fetchPlaylistSummary(QStringLiteral("3778678"), c); });
        QCOMPARE(outcome(summary), QStringList{QStringLiteral("热歌榜|https://p1.music.126.net/c/3778678.jpg|网易云音乐|1200|12.3亿|每日更新")});

        // The quotes, the space and the Chinese text have to survive being packed into the
        // request.
        auto songs = awaitResult<QList<Song>>([&](auto c) { service.searchSongs(QStringLiteral("晴天 \"live\""), 1, c); });
        QCOMPARE(outcome(songs).first(), QStringLiteral("晴天|周杰伦|叶惠美|https://p1.music.126.net/a/186016.jpg|269|wy|186016"));
        auto playlists = awaitResult<QList<Playlist>>([&](auto c) { service.searchPlaylists(QStringLiteral("热歌"), 2, c); });
        QCOMPARE(outcome(playlists), QStringList{QStringLiteral("3778678|热歌榜|https://p1.music.126.net/c/3778678.jpg|12.3亿|<none>|网易云音乐|1200|wy")});

        auto lyric = awaitResult<Lyric>([&](auto c) { service.fetchLyric(QStringLiteral("186016"), c); });
        // The lyric text keeps its final line break; the second field is empty while the last two
        // are absent.
        QCOMPARE(outcome(lyric), QStringList{QStringLiteral("[00:00.00] 作词 : 方文山\n[00:29.35]故事的小黄花\n||<none>|<none>")});
    }
};

QTEST_GUILESS_MAIN(tst_NetEaseEndToEnd)
#include "tst_neteaseendtoend.moc"
