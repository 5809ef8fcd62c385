/*
 * Drives the favourites view model as a screen would and checks its state, the store behind it and
 * the bytes the store wrote. A test builds a fixture, seeds it where the default content is not
 * enough, puts the view model on the fixture's manager, and sets its signal spies before the step
 * they count. Imports and exports finish later, so those tests wait for the sheet or the finished
 * signal before they look at results. Functions ending in _data fill a table, and Qt runs the
 * function of the same name once for each row.
 */
#include "favoritesfixture.h"
#include "favoritesviewmodel.h"
#include "platform/defaults/settingkeys.h"

#include "core/library/dezeviruvevurizudir.h"
#include "core/models/ranklistitem.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Ids in the order the model shows them, which under a sort differs from the stored order.
QStringList shownIds(const PlaylistListModel &model)
{
    QStringList ids;
    for (const PlaylistRow &row : model.rows())
        ids.append(row.id);
    return ids;
}

// Takes the first argument, the text, of each recorded signal in the order sent. Callers that read
// value(0) or value(1) get an empty string when fewer toasts came, so the comparison fails instead
// of the test crashing.
QStringList toasts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts.append(args.at(0).toString());
    return texts;
}

QByteArray fixtureBytes(const char *name)
{
    QFile file(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/") + QString::fromLatin1(name));
    // Stops the whole run: an empty array returned here would pass for the content of a file,
    // which the table of import cases uses as a case of its own.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// The name is used exactly as given, capitals and double extensions included, because the import
// decides by it.
QString writeTemp(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir + u'/' + name;
    files::writeAtomically(path, bytes);
    return path;
}

} // namespace

// Slots that need a store make their own fixture, so none depends on what another left behind or
// on the order they run in.
class tst_FavoritesViewModel : public QObject {
    Q_OBJECT

    // Four user playlists stored as A, B, C, D (the default playlist last).
    void seedFour(FavoritesFixture &f)
    {
        // The names run against the stored order: sorted by name the four come out as D, C, B, A.
        // A test can therefore tell from the ids alone which of the two orders it sees.
        f.seed({FavoritesFixture::playlist(QStringLiteral("A"), QStringLiteral("delta"), {}, 4),
                FavoritesFixture::playlist(QStringLiteral("B"), QStringLiteral("charlie"), {}, 3),
                FavoritesFixture::playlist(QStringLiteral("C"), QStringLiteral("bravo"), {}, 2),
                FavoritesFixture::playlist(QStringLiteral("D"), QStringLiteral("alpha"), {}, 1),
                FavoritesFixture::playlist(QStringLiteral("liked"), QStringLiteral("zulu"), {}, 1)});
        // With nothing chosen the list is sorted newest first. Manual order shows the stored order
        // unchanged, so the tests can compare the two directly.
        f.manager().setSortOption(PlaylistSortOption::manual);
    }

private Q_SLOTS:
    void syncReachesAnyOrder_data();
    void syncReachesAnyOrder();
    void dragMovesThroughTheStore_data();
    void dragMovesThroughTheStore();
    void firstMoveSwitchesToManualOrder();
    void dragSavesOnceWhenItEnds();
    void dragEndingOutsideRowsLeavesNoId();
    void sortMenu();
    void importDecision_data();
    void importDecision();
    void importReadFailureAndCancel();
    void exportSavesCopyAndCancelRemovesIt();
    void exportOfMissingPlaylistAlerts();
    void exportTakesEveryFormOfThePickersAnswer_data();
    void exportTakesEveryFormOfThePickersAnswer();
    void createAndRename();
    void sameFailureTwiceIsTwoAlerts();
    void rowsShowPlaylists();
    void starredRowsAndDestinations_data();
    void starredRowsAndDestinations();
};

void tst_FavoritesViewModel::syncReachesAnyOrder_data()
{
    QTest::addColumn<QStringList>("from");
    QTest::addColumn<QStringList>("to");
    // How many modelReset signals the second sync may send. With unique ids the model has to get
    // there by inserting, removing and moving rows.
    QTest::addColumn<int>("resets");
    const QStringList abcde{"a", "b", "c", "d", "e"};
    QTest::newRow("reversed") << abcde << QStringList{"e", "d", "c", "b", "a"} << 0;
    QTest::newRow("first to last") << abcde << QStringList{"b", "c", "d", "e", "a"} << 0;
    QTest::newRow("last to first") << abcde << QStringList{"e", "a", "b", "c", "d"} << 0;
    QTest::newRow("ends swapped") << abcde << QStringList{"e", "b", "c", "d", "a"} << 0;
    // All kinds of change in one sync: b and e go, x and y come, and d passes a while c stays
    // behind both.
    QTest::newRow("removed, added, moved") << abcde << QStringList{"x", "d", "a", "y", "c"} << 0;
    QTest::newRow("from nothing") << QStringList() << abcde << 0;
    QTest::newRow("to nothing") << abcde << QStringList() << 0;
    // With "a" twice in the target an id no longer names a single row, so one full reset is
    // expected here.
    QTest::newRow("repeated id") << abcde << QStringList{"a", "a", "b"} << 1;
}

void tst_FavoritesViewModel::syncReachesAnyOrder()
{
    QFETCH(QStringList, from);
    QFETCH(QStringList, to);
    QFETCH(int, resets);
    // The suffix goes on the name only. A row kept by the second sync thus has the same id, count
    // text, cover and default flag, and nothing but its name differs.
    auto rows = [](const QStringList &ids, const QString &suffix) {
        QList<PlaylistRow> list;
        for (const QString &id : ids)
            list.append(PlaylistRow{id, id + suffix, QStringLiteral("0 首歌曲"), QString(), false});
        return list;
    };
    PlaylistListModel model;
    // Follows the model's signals as they are sent and fails the test when they do not match the
    // rows, for instance when an announced insert and the new row count disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Fills the starting order before the spies exist, so only the signals of the second sync are
    // counted.
    model.sync(rows(from, QString()));
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.sync(rows(to, QStringLiteral("!")));
    QCOMPARE(model.rows(), rows(to, QStringLiteral("!")));
    QCOMPARE(resetSpy.count(), resets);
    // A reset tells views to read everything again, so the roles are of interest only when there
    // was none.
    if (resets == 0) {
        // Rows that stayed announce the renamed role only.
        for (const QList<QVariant> &args : changed)
            QCOMPARE(args.at(2).value<QList<int>>(), QList<int>{PlaylistListModel::NameRole});
    }
}

void tst_FavoritesViewModel::dragMovesThroughTheStore_data()
{
    QTest::addColumn<QString>("dragged");
    // The rows the drag passes over, in that order. Each one is a move of its own.
    QTest::addColumn<QStringList>("entered");
    QTest::addColumn<QStringList>("expected");
    const QStringList abcd{"A", "B", "C", "D", "liked"};
    // The dragged row takes the index of the row it enters. A at 0 enters C at 2 and ends at 2, so
    // C shifts up and A follows it. D at 3 enters B at 1 and ends at 1, so it stands before B.
    QTest::newRow("A into C lands after C") << "A" << QStringList{"C"} << QStringList{"B", "C", "A", "D", "liked"};
    QTest::newRow("D into B lands before B") << "D" << QStringList{"B"} << QStringList{"A", "D", "B", "C", "liked"};
    // Step by step: B, A, C, D, then B, C, A, D, then B, C, D, A.
    QTest::newRow("across three rows") << "A" << QStringList{"B", "C", "D"} << QStringList{"B", "C", "D", "A", "liked"};
    QTest::newRow("own row") << "B" << QStringList{"B"} << abcd;
    // An id that is in no row, dragged or entered, must leave the order alone.
    QTest::newRow("unknown target") << "B" << QStringList{"nope"} << abcd;
    QTest::newRow("unknown dragged") << "nope" << QStringList{"C"} << abcd;
}

void tst_FavoritesViewModel::dragMovesThroughTheStore()
{
    QFETCH(QString, dragged);
    QFETCH(QStringList, entered);
    QFETCH(QStringList, expected);
    FavoritesFixture f;
    seedFour(f);
    FavoritesViewModel vm(&f.manager());
    QAbstractItemModelTester tester(vm.playlists(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(vm.playlists(), &QAbstractItemModel::modelReset);

    vm.dragStarted(dragged);
    // The id is kept as given, even "nope", which belongs to no row.
    QCOMPARE(vm.draggingPlaylistId(), dragged);
    for (const QString &target : entered)
        vm.dragEntered(target);
    vm.dropped();

    QCOMPARE(vm.draggingPlaylistId(), QString());
    // The order is checked in the store and in the model, since a move that reached only one of
    // them would look right until the next reload.
    QCOMPARE(f.storedOrder(), expected);
    QCOMPARE(shownIds(*vm.playlists()), expected);
    // Views must see moves. A reset would make them rebuild their rows in the middle of a drag.
    QCOMPARE(resets.count(), 0);
    // What was written is what is shown.
    QCOMPARE(*favoritesfile::decodePlaylists(f.storedPlaylistsFile()), f.manager().playlists());
}

void tst_FavoritesViewModel::firstMoveSwitchesToManualOrder()
{
    FavoritesFixture f;
    seedFour(f);
    f.manager().setSortOption(PlaylistSortOption::nameAsc);
    FavoritesViewModel vm(&f.manager());
    QCOMPARE(vm.sortIndex(), 1);
    const QStringList byName = shownIds(*vm.playlists());
    // The default playlist is named zulu, so it comes last under this sort as well.
    QCOMPARE(byName, (QStringList{"D", "C", "B", "A", "liked"}));

    // The move applies to the stored order, and the list then shows that order.
    vm.dragStarted(QStringLiteral("A"));
    // The two orders give different results here. In the stored order A goes from 0 to 2, which
    // gives B, C, A, D. In the order by name A would go from 3 to 1 and give D, A, C, B.
    vm.dragEntered(QStringLiteral("C"));
    vm.dropped();
    QCOMPARE(vm.sortIndex(), 0);
    // The choice is stored as this text and not as a number, so the text is part of the settings
    // format and a new wording would not match what is already stored.
    QCOMPARE(f.settings().string(settingkeys::kPlaylistSortOption.name), std::optional<QString>(QStringLiteral("自定义顺序")));
    QCOMPARE(shownIds(*vm.playlists()), (QStringList{"B", "C", "A", "D", "liked"}));
}

void tst_FavoritesViewModel::dragSavesOnceWhenItEnds()
{
    FavoritesFixture f;
    seedFour(f);
    FavoritesViewModel vm(&f.manager());
    // Taken after seeding and after the view model is built, so a later difference can only come
    // from the drag.
    const QByteArray before = f.storedPlaylistsFile();
    QSignalSpy moved(vm.playlists(), &QAbstractItemModel::rowsMoved);

    vm.dragStarted(QStringLiteral("D"));
    // Entering C gives A, B, D, C and entering B then gives A, D, B, C: two moves, both shown at
    // once.
    vm.dragEntered(QStringLiteral("C"));
    vm.dragEntered(QStringLiteral("B"));
    QCOMPARE(shownIds(*vm.playlists()), (QStringList{"A", "D", "B", "C", "liked"}));
    QCOMPARE(moved.count(), 2);
    QCOMPARE(f.storedPlaylistsFile(), before);   // nothing written while the drag goes on

    // The drop is what writes the file, with the order as it stands after the last row entered.
    vm.dropped();
    const auto written = favoritesfile::decodePlaylists(f.storedPlaylistsFile());
    QVERIFY(written);
    QStringList writtenIds;
    for (const FavoritePlaylist &p : *written)
        writtenIds.append(p.id);
    QCOMPARE(writtenIds, (QStringList{"A", "D", "B", "C", "liked"}));
}

void tst_FavoritesViewModel::dragEndingOutsideRowsLeavesNoId()
{
    FavoritesFixture f;
    seedFour(f);
    FavoritesViewModel vm(&f.manager());
    vm.dragStarted(QStringLiteral("A"));
    vm.dragEntered(QStringLiteral("B"));
    vm.dragEnded();   // released over no row
    QCOMPARE(vm.draggingPlaylistId(), QString());
    // Ending without a drop still keeps and writes the move made so far, so B is first in the
    // file.
    QCOMPARE(favoritesfile::decodePlaylists(f.storedPlaylistsFile())->first().id, QStringLiteral("B"));

    // A later pass over the rows moves nothing.
    vm.dragEntered(QStringLiteral("D"));
    QCOMPARE(f.storedOrder(), (QStringList{"B", "A", "C", "D", "liked"}));
}

void tst_FavoritesViewModel::sortMenu()
{
    FavoritesFixture f;
    FavoritesViewModel vm(&f.manager());
    QCOMPARE(vm.sortLabels(), (QStringList{"自定义顺序", "名称 (A-Z)", "名称 (Z-A)", "更新时间 (最新)", "更新时间 (最旧)",
                                           "歌曲数量 (最多)"}));
    QCOMPARE(vm.sortIndex(), 3);   // nothing stored: newest first
    // Set after the view model exists, so it counts the choices made below and not the first
    // state.
    QSignalSpy changed(&vm, &FavoritesViewModel::sortIndexChanged);
    vm.chooseSort(5);
    QCOMPARE(vm.sortIndex(), 5);
    QCOMPARE(f.settings().string(settingkeys::kPlaylistSortOption.name), std::optional<QString>(QStringLiteral("歌曲数量 (最多)")));
    vm.chooseSort(5);   // the same entry again is stored again
    QCOMPARE(changed.count(), 2);
    // The menu has six entries, 0 to 5. The nearest values outside on both sides are ignored and
    // the choice stays 5.
    vm.chooseSort(6);
    vm.chooseSort(-1);
    QCOMPARE(vm.sortIndex(), 5);
}

void tst_FavoritesViewModel::importDecision_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("alertPrefix");   // empty: imported
    const QByteArray good = fixtureBytes("night_run.lxmc");
    QTest::newRow("lxmc") << "night_run.lxmc" << good << QString();
    // The extension is compared without regard to case.
    QTest::newRow("capital letters") << "NIGHT RUN.LXMC" << good << QString();
    // Only the last extension counts, so good content under this name is still turned away.
    QTest::newRow("json after lxmc") << "night_run.lxmc.json" << good << QStringLiteral("仅支持导入洛雪歌单 (.lxmc)");
    QTest::newRow("no extension") << "night_run" << good << QStringLiteral("仅支持导入洛雪歌单 (.lxmc)");
    // The name is accepted, so the bytes are read and the failure comes from unpacking them.
    QTest::newRow("corrupt content") << "broken.lxmc" << fixtureBytes("broken.lxmc") << QStringLiteral("解压失败");
    // Holds no data at all, yet gets past unpacking and fails as JSON. The table gives only the
    // start of the message, up to its colon.
    QTest::newRow("empty file") << "empty.lxmc" << QByteArray() << QStringLiteral("JSON 数据损坏: ");
}

void tst_FavoritesViewModel::importDecision()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, alertPrefix);
    FavoritesFixture f;
    FavoritesViewModel vm(&f.manager());
    QSignalSpy toastSpy(&f.manager(), &FavoritesStore::toastRequested);
    const QString path = writeTemp(f.root(), fileName, bytes);

    vm.beginImport();
    QCOMPARE(vm.activeSheet(), FavoritesViewModel::Sheet::ImportPlaylists);
    QCOMPARE(vm.activeSheetId(), QStringLiteral("importPlaylists"));
    vm.importPicked(QUrl::fromLocalFile(path));
    // The sheet closes on success and on failure alike, so this is the sign that the import is
    // over and the results below can be checked.
    QTRY_COMPARE_WITH_TIMEOUT(vm.activeSheet(), FavoritesViewModel::Sheet::None, 30000);

    // This toast comes in every case of the table, even when the name is then refused.
    QCOMPARE(toasts(toastSpy).value(0), QStringLiteral("正在导入..."));
    if (alertPrefix.isEmpty()) {
        QVERIFY(!vm.showErrorAlert());
        // The fixture's own playlist and the imported one, which is put first.
        QCOMPARE(f.manager().playlists().size(), 2);
        QCOMPARE(f.manager().playlists().first().name, QStringLiteral("夜跑 Running"));
        QCOMPARE(f.manager().playlists().first().songs.size(), 3);
        // Waited for, because the toast may come after the sheet has closed.
        QTRY_COMPARE(toasts(toastSpy).value(1), QStringLiteral("导入成功: 夜跑 Running (3 首)"));
        QCOMPARE(vm.playlists()->rowCount(), 2);
    } else {
        QVERIFY(vm.showErrorAlert());
        QVERIFY2(vm.errorAlertMessage().startsWith(alertPrefix), qPrintable(vm.errorAlertMessage()));
        QCOMPARE(f.manager().playlists().size(), 1);
        // A failure is told by the alert alone, so the toast about the start stays the only one.
        QCOMPARE(toastSpy.count(), 1);
    }
}

void tst_FavoritesViewModel::importReadFailureAndCancel()
{
    FavoritesFixture f;
    FavoritesViewModel vm(&f.manager());
    QSignalSpy toastSpy(&f.manager(), &FavoritesStore::toastRequested);

    vm.beginImport();
    // Nothing was written at this path. Reading comes before the toast about importing, so a
    // failed read gives the alert and no toast.
    vm.importPicked(QUrl::fromLocalFile(f.root() + QStringLiteral("/gone.lxmc")));
    QTRY_COMPARE_WITH_TIMEOUT(vm.activeSheet(), FavoritesViewModel::Sheet::None, 30000);
    QCOMPARE(vm.errorAlertMessage(), QStringLiteral("读取文件失败"));
    QCOMPARE(toastSpy.count(), 0);
    vm.dismissErrorAlert();
    QVERIFY(!vm.showErrorAlert());

    // Giving up is not an error: the sheet closes with neither alert nor toast.
    vm.beginImport();
    vm.cancelImport();
    QCOMPARE(vm.activeSheet(), FavoritesViewModel::Sheet::None);
    QVERIFY(!vm.showErrorAlert());
    QCOMPARE(toastSpy.count(), 0);

    // A FIFO (its read would wait for a writer forever): told at once, and the import button
    // works again.
    const QString fifo = f.root() + QStringLiteral("/stuck.lxmc");
    // mkfifo takes bytes, so the path goes through encodeName, which uses the encoding Qt uses for
    // file names.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    vm.beginImport();
    vm.importPicked(QUrl::fromLocalFile(fifo));
    QTRY_COMPARE_WITH_TIMEOUT(vm.activeSheet(), FavoritesViewModel::Sheet::None, 60000);
    QVERIFY(!vm.isBusy());
    QCOMPARE(vm.errorAlertMessage(), QStringLiteral("读取文件失败：所选的不是普通文件"));
    vm.dismissErrorAlert();
    // Opening the sheet again shows that the failed read left nothing behind that blocks the next
    // import.
    vm.beginImport();
    QCOMPARE(vm.activeSheet(), FavoritesViewModel::Sheet::ImportPlaylists);
}

void tst_FavoritesViewModel::exportSavesCopyAndCancelRemovesIt()
{
    FavoritesFixture f;
    // The colon and the slash in this name are replaced by underscores in the file name, while the
    // blank after the colon stays: 夜跑_ 混合_精选.lxmc.
    f.seed({FavoritesFixture::playlist(QStringLiteral("run"), QStringLiteral("夜跑: 混合/精选"),
                                       {FavoritesFixture::song(QStringLiteral("1"), QStringLiteral("晴天"), QStringLiteral("周杰伦"))}),
            FavoritesFixture::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"))});
    FavoritesViewModel vm(&f.manager());
    QSignalSpy toastSpy(&f.manager(), &FavoritesStore::toastRequested);

    // Cancel: the temporary copy goes and nothing claims success.
    vm.exportPlaylist(QStringLiteral("run"));
    // Busy is set before exportPlaylist returns and ends once the temporary copy is ready and the
    // sheet is open.
    QVERIFY(vm.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(vm.activeSheet(), FavoritesViewModel::Sheet::ExportPlaylists, 30000);
    QVERIFY(!vm.isBusy());
    const QString temp = vm.exportFilePath();
    QCOMPARE(QFileInfo(temp).fileName(), QStringLiteral("夜跑_ 混合_精选.lxmc"));
    // The sheet's id carries the path of the copy, so exports with different copies have different
    // ids.
    QCOMPARE(vm.activeSheetId(), QStringLiteral("exportPlaylists-") + temp);
    QCOMPARE(vm.exportSuggestedUrl().fileName(), QStringLiteral("夜跑_ 混合_精选.lxmc"));
    QVERIFY(QFile::exists(temp));
    vm.exportCancelled();
    QCOMPARE(vm.activeSheet(), FavoritesViewModel::Sheet::None);
    QVERIFY(!QFile::exists(temp));
    QVERIFY(!toasts(toastSpy).contains(QStringLiteral("已导出歌单文件")));

    // Save: the copy is where the user chose, readable, and the temporary file is gone.
    vm.exportPlaylist(QStringLiteral("run"));
    QTRY_COMPARE_WITH_TIMEOUT(vm.activeSheet(), FavoritesViewModel::Sheet::ExportPlaylists, 30000);
    const QString temp2 = vm.exportFilePath();
    // Kept for both saves below, so the second result is found at index 1.
    QSignalSpy finished(&vm, &FavoritesViewModel::exportFinished);
    const QString destination = f.root() + QStringLiteral("/导出/run.lxmc");
    // Saving does not create missing folders, as the last case shows, so the folder has to exist
    // first.
    QDir().mkpath(QFileInfo(destination).path());
    vm.exportSaveTo(QUrl::fromLocalFile(destination));
    // wait sees only signals sent while it runs. The count covers a signal that was sent before
    // the wait began.
    QVERIFY(finished.wait(30000) || finished.count() == 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(vm.activeSheet(), FavoritesViewModel::Sheet::None);
    QVERIFY(!QFile::exists(temp2));
    QCOMPARE(toasts(toastSpy).last(), QStringLiteral("已导出歌单文件"));
    QFile saved(destination);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Read back with the parser for playlists, so this checks that the saved file holds the song
    // and not only that a file is there.
    const auto parsed = DezeviRuvevuRizudir::parseVoraduPlaylist(saved.readAll(), QDateTime::currentDateTimeUtc());
    QVERIFY(parsed);
    QCOMPARE(parsed->songs.size(), 1);
    QCOMPARE(parsed->songs.first().name, QStringLiteral("晴天"));

    // A destination that cannot be written: an alert in words of the app, no success toast; the
    // copy stays for another try, and a cancel then removes it.
    vm.exportPlaylist(QStringLiteral("run"));
    QTRY_COMPARE_WITH_TIMEOUT(vm.activeSheet(), FavoritesViewModel::Sheet::ExportPlaylists, 30000);
    const QString temp3 = vm.exportFilePath();
    const int toastsBefore = int(toastSpy.count());
    vm.exportSaveTo(QUrl::fromLocalFile(f.root() + QStringLiteral("/no/such/folder/run.lxmc")));
    QVERIFY(finished.wait(30000) || finished.count() == 2);
    QCOMPARE(finished.at(1).at(0).toBool(), false);
    QVERIFY(vm.showErrorAlert());
    QCOMPARE(vm.errorAlertMessage(), QStringLiteral("导出失败：所选文件夹不存在"));
    QCOMPARE(toastSpy.count(), toastsBefore);
    // The sheet stays open after a failed save, so the user can pick another place without a new
    // export.
    QCOMPARE(vm.activeSheet(), FavoritesViewModel::Sheet::ExportPlaylists);
    QVERIFY(QFile::exists(temp3));
    vm.dismissErrorAlert();
    vm.exportCancelled();
    QVERIFY(!QFile::exists(temp3));
}

// A save picker answers in several forms; each names the same local file.
void tst_FavoritesViewModel::exportTakesEveryFormOfThePickersAnswer_data()
{
    QTest::addColumn<QString>("answer");     // %1: the chosen folder's path
    // Whether the chosen folder is passed beside the answer, as the second argument of
    // exportSaveTo.
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QString>("saved");      // the file that lands in the folder
    QTest::newRow("file address") << QStringLiteral("file://%1/歌单.lxmc") << false << "歌单.lxmc";
    QTest::newRow("plain absolute path") << QStringLiteral("%1/歌单.lxmc") << false << "歌单.lxmc";
    QTest::newRow("bare typed name") << QStringLiteral("歌单.lxmc") << true << "歌单.lxmc";
    // A name typed without an extension still imports again.
    QTest::newRow("typed name without extension") << QStringLiteral("%1/mylist") << false << "mylist.lxmc";
    // What follows the dot is not lxmc, so it counts as part of the name and the extension is
    // added after it.
    QTest::newRow("a dot in the name") << QStringLiteral("%1/Vol. 2 歌单") << false << "Vol. 2 歌单.lxmc";
    // Qt's own dialog, a folder chosen: no file, or the folder itself.
    QTest::newRow("no file, folder chosen") << QString() << true << "夜跑.lxmc";
    // An answer that is an existing folder gets the file name from the playlist, here 夜跑.
    QTest::newRow("the folder itself") << QStringLiteral("file://%1") << false << "夜跑.lxmc";
}

void tst_FavoritesViewModel::exportTakesEveryFormOfThePickersAnswer()
{
    QFETCH(QString, answer);
    QFETCH(bool, withFolder);
    QFETCH(QString, saved);
    FavoritesFixture f;
    f.seed({FavoritesFixture::playlist(QStringLiteral("run"), QStringLiteral("夜跑"),
                                       {FavoritesFixture::song(QStringLiteral("1"), QStringLiteral("晴天"), QStringLiteral("周杰伦"))}),
            FavoritesFixture::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"))});
    FavoritesViewModel vm(&f.manager());
    const QString folder = f.root() + QStringLiteral("/选的文件夹");
    // The folder has to be there before the save, or the answer that names the folder itself could
    // not be told from a file name.
    QVERIFY(QDir().mkpath(folder));
    vm.exportPlaylist(QStringLiteral("run"));
    QTRY_COMPARE_WITH_TIMEOUT(vm.activeSheet(), FavoritesViewModel::Sheet::ExportPlaylists, 30000);
    QSignalSpy finished(&vm, &FavoritesViewModel::exportFinished);
    // Built from the text and not with fromLocalFile, so a plain path or a bare name keeps its
    // form without a scheme, as the table wants it.
    const QUrl picked = answer.isEmpty() ? QUrl() : QUrl(answer.arg(folder));
    vm.exportSaveTo(picked, withFolder ? QUrl::fromLocalFile(folder) : QUrl());
    QVERIFY(finished.wait(30000) || finished.count() == 1);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(vm.errorAlertMessage()));
    // Compares the whole listing, so a second file under another name fails the test too.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{saved});
}

void tst_FavoritesViewModel::exportOfMissingPlaylistAlerts()
{
    FavoritesFixture f;
    FavoritesViewModel vm(&f.manager());
    // An unknown id fails before the call returns, so the alert can be checked without waiting and
    // no sheet opens.
    vm.exportPlaylist(QStringLiteral("deleted-meanwhile"));
    QCOMPARE(vm.activeSheet(), FavoritesViewModel::Sheet::None);
    QVERIFY(vm.showErrorAlert());
    QCOMPARE(vm.errorAlertMessage(), QStringLiteral("找不到该歌单"));
}

void tst_FavoritesViewModel::createAndRename()
{
    FavoritesFixture f;
    FavoritesViewModel vm(&f.manager());
    QSignalSpy toastSpy(&f.manager(), &FavoritesStore::toastRequested);

    vm.beginCreate();
    vm.setNewPlaylistName(QStringLiteral("被放弃的名字"));
    vm.cancelCreate();
    QVERIFY(!vm.showCreateDialog());
    vm.beginCreate();
    QVERIFY(vm.showCreateDialog());
    QCOMPARE(vm.newPlaylistName(), QString());   // the next open starts empty
    // Blanks and the line break around the name are cut off, so the playlist is called 跑步.
    vm.setNewPlaylistName(QStringLiteral("  跑步 \n"));
    vm.confirmCreate();
    QVERIFY(!vm.showCreateDialog());
    // A new playlist is put first in the store, which is also how its id is found further down.
    QCOMPARE(f.manager().playlists().first().name, QStringLiteral("跑步"));
    QCOMPARE(vm.playlists()->rowCount(), 2);

    // A duplicate is refused by the store; the dialog still closes.
    vm.beginCreate();
    vm.setNewPlaylistName(QStringLiteral("跑步"));
    vm.confirmCreate();
    QVERIFY(!vm.showCreateDialog());
    QCOMPARE(f.manager().playlists().size(), 2);
    // The refusal comes as a toast from the store, not as an alert of the view model.
    QCOMPARE(toasts(toastSpy).last(), QStringLiteral("已存在同名歌单"));

    const QString runId = f.manager().playlists().first().id;
    vm.beginRename(runId);
    QVERIFY(vm.showRenameDialog());
    // The rename starts from the present name, and cancelling it leaves that name in the store.
    QCOMPARE(vm.renameText(), QStringLiteral("跑步"));
    vm.setRenameText(QStringLiteral("不会保存"));
    vm.cancelRename();
    QCOMPARE(f.manager().playlist(runId)->name, QStringLiteral("跑步"));

    // The default playlist can be renamed like the others, though it cannot be deleted.
    vm.beginRename(QStringLiteral("liked"));
    QCOMPARE(vm.renamingPlaylistId(), QStringLiteral("liked"));
    QCOMPARE(vm.renameText(), QStringLiteral("我喜欢"));
    vm.setRenameText(QStringLiteral("最爱"));
    vm.confirmRename();
    QVERIFY(!vm.showRenameDialog());
    QCOMPARE(vm.renamingPlaylistId(), QString());
    QCOMPARE(f.manager().playlist(QStringLiteral("liked"))->name, QStringLiteral("最爱"));
    // The row is looked up by id because its place depends on the sort.
    QCOMPARE(vm.playlists()->row(vm.playlists()->indexOf(QStringLiteral("liked"))).name, QStringLiteral("最爱"));
}

void tst_FavoritesViewModel::sameFailureTwiceIsTwoAlerts()
{
    FavoritesFixture f;
    FavoritesViewModel vm(&f.manager());
    QSignalSpy alerts(&vm, &FavoritesViewModel::errorAlertChanged);
    vm.exportPlaylist(QStringLiteral("x"));
    // Each alert gets an id of its own. The message is the same both times, so the id is what
    // tells the second alert from the first.
    const QString first = vm.errorAlertId();
    vm.exportPlaylist(QStringLiteral("x"));
    QVERIFY(!first.isEmpty());
    QVERIFY(vm.errorAlertId() != first);
    QCOMPARE(alerts.count(), 2);
}

void tst_FavoritesViewModel::rowsShowPlaylists()
{
    FavoritesFixture f;
    const QString cover = QStringLiteral("https://img.example.com/a.jpg");
    f.seed({FavoritesFixture::playlist(QStringLiteral("p1"), QStringLiteral("第一张封面"),
                                       {FavoritesFixture::song(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), cover),
                                        FavoritesFixture::song(QStringLiteral("2"), QStringLiteral("c"), QStringLiteral("d"))}),
            FavoritesFixture::playlist(QStringLiteral("p2"), QStringLiteral("后面才有封面"),
                                       {FavoritesFixture::song(QStringLiteral("3"), QStringLiteral("e"), QStringLiteral("f"),
                                                               QStringLiteral("not a url")),
                                        FavoritesFixture::song(QStringLiteral("4"), QStringLiteral("g"), QStringLiteral("h"), cover)}),
            FavoritesFixture::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"))});
    // Keeps the rows in the order seeded, which the row numbers below depend on.
    f.manager().setSortOption(PlaylistSortOption::manual);
    FavoritesViewModel vm(&f.manager());
    const PlaylistListModel &m = *vm.playlists();
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.row(0).coverUrl, cover);
    QCOMPARE(m.row(0).countText, QStringLiteral("2 首歌曲"));
    QCOMPARE(m.row(1).coverUrl, QString());   // only the first song's cover counts
    QCOMPARE(m.row(2).countText, QStringLiteral("0 首歌曲"));
    QVERIFY(m.row(2).isDefault);
    QVERIFY(!m.row(0).isDefault);
    QVERIFY(!vm.hasStarred());

    // A change to one playlist is one dataChanged for that row and the roles that changed.
    QSignalSpy changed(vm.playlists(), &QAbstractItemModel::dataChanged);
    vm.deletePlaylist(QStringLiteral("p1"));   // its songs go to the default playlist
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(changed.count(), 1);
    // p1 at row 0 is gone by the time of the signal, so the default playlist has moved from row 2
    // to row 1.
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    const auto roles = changed.at(0).at(2).value<QList<int>>();
    // The default playlist goes from no songs to the two that p1 held, so its count text changes
    // while its name does not.
    QVERIFY(roles.contains(PlaylistListModel::CountTextRole));
    QVERIFY(!roles.contains(PlaylistListModel::NameRole));
    vm.deletePlaylist(QStringLiteral("liked"));   // refused by the store
    QCOMPARE(m.rowCount(), 2);
}

void tst_FavoritesViewModel::starredRowsAndDestinations_data()
{
    QTest::addColumn<StarredPlaylist>("entry");
    QTest::addColumn<StarredDestination>("expected");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("available");

    StarredDestination board;
    board.kind = QStringLiteral("rankList");
    // The id joins source and board number with two underscores, tx and 26 giving tx__26, while
    // boardId keeps the number alone.
    board.id = QStringLiteral("tx__26");
    board.boardId = QStringLiteral("26");
    board.name = QStringLiteral("热歌榜");
    board.source = QStringLiteral("tx");
    QTest::newRow("QQ rank list") << FavoritesFixture::starred(QStringLiteral("tx"), QStringLiteral("26"), QStringLiteral("热歌榜"),
                                                               QStringLiteral("leaderboard"))
                                  << board << QStringLiteral("未知") << true;
    // Without a type the entry is opened as a playlist. The id is not set here, since it is new on
    // each opening and the test takes it out before comparing.
    StarredDestination playlist;
    playlist.kind = QStringLiteral("playlist");
    playlist.sourceId = QStringLiteral("99");
    playlist.title = QStringLiteral("深夜");
    playlist.author = QStringLiteral("小明");
    playlist.total = 30;
    playlist.source = QStringLiteral("wy");
    QTest::newRow("playlist without type or cover")
        << FavoritesFixture::starred(QStringLiteral("wy"), QStringLiteral("99"), QStringLiteral("深夜"), std::nullopt,
                                     QStringLiteral("小明"))
        << playlist << QStringLiteral("小明") << true;
    // For a source that is not known the destination stays empty and the row is marked as not
    // available, but it is still listed.
    QTest::newRow("unknown platform code")
        << FavoritesFixture::starred(QStringLiteral("zz"), QStringLiteral("5"), QStringLiteral("别处的榜"),
                                     QStringLiteral("leaderboard"))
        << StarredDestination() << QStringLiteral("未知") << false;
}

void tst_FavoritesViewModel::starredRowsAndDestinations()
{
    QFETCH(StarredPlaylist, entry);
    QFETCH(StarredDestination, expected);
    QFETCH(QString, subtitle);
    QFETCH(bool, available);
    FavoritesFixture f;
    f.seed({FavoritesFixture::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"))}, {entry});
    FavoritesViewModel vm(&f.manager());
    QSignalSpy toastSpy(&f.manager(), &FavoritesStore::toastRequested);
    QVERIFY(vm.hasStarred());
    QCOMPARE(vm.starred()->rowCount(), 1);
    const StarredRow &row = vm.starred()->row(0);
    QCOMPARE(row.subtitle, subtitle);
    QCOMPARE(row.isAvailable, available);
    QCOMPARE(row.badge, entry.source.toUpper());

    StarredDestination destination = vm.openStarred(entry.id);
    if (expected.kind == u"playlist") {
        // exchange takes the id out and leaves an empty string, so the destination can be compared
        // as a whole. fromString gives a null id for text that is not a UUID, so this also checks
        // its form.
        QVERIFY(!QUuid::fromString(std::exchange(destination.id, QString())).isNull());   // a fresh id each time
    }
    QCOMPARE(destination, expected);
    // An entry that cannot be opened is answered with one toast. One that can be opened gives
    // none.
    QCOMPARE(toastSpy.count(), available ? 0 : 1);

    // Done on the store and not on the view model, so this checks that the view model follows the
    // store's changes.
    f.manager().unstarPlaylist(entry.id);
    QVERIFY(!vm.hasStarred());
    QCOMPARE(vm.starred()->rowCount(), 0);
}

// Runs on a plain QCoreApplication without a display, so nothing in these tests may need a window
// or other GUI object.
QTEST_GUILESS_MAIN(tst_FavoritesViewModel)
#include "tst_favoritesviewmodel.moc"
