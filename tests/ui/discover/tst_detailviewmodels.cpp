/*
 * Tests the view models of the playlist, rank-list and recent-plays screens over a fake catalog,
 * favorites store and player. A catalog request stays pending until the test answers it by index,
 * so the test decides the order in which answers arrive. An answered request leaves the list and
 * later ones move down, which is why index 0 often names a different request from one line to the
 * next. Answers are applied through the event loop, so checks either wait for a condition or,
 * where nothing may change, let the events run first.
 */
#include "appfakes/fakecatalogsource.h"
#include "appfakes/fakefavoritesstore.h"
#include "appfakes/fakeplayercontrol.h"
#include "detailfixture.h"
#include "playlistdetailviewmodel.h"
#include "ranklistdetailviewmodel.h"
#include "recentplaysviewmodel.h"
#include "shellnavigation.h"

#include "core/library/favoriterecords.h"
#include "core/library/recentplaymanager.h"
#include "core/player/track.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using detailfixture::song;
using detailfixture::songs;

namespace {

// Upper bound in milliseconds for an answer to be applied. The waits end as soon as their
// condition holds, so a passing run does not spend this time.
constexpr int kWait = 10000;

// One detail screen's view model over fakes: a playlist ("wy", "123", total 42) or a rank list
// ("kw", "93").
struct Screen {
    // The fakes stand before vm because members are destroyed in reverse order: the view model
    // goes first, while the pointers it was given are still valid.
    FakeCatalogSource catalog;
    FakeFavoritesStore favorites;
    FakePlayerControl player;
    ShellNavigation navigation{nullptr};
    std::unique_ptr<DetailViewModel> vm;

    // Any kind other than "playlist" makes a rank list. The setters belong to the concrete
    // classes, so they run before the pointer is moved into the base-class vm.
    explicit Screen(const QString &kind)
    {
        if (kind == u"playlist") {
            auto p = std::make_unique<PlaylistDetailViewModel>(&favorites, &player, &catalog, &navigation);
            p->setSourceCode(QStringLiteral("wy"));
            p->setPlaylistId(QStringLiteral("123"));
            p->setTitle(QStringLiteral("华语经典"));
            p->setTotal(42);
            vm = std::move(p);
        } else {
            auto r = std::make_unique<RankListDetailViewModel>(&favorites, &player, &catalog, &navigation);
            r->setSourceCode(QStringLiteral("kw"));
            r->setBoardId(QStringLiteral("93"));
            r->setName(QStringLiteral("飙升榜"));
            vm = std::move(r);
        }
    }

    // Loads and answers the load with n songs (or fails it), waiting until it is applied.
    bool loadWith(int n, const QString &prefix = QStringLiteral("歌"))
    {
        // The request made here is the newest one, which is what answerLast picks, even when cover
        // look-ups of an earlier load are still pending. With n = 0 the load succeeds with an
        // empty list, which is not the same as a failure.
        vm->load();
        return answerLast(songs(n, prefix));
    }
    // Settles the newest request with songs or an error and waits until the view model has left
    // its loading state. Returns false when the catalog does not take the answer or the wait runs
    // out, so callers wrap it in QVERIFY.
    bool answerLast(const Result<QList<Song>> &result)
    {
        if (!catalog.answer<QList<Song>>(catalog.pending() - 1, result))
            return false;
        return QTest::qWaitFor([&] { return !vm->isLoading(); }, kWait);
    }
    QStringList titles() const
    {
        QStringList out;
        for (const Song &s : vm->songList())
            out << s.name;
        return out;
    }
};

// The error the tests use for a failed load. Its message is the text the rank list is later
// expected to show.
Error failure()
{
    return Error{QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("请求超时")};
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The test slots build their own fakes, so no state passes from one to the next.
class tst_DetailViewModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Appearing is enough to start the load: exactly one request goes out for each screen, and
    // until it is answered the playlist shows placeholders.
    void requests()
    {
        Screen playlist(QStringLiteral("playlist"));
        playlist.vm->appeared();
        Screen rank(QStringLiteral("rank"));
        rank.vm->appeared();
        QCOMPARE(playlist.catalog.requests, QStringList{QStringLiteral("fetchPlaylistDetail wy 123")});
        QCOMPARE(rank.catalog.requests, QStringList{QStringLiteral("fetchBoardSongs kw 93 1")});
        QVERIFY(playlist.vm->isLoading());
        QCOMPARE(playlist.vm->content(), DetailViewModel::Content::Placeholders);
    }

    // Play-all and row taps: the queue, its start, and whether the full player opens.
    void play_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("row");   // -1: play-all
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("opensPlayer");
        // The call reads "setPlaylist", the queue's size, then the start index, so tapping the
        // last of three songs gives "setPlaylist 3 2".
        QTest::newRow("playlist play-all") << "playlist" << 3 << -1 << "setPlaylist 3 0" << false;
        QTest::newRow("playlist last row") << "playlist" << 3 << 2 << "setPlaylist 3 2" << true;
        QTest::newRow("playlist empty play-all") << "playlist" << 0 << -1 << "" << false;
        // The two kinds differ here: play-all opens the full player from a rank list but not from
        // a playlist, while a row tap opens it from both.
        QTest::newRow("rank play-all") << "rank" << 3 << -1 << "setPlaylist 3 0" << true;
        QTest::newRow("rank last row") << "rank" << 3 << 2 << "setPlaylist 3 2" << true;
        QTest::newRow("rank empty play-all") << "rank" << 0 << -1 << "" << false;
        // With three songs the valid rows are 0 to 2, so 3 is the first index past the end and
        // must neither set a queue nor open the player.
        QTest::newRow("rank row past the end") << "rank" << 3 << 3 << "" << false;
    }
    void play()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(QString, call);
        QFETCH(bool, opensPlayer);
        Screen s(kind);
        QVERIFY(s.loadWith(count));
        s.catalog.requests.clear();
        if (row < 0)
            s.vm->playAll();
        else
            s.vm->playRow(row);
        // Only the setPlaylist entries are compared, so other calls the player may log do not
        // matter. An empty expected call means that no queue was set at all.
        QCOMPARE(s.player.calls.filter(QStringLiteral("setPlaylist")),
                 call.isEmpty() ? QStringList() : QStringList{call});
        QCOMPARE(s.navigation.showFullPlayer(), opensPlayer);
        if (!call.isEmpty()) {
            // Every song in list order, none with an address: the player finds them.
            QCOMPARE(s.player.playlist().size(), count);
            for (int i = 0; i < count; ++i) {
                QCOMPARE(s.player.playlist().at(i).name(), s.titles().at(i));
                QVERIFY(!s.player.playlist().at(i).audioUrl().has_value());
            }
        }
    }

    // The heart: what is stored (id and total) or removed, by the state at the tap.
    void star_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("call");        // the store call at the tap ("" none)
        QTest::addColumn<QString>("storedId");    // the entry after everything settled ("" none)
        QTest::addColumn<int>("storedTotal");
        // The store is called with "kw__93", but the entry it keeps has the id
        // "kw_leaderboard_93". The total is the number of loaded songs, here 3.
        QTest::newRow("rank loaded") << "rank" << "loaded" << "starRankList kw__93" << "kw_leaderboard_93" << 3;
        // An empty but successful load can still be starred, with a total of 0. Only a load that
        // never succeeded leaves the rank list without a count.
        QTest::newRow("rank loaded empty") << "rank" << "loadedEmpty" << "starRankList kw__93" << "kw_leaderboard_93" << 0;
        QTest::newRow("rank while loading: waits for the songs")
            << "rank" << "loading" << "" << "kw_leaderboard_93" << 5;
        QTest::newRow("rank while loading, then the load fails") << "rank" << "loadingThenFail" << "" << "" << 0;
        QTest::newRow("rank after a failed load") << "rank" << "failed" << "" << "" << 0;
        // A reload does not take the count away, so the tap is stored at once with the 3 songs
        // already there instead of waiting for the new answer.
        QTest::newRow("rank reloading keeps the count") << "rank" << "reloading" << "starRankList kw__93"
                                                        << "kw_leaderboard_93" << 3;
        QTest::newRow("rank starred unstars") << "rank" << "starred" << "unstarPlaylist kw_leaderboard_93" << "" << 0;
        // A playlist takes its total from setTotal(42), not from the loaded songs, so it can be
        // starred while loading and even after a failure.
        QTest::newRow("playlist while loading") << "playlist" << "loading" << "starPlaylist 123" << "wy_123" << 42;
        QTest::newRow("playlist after a failed load") << "playlist" << "failed" << "starPlaylist 123" << "wy_123" << 42;
        QTest::newRow("playlist starred unstars") << "playlist" << "starred" << "unstarPlaylist wy_123" << "" << 0;
    }
    void star()
    {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QFETCH(QString, call);
        QFETCH(QString, storedId);
        QFETCH(int, storedTotal);
        Screen s(kind);
        // The blocks below bring the screen into the named state step by step. "reloading" passes
        // through two of them: it loads three songs here and starts a second load further down
        // that stays unanswered.
        if (state == u"loaded" || state == u"starred" || state == u"reloading")
            QVERIFY(s.loadWith(3));
        if (state == u"loadedEmpty")
            QVERIFY(s.loadWith(0));
        if (state == u"failed") {
            s.vm->load();
            QVERIFY(s.answerLast(failure()));
        }
        if (state == u"loading" || state == u"loadingThenFail" || state == u"reloading")
            s.vm->load();
        // The first tap stars the list. Its store call is cleared below, so only the call of the
        // second tap, the one under test, is compared.
        if (state == u"starred") {
            s.vm->toggleStar();
            QVERIFY(s.vm->isStarred());
        }
        s.favorites.calls.clear();
        QSignalSpy starred(s.vm.get(), &DetailViewModel::starredChanged);

        s.vm->toggleStar();
        QCOMPARE(s.favorites.calls, call.isEmpty() ? QStringList() : QStringList{call});
        // After a failed first load a rank list has no count to store, so starring is disabled and
        // the tap below the spy has changed nothing.
        if (state == u"failed" && kind == u"rank")
            QVERIFY(!s.vm->canToggleStar());
        if (state == u"loading" || state == u"loadingThenFail")
            QVERIFY(s.vm->isStarred());   // shown at once, stored with the count
        // The answer brings the count the waiting star needs: 5 songs give a stored total of 5.
        // The playlist was stored at the tap, so its load is left unanswered.
        if (state == u"loading" && kind == u"rank")
            QVERIFY(s.answerLast(songs(5)));
        // Without songs there is no count, so the star shown at the tap has to be taken back and
        // nothing may reach the store.
        if (state == u"loadingThenFail")
            QVERIFY(s.answerLast(failure()));

        const auto &entries = s.favorites.starredPlaylists();
        if (storedId.isEmpty()) {
            QVERIFY(entries.isEmpty());
            QVERIFY(!s.vm->isStarred());
        } else {
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries.first().id, storedId);
            QCOMPARE(entries.first().total, storedTotal);
            QVERIFY(s.vm->isStarred());
        }
        // The star must announce its change, or bindings would keep the old heart. The failed
        // state is exempt because a rank list's tap does nothing there.
        QVERIFY(starred.count() > 0 || state == u"failed");
    }

    // Only the latest load's answer is applied, and only it ends the loading.
    void lateAnswers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("playlist") << "playlist";
        QTest::newRow("rank") << "rank";
    }
    void lateAnswers()
    {
        QFETCH(QString, kind);
        Screen s(kind);
        s.vm->load();
        s.vm->load();
        QCOMPARE(s.catalog.pending(), 2);
        // Index 0 is the older of the two loads. Once it is answered the newer one is the only
        // request left, and answerLast below settles it.
        QVERIFY(s.catalog.answer<QList<Song>>(0, songs(2, QStringLiteral("旧"))));
        // A dropped answer gives no signal to wait for. Letting the events run gives a wrongly
        // applied one the chance to show up before the checks.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY2(s.vm->isLoading(), "the older answer ended the newer load");
        QCOMPARE(s.vm->songCount(), 0);
        QVERIFY(s.answerLast(songs(3, QStringLiteral("新"))));
        QCOMPARE(s.titles(), (QStringList{"新1", "新2", "新3"}));
    }

    // Another playlist on the same screen: the former one's rows go at once and its answer,
    // arriving late, is dropped.
    void anotherPlaylist()
    {
        FakeCatalogSource catalog;
        FakeFavoritesStore favorites;
        FakePlayerControl player;
        PlaylistDetailViewModel vm(&favorites, &player, &catalog);
        vm.setSourceCode(QStringLiteral("kw"));
        vm.setPlaylistId(QStringLiteral("A"));
        vm.load();
        QVERIFY(catalog.answer<QList<Song>>(0, songs(2, QStringLiteral("A"))));
        QTRY_COMPARE_WITH_TIMEOUT(vm.songCount(), 2, kWait);
        vm.load();   // a reload of A, still running when B is opened
        // A's reload is now at index 0 and B's load will be at index 1. The rows must already be
        // gone before either is answered, or B's screen would show A's songs.
        vm.setPlaylistId(QStringLiteral("B"));
        vm.load();
        QCOMPARE(vm.songCount(), 0);
        QCOMPARE(vm.content(), DetailViewModel::Content::Placeholders);
        QCOMPARE(catalog.requests.last(), QStringLiteral("fetchPlaylistDetail kw B"));
        QVERIFY(catalog.answer<QList<Song>>(0, songs(4, QStringLiteral("A"))));   // A's late answer
        // A's request has left the list, so index 0 is now B's. The single row "B1" proves that
        // none of A's four late songs got in.
        QVERIFY(catalog.answer<QList<Song>>(0, songs(1, QStringLiteral("B"))));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWait);
        QCOMPARE(vm.songList().size(), 1);
        QCOMPARE(vm.songList().first().name, QStringLiteral("B1"));
    }

    // Appearing again reloads the same list without taking its rows away: no reset, no
    // removal, the placeholders stay hidden, and the same answer changes no row.
    void reloadKeepsTheList()
    {
        Screen s(QStringLiteral("playlist"));
        // The tester watches the model through all the loads below and reports a test failure when
        // its signals and its row counts do not agree.
        QAbstractItemModelTester tester(s.vm->songs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<Song> list = songs(3);
        s.vm->load();
        QVERIFY(s.answerLast(list));
        // The spies start after the first load, so its own insertion is not counted and only what
        // the reloads do is seen.
        QSignalSpy reset(s.vm->songs(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(s.vm->songs(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(s.vm->songs(), &QAbstractItemModel::dataChanged);
        s.vm->appeared();
        QVERIFY(s.vm->isLoading());
        QCOMPARE(s.vm->songCount(), 3);
        QCOMPARE(s.vm->content(), DetailViewModel::Content::Songs);
        // The platform gives fresh ids each time; the rows are the same songs.
        QList<Song> again;
        for (const Song &old : list)
            again.append(song(old.sourceId, old.name));
        QVERIFY(s.answerLast(again));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(changed.count(), 0);
        // A longer answer adds rows at the end only.
        QSignalSpy inserted(s.vm->songs(), &QAbstractItemModel::rowsInserted);
        s.vm->appeared();
        QVERIFY(s.answerLast(songs(5)));
        QCOMPARE(inserted.count(), 1);
        // The second argument of rowsInserted is the first new row. Going from 3 to 5 songs adds
        // rows 3 and 4 in one insertion, so views keep their place.
        QCOMPARE(inserted.first().at(1).toInt(), 3);
        QCOMPARE(reset.count(), 0);
    }

    // A failed load: the rank list shows the error and retries into the placeholders; the
    // playlist shows nothing; a failed reload keeps the rows it had.
    void failures()
    {
        Screen rank(QStringLiteral("rank"));
        rank.vm->load();
        QVERIFY(rank.answerLast(failure()));
        QCOMPARE(rank.vm->content(), DetailViewModel::Content::Error);
        QCOMPARE(rank.vm->error(), QStringLiteral("请求超时"));
        QCOMPARE(rank.vm->countText(), QStringLiteral("0 首歌曲"));
        // Starting the retry clears the error at once, and with no rows to keep the screen goes
        // back to the placeholders, not to an empty list.
        rank.vm->load();   // "重试"
        QCOMPARE(rank.vm->content(), DetailViewModel::Content::Placeholders);
        QVERIFY(rank.vm->error().isEmpty());
        QVERIFY(rank.answerLast(songs(2)));
        QCOMPARE(rank.vm->content(), DetailViewModel::Content::Songs);
        QCOMPARE(rank.vm->countText(), QStringLiteral("2 首歌曲"));
        // This time two rows are there when the load fails, so they stay and the content remains
        // Songs. The error screen is only for a list with nothing to show.
        rank.vm->load();
        QVERIFY(rank.answerLast(failure()));
        QCOMPARE(rank.vm->songCount(), 2);
        QCOMPARE(rank.vm->content(), DetailViewModel::Content::Songs);

        Screen playlist(QStringLiteral("playlist"));
        playlist.vm->load();
        QVERIFY(playlist.answerLast(failure()));
        // A playlist has no error screen: its content is Songs with no rows. The text counts the
        // loaded songs, so it says 0 although the total was set to 42.
        QCOMPARE(playlist.vm->content(), DetailViewModel::Content::Songs);
        QCOMPARE(playlist.vm->countText(), QStringLiteral("编辑精选 · 0 首歌曲"));
    }

    void rowTexts()
    {
        Screen s(QStringLiteral("playlist"));
        s.vm->load();
        // The three songs cover a normal row, a missing album with zero duration, and a duration
        // that is not a number.
        QVERIFY(s.answerLast(QList<Song>{song("1", "晴天", "周杰伦", "叶惠美", 269.9), song("2", "无专辑", "某人", "", 0),
                                         song("3", "坏时长", "某人", "专辑", std::nan(""))}));
        SongListModel *m = s.vm->songs();
        QCOMPARE(m->data(m->index(0), SongListModel::SubtitleRole).toString(), QStringLiteral("周杰伦 - 叶惠美"));
        // Seconds are cut, not rounded: 269.9 becomes 269, which is 4 minutes and 29 seconds.
        // Rounding would give 04:30.
        QCOMPARE(m->data(m->index(0), SongListModel::DurationTextRole).toString(), QStringLiteral("04:29"));
        // An empty album leaves the separator in place, so the text ends in " - ".
        QCOMPARE(m->data(m->index(1), SongListModel::SubtitleRole).toString(), QStringLiteral("某人 - "));
        QCOMPARE(m->data(m->index(1), SongListModel::DurationTextRole).toString(), QStringLiteral("00:00"));
        QCOMPARE(m->data(m->index(2), SongListModel::DurationTextRole).toString(), QStringLiteral("00:00"));
        // Detail rows never carry the playing mark.
        s.player.setCurrent(Track(s.vm->songList().first()));
        QVERIFY(!m->data(m->index(0), SongListModel::IsCurrentRole).toBool());
    }

    // KuWo rank-list songs carry the list's picture: the first songs' covers are looked up and
    // tracks built afterwards carry them; a newer load drops the older look-ups.
    void kuwoCovers()
    {
        Screen s(QStringLiteral("rank"));
        // The look-ups are sent once the songs have been applied, one for each row in list order,
        // so index 0 is now the first row's search.
        QVERIFY(s.loadWith(2));
        QCOMPARE(s.catalog.requests.filter(QStringLiteral("searchSongs")),
                 (QStringList{"searchSongs kw 歌1 周杰伦 1", "searchSongs kw 歌2 周杰伦 1"}));
        Song found = song(QStringLiteral("歌-1"), QStringLiteral("歌1"));
        found.coverURL = QStringLiteral("https://img.example/1.jpg");
        QVERIFY(s.catalog.answer<QList<Song>>(0, QList<Song>{found}));
        QTRY_COMPARE_WITH_TIMEOUT(s.vm->songList().first().coverURL, found.coverURL, kWait);
        // The track is built at the tap from the current row, so it carries the cover that was
        // found after the load.
        s.vm->playRow(0);
        QCOMPARE(s.player.playlist().first().coverUrl(), found.coverURL);

        s.vm->load();
        Song late = song(QStringLiteral("歌-2"), QStringLiteral("歌2"));
        late.coverURL = QStringLiteral("https://img.example/2.jpg");
        // Only the second row's old look-up and the new load are pending here, in that order. The
        // old one is answered while the new load still runs.
        QVERIFY(s.catalog.answer<QList<Song>>(0, QList<Song>{late}));   // the first load's look-up
        QVERIFY(s.answerLast(songs(2)));
        QCoreApplication::processEvents();
        // The new load's own look-ups are left unanswered, so a cover on this row could only have
        // come from the dropped one.
        QVERIFY(!s.vm->songList().at(1).coverURL.has_value());
    }

    // Only KuWo rank lists look covers up: the first 30 songs, by name, a space and artist, page 1.
    void kuwoCoverSearches_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("searches");
        // The limit is 30 songs, so rows 31 to 45 keep what the list gave them and the last search
        // is for the thirtieth song.
        QTest::newRow("kuwo 45 songs") << "kw" << 45 << 30;
        QTest::newRow("kuwo 3 songs") << "kw" << 3 << 3;
        QTest::newRow("kuwo empty") << "kw" << 0 << 0;
        QTest::newRow("kugou") << "kg" << 3 << 0;
    }
    void kuwoCoverSearches()
    {
        QFETCH(QString, code);
        QFETCH(int, count);
        QFETCH(int, searches);
        Screen s(QStringLiteral("rank"));
        // The cast is valid because the kind "rank" makes Screen build this class. The code is
        // changed before the load, since it decides both the request and whether covers are looked
        // up.
        static_cast<RankListDetailViewModel *>(s.vm.get())->setSourceCode(code);
        QVERIFY(s.loadWith(count));
        const QStringList made = s.catalog.requests.filter(QStringLiteral("searchSongs"));
        QCOMPARE(made.size(), searches);
        if (searches > 0) {
            QCOMPARE(made.first(), QStringLiteral("searchSongs kw 歌1 周杰伦 1"));
            QCOMPARE(made.last(), QStringLiteral("searchSongs kw 歌%1 周杰伦 1").arg(searches));
        }
    }

    // Which search result gives the row its cover; a result without a cover changes nothing.
    void kuwoCoverPicked_data()
    {
        QTest::addColumn<QList<Song>>("results");
        QTest::addColumn<QString>("expected");   // empty: the row keeps the list's picture
        // Builds a search result. The cover is optional so that a missing one and an empty one can
        // be told apart in the rows below.
        const auto hit = [](const QString &name, const QString &artist, const QString &id,
                            std::optional<QString> cover) {
            Song found = song(id, name, artist);
            found.coverURL = std::move(cover);
            return found;
        };
        // The same name and artist as the listed song in the test, whose id is "7". The rows below
        // vary the results against these three values.
        const QString name = QStringLiteral("Sunny Day");
        const QString artist = QStringLiteral("周 杰伦");
        // The first result has the right name and artist but the id "x". The second matches only
        // by its id "7" and still wins.
        QTest::newRow("same id wins over same name")
            << QList<Song>{hit(name, artist, QStringLiteral("x"), QStringLiteral("http://c/a.jpg")),
                           hit(QStringLiteral("other"), QStringLiteral("other"), QStringLiteral("7"),
                               QStringLiteral("http://c/b.jpg"))}
            << QStringLiteral("http://c/b.jpg");
        // Both sides are normalized before they are compared: the name becomes "sunnyday" and the
        // artist loses its space, so the second result beats the unrelated first.
        QTest::newRow("normalized name and artist before first")
            << QList<Song>{hit(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("1"),
                               QStringLiteral("http://c/first.jpg")),
                           hit(QStringLiteral("sunny\u3000 DAY"), QStringLiteral("周杰伦"), QStringLiteral("2"),
                               QStringLiteral("http://c/match.jpg"))}
            << QStringLiteral("http://c/match.jpg");
        // The second result shares only the artist. Name and artist must both match, so this
        // counts as no match and the first result is taken.
        QTest::newRow("else the first")
            << QList<Song>{hit(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("1"),
                               QStringLiteral("http://c/first.jpg")),
                           hit(QStringLiteral("z"), artist, QStringLiteral("2"), QStringLiteral("http://c/second.jpg"))}
            << QStringLiteral("http://c/first.jpg");
        // The result is chosen by its id before its cover is looked at. Having none, it leaves the
        // row's own picture in place.
        QTest::newRow("picked without cover") << QList<Song>{hit(name, artist, QStringLiteral("7"), std::nullopt)}
                                              << QString();
        QTest::newRow("picked with empty cover") << QList<Song>{hit(name, artist, QStringLiteral("7"), QString())}
                                                 << QString();
        QTest::newRow("no results") << QList<Song>{} << QString();
    }
    void kuwoCoverPicked()
    {
        QFETCH(QList<Song>, results);
        QFETCH(QString, expected);
        const QString board = QStringLiteral("http://p/board.jpg");
        Screen s(QStringLiteral("rank"));
        Song listed = song(QStringLiteral("7"), QStringLiteral("Sunny Day"), QStringLiteral("周 杰伦"));
        listed.coverURL = board;
        s.vm->load();
        QVERIFY(s.answerLast(QList<Song>{listed}));
        // The search uses the name and artist as listed, with case and inner spaces. Normalizing
        // applies only when results are compared.
        QCOMPARE(s.catalog.requests.filter(QStringLiteral("searchSongs")),
                 QStringList{QStringLiteral("searchSongs kw Sunny Day 周 杰伦 1")});
        const QUuid rowId = s.vm->songList().first().id;
        QVERIFY(s.catalog.answer<QList<Song>>(0, results));
        if (expected.isEmpty()) {
            // The row has the list's picture from the start, so a wait for that value would pass
            // at once. The events run first, so a wrong change would be seen.
            QTest::qWait(0);
            QCoreApplication::processEvents();
            QCOMPARE(s.vm->songList().first().coverURL, std::optional<QString>(board));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(s.vm->songList().first().coverURL, std::optional<QString>(expected), kWait);
        }
        // A found cover is written into the existing row. A new id would make it another song.
        QCOMPARE(s.vm->songList().first().id, rowId);   // the row keeps its identity
    }

    void kuwoCoverSearchFailedChangesNothing()
    {
        const QString board = QStringLiteral("http://p/board.jpg");
        Screen s(QStringLiteral("rank"));
        QList<Song> listed = songs(2);
        for (Song &row : listed)
            row.coverURL = board;
        s.vm->load();
        QVERIFY(s.answerLast(listed));
        QCOMPARE(s.catalog.pending(), 2);
        // The spy starts after the load and its songs have settled, so it counts only changes
        // caused by the two look-ups.
        QSignalSpy songsSpy(s.vm.get(), &DetailViewModel::songsChanged);
        // The result for the second row has the very picture the row already shows, so applying it
        // must not announce a change.
        Song same = listed.at(1);
        // This fails the first row's look-up, and the next line's index 0 is then the second
        // row's. A failed look-up must not appear as a load error either.
        QVERIFY(s.catalog.answer<QList<Song>>(0, Error{QStringLiteral("AdapterError"), 1, QStringLiteral("无数据")}));
        QVERIFY(s.catalog.answer<QList<Song>>(0, QList<Song>{same}));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(songsSpy.count(), 0);
        QVERIFY(s.vm->error().isEmpty());
    }

    // Look-ups of an earlier load are dropped, both while the newer load runs and after it
    // succeeded; the newer load's own look-ups apply.
    void kuwoStaleCoversDropped()
    {
        Screen s(QStringLiteral("rank"));
        QVERIFY(s.loadWith(2));
        QCOMPARE(s.catalog.pending(), 2);
        // Neither the id nor the name matches a row, but as the only result it would be picked by
        // the "else the first" rule. Only the drop keeps it out.
        Song found = song(QStringLiteral("x"), QStringLiteral("y"));
        found.coverURL = QStringLiteral("http://c/found.jpg");

        s.vm->load();   // running: the old look-ups no longer apply
        QVERIFY(s.catalog.answer<QList<Song>>(0, QList<Song>{found}));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        // The old second look-up is still pending before this load, so answering the newest
        // request leaves the old one at index 0, with the new rows' look-ups after it.
        QVERIFY(s.answerLast(songs(2)));
        QCOMPARE(s.catalog.pending(), 3);   // the old row 2's and the new load's two
        QVERIFY(s.catalog.answer<QList<Song>>(0, QList<Song>{found}));   // the old row 2
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(!s.vm->songList().at(0).coverURL.has_value());
        QVERIFY(!s.vm->songList().at(1).coverURL.has_value());
        // With the last old look-up gone, index 0 is the new row 1 and index 1 the new row 2. Only
        // the second row may get the cover.
        QVERIFY(s.catalog.answer<QList<Song>>(1, QList<Song>{found}));   // the new row 2
        QTRY_COMPARE_WITH_TIMEOUT(s.vm->songList().at(1).coverURL, found.coverURL, kWait);
        QVERIFY(!s.vm->songList().at(0).coverURL.has_value());
    }

    void coverNameNormalized_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case and spaces") << QStringLiteral(" Sunny  DAY ") << QStringLiteral("sunnyday");
        QTest::newRow("controls") << QStringLiteral("a\tb\nc\fd\re") << QStringLiteral("abcde");
        QTest::newRow("ideographic and no-break") << QStringLiteral("周\u3000杰\u00a0伦") << QStringLiteral("周杰伦");
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("abc");
        // Not every white-space character is removed: tab, line feed, form feed and carriage
        // return go, but the vertical tab stays.
        QTest::newRow("vertical tab kept") << QStringLiteral("a\vb") << QStringLiteral("a\vb");
        QTest::newRow("unicode lower case") << QStringLiteral("ÄÖÜ") << QStringLiteral("äöü");
    }
    void coverNameNormalized()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(RankListDetailViewModel::normalize(text), expected);
    }

    // Recent plays: the playing rows are those of the current song's key; a song of the same name
    // and artist is another song.
    void recentNowPlaying_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QList<int>>("marked");
        QTest::newRow("nothing playing") << QString() << QString() << QString() << QList<int>{};
        QTest::newRow("the song itself") << "s2" << "稻香" << "周杰伦" << QList<int>{1};
        QTest::newRow("same name and artist, another song") << "other-id" << "稻香" << "周杰伦" << QList<int>{};
        // The id is that of Love Story in row 0 while the name is that of row 1. Row 0 is marked,
        // so the text plays no part.
        QTest::newRow("the key decides, not the name") << "s1" << "稻香" << "周杰伦" << QList<int>{0};
        QTest::newRow("two rows of one song") << "a" << "晴天" << "周杰伦" << QList<int>{0, 2};
    }
    void recentNowPlaying()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, artist);
        QFETCH(QList<int>, marked);
        MemorySettingsStore settings;
        RecentPlayManager recent(&settings);
        FakePlayerControl player;
        // Newest first: Love Story, 稻香, 晴天.
        recent.add(song("s3", "晴天", "周杰伦", "", 0, MusicSource::kuwo));
        recent.add(song("s2", "稻香", "周杰伦"));
        recent.add(song("s1", "Love Story", "Taylor Swift"));
        RecentPlaysViewModel vm(&recent, &player);
        SongListModel *m = vm.songs();
        QAbstractItemModelTester tester(m);
        QCOMPARE(m->count(), 3);
        // Two rows of one song (the player keeps only one) come from a stored list.
        if (marked.size() == 2) {
            // Adding the same song twice would leave one row, so the duplicate is written to the
            // settings as JSON and read back. Rows 0 and 2 then share the id "a".
            QList<Song> stored{song("a", "晴天", "周杰伦"), song("b", "稻香", "周杰伦"), song("a", "晴天", "周杰伦")};
            QJsonArray array;
            for (const Song &s : stored)
                array.append(s.toJson());
            settings.setData(QString(settingkeys::kRecentPlayed.name),
                             QJsonDocument(array).toJson(QJsonDocument::Compact));
            // The view model was made before this and must follow the manager to the stored list.
            // The spy comes after it, so the reload's own changes are not counted.
            recent.reloadFromStorage();
            QCOMPARE(m->count(), 3);
        }
        QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
        if (!id.isEmpty())
            player.setCurrent(Track(song(id, name, artist)));
        QList<int> got;
        for (int row = 0; row < m->count(); ++row) {
            if (m->data(m->index(row), SongListModel::IsCurrentRole).toBool())
                got << row;
        }
        QCOMPARE(got, marked);
        // Nothing was marked before, so each marked row gives one change: none for no match, two
        // for the doubled song.
        QCOMPARE(changed.count(), marked.size());   // only the rows whose mark changed
        QCOMPARE(m->data(m->index(0), SongListModel::SubtitleRole).toString().endsWith(u" · KW"), true);
    }

    void recentPlayAndClear()
    {
        MemorySettingsStore settings;
        FakePlayerControl player;
        ShellNavigation navigation{nullptr};
        {
            // The manager lives only in this block. It is gone before the second one is made, so
            // the settings store alone carries the state across.
            RecentPlayManager recent(&settings);
            recent.add(song("c", "后来", "刘若英"));
            recent.add(song("b", "稻香", "周杰伦"));
            recent.add(song("a", "晴天", "周杰伦"));
            RecentPlaysViewModel vm(&recent, &player, &navigation);
            QVERIFY(!vm.isEmpty());
            // The newest song comes first, so the rows are 晴天, 稻香, 后来, and row 2 is the song added
            // first. The whole list becomes the queue, starting there.
            vm.playRow(2);
            QCOMPARE(player.calls.filter(QStringLiteral("setPlaylist")), QStringList{QStringLiteral("setPlaylist 3 2")});
            QCOMPARE(player.playlist().at(2).name(), QStringLiteral("后来"));
            QVERIFY(navigation.showFullPlayer());

            player.calls.clear();
            vm.playRow(3);   // past the end: nothing
            QVERIFY(player.calls.isEmpty());

            // The list goes from three songs to none, and isEmpty must change exactly once for it.
            QSignalSpy empty(&vm, &RecentPlaysViewModel::isEmptyChanged);
            vm.clear();
            QVERIFY(vm.isEmpty());
            QCOMPARE(empty.count(), 1);
            QCOMPARE(vm.songs()->count(), 0);
        }
        // Cleared for good: a new start reads the empty list.
        RecentPlayManager again(&settings);
        QVERIFY(again.recentSongs().isEmpty());
        RecentPlaysViewModel vm(&again, &player);
        QVERIFY(vm.isEmpty());
    }
};

// The view models and item models need no window, so a core application is enough. It still
// provides the event loop that the waits rely on.
QTEST_GUILESS_MAIN(tst_DetailViewModels)
#include "tst_detailviewmodels.moc"
