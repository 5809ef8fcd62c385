/*
 * Tests SongListModel against fake player, favourites and downloads stores, without any view. Each
 * test starts from the same four rows, changes a store or the model, and then checks both the
 * signals sent and the role values read back. The signals matter as much as the data: views keep
 * their delegates and scroll position only when changes arrive as moves, inserts, removals and
 * narrow dataChanged calls, so many tests count resets and expect none. Signal spies are created
 * after the setup steps of a test, so that they count just the step under test.
 */
#include "appfakes/fakedownloadsstore.h"
#include "appfakes/fakefavoritesstore.h"
#include "appfakes/fakeplayercontrol.h"
#include "songlistmodel.h"

#include "core/models/records.h"
#include "core/player/track.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {

// The duration of 269 seconds is what rolesByName() expects as "04:29" (4 * 60 + 29).
Song song(const QString &id, const QString &name, MusicSource source = MusicSource::qq)
{
    Song s;
    s.name = name;
    s.artist = u"周杰伦"_qs;
    s.source = source;
    s.sourceId = id;
    s.duration = 269;
    return s;
}

// Rows 0 and 3 share the id a1 but differ in source, so they tell apart what is matched by id
// alone (the heart) from what is matched by source and id (current, downloaded). Tests refer to
// these songs by position, so the order matters.
const QList<Song> kSongs{song(u"a1"_qs, u"晴天"_qs), song(u"b2"_qs, u"七里香"_qs), song(u"c3"_qs, u"稻香"_qs),
                         song(u"a1"_qs, u"晴天 (酷狗)"_qs, MusicSource::kugou)};

// One dataChanged signal reduced to its row and roles. The roles are compared as a list, so their
// order counts too.
struct Change {
    int row;
    QList<int> roles;
    friend bool operator==(const Change &, const Change &) = default;
};

} // namespace

// The macro specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class tst_SongListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row, so no state carries over from one row to
    // the next.
    void init()
    {
        m_player = std::make_unique<FakePlayerControl>();
        m_favorites = std::make_unique<FakeFavoritesStore>();
        m_downloads = std::make_unique<FakeDownloadsStore>();
        m_model = std::make_unique<SongListModel>();
        // The tester is attached before the first rows go in, so it checks the model's signals and
        // indexes during setRows() too, and it reports a broken model contract as a test failure.
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_model->attach(m_player.get(), m_favorites.get(), m_downloads.get());
        QList<SongRow> rows;
        for (const Song &s : kSongs)
            rows.append(SongRow::from(s));
        m_model->setRows(rows);
    }

    // The tester watches the model and goes first. The model was given plain pointers to the
    // fakes, so it goes before the next init() replaces them.
    void cleanup()
    {
        m_tester.reset();
        m_model.reset();
    }

    void rolesByName()
    {
        // key() searches the role table backwards, from name to number, and gives -1 for a name
        // that is not there. QML binds by these names, so renaming one breaks delegates without a
        // compile error.
        const auto roles = m_model->roleNames();
        const QModelIndex first = m_model->index(0);
        QCOMPARE(first.data(roles.key("title", -1)).toString(), u"晴天"_qs);
        // MusicSource::qq is written "tx" in a key, followed by the song's source id.
        QCOMPARE(first.data(roles.key("songKey", -1)).toString(), u"tx:a1"_qs);
        QCOMPARE(first.data(roles.key("sourceBadge", -1)).toString(), u"小秋音乐"_qs);
        QCOMPARE(first.data(roles.key("durationText", -1)).toString(), u"04:29"_qs);
        QCOMPARE(first.data(roles.key("isFavorite", -1)).toBool(), false);
    }

    // A change in one store announces the rows of that song and that role only.
    void keyedChanges_data()
    {
        // The number picks the case in the switch of keyedChanges().
        QTest::addColumn<int>("action");
        QTest::addColumn<QList<Change>>("expected");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QList<bool>>("values");
        using R = SongListModel::Role;
        // The favourites answer by song id: both rows with id a1 follow.
        QTest::newRow("heart on") << 0 << QList<Change>{{0, {R::IsFavoriteRole}}, {3, {R::IsFavoriteRole}}}
                                  << u"isFavorite"_qs << QList<bool>{true, false, false, true};
        // One change and not two: nothing was current before, so there is no old row to unmark.
        QTest::newRow("another song becomes current")
            << 1 << QList<Change>{{2, {R::IsCurrentRole}}} << u"isCurrent"_qs << QList<bool>{false, false, true, false};
        QTest::newRow("download finished") << 2 << QList<Change>{{1, {R::IsDownloadedRole}}} << u"isDownloaded"_qs
                                           << QList<bool>{false, true, false, false};
        // The song is not in the list, so its heart must not announce any row.
        QTest::newRow("an unrelated song's heart") << 3 << QList<Change>{} << u"isFavorite"_qs
                                                   << QList<bool>{false, false, false, false};
        // The title is what changes; isPlaying is read as a role that must stay as it was.
        QTest::newRow("only the title changed") << 4 << QList<Change>{{1, {R::TitleRole}}} << u"isPlaying"_qs
                                                << QList<bool>{false, false, false, false};
    }

    void keyedChanges()
    {
        QFETCH(int, action);
        QFETCH(QList<Change>, expected);
        QFETCH(QString, role);
        QFETCH(QList<bool>, values);
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);

        switch (action) {
        case 0: m_favorites->toggleFavoriteInDefault(Track(kSongs.at(0))); break;
        case 1: m_player->setCurrent(Track(kSongs.at(2))); break;
        // The braces give key a scope of its own; without them the later case labels would jump
        // over its initialisation, which C++ forbids.
        case 2: {
            const SongKey key = SongKey::of(kSongs.at(1));
            m_downloads->start(key);
            m_downloads->progress(key, 0.5);
            // Source "tx" and id "b2" are the two parts of row 1's key, so this entry belongs to
            // the song whose download was started above.
            m_downloads->finish(key, DownloadedSong{.id = u"b2"_qs, .name = u"七里香"_qs, .artist = {}, .coverUrl = {},
                                                   .source = u"tx"_qs, .quality = {}, .localPath = u"b.mp3"_qs,
                                                   .downloadDate = {}});
            break;
        }
        case 3: m_favorites->toggleFavoriteInDefault(Track(song(u"zz"_qs, u"别的歌"_qs))); break;
        case 4: {
            // A copy is edited and handed back, so the model still holds the old row to compare
            // with and can name the one role that differs.
            SongRow row = m_model->row(1);
            row.title = u"七里香 (Live)"_qs;
            m_model->updateRow(1, row);
            break;
        }
        }

        QList<Change> seen;
        for (const QList<QVariant> &args : std::as_const(changed)) {
            const auto from = args.at(0).toModelIndex();
            // Top left and bottom right must be the same index: a change spanning several rows
            // would also refresh rows that did not change.
            QCOMPARE(args.at(1).toModelIndex(), from);
            seen.append({from.row(), args.at(2).value<QList<int>>()});
        }
        // How many announcements a download makes is left open; what is fixed is that at least one
        // comes and that each has this row and role.
        if (action == 2) {
            // Start, finish and the new index entry each tell the row; never another row or role.
            for (const Change &c : std::as_const(seen))
                QCOMPARE(c, (Change{1, {SongListModel::IsDownloadedRole}}));
            QVERIFY(!seen.isEmpty());
        } else {
            QCOMPARE(seen, expected);
        }
        QCOMPARE(reset.count(), 0);
        const int r = m_model->roleNames().key(role.toUtf8(), -1);
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(m_model->index(i).data(r).toBool(), values.at(i));
    }

    // A reorder is a move, never a reset, and the rows' roles follow them.
    void reorderIsAMove()
    {
        // Set before the spies exist, so this change of the current song is not counted below.
        m_player->setCurrent(Track(kSongs.at(0)));
        QSignalSpy moved(m_model.get(), &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

        m_model->moveRow(0, 2);

        QCOMPARE(moved.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(moved.first().at(1).toInt(), 0);
        // rowsMoved gives the destination as the row to insert before, counted while the moved row
        // is still in place. Going from 0 to final row 2 therefore reads as 3.
        QCOMPARE(moved.first().at(4).toInt(), 3);
        QStringList titles;
        for (int i = 0; i < m_model->rowCount(); ++i)
            titles << m_model->index(i).data(SongListModel::TitleRole).toString();
        QCOMPARE(titles, (QStringList{u"七里香"_qs, u"稻香"_qs, u"晴天"_qs, u"晴天 (酷狗)"_qs}));
        QVERIFY(m_model->index(2).data(SongListModel::IsCurrentRole).toBool());

        // The moved row is still found by its key afterwards.
        m_player->setCurrent(std::nullopt);
        // The spy has been running since before the move, so a count of 1 also shows that
        // moveRow() itself sent no dataChanged.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    }

    void pagingAppendsAndRemoves()
    {
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy count(m_model.get(), &SongListModel::countChanged);
        m_model->appendRows({SongRow::from(song(u"d4"_qs, u"夜曲"_qs))});
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(m_model->count(), 5);
        m_player->setCurrent(Track(song(u"d4"_qs, u"夜曲"_qs)));
        QVERIFY(m_model->index(4).data(SongListModel::IsCurrentRole).toBool());
        m_model->removeRowAt(0);
        QCOMPARE(m_model->count(), 4);
        // One countChanged for the append and one for the removal; the change of current song adds
        // none.
        QCOMPARE(count.count(), 2);
        // The song went in as row 4 and moved up to 3 when row 0 left, so the lookup by key has to
        // be shifted along with the rows.
        QCOMPARE(m_model->rowsFor(SongKey::make(u"tx"_qs, u"d4"_qs)), QList<int>{3});
    }

    // Play and pause touch the current song's rows and isPlaying only; a new current song while
    // playing moves both marks from the old rows to the new ones.
    void placeholdersForAnEmptyModelOnly_data()
    {
        QTest::addColumn<QString>("between");   // what happens while they are shown
        QTest::newRow("nothing") << QString();
        QTest::newRow("real rows synced in") << u"set"_qs;
        QTest::newRow("a page appended") << u"append"_qs;
        QTest::newRow("cleared") << u"clear"_qs;
    }
    void placeholdersForAnEmptyModelOnly()
    {
        // Shown rows are never covered or taken: placeholders come only into an empty model.
        m_model->showPlaceholders(5);
        QCOMPARE(m_model->count(), int(kSongs.size()));
        m_model->dropPlaceholders();
        QCOMPARE(m_model->count(), int(kSongs.size()));

        // Emptied before the spies are made, so whatever signal this clear() sends is not counted.
        m_model->clear();
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removals(m_model.get(), &QAbstractItemModel::rowsRemoved);
        m_model->showPlaceholders(5);
        QCOMPARE(m_model->count(), 5);
        // Laid out as a real row would be, and nothing the stores or the player know.
        const QModelIndex first = m_model->index(0);
        QVERIFY(!first.data(SongListModel::TitleRole).toString().isEmpty());
        QVERIFY(!first.data(SongListModel::SubtitleRole).toString().isEmpty());
        QVERIFY(!first.data(SongListModel::SourceBadgeRole).toString().isEmpty());
        QVERIFY(first.data(SongListModel::CoverUrlRole).toString().isEmpty());
        QVERIFY(!first.data(SongListModel::IsFavoriteRole).toBool());
        QVERIFY(!first.data(SongListModel::IsCurrentRole).toBool());

        QFETCH(QString, between);
        QList<SongRow> real;
        for (const Song &s : kSongs)
            real.append(SongRow::from(s));
        // Stays 0 when nothing happened in between, as the placeholders are then dropped, and
        // after clear(), which has already taken them.
        int expected = 0;
        if (between == u"set") {
            // Real rows replace the five placeholders, so four remain and dropPlaceholders() must
            // then leave them alone.
            m_model->setRows(real);
            expected = int(real.size());
        } else if (between == u"append") {
            m_model->appendRows(real.mid(0, 2));
            // The page adds to the five rows already there, and dropPlaceholders() afterwards
            // takes nothing, so 5 + 2 = 7 stay.
            expected = 5 + 2;
        } else if (between == u"clear") {
            m_model->clear();
        }
        // setRows() and clear() may have removed rows themselves; from here on the spy counts only
        // what dropPlaceholders() does.
        removals.clear();
        m_model->dropPlaceholders();
        QCOMPARE(m_model->count(), expected);
        if (between.isEmpty()) {
            // Taken away as rows, not by a reset: a view gives their delegates back for reuse.
            QCOMPARE(removals.count(), 1);
            // The last row of the removed range: rows 0 to 4 go in a single signal, not one signal
            // per row.
            QCOMPARE(removals.first().at(2).toInt(), 4);
        } else {
            QCOMPARE(removals.count(), 0);
        }
        // The spy has run since the model was emptied, so showing, replacing, appending to,
        // clearing and dropping placeholders all have to do without a reset.
        QCOMPARE(resets.count(), 0);
    }

    void playingFollowsThePlayer()
    {
        m_player->setCurrent(Track(kSongs.at(1)));
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_player->setPlaying(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{SongListModel::IsPlayingRole});
        QVERIFY(m_model->index(1).data(SongListModel::IsPlayingRole).toBool());
        QVERIFY(!m_model->index(2).data(SongListModel::IsPlayingRole).toBool());

        changed.clear();
        m_player->setCurrent(Track(kSongs.at(2)));
        // One signal for the old row and then one for the new, each naming both roles; splitting
        // the roles into separate signals would make it four.
        QCOMPARE(changed.count(), 2);
        const QList<int> both{SongListModel::IsCurrentRole, SongListModel::IsPlayingRole};
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), both);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(1).at(2).value<QList<int>>(), both);
        QVERIFY(!m_model->index(1).data(SongListModel::IsPlayingRole).toBool());
        QVERIFY(m_model->index(2).data(SongListModel::IsPlayingRole).toBool());

        // Progress and other player news touch no row.
        changed.clear();
        m_player->setProgress(12, 269);
        QCOMPARE(changed.count(), 0);
    }

    // A new list is synced in: rows that stay keep their identity (a persistent index follows
    // them), a reorder is moves only, and never a reset.
    void syncedList_data()
    {
        QTest::addColumn<QList<int>>("order");   // indexes into kSongs plus 4: 夜曲, 5: 稻香 again
        QTest::addColumn<bool>("onlyMoves");
        // The position in the list is the new row and the number is the song, so {3, 2, 1, 0} puts
        // the last song first.
        QTest::newRow("reversed") << QList<int>{3, 2, 1, 0} << true;
        QTest::newRow("first to last") << QList<int>{1, 2, 3, 0} << true;
        QTest::newRow("last to first") << QList<int>{3, 0, 1, 2} << true;
        QTest::newRow("one out, one in") << QList<int>{0, 4, 2, 3} << false;
        // Song 5 has the same key as song 2, so the list holds 稻香 at rows 0 and 2, while song 3
        // drops out.
        QTest::newRow("the same song twice") << QList<int>{2, 0, 5, 1} << false;
        QTest::newRow("emptied") << QList<int>{} << false;
    }

    void syncedList()
    {
        QFETCH(QList<int>, order);
        QFETCH(bool, onlyMoves);
        QList<Song> pool = kSongs;
        pool << song(u"d4"_qs, u"夜曲"_qs) << song(u"c3"_qs, u"稻香"_qs);
        // Taken before the new list goes in. Qt updates persistent indexes only through the
        // model's move, insert and remove calls, so they show whether a row was really kept or
        // just rebuilt with equal data.
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < m_model->rowCount(); ++i)
            held << QPersistentModelIndex(m_model->index(i));
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

        QList<SongRow> rows;
        QStringList titles;
        for (int i : order) {
            rows << SongRow::from(pool.at(i));
            titles << pool.at(i).name;
        }
        m_model->setRows(rows);

        QCOMPARE(reset.count(), 0);
        QStringList shown;
        for (int i = 0; i < m_model->rowCount(); ++i)
            shown << m_model->index(i).data(SongListModel::TitleRole).toString();
        QCOMPARE(shown, titles);
        if (onlyMoves) {
            QCOMPARE(inserted.count(), 0);
            QCOMPARE(removed.count(), 0);
            QCOMPARE(changed.count(), 0);
        }
        // A row that stayed is where its persistent index points.
        for (int was = 0; was < held.size(); ++was) {
            // For {2, 0, 5, 1} the old rows 0, 1 and 2 must be found at 1, 3 and 0, and old row 3
            // gives -1, so its index must be invalid. Old row 2 belongs to the first copy of the
            // repeated song, not to the second.
            const int now = int(order.indexOf(was));
            if (now >= 0 && order.count(was) == 1)
                QCOMPARE(held.at(was).row(), now);
            else if (now < 0)
                QVERIFY(!held.at(was).isValid());
        }
        // The index by key follows too.
        m_player->setCurrent(Track(pool.at(2)));
        // Both copies of the song share a key and are marked together: for {2, 0, 5, 1} these are
        // rows 0 and 2. For the emptied list the loop does not run.
        for (int i = 0; i < m_model->rowCount(); ++i)
            QCOMPARE(m_model->index(i).data(SongListModel::IsCurrentRole).toBool(), order.at(i) == 2 || order.at(i) == 5);
    }

    void selectionIsPerRow()
    {
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->setSelected(2, true);
        m_model->setSelected(2, true);
        // The second call repeats the same state and must not announce anything.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{SongListModel::IsSelectedRole});
        QVERIFY(m_model->index(2).data(SongListModel::IsSelectedRole).toBool());
    }

    // Whether a list brings a row not shown yet, by key, a second copy of a song counting as new.
    void bringsNewRows_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<bool>("brings");
        QTest::newRow("the same rows") << QList<int>{0, 1, 2, 3} << false;
        QTest::newRow("fewer rows, reordered") << QList<int>{2, 0} << false;
        QTest::newRow("another song") << QList<int>{0, 4} << true;
        // The model shows 稻香 once, so the first copy is covered and the second is new: keys are
        // matched by how often they occur, not just by presence.
        QTest::newRow("a second copy") << QList<int>{2, 5} << true;
        QTest::newRow("none") << QList<int>{} << false;
    }

    void bringsNewRows()
    {
        QFETCH(QList<int>, order);
        QFETCH(bool, brings);
        QList<Song> pool = kSongs;
        pool << song(u"d4"_qs, u"夜曲"_qs) << song(u"c3"_qs, u"稻香"_qs);
        QList<SongRow> rows;
        for (int i : order)
            rows << SongRow::from(pool.at(i));
        // Asked before replaceRows(), because afterwards the rows in question would already be
        // shown.
        QCOMPARE(m_model->bringsNewRows(rows), brings);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        m_model->replaceRows(rows);
        // Unlike setRows(), replaceRows() makes exactly one reset, even when the rows are the same
        // or the new list is empty.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(m_model->count(), order.size());
        // Songs 2 and 5 share the key: {2, 5} must give two rows, {0, 4} none.
        QCOMPARE(m_model->rowsFor(SongKey::of(pool.at(2))).size(), int(order.count(2) + order.count(5)));
    }

private:
    // Members are destroyed in reverse order, so the tester goes before the model and the model
    // before the fakes it points to. Keep this order.
    std::unique_ptr<FakePlayerControl> m_player;
    std::unique_ptr<FakeFavoritesStore> m_favorites;
    std::unique_ptr<FakeDownloadsStore> m_downloads;
    std::unique_ptr<SongListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QTEST_GUILESS_MAIN(tst_SongListModel)
#include "tst_songlistmodel.moc"
