// Queue navigation, play modes, the sleep timer and the playback settings.
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;

// Drives the player through its public calls on a fake media engine, a fake clock and an in-memory
// view of the settings, then checks both the player's state and the exact calls the engine
// received. Most cases are tables: a _data slot fills the rows and the slot of the same name runs
// once per row with a fresh PlayerFixture, so no state passes between rows. Stored settings have
// to be put in place before build(), and time moves only when a test advances it. The metatype
// declaration lets PlayMode be a column type in these tables.
Q_DECLARE_METATYPE(PlayMode)

class tst_PlayerQueue : public QObject {
    Q_OBJECT

private:
    // A queue of n addressed tracks whose entry `start` plays and is ready.
    static void startQueue(PlayerFixture &f, int n, int start)
    {
        // A start outside the queue loads nothing, so there is no item to report ready; hence the
        // hasItem() check.
        f.player->setPlaylist(addressedTracks(n), start);
        if (f.media.hasItem())
            f.media.deliverReady();
    }

    static void setMode(PlayerFixture &f, PlayMode mode)
    {
        // Ends because togglePlayMode() steps through all four modes in a ring: loop, single,
        // random, sequence, loop.
        while (f.player->playMode() != mode)
            f.player->togglePlayMode();
    }

private Q_SLOTS:
    void nextAndPrevious_data()
    {
        QTest::addColumn<PlayMode>("mode");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("start");          // may lie outside the queue
        QTest::addColumn<QString>("move");       // "next", "auto", "previous"
        QTest::addColumn<int>("expectedIndex");
        // False also covers replaying the loaded entry, since that makes no new load.
        QTest::addColumn<bool>("startsTrack");   // a new track was made current

        using M = PlayMode;
        // Only an automatic move stops at the end in sequence mode. A "next" asked for by the user
        // wraps from index 2 of 3 to 0, while "auto" stays on 2.
        QTest::newRow("sequence next from last wraps") << M::sequence << 3 << 2 << "next" << 0 << true;
        QTest::newRow("sequence auto from last stops") << M::sequence << 3 << 2 << "auto" << 2 << false;
        QTest::newRow("sequence auto middle") << M::sequence << 3 << 0 << "auto" << 1 << true;
        QTest::newRow("loop auto from last wraps") << M::loop << 3 << 2 << "auto" << 0 << true;
        QTest::newRow("loop next") << M::loop << 3 << 1 << "next" << 2 << true;
        // Single mode holds the track only on an automatic move; a "next" asked for by the user
        // still goes from 1 to 2.
        QTest::newRow("single auto repeats") << M::single << 3 << 1 << "auto" << 1 << false;
        QTest::newRow("single next moves") << M::single << 3 << 1 << "next" << 2 << true;
        QTest::newRow("loop previous from first") << M::loop << 3 << 0 << "previous" << 2 << true;
        QTest::newRow("sequence previous from first") << M::sequence << 3 << 0 << "previous" << 2 << true;
        QTest::newRow("single previous") << M::single << 3 << 2 << "previous" << 1 << true;
        QTest::newRow("one entry next starts it again") << M::loop << 1 << 0 << "next" << 0 << false;
        QTest::newRow("one entry auto in loop starts it again") << M::loop << 1 << 0 << "auto" << 0 << false;
        QTest::newRow("one entry previous starts it again") << M::sequence << 1 << 0 << "previous" << 0 << false;
        // setPlaylist() keeps an index outside the queue as it is, so a move has to cope with one.
        // Next then means the first entry and previous the last. Plain modulo would not do: from 7
        // in a queue of 3, (7 + 1) % 3 gives 2, but 0 is expected.
        QTest::newRow("index -3 next") << M::loop << 3 << -3 << "next" << 0 << true;
        QTest::newRow("index past end next") << M::loop << 3 << 7 << "next" << 0 << true;
        QTest::newRow("index -3 previous") << M::loop << 3 << -3 << "previous" << 2 << true;
        QTest::newRow("index past end previous") << M::sequence << 3 << 7 << "previous" << 2 << true;
        QTest::newRow("index -3 auto sequence") << M::sequence << 3 << -3 << "auto" << 0 << true;
        // With nothing to move to, the index stays at -1 and nothing is loaded, in random mode
        // too, where there is no range to draw from.
        QTest::newRow("empty next") << M::loop << 0 << -1 << "next" << -1 << false;
        QTest::newRow("empty previous") << M::random << 0 << -1 << "previous" << -1 << false;
        QTest::newRow("empty auto single") << M::single << 0 << -1 << "auto" << -1 << false;
    }

    void nextAndPrevious()
    {
        QFETCH(PlayMode, mode);
        QFETCH(int, size);
        QFETCH(int, start);
        QFETCH(QString, move);
        QFETCH(int, expectedIndex);
        QFETCH(bool, startsTrack);

        PlayerFixture f;
        f.build();
        setMode(f, mode);
        startQueue(f, size, start);
        // Taken before the move so that the checks below can tell a new load from a replay of the
        // loaded item.
        const auto before = f.player->currentTrack();
        const bool wasPlaying = f.player->isPlaying();
        const qsizetype loadsBefore = f.media.loads().size();
        // Drops the calls made while the queue started; the call lists below are compared whole,
        // so they may hold only what the move caused.
        f.media.clearCalls();

        // "auto" passes true, the form that obeys the end of the queue and single mode.
        if (move == u"next")
            f.player->playNext();
        else if (move == u"auto")
            f.player->playNext(true);
        else
            f.player->playPrevious();

        QCOMPARE(f.player->currentIndex(), expectedIndex);
        // Index alone cannot prove a track change: with one entry the index stays 0 whether the
        // item is loaded again or just replayed.
        QCOMPARE(f.media.loads().size() > loadsBefore, startsTrack);
        if (startsTrack) {
            QVERIFY(f.player->currentTrack());
            QCOMPARE(*f.player->currentTrack(), f.player->playlist().at(expectedIndex));
        } else {
            // Without a new track, a current track is neither gained nor lost: an empty queue
            // still has none, and a replay or a stop keeps the one it had.
            QCOMPARE(f.player->currentTrack().has_value(), before.has_value());
        }
        // The repeat reuses the loaded item: back to 0, rate set again, then play, in that order.
        // An empty queue has no item to repeat and is left out.
        if (mode == PlayMode::single && move == u"auto" && size > 0) {
            QCOMPARE(f.media.calls(), (QStringList{QStringLiteral("seek 0"), QStringLiteral("rate 1"),
                                                   QStringLiteral("play")}));
            QVERIFY(f.player->isPlaying());
        }
        if (size == 1 && mode != PlayMode::single) {
            // A move onto the loaded song plays it again from the top (it is no tap on it, which
            // would pause it).
            QVERIFY(wasPlaying);
            QVERIFY(f.player->isPlaying());
            QCOMPARE(f.media.calls(), (QStringList{QStringLiteral("seek 0"), QStringLiteral("rate 1"),
                                                   QStringLiteral("play")}));
        }
        // The end of the queue must pause a player that was running; without the wasPlaying check
        // a player that never started would pass too.
        if (mode == PlayMode::sequence && move == u"auto" && !startsTrack && size > 0) {
            QVERIFY(wasPlaying);
            QVERIFY(!f.player->isPlaying());
        }
    }

    void randomStaysInsideQueue()
    {
        PlayerFixture f;
        f.build();
        setMode(f, PlayMode::random);
        startQueue(f, 4, 0);
        QSet<int> seen;
        for (int i = 0; i < 200; ++i) {
            // Mixes all three moves: even i goes back, i % 4 == 1 goes on automatically, i % 4 ==
            // 3 goes on as the user would. So i = 0, 1, 2, 3 gives previous, auto, previous, next.
            // Later items are never reported ready, so moves must also work while one is still
            // opening.
            i % 2 ? f.player->playNext(i % 4 == 1) : f.player->playPrevious();
            const int index = f.player->currentIndex();
            QVERIFY(index >= 0 && index < 4);
            QCOMPARE(*f.player->currentTrack(), f.player->playlist().at(index));
            // Recorded only after a move, so entry 0, where the queue started, counts only once it
            // is drawn again.
            seen.insert(index);
        }
        QCOMPARE(seen.size(), 4);
    }

    void setPlaylistStartIndex_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("plays");
        // -1 and 3 are the nearest positions outside a queue of three, and 0 and 2 the outermost
        // ones inside it.
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("count") << 3 << false;
        QTest::newRow("0") << 0 << true;
        QTest::newRow("last") << 2 << true;
    }

    void setPlaylistStartIndex()
    {
        QFETCH(int, start);
        QFETCH(bool, plays);
        PlayerFixture f;
        f.build();
        const auto tracks = addressedTracks(3);
        f.player->setPlaylist(tracks, start);
        QCOMPARE(f.player->playlist().size(), 3);
        // The index is stored unclamped even when it names no entry; the track, not the index,
        // tells whether something is current.
        QCOMPARE(f.player->currentIndex(), start);
        QCOMPARE(f.player->currentTrack().has_value(), plays);
        QCOMPARE(f.media.loads().size(), plays ? 1 : 0);
        if (plays)
            QCOMPARE(f.media.lastLoad().url, QUrl(*tracks.at(start).audioUrl()));
    }

    void playModeCyclesAndIsStored()
    {
        PlayerFixture f;
        f.build();
        QCOMPARE(f.player->playMode(), PlayMode::loop);
        // Four toggles from loop lead through single, random and sequence back to loop, and each
        // step must be stored at once under its raw name.
        const QStringList expected{QStringLiteral("repeat.1"), QStringLiteral("shuffle"),
                                   QStringLiteral("arrow.right"), QStringLiteral("repeat")};
        for (const QString &raw : expected) {
            f.player->togglePlayMode();
            QCOMPARE(f.player->playModeRaw(), raw);
            QCOMPARE(f.settings.string(settingkeys::kPlayMode.name), std::optional<QString>(raw));
        }
    }

    void storedPlayMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<PlayMode>("expected");
        QTest::newRow("single") << "repeat.1" << PlayMode::single;
        QTest::newRow("shuffle") << "shuffle" << PlayMode::random;
        // A stored text that is not exactly one of the raw names ends up as loop, which is also
        // the mode of a fresh player.
        QTest::newRow("capitalised") << "Repeat" << PlayMode::loop;
        QTest::newRow("empty") << "" << PlayMode::loop;
    }

    void storedPlayMode()
    {
        QFETCH(QString, stored);
        QFETCH(PlayMode, expected);
        PlayerFixture f;
        // Written before build(), because the player takes over the stored mode when it is
        // created.
        f.settings.setString(settingkeys::kPlayMode.name, stored);
        f.build();
        QCOMPARE(f.player->playMode(), expected);
    }

    // ----- Sleep timer -----

    void sleepTimerCountsDownThenPauses()
    {
        PlayerFixture f;
        f.build();
        startQueue(f, 1, 0);
        QVERIFY(f.player->isPlaying());
        QSignalSpy spy(f.player.get(), &AudioPlayer::sleepTimerRemainingChanged);

        f.player->setSleepTimer(3);
        QCOMPARE(f.player->sleepTimerRemaining(), std::optional<int>(3));
        // Zero is still a running timer: playback goes on through it and stops one tick later, so
        // a timer of 3 pauses on the fourth second.
        for (int left : {2, 1, 0}) {
            f.advance(1s);
            QCOMPARE(f.player->sleepTimerRemaining(), std::optional<int>(left));
            QVERIFY(f.player->isPlaying());
        }
        f.advance(1s);
        QCOMPARE(f.player->sleepTimerRemaining(), std::nullopt);
        QVERIFY(!f.player->isPlaying());
        QVERIFY(f.media.isPaused());
        QCOMPARE(f.lastToast(), std::optional<QString>(QStringLiteral("定时结束，已暂停播放")));
        // One signal when the timer is set to 3, one each for 2, 1 and 0, and one when the value
        // is cleared.
        QCOMPARE(spy.count(), 5);
        // Nothing keeps running afterwards.
        f.advance(5s);
        QCOMPARE(spy.count(), 5);
    }

    void sleepTimerZeroAndNegative_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("0") << 0;
        QTest::newRow("-4") << -4;
    }

    // Zero and negative values do not end at once; they run out on the first tick, a full second
    // later. The message appears even though nothing was loaded here.
    void sleepTimerZeroAndNegative()
    {
        QFETCH(int, seconds);
        PlayerFixture f;
        f.build();
        f.player->setSleepTimer(seconds);
        f.advance(999ms);
        QVERIFY(f.player->sleepTimerActive());
        f.advance(1ms);
        QVERIFY(!f.player->sleepTimerActive());
        QCOMPARE(f.lastToast(), std::optional<QString>(QStringLiteral("定时结束，已暂停播放")));
    }

    void sleepTimerReplacedRestartsCount()
    {
        PlayerFixture f;
        f.build();
        f.player->setSleepTimer(5);
        f.advance(2s);
        QCOMPARE(f.player->sleepTimerRemaining(), std::optional<int>(3));
        f.player->setSleepTimer(10);
        QCOMPARE(f.player->sleepTimerRemaining(), std::optional<int>(10));
        // Were the first timer still ticking, the new count would lose more than one second here,
        // so exactly 9 shows that it was replaced.
        f.advance(1s);
        QCOMPARE(f.player->sleepTimerRemaining(), std::optional<int>(9));
    }

    // A tick that fired just before a cancel or a new timer is handled after it: it must not
    // pause or take a second off the new count.
    void lateTickOfOldTimerDoesNothing_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("cancelled") << false;
        QTest::newRow("replaced") << true;
    }

    void lateTickOfOldTimerDoesNothing()
    {
        QFETCH(bool, replace);
        PlayerFixture f;
        f.build();
        startQueue(f, 1, 0);
        // With 0 the very first tick is the one that pauses, so if stale work were carried out,
        // playback would stop and the message would show.
        f.player->setSleepTimer(0);
        f.clock.advance(1s);   // the tick fires; its work waits on the main queue
        if (replace)
            f.player->setSleepTimer(10);
        else
            f.player->cancelSleepTimer();
        drainMainQueue();
        QVERIFY(f.player->isPlaying());
        QCOMPARE(f.lastToast(), std::nullopt);
        // The replaced timer must still show its full 10; 9 would mean the old tick was counted
        // against it.
        QCOMPARE(f.player->sleepTimerRemaining(), replace ? std::optional<int>(10) : std::nullopt);
    }

    void cancelWhileIdleChangesNothing()
    {
        PlayerFixture f;
        f.build();
        QSignalSpy spy(f.player.get(), &AudioPlayer::sleepTimerRemainingChanged);
        f.player->cancelSleepTimer();
        // Cancelling without a timer must not announce a change, since the value was and stays
        // empty.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(f.clock.pendingCount(), 0);
    }

    // ----- Playback settings -----

    void playbackRate_data()
    {
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("expected");
        // Rates are limited to 0.5 to 2.0.
        QTest::newRow("5") << 5.0 << 2.0;
        QTest::newRow("3") << 3.0 << 2.0;
        QTest::newRow("0") << 0.0 << 0.5;
        QTest::newRow("0.2") << 0.2 << 0.5;
        // A rate close to a preset takes the preset's value: 0.04 away snaps, 0.06 away does not.
        QTest::newRow("1.04 snaps") << 1.04 << 1.0;
        QTest::newRow("1.06 kept") << 1.06 << 1.06;
        // Exactly 0.05 away still snaps. In doubles 0.8 - 0.75 comes out slightly above 0.05, so a
        // bare comparison with 0.05 would miss this row and the next.
        QTest::newRow("0.8 snaps") << 0.8 << 0.75;
        QTest::newRow("1.3 snaps") << 1.3 << 1.25;
        QTest::newRow("1.1") << 1.1 << 1.1;
        // Values far from a preset are rounded to two decimals, a half going up: 0.875 becomes
        // 0.88.
        QTest::newRow("0.875 rounds") << 0.875 << 0.88;
        QTest::newRow("1.126 rounds") << 1.126 << 1.13;
        // NaN compares false with everything, so its result hangs on how the limits are written;
        // it has to end at the upper bound, never reach the engine or the store as NaN.
        QTest::newRow("nan") << double(NAN) << 2.0;
        QTest::newRow("+inf") << double(INFINITY) << 2.0;
        QTest::newRow("-inf") << double(-INFINITY) << 0.5;
    }

    void playbackRate()
    {
        QFETCH(double, input);
        QFETCH(double, expected);
        PlayerFixture f;
        f.build();
        f.player->setPlaybackRate(input);
        QCOMPARE(f.player->playbackRate(), expected);
        // The store receives the adjusted rate, not the input: setting 5 saves 2.0.
        QCOMPARE(f.settings.real(settingkeys::kPlaybackRate.name), std::optional<double>(expected));
    }

    void cycleRate_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<QList<double>>("steps");
        // Cycling goes to the next higher step and from 2.0 back to 0.75, so rates below 0.75 can
        // be set but are not reached by cycling. A rate between steps, such as 1.1, moves up to
        // 1.25.
        QTest::newRow("from 1.0") << 1.0 << QList<double>{1.25, 1.5, 2.0, 0.75, 1.0};
        QTest::newRow("from 1.1") << 1.1 << QList<double>{1.25};
        QTest::newRow("from 2.0") << 2.0 << QList<double>{0.75};
    }

    void cycleRate()
    {
        QFETCH(double, from);
        QFETCH(QList<double>, steps);
        PlayerFixture f;
        f.build();
        f.player->setPlaybackRate(from);
        for (double step : steps) {
            f.player->cyclePlaybackRate();
            QCOMPARE(f.player->playbackRate(), step);
        }
    }

    void rateAppliesOnlyWhilePlaying()
    {
        PlayerFixture f;
        f.build();
        startQueue(f, 1, 0);
        f.media.clearCalls();
        f.player->setPlaybackRate(1.5);
        QCOMPARE(f.media.calls(), QStringList{QStringLiteral("rate 1.5")});
        f.player->togglePlayPause();
        f.media.clearCalls();
        f.player->setPlaybackRate(2.0);
        // While paused the new rate is only remembered; the engine gets it when playback resumes,
        // which the last check confirms.
        QCOMPARE(f.media.calls(), QStringList());
        QVERIFY(f.media.isPaused());
        f.player->togglePlayPause();
        QVERIFY(f.media.calls().contains(QStringLiteral("rate 2")));
    }

    void skipInterval_data()
    {
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("expected");
        // Whole seconds between 5 and 60: 14.5 rounds up to 15, 59.4 down to 59, and 2.5 is raised
        // to the lower limit. NaN goes to the upper limit, as with the playback rate.
        QTest::newRow("14.5") << 14.5 << 15.0;
        QTest::newRow("59.4") << 59.4 << 59.0;
        QTest::newRow("100") << 100.0 << 60.0;
        QTest::newRow("2.5") << 2.5 << 5.0;
        QTest::newRow("4.5 rounds up then clamps") << 4.5 << 5.0;
        QTest::newRow("nan") << double(NAN) << 60.0;
        QTest::newRow("-inf") << double(-INFINITY) << 5.0;
    }

    void skipInterval()
    {
        QFETCH(double, input);
        QFETCH(double, expected);
        PlayerFixture f;
        f.build();
        f.player->playerSettings()->setRemoteSkipInterval(input);
        QCOMPARE(f.player->playerSettings()->remoteSkipInterval(), expected);
        QCOMPARE(f.settings.real(settingkeys::kRemoteSkipInterval.name), std::optional<double>(expected));
    }

    void storedSettingsAreNormalisedNotRewritten()
    {
        PlayerFixture f;
        // Values outside the allowed ranges, stored before the player exists, as if left there
        // earlier: 3.0 must be used as 2.0, and 2 as 5.
        f.settings.setReal(settingkeys::kPlaybackRate.name, 3.0);
        f.settings.setReal(settingkeys::kRemoteSkipInterval.name, 2);
        f.settings.setBoolean(settingkeys::kLockScreenLyrics.name, false);
        f.build();
        QCOMPARE(f.player->playbackRate(), 2.0);
        QCOMPARE(f.player->playerSettings()->remoteSkipInterval(), 5.0);
        QVERIFY(!f.player->playerSettings()->lockScreenLyricsEnabled());
        // Reading limits the value in memory only; the stored 3.0 stays until the rate is set
        // again.
        QCOMPARE(f.settings.real(settingkeys::kPlaybackRate.name), std::optional<double>(3.0));
    }

    void freshPlayerDefaults()
    {
        PlayerFixture f;
        f.build();
        QCOMPARE(f.player->playbackRate(), 1.0);
        QCOMPARE(f.player->playerSettings()->remoteSkipInterval(), 15.0);
        QVERIFY(f.player->playerSettings()->lockScreenLyricsEnabled());
        QCOMPARE(f.player->playMode(), PlayMode::loop);
        QVERIFY(f.player->playlist().isEmpty());
        QCOMPARE(f.player->currentIndex(), -1);
        QVERIFY(!f.player->hasCurrentTrack());
    }

    // ----- Seeking -----

    void seekClampsToDuration_data()
    {
        // The duration the song carries, as opposed to the one the media item reports below.
        QTest::addColumn<double>("duration");       // published
        QTest::addColumn<double>("itemDuration");
        QTest::addColumn<double>("request");
        QTest::addColumn<double>("target");
        QTest::newRow("past end") << 200.0 << 200.0 << 250.0 << 200.0;
        QTest::newRow("negative") << 200.0 << 200.0 << -5.0 << 0.0;
        // With 0 published and NaN from the item there is no upper bound, so 42 passes unchanged;
        // the lower bound of 0 still applies.
        QTest::newRow("no duration") << 0.0 << double(NAN) << 42.0 << 42.0;
        QTest::newRow("no duration negative") << 0.0 << double(NAN) << -1.0 << 0.0;
        // When the song carries no duration the item's own takes over: 120 is cut to 90.
        QTest::newRow("item duration bound") << 0.0 << 90.0 << 120.0 << 90.0;
    }

    void seekClampsToDuration()
    {
        QFETCH(double, duration);
        QFETCH(double, itemDuration);
        QFETCH(double, request);
        QFETCH(double, target);
        PlayerFixture f;
        f.build();
        f.player->play(Track(makeSong(QStringLiteral("歌"), QStringLiteral("人"), MusicSource::kuwo, {}, {}, duration),
                             QStringLiteral("https://media.example.org/a.mp3")));
        f.media.deliverReady();
        f.media.setItemDuration(itemDuration);
        f.media.clearCalls();
        f.player->seek(request);
        QCOMPARE(f.media.calls(), QStringList{QStringLiteral("seek ") + QString::number(target)});
        // Progress jumps to the target at once, before the engine reports the seek as finished.
        QCOMPARE(f.player->progress(), target);
        QVERIFY(f.settings.data(settingkeys::kPlaybackSnapshot.name));
        // The engine may land beside the target, for example at 199.5 for 200. Once the seek
        // finishes, progress must follow the real position instead of the requested one.
        f.media.setPosition(target - 0.5 > 0 ? target - 0.5 : 0);
        f.media.deliverSeekFinished();
        QCOMPARE(f.player->progress(), f.media.position());
    }

    void seekIgnoresBadInput()
    {
        PlayerFixture f;
        f.build();
        f.player->seek(10);   // no media player
        QCOMPARE(f.media.calls(), QStringList());
        startQueue(f, 1, 0);
        // Starting the queue may have stored a snapshot; it is removed so that one found at the
        // end could only come from the seeks below.
        f.settings.remove(settingkeys::kPlaybackSnapshot.name);
        f.media.clearCalls();
        // Unlike a finite request past the end, NaN and infinity are not clamped but dropped: no
        // engine call and no snapshot.
        f.player->seek(NAN);
        f.player->seek(INFINITY);
        QCOMPARE(f.media.calls(), QStringList());
        QVERIFY(!f.settings.contains(settingkeys::kPlaybackSnapshot.name));
    }
};

// Runs with a QCoreApplication only; these tests need the main queue but no windows or images.
QTEST_GUILESS_MAIN(tst_PlayerQueue)
#include "tst_playerqueue.moc"
