/*
 * Drives PlayerViewModel and the lyric, queue and sleep timer models it hands out, and checks what
 * they show and what they ask of the player. Tests build a Screen, start a track or queue through
 * its hooks, act on the view model, then read its state, the recorded engine calls or signal
 * spies. Time moves on the hooks' clock through advanceMs, so delays are tested to the millisecond
 * without sleeping. Spies and clearEngineCalls come after the set-up, so that only the action
 * under test is counted.
 */
#include "core/library/downloadmanager.h"
#include "fakes/fakeurlsession.h"
#include "lyriclistmodel.h"
#include "playerappearancemanager.h"
#include "playertesthooks.h"
#include "playerviewmodel.h"
#include "songlistmodel.h"
#include "sleeptimerviewmodel.h"
#include "platform/defaults/settingkeys.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Sheet = PlayerViewModel::Sheet;

// The player screen's view models on a real player with a fake engine and a manual clock.
class tst_PlayerViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chainedSheet_data();
    void chainedSheet();
    void shareTextIsTakenAtTheTap();
    void seekDragSeeksOnceOnRelease_data();
    void seekDragSeeksOnceOnRelease();
    void messagesReachTheOneToastOnce();
    void stepSeekStaysInTheTrack_data();
    void stepSeekStaysInTheTrack();
    void qualityRowsAndBadge();
    void titleWithoutTrack();
    void lyricHighlightChangesOnlyTwoRows();
    void lyricCursorAsksForScroll();
    void lyricEmptyTextAndStyles();
    void queueMarksCurrentAndPlaysRow();
    void sleepTimerWheelsPersistAndClamp();
    void sleepTimerRefusesZero();
    void sleepTimerTexts();
};

namespace {

// One player screen with its surroundings. Members are destroyed in reverse order, so the view
// model goes first, then the download manager, and the settings, session and hooks they point to
// go last. Keep that order when adding members.
struct Screen {
    PlayerTestHooks hooks;
    MemorySettingsStore appearanceSettings;
    // Uses its own in-memory settings rather than the shared manager, so a style set in one test
    // does not leak into the next. The store must be declared before it.
    PlayerAppearanceManager appearance{&appearanceSettings};
    QTemporaryDir downloadsDir;
    FakeUrlSession session;
    std::unique_ptr<DownloadManager> downloads;
    std::unique_ptr<PlayerViewModel> vm;
    explicit Screen(bool withDownloads = false)
    {
        // A copy: replacing downloads below changes what this view model gets and leaves the
        // global services alone.
        AppServices services = AppServices::instance();
        if (withDownloads) {
            DownloadManager::Dependencies deps;
            deps.settings = &hooks.settings();
            deps.session = &session;
            deps.locations = FileLocations::under(downloadsDir.path());
            deps.clock = &hooks.clock();
            deps.quality = services.quality;
            deps.scripts = &hooks.scripts();
            AudioPlayer *player = hooks.player();
            // The captured pointer belongs to hooks, which outlives the download manager as the
            // first member declared.
            deps.player.currentTrack = [player] { return player->currentTrack(); };
            downloads = std::make_unique<DownloadManager>(std::move(deps));
            // Lends the manager only; the unique_ptr in Screen keeps owning it.
            services.downloads = downloads.get();
        }
        vm = std::make_unique<PlayerViewModel>(services, &appearance);
    }
};

} // namespace

void tst_PlayerViewModel::chainedSheet_data()
{
    QTest::addColumn<bool>("closeScreen");
    QTest::addColumn<int>("openedMeanwhile");   // a Sheet, or -1
    QTest::addColumn<Sheet>("expected");
    // The rows differ in what happens during the delay: nothing, the screen closing, or another
    // sheet opening. In the last two the waiting sheet must not appear.
    QTest::newRow("shows the next sheet") << false << -1 << Sheet::SleepTimer;
    QTest::newRow("screen closed meanwhile") << true << -1 << Sheet::None;
    QTest::newRow("another sheet opened meanwhile") << false << int(Sheet::Playlist) << Sheet::Playlist;
}

// Asking for a sheet after dismissal closes the current one at once and opens the next 50 ms
// later. The clock stops at 49 ms and then moves by 1, so a delay that is too short or too long
// fails.
void tst_PlayerViewModel::chainedSheet()
{
    QFETCH(bool, closeScreen);
    QFETCH(int, openedMeanwhile);
    QFETCH(Sheet, expected);
    Screen s;
    s.hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));
    s.hooks.openFullPlayer();
    s.vm->openSheet(Sheet::MoreActions);
    s.vm->presentAfterDismiss(Sheet::SleepTimer);
    QCOMPARE(s.vm->activeSheet(), Sheet::None);
    if (closeScreen)
        s.vm->close();
    if (openedMeanwhile >= 0)
        s.vm->openSheet(Sheet(openedMeanwhile));
    s.hooks.advanceMs(49);
    // One millisecond early the chained sheet must not be up; only a sheet opened by hand may
    // show.
    QCOMPARE(s.vm->activeSheet(), openedMeanwhile >= 0 ? Sheet(openedMeanwhile) : Sheet::None);
    s.hooks.advanceMs(1);
    QCOMPARE(s.vm->activeSheet(), expected);
}

// The text is fixed when share() is called, not when the dialog appears 50 ms later. After next()
// the second song is current, yet the text must still name the first, whose id is 100.
void tst_PlayerViewModel::shareTextIsTakenAtTheTap()
{
    Screen s;
    s.hooks.startQueue({QStringLiteral("晴天"), QStringLiteral("七里香")}, QStringLiteral("周杰伦"));
    s.hooks.openFullPlayer();
    s.vm->openSheet(Sheet::MoreActions);
    s.vm->share();
    s.vm->next();   // the track changes before the share dialog opens
    s.hooks.advanceMs(50);
    QCOMPARE(s.vm->activeSheet(), Sheet::Share);
    QVERIFY(s.vm->shareText().contains(QStringLiteral("晴天 - 周杰伦")));
    QVERIFY(s.vm->shareText().contains(QStringLiteral("veltune://song?id=100&")));
}

void tst_PlayerViewModel::seekDragSeeksOnceOnRelease_data()
{
    QTest::addColumn<QList<double>>("moves");   // touch x on a 200 wide bar; the last is the release
    QTest::addColumn<QString>("seek");
    QTest::addColumn<QString>("shownWhileHeld");
    // Bar and track are both 200 long, so one pixel is one second: a release at x = 100 seeks to
    // 100 s, shown as 01:40. Positions outside the bar are held to its ends, so 400 gives 200 s
    // and -30 gives 0.
    QTest::newRow("drag to the middle") << QList<double>{10, 60, 100} << "seek 100" << "01:40";
    QTest::newRow("beyond the right end") << QList<double>{150, 400} << "seek 200" << "03:20";
    QTest::newRow("beyond the left end") << QList<double>{50, -30} << "seek 0" << "00:00";
    QTest::newRow("a tap seeks too") << QList<double>{50} << "seek 50" << "00:50";
}

// Moves only change the shown time; the engine is asked to seek once, at the release. The target
// then stays on display for a moment, and 100 ms later the drag counts as over.
void tst_PlayerViewModel::seekDragSeeksOnceOnRelease()
{
    QFETCH(QList<double>, moves);
    QFETCH(QString, seek);
    QFETCH(QString, shownWhileHeld);
    Screen s;
    s.hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));   // 200 s long
    s.hooks.clearEngineCalls();
    // Stops before the last entry, which is the release. With a single entry the loop does not
    // run, which makes that row a plain tap.
    for (qsizetype i = 0; i + 1 < moves.size(); ++i)
        s.vm->dragSeek(moves.at(i), 200);
    QVERIFY(!s.hooks.engineCalls().join(u' ').contains(QStringLiteral("seek")));
    s.vm->releaseSeek(moves.last(), 200);
    QStringList seeks = s.hooks.engineCalls().filter(QStringLiteral("seek"));
    // Comparing the whole list catches a second seek as well as a wrong position.
    QCOMPARE(seeks, QStringList{seek});
    QVERIFY(s.vm->isDragging());
    QCOMPARE(s.vm->elapsedText(), shownWhileHeld);
    s.hooks.advanceMs(100);
    QVERIFY(!s.vm->isDragging());
}

void tst_PlayerViewModel::stepSeekStaysInTheTrack_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("seek");
    // Steps start from 100 s in a 200 s track: 100 + 5 = 105, while 100 - 500 is held at 0 and 100
    // + 500 at 200.
    QTest::newRow("forward") << 5.0 << QStringLiteral("seek 105");
    QTest::newRow("back") << -5.0 << QStringLiteral("seek 95");
    QTest::newRow("back past the start") << -500.0 << QStringLiteral("seek 0");
    QTest::newRow("past the end") << 500.0 << QStringLiteral("seek 200");
}

// The bar's keyboard and screen-reader steps seek from where playback is, within the track.
void tst_PlayerViewModel::stepSeekStaysInTheTrack()
{
    QFETCH(double, step);
    QFETCH(QString, seek);
    Screen s;
    s.hooks.startQueue({QStringLiteral("晴天")}, QStringLiteral("周杰伦"));
    s.hooks.playAt(100);
    // Checks the starting point first, since the expected seeks only make sense from 100 s of 200
    // s.
    QCOMPARE(s.vm->shownTime(), 100.0);
    QCOMPARE(s.vm->durationSeconds(), 200.0);
    s.hooks.clearEngineCalls();
    s.vm->seekBy(step);
    QCOMPARE(s.hooks.engineCalls().filter(QStringLiteral("seek")), QStringList{seek});
}

// The screen shows no toast of its own: its messages and the downloads it starts reach the
// window's one toast, each once.
void tst_PlayerViewModel::messagesReachTheOneToastOnce()
{
    // Needs a download manager of its own, because the toast for a started download comes from
    // there and not from the player.
    Screen s(true);
    s.hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));
    QSignalSpy player(s.hooks.player(), &PlayerControl::toastRequested);
    QSignalSpy downloads(s.downloads.get(), &DownloadsStore::toastRequested);
    s.vm->showToast(QStringLiteral("已复制到剪贴板"));
    QCOMPARE(player.size(), 1);
    QCOMPARE(player.at(0).at(0).toString(), QStringLiteral("已复制到剪贴板"));
    s.vm->download();
    QCOMPARE(downloads.size(), 1);
    QCOMPARE(downloads.at(0).at(0).toString(), QStringLiteral("开始下载: 晴天"));
    // Still one: the download's message must not come through the player as well, or the user
    // would see it twice.
    QCOMPARE(player.size(), 1);
    s.hooks.advanceMs(2000);
    // Waits in real time, with the event loop running, until the download has ended, so none is in
    // flight when Screen is torn down.
    QTRY_VERIFY_WITH_TIMEOUT(s.downloads->downloadingIds().isEmpty(), 20000);
}

// Keeps apart the quality that is playing and the one the user prefers: choosing FLAC stores the
// preference, while the badge and the playing mark follow the actual stream.
void tst_PlayerViewModel::qualityRowsAndBadge()
{
    Screen s;
    s.hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));
    s.hooks.setQuality(QString());
    QCOMPARE(s.vm->qualityBadge(), QString());
    s.hooks.setQuality(QStringLiteral("320k"));
    QCOMPARE(s.vm->qualityBadge(), QStringLiteral("高音质 320k"));
    QSignalSpy spy(s.vm.get(), &PlayerViewModel::qualityChanged);
    s.vm->chooseQuality(2);   // flac
    // At least one signal, as the choice may also reload the track and report again.
    QVERIFY(spy.count() >= 1);
    s.hooks.setQuality(QStringLiteral("320k"));   // whatever the reload did, 320k plays
    const QVariantList rows = s.vm->qualityRows();
    QCOMPARE(rows.size(), 4);
    // Folds each row into one string, with + for playing and * for preferred, so a single
    // comparison covers labels, order and both marks.
    QStringList marks;
    for (const QVariant &row : rows) {
        const QVariantMap m = row.toMap();
        marks << m.value(QStringLiteral("label")).toString() + (m.value(QStringLiteral("playing")).toBool() ? u"+" : u"")
                     + (m.value(QStringLiteral("preferred")).toBool() ? u"*" : u"");
    }
    QCOMPARE(marks, (QStringList{QStringLiteral("标准 128k"), QStringLiteral("高音质 320k+"),
                                 QStringLiteral("无损 FLAC*"), QStringLiteral("Hi-Res FLAC 24bit")}));
    // Compared as an optional, so a setting that was never written fails too.
    QCOMPARE(s.hooks.settings().string(QStringLiteral("preferredAudioQuality")), std::optional<QString>(QStringLiteral("flac")));
}

// With nothing loaded the screen shows placeholder names, and favourite and download do nothing,
// not even a toast. It also pins the close drag: 120 is not far enough, 121 closes the full
// player.
void tst_PlayerViewModel::titleWithoutTrack()
{
    Screen s;
    QCOMPARE(s.vm->title(), QStringLiteral("未知歌曲"));
    QCOMPARE(s.vm->artist(), QStringLiteral("未知歌手"));
    QCOMPARE(s.vm->rateLabel(), QStringLiteral("1x"));
    QSignalSpy toasts(s.hooks.player(), &PlayerControl::toastRequested);
    s.vm->toggleFavorite();   // nothing to do, nothing breaks
    s.vm->download();
    QCOMPARE(toasts.size(), 0);
    QVERIFY(!s.vm->finishCloseDrag(120));
    s.hooks.openFullPlayer();
    QVERIFY(s.vm->finishCloseDrag(121));
    QVERIFY(!s.hooks.showFullPlayer());
}

// Moving to another line must repaint just the line left and the line reached, and staying within
// a line must repaint nothing.
void tst_PlayerViewModel::lyricHighlightChangesOnlyTwoRows()
{
    Screen s;
    s.hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));
    s.hooks.setLyricLines({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四")});
    LyricListModel *model = s.vm->lyrics();
    // Checks the model's indexes and signals for consistency for as long as it lives, alongside
    // the explicit checks.
    QAbstractItemModelTester tester(model);
    // The fallback of -1 turns a renamed role into a clear failure on the next line.
    const int currentRole = model->roleNames().key("isCurrent", -1);
    QVERIFY(currentRole >= 0);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    s.hooks.playAt(6);   // lines at 0, 5, 10, 15
    QCOMPARE(model->currentIndex(), 1);
    QCOMPARE(changed.count(), 2);   // line 0 off, line 1 on
    for (const auto &args : changed) {
        // Equal corners mean that the signal covers one row.
        QCOMPARE(args.at(0).toModelIndex(), args.at(1).toModelIndex());
        // An empty role list would tell views that everything in the row changed, so the exact
        // role is required.
        QCOMPARE(args.at(2).value<QList<int>>(), QList<int>{currentRole});
    }
    QVERIFY(model->index(1).data(currentRole).toBool());
    QVERIFY(!model->index(0).data(currentRole).toBool());

    changed.clear();
    s.hooks.playAt(7);   // same line: nothing changes
    QCOMPARE(changed.count(), 0);
}

void tst_PlayerViewModel::lyricCursorAsksForScroll()
{
    Screen s;
    s.hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));
    s.hooks.setLyricLines({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
    QSignalSpy scroll(s.vm->lyrics(), &LyricListModel::scrollRequested);
    s.hooks.playAt(11);
    QVERIFY(!scroll.isEmpty());
    // Only the last request counts, since earlier ones may have been made on the way; 11 s lies in
    // the line that starts at 10 s, index 2.
    QCOMPARE(scroll.last().at(0).toInt(), 2);

    // A tap seeks to the line's start.
    s.hooks.clearEngineCalls();
    s.vm->lyrics()->seekToLine(1);
    QCOMPARE(s.hooks.engineCalls().filter(QStringLiteral("seek")), QStringList{QStringLiteral("seek 5")});
}

// The model is fetched once and the style changed under it, so the checks show that it follows the
// appearance manager without being rebuilt. The sizes differ by style for the same arguments: 22,
// 24 and 21.
void tst_PlayerViewModel::lyricEmptyTextAndStyles()
{
    Screen s;
    LyricListModel *model = s.vm->lyrics();
    QVERIFY(model->isEmpty());
    QCOMPARE(model->emptyText(), QStringLiteral("暂无歌词"));
    using Style = PlayerAppearanceManager::LyricDisplayStyle;
    QVERIFY(model->fadesEdges());
    s.appearance.setLyricDisplayStyle(Style::FullPlain);
    QVERIFY(!model->fadesEdges());
    QCOMPARE(model->fontSize(true, false), 22);
    s.appearance.setLyricDisplayStyle(Style::Immersive);
    QVERIFY(model->immersive());
    QCOMPARE(model->fontSize(true, false), 24);
    QCOMPARE(model->fontSize(false, true), 12);
    s.appearance.setLyricDisplayStyle(Style::LeftAligned);
    QVERIFY(model->leftAligned());
    QCOMPARE(model->fontSize(true, false), 21);
}

// Playing a row must move the current mark from row 0 to row 5 through dataChanged alone.
void tst_PlayerViewModel::queueMarksCurrentAndPlaysRow()
{
    Screen s;
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("歌曲%1").arg(i);
    s.hooks.startQueue(names, QStringLiteral("歌手"));
    SongListModel *queue = s.vm->queue();
    QAbstractItemModelTester tester(queue);
    QCOMPARE(s.vm->queueHeading(), QStringLiteral("播放列表 (12)"));
    const int currentRole = queue->roleNames().key("isCurrent", -1);
    QVERIFY(queue->index(0).data(currentRole).toBool());
    QCOMPARE(queue->index(9).data(queue->roleNames().key("title", -1)).toString(), QStringLiteral("歌曲9"));

    QSignalSpy changed(queue, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(queue, &QAbstractItemModel::modelReset);
    s.vm->playQueueRow(5);
    QCOMPARE(s.hooks.currentTrackName(), QStringLiteral("歌曲5"));
    QCOMPARE(s.hooks.currentIndex(), 5);
    QVERIFY(queue->index(5).data(currentRole).toBool());
    // The old mark has to go as well, or two rows would look current.
    QVERIFY(!queue->index(0).data(currentRole).toBool());
    // Only the old and the new current rows, and only their marks.
    QVERIFY(changed.count() >= 2);
    // A set, because a row may be announced more than once, for the current mark and for the
    // playing mark.
    QSet<int> rows;
    for (const QList<QVariant> &args : std::as_const(changed)) {
        rows.insert(args.at(0).toModelIndex().row());
        for (int role : args.at(2).value<QList<int>>())
            QVERIFY(role == currentRole || role == SongListModel::IsPlayingRole);
    }
    QCOMPARE(rows, (QSet<int>{0, 5}));
    // A reset would make views throw away their rows and scroll position.
    QCOMPARE(reset.count(), 0);
}

// The wheels start at 30 minutes and 0 seconds, write their values to the settings, and give the
// timer their sum: 120 * 60 + 59 = 7259 seconds.
void tst_PlayerViewModel::sleepTimerWheelsPersistAndClamp()
{
    Screen s;
    SleepTimerViewModel *timer = s.vm->sleepTimer();
    QCOMPARE(timer->customMinutes(), 30);
    QCOMPARE(timer->customSeconds(), 0);
    QCOMPARE(timer->setButtonText(), QStringLiteral("设置定时 (30分0秒)"));
    timer->setCustomMinutes(120);
    timer->setCustomSeconds(59);
    QCOMPARE(s.hooks.storedInteger(settingkeys::kSleepTimerMinutes.name), 120);
    QCOMPARE(s.hooks.storedInteger(settingkeys::kSleepTimerSeconds.name), 59);
    QVERIFY(timer->startCustom());
    QCOMPARE(s.hooks.sleepRemaining(), 7259);

    // Values something else stored outside the wheels show clamped; the total cannot overflow.
    s.hooks.settings().setInteger(settingkeys::kSleepTimerMinutes.name, std::numeric_limits<qint64>::max());
    s.hooks.settings().setInteger(settingkeys::kSleepTimerSeconds.name, -40);
    // The values were written behind the view model's back, so it has to read them again. The huge
    // minutes become 120 and -40 seconds become 0, for 120 * 60 = 7200.
    timer->reload();
    QCOMPARE(timer->customMinutes(), 120);
    QCOMPARE(timer->customSeconds(), 0);
    QVERIFY(timer->startCustom());
    QCOMPARE(s.hooks.sleepRemaining(), 7200);
}

// A custom time of zero is refused and no timer starts, which the hooks report as -1. A preset is
// given in seconds and ignores the wheels, so 5400 still works.
void tst_PlayerViewModel::sleepTimerRefusesZero()
{
    Screen s;
    SleepTimerViewModel *timer = s.vm->sleepTimer();
    timer->setCustomMinutes(0);
    timer->setCustomSeconds(0);
    QCOMPARE(timer->setButtonText(), QStringLiteral("设置定时 (0分0秒)"));
    QVERIFY(!timer->startCustom());
    QCOMPARE(s.hooks.sleepRemaining(), -1);
    QVERIFY(timer->startPreset(5400));
    QCOMPARE(s.hooks.sleepRemaining(), 5400);
}

// The same remaining time has two forms: 5400 s is 1:30:00 with hours in one text and 90:00 in
// total minutes in the row.
void tst_PlayerViewModel::sleepTimerTexts()
{
    Screen s;
    SleepTimerViewModel *timer = s.vm->sleepTimer();
    QCOMPARE(timer->rowText(), QStringLiteral("睡眠定时"));
    QVERIFY(!timer->hasTimer());
    QSignalSpy spy(timer, &SleepTimerViewModel::remainingChanged);
    s.hooks.startSleepTimer(5400);
    QCOMPARE(timer->remainingText(), QStringLiteral("1:30:00"));
    QCOMPARE(timer->rowText(), QStringLiteral("定时剩余 90:00"));
    s.hooks.advanceMs(1000);
    QCOMPARE(timer->remainingText(), QStringLiteral("1:29:59"));
    timer->cancel();
    QVERIFY(!timer->hasTimer());
    QCOMPARE(timer->rowText(), QStringLiteral("睡眠定时"));
    // At least one change each for the start, the tick and the cancel.
    QVERIFY(spy.count() >= 3);
}

QTEST_MAIN(tst_PlayerViewModel)
#include "tst_playerviewmodel.moc"
