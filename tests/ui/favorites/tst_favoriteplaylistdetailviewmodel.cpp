/*
 * Tests the detail screen's view model against a real favourites store on a temporary folder. Each
 * test seeds a store of its own, points a view model at one playlist, drives it through the calls
 * a screen would make, and then checks both the rows of the song model and what the store holds.
 * Signal spies check how the rows change, so that a small edit does not reset the list, and a
 * model tester checks that the row signals are consistent. A fake player and a navigation object
 * are passed only where a test needs playback or the full player.
 */
#include "appfakes/fakeplayercontrol.h"
#include "shellnavigation.h"
#include "favoritesfixture.h"
#include "favoriteplaylistdetailviewmodel.h"

#include "core/models/records.h"
#include "core/player/track.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The ids as the view model shows them, in row order; storedSongIds() gives the store's side of
// the same comparison.
QStringList songIds(const SongListModel &model)
{
    QStringList ids;
    for (const SongRow &row : model.rows())
        ids.append(row.id);
    return ids;
}

// The playlist must exist, since the result is dereferenced without a check.
QStringList storedSongIds(FavoritesManager &m, const QString &playlistId)
{
    QStringList ids;
    // Held here: a range over a member of the returned temporary would outlive it.
    const auto playlist = m.playlist(playlistId);
    for (const FavoritedSong &s : playlist->songs)
        ids.append(s.id);
    return ids;
}

// Name and artist are derived from the id, so toast texts can be predicted: "s3" is named "歌s3".
FavoritedSong song(const QString &id)
{
    return FavoritesFixture::song(id, QStringLiteral("歌") + id, QStringLiteral("歌手") + id);
}

} // namespace

class tst_FavoritePlaylistDetailViewModel : public QObject {
    Q_OBJECT

    // "mix" holds s1..s4; "other" holds s2 too; the default playlist comes first and holds s3.
    void seed(FavoritesFixture &f)
    {
        // All four playlists get the same date from the helper's default, so dates cannot tell
        // them apart. The order written here is the one the move targets are checked against.
        f.seed({FavoritesFixture::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"), {song(QStringLiteral("s3"))}),
                FavoritesFixture::playlist(QStringLiteral("mix"), QStringLiteral("混合"),
                                           {song(QStringLiteral("s1")), song(QStringLiteral("s2")), song(QStringLiteral("s3")),
                                            song(QStringLiteral("s4"))}),
                FavoritesFixture::playlist(QStringLiteral("other"), QStringLiteral("其他"), {song(QStringLiteral("s2"))}),
                FavoritesFixture::playlist(QStringLiteral("empty"), QStringLiteral("空的"))});
    }

private Q_SLOTS:
    void headerPerMode();
    void contentStates_data();
    void contentStates();
    void selectAll();
    void batchDeleteEndsEditMode();
    void moveTargetsAndMoveEndsEditMode();
    void rowTapPerMode();
    void minusRemovesFromThisPlaylist();
    void sortDragSavesOnceAndEndsCleanly();
    void dragOutsideSortModeRecordsNothing();
    void deletePlaylistLeaves();
    void playingRowFollowsPlayer();
    void heartFromElsewhereUpdatesRows();
};

// One view model goes through normal, sorting and editing mode in turn, so this also checks that
// leaving a mode brings the next one up without leftovers.
void tst_FavoritePlaylistDetailViewModel::headerPerMode()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(QStringLiteral("mix"));

    // Normal.
    QCOMPARE(vm.title(), QStringLiteral("混合"));
    // The count comes from the four songs of "mix".
    QCOMPARE(vm.countText(), QStringLiteral("4 首歌曲"));
    QVERIFY(vm.showPlayAll());
    QVERIFY(vm.showSortButton());
    QCOMPARE(vm.sortLabel(), QStringLiteral("排序"));
    QVERIFY(vm.showSelectButton());
    QVERIFY(vm.showTrashButton());
    QVERIFY(!vm.showSelectionActions());

    // Sorting: only "完成排序" and the trash.
    vm.toggleSorting();
    QCOMPARE(vm.sortLabel(), QStringLiteral("完成排序"));
    QVERIFY(vm.showSortButton());
    QVERIFY(!vm.showSelectButton());
    QVERIFY(vm.showTrashButton());
    // Leaves sorting before editing starts, so the checks below see editing alone.
    vm.toggleSorting();

    // Editing.
    vm.startEditing();
    QCOMPARE(vm.selectionTitle(), QStringLiteral("已选 0 项"));
    QCOMPARE(vm.selectAllLabel(), QStringLiteral("全选"));
    QVERIFY(!vm.showSortButton());
    QVERIFY(!vm.showSelectButton());
    QVERIFY(!vm.showTrashButton());
    // Editing alone does not bring up the move and delete actions; they need at least one selected
    // row, which the taps below provide.
    QVERIFY(!vm.showSelectionActions());
    vm.tapRow(QStringLiteral("s2"));
    vm.tapRow(QStringLiteral("s4"));
    QVERIFY(vm.showSelectionActions());
    // Two rows are selected, so each label and message from here to the cancel must carry the
    // number 2.
    QCOMPARE(vm.moveLabel(), QStringLiteral("移动(2)"));
    QCOMPARE(vm.deleteSelectedLabel(), QStringLiteral("删除(2)"));
    QCOMPARE(vm.selectionTitle(), QStringLiteral("已选 2 项"));
    QCOMPARE(vm.batchDeleteMessage(), QStringLiteral("确定要删除选中的 2 首歌曲吗？"));
    QCOMPARE(vm.moveMessage(), QStringLiteral("已选择 2 首歌曲"));

    // Cancel empties the selection; editing again starts empty.
    vm.cancelEditing();
    QVERIFY(!vm.isEditing());
    vm.startEditing();
    QCOMPARE(vm.selectedCount(), 0);
    QCOMPARE(vm.moveMessage(), QStringLiteral("未选择歌曲"));
    for (const SongRow &row : vm.songs()->rows())
        QVERIFY(!row.selected);

    // The default playlist has no trash button.
    FavoritePlaylistDetailViewModel liked(&f.manager(), nullptr);
    // A second view model on the same store, since being the default playlist and not the mode is
    // what hides the trash here.
    liked.setPlaylistId(QStringLiteral("liked"));
    QVERIFY(!liked.showTrashButton());
    QVERIFY(!liked.canDeletePlaylist());
}

// Qt Test runs this before contentStates() because of the _data suffix, then calls the test once
// per row. The values of a row must follow the order and types of the columns.
void tst_FavoritePlaylistDetailViewModel::contentStates_data()
{
    QTest::addColumn<QString>("playlistId");
    QTest::addColumn<FavoritePlaylistDetailViewModel::Content>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("sortAndSelect");
    QTest::addColumn<bool>("trash");
    QTest::newRow("songs") << "mix" << FavoritePlaylistDetailViewModel::Content::Songs << "混合" << true << true;
    QTest::newRow("empty") << "empty" << FavoritePlaylistDetailViewModel::Content::Empty << "空的" << false << true;
    // No playlist has the id "gone", so the title falls back to a generic one. The trash button is
    // still expected, while sorting and selecting are not.
    QTest::newRow("missing") << "gone" << FavoritePlaylistDetailViewModel::Content::NotFound << "歌单" << false << true;
}

void tst_FavoritePlaylistDetailViewModel::contentStates()
{
    QFETCH(QString, playlistId);
    QFETCH(FavoritePlaylistDetailViewModel::Content, content);
    QFETCH(QString, title);
    QFETCH(bool, sortAndSelect);
    QFETCH(bool, trash);
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(playlistId);
    QCOMPARE(vm.content(), content);
    QCOMPARE(vm.title(), title);
    QCOMPARE(vm.showSortButton(), sortAndSelect);
    QCOMPARE(vm.showSelectButton(), sortAndSelect);
    // Play-all depends on the content alone: it shows for songs and for neither of the other two
    // states.
    QCOMPARE(vm.showPlayAll(), content == FavoritePlaylistDetailViewModel::Content::Songs);
    QCOMPARE(vm.showTrashButton(), trash);
    // An empty playlist and a missing one both count zero songs.
    if (content != FavoritePlaylistDetailViewModel::Content::Songs)
        QCOMPARE(vm.countText(), QStringLiteral("0 首歌曲"));
}

void tst_FavoritePlaylistDetailViewModel::selectAll()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(QStringLiteral("mix"));
    // Created after the playlist is set, so filling the model does not count. The single signal
    // expected below also shows that starting to edit emits none of its own.
    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);
    vm.startEditing();
    vm.tapRow(QStringLiteral("s1"));
    QCOMPARE(changed.count(), 1);
    // The third argument of dataChanged lists the changed roles. Naming only the selection role
    // spares the view from reading the whole row again.
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{SongListModel::IsSelectedRole});
    vm.selectAll();
    QCOMPARE(vm.selectedCount(), 4);
    QCOMPARE(vm.selectAllLabel(), QStringLiteral("取消全选"));
    // With 4 of 4 selected the same call clears the selection, as the label just announced.
    vm.selectAll();
    QCOMPARE(vm.selectedCount(), 0);
    QCOMPARE(vm.selectAllLabel(), QStringLiteral("全选"));

    FavoritePlaylistDetailViewModel empty(&f.manager(), nullptr);
    empty.setPlaylistId(QStringLiteral("empty"));
    empty.startEditing();
    // Zero selected out of zero songs must not count as "all selected", or the label would offer
    // to undo a selection that does not exist.
    empty.selectAll();
    QCOMPARE(empty.selectedCount(), 0);
    QCOMPARE(empty.selectAllLabel(), QStringLiteral("全选"));
}

void tst_FavoritePlaylistDetailViewModel::batchDeleteEndsEditMode()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    // The tester checks the model's signals and indexes as they change and reports a violation as
    // a test failure. It is attached before the playlist is set, so the first fill is checked too.
    QAbstractItemModelTester tester(vm.songs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setPlaylistId(QStringLiteral("mix"));
    vm.startEditing();
    vm.tapRow(QStringLiteral("s1"));
    vm.tapRow(QStringLiteral("s3"));

    // A cancelled confirmation keeps everything.
    vm.requestBatchDelete();
    QVERIFY(vm.showBatchDeleteConfirm());
    vm.cancelBatchDelete();
    QVERIFY(vm.isEditing());
    QCOMPARE(vm.selectedCount(), 2);

    // The cancelled request left s1 and s3 selected, so the second one needs no new taps.
    vm.requestBatchDelete();
    vm.confirmBatchDelete();
    QVERIFY(!vm.showBatchDeleteConfirm());
    QVERIFY(!vm.isEditing());
    QCOMPARE(vm.selectedCount(), 0);
    // Taking s1 and s3 out of s1..s4 leaves s2 and s4, in the model and in the store alike.
    QCOMPARE(songIds(*vm.songs()), (QStringList{"s2", "s4"}));
    QCOMPARE(storedSongIds(f.manager(), QStringLiteral("mix")), (QStringList{"s2", "s4"}));
    // Polls instead of comparing once, so the toast may arrive after the confirming call has
    // returned.
    QTRY_COMPARE(f.lastToast(), QStringLiteral("已删除 2 首歌曲"));
}

void tst_FavoritePlaylistDetailViewModel::moveTargetsAndMoveEndsEditMode()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(QStringLiteral("mix"));
    QStringList targetIds;
    for (const QVariant &t : vm.moveTargets())
        targetIds.append(t.toMap().value("playlistId").toString());
    // The shown playlist is left out, and the others keep the order of the store.
    QCOMPARE(targetIds, (QStringList{"liked", "other", "empty"}));
    QCOMPARE(vm.moveTargets().at(1).toMap().value("title").toString(), QStringLiteral("移动到「其他」"));
    // Index 1 is "other", whose only song is s2.
    QCOMPARE(vm.moveTargets().at(1).toMap().value("count").toInt(), 1);

    vm.startEditing();
    vm.tapRow(QStringLiteral("s1"));
    vm.tapRow(QStringLiteral("s2"));
    vm.requestMove();
    // Cancelling the dialog keeps the mode and both selected songs, so the next request moves the
    // same two.
    vm.cancelMove();
    QVERIFY(vm.isEditing());
    QCOMPARE(vm.selectedCount(), 2);
    vm.requestMove();
    QVERIFY(vm.showMoveDialog());
    vm.moveTo(QStringLiteral("other"));
    QVERIFY(!vm.showMoveDialog());
    QVERIFY(!vm.isEditing());
    QCOMPARE(vm.selectedCount(), 0);
    QCOMPARE(songIds(*vm.songs()), (QStringList{"s3", "s4"}));
    // "other" already held s2. Moving s1 and s2 puts s1 in front and leaves a single s2, so a song
    // already in the target is not duplicated.
    QCOMPARE(storedSongIds(f.manager(), QStringLiteral("other")), (QStringList{"s1", "s2"}));

    // The only playlist has nowhere to move to.
    FavoritesFixture lone;
    // This fixture is not seeded, so the store has only what it sets up by itself.
    FavoritePlaylistDetailViewModel only(&lone.manager(), nullptr);
    only.setPlaylistId(QStringLiteral("liked"));
    QVERIFY(only.moveTargets().isEmpty());
}

void tst_FavoritePlaylistDetailViewModel::rowTapPerMode()
{
    FavoritesFixture f;
    seed(f);
    FakePlayerControl player;
    ShellNavigation navigation{nullptr};
    FavoritePlaylistDetailViewModel vm(&f.manager(), &player, &navigation);
    vm.setPlaylistId(QStringLiteral("mix"));

    // While sorting, a tap neither plays nor selects.
    vm.toggleSorting();
    vm.tapRow(QStringLiteral("s2"));
    QVERIFY(f.played().isEmpty());
    QCOMPARE(vm.selectedCount(), 0);
    vm.toggleSorting();

    vm.startEditing();
    vm.tapRow(QStringLiteral("s2"));
    QVERIFY(f.played().isEmpty());
    QVERIFY(vm.selectedIds().contains(QStringLiteral("s2")));
    // A second tap on the same row takes it out of the selection again.
    vm.tapRow(QStringLiteral("s2"));
    QCOMPARE(vm.selectedCount(), 0);
    vm.cancelEditing();

    vm.tapRow(QStringLiteral("s3"));
    QCOMPARE(f.played().size(), 1);
    // Tapping one song queues the whole playlist: all four tracks, starting at index 2, which is
    // s3 counted from zero.
    QCOMPARE(f.played().at(0).first.size(), 4);
    QCOMPARE(f.played().at(0).second, 2);
    QVERIFY(navigation.showFullPlayer());

    // Closed first, so that the check after playAll() cannot pass on the state left by the tap.
    navigation.closeFullPlayer();
    vm.playAll();
    QCOMPARE(f.played().size(), 2);
    // Play-all starts at the first track, whatever was tapped before.
    QCOMPARE(f.played().at(1).second, 0);
    QVERIFY(navigation.showFullPlayer());

    // An empty playlist: the store's toast, and the player still opens.
    FavoritePlaylistDetailViewModel empty(&f.manager(), &player, &navigation);
    empty.setPlaylistId(QStringLiteral("empty"));
    navigation.closeFullPlayer();
    empty.playAll();
    QCOMPARE(f.lastToast(), QStringLiteral("歌单为空"));
    QVERIFY(navigation.showFullPlayer());
}

// The song must leave the playlist on screen and not the first playlist that contains it, so the
// test picks one that is in two.
void tst_FavoritePlaylistDetailViewModel::minusRemovesFromThisPlaylist()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(QStringLiteral("mix"));
    // s3 is also in the default playlist, which comes first.
    vm.removeSong(QStringLiteral("s3"));
    QCOMPARE(songIds(*vm.songs()), (QStringList{"s1", "s2", "s4"}));
    QCOMPARE(storedSongIds(f.manager(), QStringLiteral("liked")), (QStringList{"s3"}));
    // The toast names the song and not its id; the name comes from song() above.
    QTRY_COMPARE(f.lastToast(), QStringLiteral("已移出: 歌s3"));
}

void tst_FavoritePlaylistDetailViewModel::sortDragSavesOnceAndEndsCleanly()
{
    FavoritesFixture f;
    seed(f);
    // A name order for the playlists is set so the check below can tell that dragging songs leaves
    // it alone.
    f.manager().setSortOption(PlaylistSortOption::nameAsc);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    QAbstractItemModelTester tester(vm.songs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setPlaylistId(QStringLiteral("mix"));
    // Both spies start after the playlist is set, so they count only what the drag does.
    QSignalSpy resets(vm.songs(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(vm.songs(), &QAbstractItemModel::rowsMoved);
    // Reading the file flushes pending writes first, so this is the settled state that later reads
    // are compared with.
    const QByteArray before = f.storedPlaylistsFile();

    // Drags are accepted only in sort mode; dragOutsideSortModeRecordsNothing() covers the other
    // case.
    vm.toggleSorting();
    vm.dragStarted(QStringLiteral("s1"));
    QCOMPARE(vm.draggingSongId(), QStringLiteral("s1"));
    vm.dragEntered(QStringLiteral("s2"));
    vm.dragEntered(QStringLiteral("s3"));
    vm.dragEntered(QStringLiteral("s1"));   // its own row: nothing
    // Entering s2 gives s2 s1 s3 s4, and entering s3 then gives s2 s3 s1 s4. Each entered row is
    // one move and its own row none, hence the two moves below.
    QCOMPARE(songIds(*vm.songs()), (QStringList{"s2", "s3", "s1", "s4"}));
    QCOMPARE(moves.count(), 2);
    // A reset would make the view rebuild its rows in the middle of a drag.
    QCOMPARE(resets.count(), 0);
    // This read flushes too, yet the file is unchanged: the save is held back for as long as the
    // drag lasts.
    QCOMPARE(f.storedPlaylistsFile(), before);
    vm.dropped();
    QCOMPARE(vm.draggingSongId(), QString());
    // The drop releases the held save, and the flush in this read brings it to disk.
    QVERIFY(f.storedPlaylistsFile() != before);
    QCOMPARE(f.manager().sortOption(), PlaylistSortOption::nameAsc);   // songs have no sort order
    // Reads the order back from disk through a new store. The view model was built on the former
    // store, so only the fixture is used from here on.
    f.remake();
    QCOMPARE(storedSongIds(f.manager(), QStringLiteral("mix")), (QStringList{"s2", "s3", "s1", "s4"}));
}

void tst_FavoritePlaylistDetailViewModel::dragOutsideSortModeRecordsNothing()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(QStringLiteral("mix"));
    // Sort mode is off, so the start is ignored, and the row entered next finds no drag to move.
    vm.dragStarted(QStringLiteral("s1"));
    QCOMPARE(vm.draggingSongId(), QString());
    vm.dragEntered(QStringLiteral("s4"));
    QCOMPARE(songIds(*vm.songs()), (QStringList{"s1", "s2", "s3", "s4"}));

    // Ending sort mode mid-drag, or a drag that ends off the rows, leaves no id behind.
    vm.toggleSorting();
    vm.dragStarted(QStringLiteral("s1"));
    // Leaving sort mode ends the drag, even though neither dropped() nor dragEnded() was called.
    vm.toggleSorting();
    QCOMPARE(vm.draggingSongId(), QString());
    vm.toggleSorting();
    vm.dragStarted(QStringLiteral("s4"));
    vm.dragEnded();
    QCOMPARE(vm.draggingSongId(), QString());
    // The drag has ended, so entering a row must not move s4, although sort mode is still on.
    vm.dragEntered(QStringLiteral("s1"));
    QCOMPARE(songIds(*vm.songs()), (QStringList{"s1", "s2", "s3", "s4"}));
}

void tst_FavoritePlaylistDetailViewModel::deletePlaylistLeaves()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(QStringLiteral("mix"));
    // The view model does not leave the screen itself; it asks through this signal, once, and only
    // when the deletion is confirmed.
    QSignalSpy dismissed(&vm, &FavoritePlaylistDetailViewModel::dismissRequested);
    vm.requestDeletePlaylist();
    vm.cancelDeletePlaylist();
    QCOMPARE(dismissed.count(), 0);
    vm.requestDeletePlaylist();
    QVERIFY(vm.showDeleteConfirm());
    vm.confirmDeletePlaylist();
    QCOMPARE(dismissed.count(), 1);
    QVERIFY(!f.manager().playlist(QStringLiteral("mix")));
    // The songs of the deleted playlist go to the default one. It already held s3, so only s1, s2
    // and s4 are added, in their old order and ahead of it.
    QCOMPARE(storedSongIds(f.manager(), QStringLiteral("liked")), (QStringList{"s1", "s2", "s4", "s3"}));
    // The view model still points at "mix", which the store no longer has.
    QCOMPARE(vm.content(), FavoritePlaylistDetailViewModel::Content::NotFound);
}

void tst_FavoritePlaylistDetailViewModel::playingRowFollowsPlayer()
{
    FavoritesFixture f;
    seed(f);
    FakePlayerControl player;
    FavoritePlaylistDetailViewModel vm(&f.manager(), &player);
    vm.setPlaylistId(QStringLiteral("mix"));
    // Reads through the model's role, as a delegate would, and not from the row structure.
    const auto current = [&vm](int row) { return vm.songs()->index(row).data(SongListModel::IsCurrentRole).toBool(); };
    for (int i = 0; i < vm.songs()->rowCount(); ++i)
        QVERIFY(!current(i));

    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);
    f.manager().playSong(f.manager().playlist(QStringLiteral("mix"))->songs.at(1), QStringLiteral("mix"));
    // Playing through the store only records the queue in the fixture, so the test itself tells
    // the fake player which track is current. Index 1 is s2.
    player.setCurrent(f.played().last().first.at(1));
    // One signal, for the row that became current; the other rows are not announced.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QVERIFY(current(1));
    // With nothing playing, the mark must go away again.
    player.setCurrent(std::nullopt);
    QVERIFY(!current(1));
}

// The heart on another screen adds a song to the default playlist or takes it out: the open
// detail gains or loses that row only, never a reset.
void tst_FavoritePlaylistDetailViewModel::heartFromElsewhereUpdatesRows()
{
    FavoritesFixture f;
    seed(f);
    FavoritePlaylistDetailViewModel vm(&f.manager(), nullptr);
    vm.setPlaylistId(QStringLiteral("liked"));
    QAbstractItemModelTester tester(vm.songs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(songIds(*vm.songs()), QStringList{QStringLiteral("s3")});
    QSignalSpy inserted(vm.songs(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(vm.songs(), &QAbstractItemModel::rowsRemoved);
    // Kept over both the adding and the removing, so the zero at the end covers the whole test.
    QSignalSpy reset(vm.songs(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);

    // A song found in none of the seeded playlists, so the toggle has to add it. Its sourceId is
    // the id the row is then looked up by.
    Song fresh;
    fresh.sourceId = QStringLiteral("s9");
    fresh.name = QStringLiteral("新歌");
    fresh.artist = QStringLiteral("歌手");
    fresh.source = MusicSource::kuwo;
    f.manager().toggleFavoriteInDefault(Track(fresh));
    // Waits for the row instead of expecting it at once, since the model may be updated after the
    // call returns.
    QTRY_COMPARE_WITH_TIMEOUT(vm.songs()->rowCount(), 2, 30000);
    QVERIFY(songIds(*vm.songs()).contains(QStringLiteral("s9")));
    QCOMPARE(inserted.count(), 1);
    // Looked up by id, so the test does not depend on where the store puts a new song.
    const int added = vm.songs()->indexOfId(QStringLiteral("s9"));
    QVERIFY(vm.songs()->index(added).data(SongListModel::IsFavoriteRole).toBool());
    QCOMPARE(vm.songs()->index(added).data(SongListModel::TitleRole).toString(), QStringLiteral("新歌"));
    // The row that stayed is untouched.
    for (const QList<QVariant> &args : std::as_const(changed))
        QCOMPARE(args.at(0).toModelIndex().row(), added);

    // The opposite change: s3 goes, and s9 must stay as the only row, with one removal.
    f.manager().removeFavorite(QStringLiteral("s3"), QStringLiteral("liked"));
    QTRY_COMPARE_WITH_TIMEOUT(songIds(*vm.songs()), QStringList{QStringLiteral("s9")}, 30000);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(reset.count(), 0);
}

// Creates a QCoreApplication, so the event loop needed by the waiting checks runs without a
// display. The include below brings in the moc output for the Q_OBJECT class, which is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(tst_FavoritePlaylistDetailViewModel)
#include "tst_favoriteplaylistdetailviewmodel.moc"
