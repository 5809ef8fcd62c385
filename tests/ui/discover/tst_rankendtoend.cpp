/*
 * Runs the rank-list code over a real NetworkUrlSession against a fake platform server that is
 * started once, before the tests send a request. One data-driven test fetches a platform's boards
 * and then the songs of one board from RankListService, and compares both as flat text rows;
 * NetEase songs are checked by count and source instead. The other test loads the Kugou boards
 * through RankListSourceViewModel, opens one of them in a RankListDetailViewModel, then opens a
 * board the server rejects. Each test builds its own session and service, so the server is the
 * only state they share.
 */
#include "appfakes/fakefavoritesstore.h"
#include "appfakes/fakeplayercontrol.h"
#include "core/services/catalogsource.h"
#include "core/services/discovery/ranklistservice.h"
#include "ranklistsourceviewmodel.h"
#include "ranklistdetailviewmodel.h"
#include "core/services/netease/neteaseapiservice.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"

#include "core/services/awaitresult.h"
#include "core/services/fakeplatformserver.h"

#include <QtTest>

// Flattens a board to one line that the expected rows can be compared with, so the field order
// here must match the rows in boardsAndSongs_data. A board without a cover gets a visible marker,
// which keeps it apart from one whose cover URL is empty.
inline QString describe(const RankListItem &b)
{
    return QStringList{b.id, b.name, b.boardId, b.coverURL.value_or(QStringLiteral("<none>"))}.join(u'|');
}

// The rank lists of the five platforms through the real URL session against the fake platform
// server, and one screen's worth of view models on top.
class tst_RankEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, so they don't each run into a
    // server that is not listening.
    void initTestCase()
    {
        QVERIFY(m_server.start());
    }

    // Board rows read id, name, board id, cover; the id is the platform code, two underscores and
    // the board id, as in kw__16. Song rows read title, artists, album, cover, duration, platform
    // code, song id. The boardId column picks the board whose songs are fetched.
    void boardsAndSongs_data()
    {
        QTest::addColumn<MusicSource>("source");
        QTest::addColumn<QStringList>("boards");
        QTest::addColumn<QString>("boardId");
        QTest::addColumn<QStringList>("songs");

        // Covers the gaps in Kuwo data: board 17 has no cover, and the last song has no album and
        // a duration of 0. The three songs share one picture, named after board 16.
        QTest::newRow("kuwo") << MusicSource::kuwo
            << QStringList{QStringLiteral("kw__93|飙升榜|93|https://img1.kwcdn.kuwo.cn/star/upload/93.png"),
                           QStringLiteral("kw__16|热歌榜|16|https://img1.kwcdn.kuwo.cn/star/upload/16.png"),
                           QStringLiteral("kw__17|新歌榜|17|<none>")}
            << QStringLiteral("16")
            << QStringList{QStringLiteral("晴天|周杰伦|叶惠美|https://img1.kwcdn.kuwo.cn/star/upload/16_v9.png|269|kw|228908"),
                           QStringLiteral("孤勇者|陈奕迅|孤勇者|https://img1.kwcdn.kuwo.cn/star/upload/16_v9.png|256|kw|440613"),
                           QStringLiteral("无时长|未知||https://img1.kwcdn.kuwo.cn/star/upload/16_v9.png|0|kw|1")};
        // The second song has two artists, joined with 、, and no album, which leaves nothing
        // between two bars.
        QTest::newRow("kugou") << MusicSource::kugou
            << QStringList{QStringLiteral("kg__6666|酷狗飙升榜|6666|http://imge.kugou.com/mcommon/400/20220101/6666.png"),
                           QStringLiteral("kg__8888|TOP500|8888|http://imge.kugou.com/mcommon/400/20220101/8888.png")}
            << QStringLiteral("8888")
            << QStringList{QStringLiteral("晴天|周杰伦|叶惠美|https://singerimg.kugou.com/uploadpic/softhead/400/3520.jpg|269|kg|F2E6A1D4"),
                           QStringLiteral("合唱|甲、乙||https://imge.kugou.com/stdmusic/500/12345.jpg|200|kg|0A1B2C3D")};
        // The song list stays empty because boardsAndSongs does not compare it for this platform.
        QTest::newRow("netease") << MusicSource::netease
            << QStringList{QStringLiteral("wy__19723756|飙升榜|19723756|https://p1.music.126.net/c/19723756.jpg"),
                           QStringLiteral("wy__3778678|热歌榜|3778678|https://p1.music.126.net/c/3778678.jpg")}
            << QStringLiteral("19723756") << QStringList();
        // The duration 180.5 shows that fractions must survive; rounding to a whole number would
        // fail this row.
        QTest::newRow("migu") << MusicSource::migu
            << QStringList{QStringLiteral("mg__27553319|尖叫新歌榜|27553319|https://d.musicapp.migu.cn/rank/27553319"),
                           QStringLiteral("mg__27186466|尖叫热歌榜|27186466|https://d.musicapp.migu.cn/rank/27186466.jpg")}
            << QStringLiteral("27553319")
            << QStringList{QStringLiteral("新歌|歌手甲|专辑甲|https://d.musicapp.migu.cn/album/l|215|mg|60054704037"),
                           QStringLiteral("第二首|歌手乙||<none>|180.5|mg|1105")};
        QTest::newRow("qq") << MusicSource::qq
            << QStringList{QStringLiteral("tx__4|流行指数榜|4|http://y.gtimg.cn/music/photo_new/T003R300x300M0000004.jpg"),
                           QStringLiteral("tx__26|热歌榜|26|http://y.gtimg.cn/music/photo_new/T003R300x300M00000026.jpg")}
            << QStringLiteral("26")
            << QStringList{QStringLiteral("晴天|周杰伦|叶惠美|https://y.gtimg.cn/music/photo_new/T002R500x500M000000MkMni19ClKG.jpg|269|tx|0039MnYb0qxYhV"),
                           QStringLiteral("合唱|甲、乙||<none>|200|tx|M2")};
    }

    // Runs once for each row above, with boards and songs fetched one after the other from the
    // same service.
    void boardsAndSongs()
    {
        QFETCH(MusicSource, source);
        QFETCH(QStringList, boards);
        QFETCH(QString, boardId);
        QFETCH(QStringList, songs);
        NetworkUrlSession session;
        MemorySettingsStore settings;
        NetEaseAPIService netease(&session, &settings);
        // Only NetEase gets an adapter; the other platforms get nullptr and are served by
        // RankListService without one. The lambda holds netease by reference, so the adapter has
        // to be declared before the service and outlive it.
        RankListService service(&session, [&](MusicSource s) -> MusicSourceProtocol * {
            return s == MusicSource::netease ? &netease : nullptr;
        });

        auto gotBoards = awaitResult<QList<RankListItem>>([&](auto c) { service.fetchBoards(source, c); });
        QCOMPARE(outcome(gotBoards), boards);
        auto gotSongs = awaitResult<QList<Song>>([&](auto c) { service.fetchBoardSongs(source, boardId, c); });
        // The order of the checks matters: first that an answer came, then that it is a success.
        // QVERIFY leaves the test on failure, so value() below is reached only with a list to
        // read.
        if (source == MusicSource::netease) {
            // the playlist of the same id, through the NetEase adapter
            QVERIFY(gotSongs.result && gotSongs.result->hasValue());
            QCOMPARE(gotSongs.result->value().size(), 2);
            QCOMPARE(gotSongs.result->value().first().source, MusicSource::netease);
        } else {
            QCOMPARE(outcome(gotSongs), songs);
        }
    }

    // The adapter lookup is left empty here, which is enough for Kugou: boardsAndSongs gives it no
    // adapter either.
    void viewModels()
    {
        NetworkUrlSession session;
        RankListService service(&session, {});
        RankListSourceViewModel boards(MusicSource::kugou, &service);
        boards.loadBoards();
        // Loading also ends on failure, so the wait alone proves nothing about the boards. The
        // size check that follows does, and it also guards the at(1) further down.
        QTRY_VERIFY_WITH_TIMEOUT(!boards.isLoadingBoards(), 20000);
        QCOMPARE(boards.boards().size(), 2);

        PlatformCatalog catalog({}, &service);
        FakeFavoritesStore favorites;
        FakePlayerControl player;
        // Builds a detail screen from a board, setting platform code, board id and name before the
        // caller runs load(). The view model is given pointers to favorites, player and catalog,
        // so these are declared first and are destroyed after it.
        const auto screen = [&](const RankListItem &board) {
            auto vm = std::make_unique<RankListDetailViewModel>(&favorites, &player, &catalog);
            vm->setSourceCode(musicsource::rawValue(board.source));
            vm->setBoardId(board.boardId);
            vm->setName(board.name);
            return vm;
        };
        // The second Kugou board is TOP500 with id 8888, the same one whose two songs are listed
        // in the kugou row; hence the count of 2.
        const auto detail = screen(boards.boards().at(1));
        detail->load();
        QTRY_VERIFY_WITH_TIMEOUT(!detail->isLoading(), 20000);
        QCOMPARE(detail->songCount(), 2);

        // the platform answers an unknown board with its error code
        const auto unknown = screen(RankListItem{RankListItem::makeId(MusicSource::kugou, QStringLiteral("1")),
                                                 QStringLiteral("x"), QStringLiteral("1"), MusicSource::kugou, {}});
        unknown->load();
        QTRY_VERIFY_WITH_TIMEOUT(!unknown->isLoading(), 20000);
        // An error answer must still end the loading, and it reaches the screen as text in
        // error().
        QCOMPARE(unknown->error(), QStringLiteral("返回的数据无法识别（排行榜错误 2）"));
    }

private:
    // Being a member, the server keeps running across the test functions and their data rows.
    FakePlatformServer m_server;
};

// Gives the test a QCoreApplication, whose event loop the network and the QTRY waits need, without
// requiring a display.
QTEST_GUILESS_MAIN(tst_RankEndToEnd)
#include "tst_rankendtoend.moc"
