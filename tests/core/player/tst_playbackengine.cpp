/*
 * Drives a real AudioPlayer against fake media, scripts, clock and URL session, and checks what it
 * shows, publishes and loads. A test builds the player first, then feeds it engine events (ready,
 * end, stall, position, seek finished) by hand and moves the clock itself, so deadlines and ticks
 * run only when told to. Events carry the ticket of the load they belong to, which is how late
 * events of an older item are told from current ones. Much of the player's work is posted to a
 * later turn of the event loop, so drainMainQueue has to run between an event and the check of its
 * effect.
 */
#include "fakes/fakeurlsession.h"
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"
#include "platform/system/applifecycle.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;
using EndReason = MediaEngine::EndReason;

namespace {
// The player fixture plus what the engine side uses: a URL session (covers, seek cache), the
// life cycle, the audio session and downloaded lyric files.
struct EngineFixture : PlayerFixture {
    FakeUrlSession session;
    AppLifecycle lifecycle;
    AudioSession audio;
    QHash<QString, QString> lyricFiles;   // by track name
    bool holdLocalLyrics = false;         // answers wait in heldLocalLyrics until called
    QList<std::function<void()>> heldLocalLyrics;

    // Creates the player, so it has to run before startPlaying or anything else that uses player.
    // The lambdas hold a pointer to this fixture, which must therefore stay where it is while the
    // player lives. With restore set, a snapshot has to be in the settings before this call.
    AudioPlayer &buildEngine(bool restore = false)
    {
        // Set before the player is built, so a download it starts early already has a place to go.
        session.setDownloadDir(files.tempDir);
        return build(restore, [this](AudioPlayer::Dependencies &deps) {
            deps.session = &session;
            deps.audioSession = &audio;
            deps.lifecycle = &lifecycle;
            // Stands in for the lookup of downloaded lyrics. A track name missing from lyricFiles
            // answers with no value, which differs from an empty text.
            deps.localLyrics = [this](const Track &t, QObject *, AudioPlayer::Dependencies::LocalLyricsAnswer done) {
                const std::optional<QString> text =
                    lyricFiles.contains(t.name()) ? std::optional<QString>(lyricFiles.value(t.name())) : std::nullopt;
                // The text is looked up at request time and kept in the closure, so a held answer
                // delivers what was there when it was asked for, whatever lyricFiles contains
                // later. Without the hold the answer comes inside the call itself.
                if (holdLocalLyrics)
                    heldLocalLyrics.append([done, text] { done(text); });
                else
                    done(text);
            };
        });
    }

    // A track with a stored address; source "ov" is no platform, so recovery may act on it.
    static Track track(const QString &name, const QString &source = QStringLiteral("ov"), double duration = 200)
    {
        return Track(makeSong(name, QStringLiteral("歌手"), MusicSource::kuwo, QStringLiteral("id-") + name, source, duration),
                     QStringLiteral("https://media.example.org/%1.mp3").arg(name));
    }

    // Brings a track all the way to sounding. The first drain lets the work that play() posted run
    // before the item is reported ready, and the second lets the player act on that readiness.
    // Needs buildEngine() first.
    void startPlaying(const Track &t)
    {
        player->play(t);
        drainMainQueue();
        media.deliverReady();
        drainMainQueue();
    }
};

// Encodes a 64 by 64 image of one colour. With a uniform cover, a pixel of another colour in the
// result must have been drawn by the player.
QByteArray pngBytes(QColor color)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// Tests share no state, since each one builds its own fixture. Where a function has a _data
// partner, the columns hold the input first and the expected outcome last.
class tst_PlaybackEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readinessStartsPlaybackAndPublishes()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        QSignalSpy remote(&p, &AudioPlayer::remoteCommandsConfiguredChanged);
        p.play(EngineFixture::track(QStringLiteral("a")));
        // Asking to play only issues the load. Playing is shown once the item reports ready, while
        // the remote commands are already installed at this point.
        QVERIFY(!p.isPlaying());
        QVERIFY(p.remoteCommandsConfigured());
        // With nothing to wait for, the item is loaded unpaused, though playing is not shown yet.
        QCOMPARE(f.media.lastLoad().options.paused, false);
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(p.isPlaying());
        QVERIFY(f.media.calls().contains(QStringLiteral("play")));
        QVERIFY(p.nowPlayingInfo());
        QCOMPARE(p.nowPlayingInfo()->title, QStringLiteral("a"));
        QCOMPARE(p.nowPlayingInfo()->playbackRate, 1.0);
        // A second start installs no second set of remote commands.
        f.startPlaying(EngineFixture::track(QStringLiteral("b")));
        // The spy was attached before the first play and has seen two starts by now, so a second
        // installation would make this 2.
        QCOMPARE(remote.count(), 1);
    }

    void loadsPlayingOnlyWithNothingToWaitFor_data()
    {
        // An item is loaded paused when something has to happen before sound: a resume position to
        // check, or no wish to play. A resume point of 0.1 s is too close to the start to need
        // checking and loads like 0.
        QTest::addColumn<double>("resumeAt");
        QTest::addColumn<bool>("autoPlay");
        QTest::addColumn<bool>("loadedPaused");
        QTest::newRow("fresh start") << 0.0 << true << false;
        QTest::newRow("near the start counts as fresh") << 0.1 << true << false;
        QTest::newRow("resume point") << 30.0 << true << true;
        QTest::newRow("no wish to play") << 0.0 << false << true;
    }
    void loadsPlayingOnlyWithNothingToWaitFor()
    {
        QFETCH(double, resumeAt);
        QFETCH(bool, autoPlay);
        QFETCH(bool, loadedPaused);
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        // Goes straight to the controller, because play() takes no resume position.
        p.playbackController()->start(QUrl(QStringLiteral("https://media.example.org/a.mp3")), resumeAt, autoPlay);
        QCOMPARE(f.media.lastLoad().options.paused, loadedPaused);
        // Must be set before readiness is reported, as the position is compared with the target at
        // that moment. A position equal to the target needs no seek, so the 30 s row can start at
        // once after loading paused.
        f.media.setPosition(resumeAt);   // opened where asked
        f.media.deliverReady();
        drainMainQueue();
        QCOMPARE(p.isPlaying(), autoPlay);
        QCOMPARE(f.media.isPaused(), !autoPlay);
    }

    void firstPositionIsShownAtOnce()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        drainMainQueue();
        // Taken after a drain, so credits still on their way from the start are in the count and
        // cannot be mistaken for new ones.
        const qsizetype credited = f.history.listened.size();
        // A stale item's start moves nothing.
        f.media.setPosition(0.35);
        // A ticket that is not the current one. The media position is already 0.35, so a missing
        // ticket check would show as progress 0.35 instead of 0.
        f.media.deliverPositionStarted(f.media.currentTicket() + 7);
        QCOMPARE(p.progress(), 0.0);
        // No tick has run yet: the start alone shows the position, and credits no listening.
        f.media.deliverPositionStarted();
        // Read without a drain or a clock step in between, which proves that the event itself
        // moved the position and not a tick.
        QCOMPARE(p.progress(), 0.35);
        drainMainQueue();
        QCOMPARE(f.history.listened.size(), credited);

        // While a resume seek is pending the shown position stays at the target.
        p.playbackController()->start(QUrl(QStringLiteral("https://media.example.org/a.mp3")), 30.0, true);
        // The engine stands at 2 s while the target is 30 s. Showing the engine's value here would
        // make the bar jump back and then forward again.
        f.media.setPosition(2.0);
        f.media.deliverPositionStarted();
        QCOMPARE(p.progress(), 30.0);
    }

    void readinessWatchdogBelongsToItsItem()
    {
        EngineFixture f;
        // With automatic switching on, a watchdog that fires leads to a source search. The empty
        // search list is thus the sign that no timeout was reported.
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, true);
        AudioPlayer &p = f.buildEngine();
        p.play(EngineFixture::track(QStringLiteral("slow")));
        f.advance(10s);
        // A newer start whose own item is ready: the old watchdog must not touch it.
        f.startPlaying(EngineFixture::track(QStringLiteral("next")));
        // 16 s after "slow" was started, which is past its deadline, but only 6 s after "next"
        // was.
        f.advance(6s);
        QVERIFY(p.isPlaying());
        QVERIFY(f.scripts.searches.isEmpty());

        // A stop without a new start (a track that is still resolving) cancels it too.
        f.scripts.holdUrlRequests = true;
        // This track has no stored address, so it must be resolved first, and the held request
        // keeps it there. The previous item is stopped with no new load to replace it.
        p.play(Track(makeSong(QStringLiteral("resolving"), QStringLiteral("x"), MusicSource::kuwo,
                              QStringLiteral("r1"), QStringLiteral("ov"))));
        f.advance(20s);
        QVERIFY(f.scripts.searches.isEmpty());

        // An item never ready reports the timeout to the recovery.
        f.scripts.holdUrlRequests = false;
        p.play(EngineFixture::track(QStringLiteral("never")));
        // The two steps bracket the deadline: nothing at 14 s, a search at 16 s.
        f.advance(14s);
        QVERIFY(f.scripts.searches.isEmpty());
        f.advance(2s);
        QVERIFY(!f.scripts.searches.isEmpty());
    }

    // A failure that ends the item never leaves "playing" shown; a stall with no recovery to
    // run leaves the item to go on by itself once data arrives.
    void failureNeverLeavesPlaying_data()
    {
        // An error end always pauses, and switches source when the setting is on. A stall is
        // milder: it pauses and switches only when the setting is on and the source is not a
        // platform code, otherwise the item is left alone. Platform codes are compared with case,
        // so "kw" is one and "KW" is not.
        QTest::addColumn<bool>("autoSwitch");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<bool>("pauses");
        QTest::addColumn<bool>("switches");
        QTest::newRow("setting off") << false << QStringLiteral("ov") << false << true << false;
        // A platform song whose address fails is rescued like any other.
        QTest::newRow("platform source") << true << QStringLiteral("kw") << false << true << true;
        QTest::newRow("stall, setting off") << false << QStringLiteral("ov") << true << false << false;
        QTest::newRow("stall, platform source") << true << QStringLiteral("kw") << true << false << false;
        QTest::newRow("script source switches") << true << QStringLiteral("ov") << false << true << true;
        QTest::newRow("stall of a script source recovers") << true << QStringLiteral("ov") << true << true << true;
        QTest::newRow("code in other case is no platform") << true << QStringLiteral("KW") << true << true << true;
    }
    void failureNeverLeavesPlaying()
    {
        QFETCH(bool, autoSwitch);
        QFETCH(QString, source);
        QFETCH(bool, stall);
        QFETCH(bool, pauses);
        QFETCH(bool, switches);
        EngineFixture f;
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, autoSwitch);
        AudioPlayer &p = f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a"), source));
        QVERIFY(p.isPlaying());
        // Drops the calls made by the start, so that a "pause" found below can only come from the
        // failure.
        f.media.clearCalls();
        if (stall)
            Q_EMIT f.media.stalled(f.media.currentTicket());
        else
            f.media.deliverEnd(EndReason::Error, 0, QStringLiteral("connection lost"));
        drainMainQueue();
        QCOMPARE(p.isPlaying(), !pauses);
        QCOMPARE(f.media.calls().contains(QStringLiteral("pause")), pauses);
        QCOMPARE(!f.scripts.searches.isEmpty(), switches);
        // After a pause the system display may be empty, but if it shows the song its rate must be
        // 0, or its clock would run on without sound.
        if (pauses)
            QVERIFY(!p.nowPlayingInfo() || p.nowPlayingInfo()->playbackRate == 0);
        else
            QCOMPARE(f.media.calls(), QStringList());   // nothing was done to the stalled item
    }

    // The retry goes on from the handler after the one whose address was playing, whatever the
    // engine resolved last, and the song goes on where it failed.
    void retryFollowsThePlayingHandler()
    {
        EngineFixture f;
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, true);
        f.scripts.handlerCount = 4;
        // Handler 1 answers the first resolution (handler 0 gave nothing); later ones answer at
        // the index they start from.
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &r) -> Result<ScriptEngine::ResolvedUrl> {
            // A request starting at index 0 is answered by handler 1, as if handler 0 had failed,
            // and one starting at 2 is answered by handler 2. The first resolution therefore shows
            // whether the player keeps the handler that answered or the index it asked from.
            const int handler = std::max(r.startIndex, 1);
            return ScriptEngine::ResolvedUrl{QStringLiteral("https://cdn.example.org/h%1.mp3").arg(handler),
                                             QStringLiteral("脚本%1").arg(handler), handler};
        };
        AudioPlayer &p = f.buildEngine();
        // No address is stored in this track, so the player has to ask the script handlers for
        // one.
        p.play(Track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s1"),
                              QStringLiteral("myscript"))));
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 20000);
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://cdn.example.org/h1.mp3")));
        QCOMPARE(p.trackStarter()->origin().handler, std::optional<int>(1));
        f.media.deliverReady();
        drainMainQueue();
        // The tick carries 42 s into the shown progress. That is the point the retry has to resume
        // from.
        f.media.setPosition(42.0);
        f.advance(200ms);
        QCOMPARE(p.progress(), 42.0);
        // The engine's own "last handler" (always 0 in this fake) must not matter.
        QCOMPARE(f.scripts.lastResolvedHandlerIndex(), 0);

        // The number of requests so far is also the index of the next one, so at(asked) below is
        // the first request of the retry.
        const qsizetype asked = f.scripts.urlRequests.size();
        f.media.deliverEnd(EndReason::Error, 0, QStringLiteral("403"));
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 2, 20000);
        // Handler 1 was playing, so the walk goes on at 1 + 1 = 2. Starting from the engine's last
        // handler, 0, would give index 1 and try the failed handler again.
        QCOMPARE(f.scripts.urlRequests.at(asked).startIndex, 2);
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://cdn.example.org/h2.mp3")));
        QCOMPARE(f.media.lastLoad().options.startSeconds, 42.0);
        QCOMPARE(f.lastToast(), std::optional<QString>(QStringLiteral("已切换至: 脚本2")));
        QCOMPARE(p.trackStarter()->origin().handler, std::optional<int>(2));
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(p.isPlaying());
    }

    // A resume download that completes after another track started belongs to the old track.
    void lateColdAlignmentIsDropped()
    {
        EngineFixture f;
        // A saved session 95 s into a 200 s song that was playing. The resume position is what
        // leaves an alignment pending after the restore.
        const QJsonObject record{{QStringLiteral("trackUUID"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                                 {QStringLiteral("name"), QStringLiteral("旧")},
                                 {QStringLiteral("artist"), QStringLiteral("歌手")},
                                 {QStringLiteral("duration"), 200},
                                 {QStringLiteral("audioUrl"), QStringLiteral("https://media.example.org/old.mp3")},
                                 {QStringLiteral("source"), QStringLiteral("ov")},
                                 {QStringLiteral("progress"), 95},
                                 {QStringLiteral("wasPlaying"), true},
                                 {QStringLiteral("savedAt"), 1.7e9}};
        // Has to be stored before the player is built, since the player restores from it.
        f.settings.setData(settingkeys::kPlaybackSnapshot.name, QJsonDocument(record).toJson());
        AudioPlayer &p = f.buildEngine(true);
        f.advance(350ms);
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(p.playbackController()->pendingColdResumeAlignment());
        // Keeps the download unanswered until deliverAll(), which makes room to start another
        // track while it is under way.
        f.session.setAutoRespond(false);
        p.togglePlayPause();   // starts the download of the old stream
        QCOMPARE(f.session.pendingCount(), 1);

        f.startPlaying(EngineFixture::track(QStringLiteral("new")));
        // Counted once the new track sounds. If the old download were still acted on, it would add
        // a load and replace the new song.
        const qsizetype loads = f.media.loads().size();
        QVERIFY(p.isPlaying());
        f.session.deliverAll();
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), loads);
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://media.example.org/new.mp3")));
        QCOMPARE(p.currentTrack()->name(), QStringLiteral("new"));
        QVERIFY(p.isPlaying());
    }

    // A handler that neither answers nor fails holds the song only until the deadline; the walk
    // then moves on and says why.
    void silentHandlerHasADeadline_data()
    {
        // An invalid QVariant means the setting is not written at all, so the default of 20 s
        // applies. A negative value is treated the same way, as it would otherwise give a deadline
        // that has already passed.
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default") << QVariant() << 20;
        QTest::newRow("setting") << QVariant(5.0) << 5;
        QTest::newRow("unusable setting") << QVariant(-1.0) << 20;
    }
    void silentHandlerHasADeadline()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, seconds);
        EngineFixture f;
        if (setting.isValid())
            f.settings.setReal(settingkeys::kSourceResolveTimeout.name, setting.toDouble());
        // Both are held: the URL request so that the handler stays silent, and the search so that
        // the recovery stops at its first step and can be looked at there.
        f.scripts.holdUrlRequests = true;
        f.scripts.holdSearches = true;
        AudioPlayer &p = f.buildEngine();
        p.play(Track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s1"),
                              QStringLiteral("myscript"))));
        // The request has to be out before the clock moves, because the deadline counts from it.
        // The count of one confirms that.
        drainMainQueue();
        QCOMPARE(f.scripts.urlRequests.size(), 1);
        // Stops one millisecond short, for example at 19.999 s of 20 s, so the next step shows
        // that the deadline is exact and not merely somewhere near.
        f.advance(std::chrono::seconds(seconds) - 1ms);
        QVERIFY(f.scripts.searches.isEmpty());
        f.advance(1ms);
        QVERIFY(!f.scripts.searches.isEmpty());
        QCOMPARE(f.lastToast(), std::optional<QString>(QStringLiteral("音源响应缓慢，正尝试自动切换音源...")));
        // The silent handler answering at last changes nothing.
        f.scripts.releaseHeld(0, FakeScriptEngine::answer(QStringLiteral("https://cdn.example.org/late.mp3")));
        // The walk has left this handler behind, so its late address must not be loaded even
        // though no other source has answered yet.
        drainMainQueue();
        QVERIFY(f.media.loads().isEmpty());
    }

    void switchesOncePerTrackAndSource()
    {
        EngineFixture f;
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, true);
        AudioPlayer &p = f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        f.media.deliverEnd(EndReason::Error);
        drainMainQueue();
        // The baseline after the first failure, which must have searched, or the comparison below
        // would prove nothing.
        const auto searches = f.scripts.searches.size();
        QVERIFY(searches > 0);
        // For a fresh track of this source a stall would start a search as well. Here the track
        // has already had its one switch, so the count stays the same and the pause from the error
        // remains.
        Q_EMIT f.media.stalled(f.media.currentTicket());
        drainMainQueue();
        QCOMPARE(f.scripts.searches.size(), searches);
        QVERIFY(!p.isPlaying());
    }

    void staleEventsAreDropped()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        const auto old = f.media.currentTicket();
        f.startPlaying(EngineFixture::track(QStringLiteral("b")));
        f.media.deliverEnd(EndReason::Error, old);
        Q_EMIT f.media.stalled(old);
        // A length of 99 s would be accepted from the current item, since it lies between a
        // quarter (50 s) and three times (600 s) the track's 200 s. Only the old ticket keeps it
        // out.
        Q_EMIT f.media.durationChanged(old, 99);
        drainMainQueue();
        QVERIFY(p.isPlaying());
        QCOMPARE(p.duration(), 200.0);
    }

    void endAdvancesTheQueue()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        const QList<Track> tracks{EngineFixture::track(QStringLiteral("one")), EngineFixture::track(QStringLiteral("two"))};
        p.setPlaylist(tracks, 0);
        drainMainQueue();
        f.media.deliverReady();
        drainMainQueue();
        f.media.deliverEnd(EndReason::Eof);
        drainMainQueue();
        QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://media.example.org/two.mp3")));
        // The hold is taken at the end of a song and kept while the next one opens, so the move
        // onwards is covered until there is sound again. The check after readiness shows that it
        // is given back.
        QVERIFY(p.playbackController()->holdsAutoNextBackgroundTask());
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(p.isPlaying());
        QVERIFY(!p.playbackController()->holdsAutoNextBackgroundTask());
    }

    void resumeSeekIsVerified_data()
    {
        // Two limits are at work for a target of 30 s. More than 0.5 s away at opening causes a
        // seek, so 30.4 passes without one. After the seek up to 1.5 s is accepted, so 28.5 plays
        // on, while 3.0 is 27 s off and makes the player download the stream and start again from
        // the local file.
        QTest::addColumn<double>("reached");
        QTest::addColumn<bool>("restartsFromCopy");
        QTest::newRow("opened at the target") << 30.4 << false;
        QTest::newRow("exactly 1.5 away") << 28.5 << false;
        QTest::newRow("missed") << 3.0 << true;
    }
    void resumeSeekIsVerified()
    {
        QFETCH(double, reached);
        QFETCH(bool, restartsFromCopy);
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.session.route(QStringLiteral("https://media.example.org/"),
                        {200, QByteArray(2048, 'a'), {{"Content-Type", "audio/mpeg"}}, std::nullopt, {}});
        // Makes the track current first. The direct start below then only adds the resume
        // position.
        p.play(EngineFixture::track(QStringLiteral("a")));
        drainMainQueue();
        p.playbackController()->start(QUrl(QStringLiteral("https://media.example.org/a.mp3")), 30.0, true);
        QCOMPARE(p.progress(), 30.0);
        QCOMPARE(f.media.lastLoad().options.startSeconds, 30.0);
        f.media.setPosition(reached);   // where the engine opened the item
        f.media.deliverReady();
        drainMainQueue();
        // Opened away from the target: an exact seek, verified once it completes.
        const bool sought = f.media.calls().contains(QStringLiteral("seek 30"));
        QCOMPARE(sought, std::abs(reached - 30) > 0.5);
        if (sought) {
            // Sound waits for the seek, otherwise the wrong place would be heard first.
            QVERIFY(!p.isPlaying());
            // The seek ends where the item already stood, which models a stream that did not
            // follow it. For 28.5 that is still good enough, for 3.0 it is not.
            f.media.setPosition(reached);
            f.media.deliverSeekFinished();
            drainMainQueue();
        }
        QVERIFY(p.isPlaying());
        drainMainQueue();
        const QUrl last = f.media.lastLoad().url;
        QCOMPARE(last.isLocalFile(), restartsFromCopy);
        if (restartsFromCopy) {
            // The request carried the item's headers, and the restart resumes at the target.
            QVERIFY(!f.session.lastRequest().header("User-Agent").isEmpty());
            f.media.deliverReady();
            drainMainQueue();
            QVERIFY(f.media.calls().last().startsWith(QStringLiteral("seek 30")) || f.media.calls().contains(QStringLiteral("seek 30")));
        }
    }

    void seekWatchdogReleasesTheStart()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        p.play(EngineFixture::track(QStringLiteral("a")));
        drainMainQueue();
        // A resume at 0.9 s is beyond what counts as a fresh start, and with the item opened at 0
        // it is more than 0.5 s off, so a seek is issued.
        p.playbackController()->start(QUrl(QStringLiteral("https://media.example.org/a.mp3")), 0.9, false);
        f.media.setPosition(0);   // opened at the start: the resume needs a seek
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(!p.isPlaying());
        // The position does reach the target, but no seek-finished event is ever delivered. Only
        // the watchdog can end the wait.
        f.media.setPosition(0.9);
        f.advance(2100ms);   // the seek never completes
        QVERIFY(!p.isPlaying());   // held: no wish to play
        QCOMPARE(p.progress(), 0.9);
        // Held, nothing ticks; the position is read again when sound starts.
        f.media.setPosition(5.0);
        f.advance(200ms);
        QCOMPARE(p.progress(), 0.9);
        // Play after the watchdog shows that the start is no longer stuck waiting for the seek.
        // The tick then takes over the engine's position in place of the held 0.9.
        p.togglePlayPause();
        drainMainQueue();
        f.advance(200ms);
        QVERIFY(p.isPlaying());
        QCOMPARE(p.progress(), f.media.position());
    }

    void tickFollowsPlayback()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        f.media.setPosition(12.0);
        f.advance(200ms);
        QCOMPARE(p.progress(), 12.0);
        // Each playing tick credits its interval to the current song.
        drainMainQueue();
        QVERIFY(!f.history.listened.isEmpty());
        QCOMPARE(f.history.listened.last().first, AudioPlayer::kProgressObserverIntervalSeconds);
        QVERIFY(f.history.listened.last().second);
        QCOMPARE(f.history.listened.last().second->id, p.currentTrack()->id());
        // The position has run past the known 200 s, so the shown duration grows to 200.9. A bar
        // would otherwise stand beyond its own end.
        f.media.setPosition(200.9);
        f.advance(200ms);
        QCOMPARE(p.duration(), 200.9);
        // Paused: small differences never move the shown position, and nothing is credited.
        p.togglePlayPause();
        drainMainQueue();
        const qsizetype credited = f.history.listened.size();
        // 0.6 s ahead of the shown 200.9, which a playing tick would have taken over.
        f.media.setPosition(201.5);
        f.advance(200ms);
        drainMainQueue();
        QCOMPARE(p.progress(), 200.9);
        QCOMPARE(f.history.listened.size(), credited);
    }

    void resumeAlignsDrift_data()
    {
        QTest::addColumn<double>("actual");
        QTest::addColumn<bool>("seeks");
        // The engine's position is compared with the shown 60 s on resume: 0.4 s of drift is
        // ignored, 0.6 s is corrected by a seek. The correction goes back to the shown position,
        // so the listener continues from what the bar said.
        QTest::newRow("close enough") << 60.4 << false;
        QTest::newRow("drifted") << 60.6 << true;
    }
    void resumeAlignsDrift()
    {
        QFETCH(double, actual);
        QFETCH(bool, seeks);
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        f.media.setPosition(60.0);
        f.advance(200ms);
        p.togglePlayPause();
        QVERIFY(!p.isPlaying());
        // Pausing saves the session at once, without waiting for a later moment.
        QVERIFY(f.settings.contains(settingkeys::kPlaybackSnapshot.name));
        f.media.setPosition(actual);
        f.media.clearCalls();
        p.togglePlayPause();
        QCOMPARE(f.media.calls().contains(QStringLiteral("seek 60")), seeks);
        if (seeks) {
            QVERIFY(!p.isPlaying());
            f.media.deliverSeekFinished();
            drainMainQueue();
            f.advance(120ms);
        }
        QVERIFY(p.isPlaying());
    }

    void remoteCommands()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        // The return value only tells whether the command was accepted. The action itself runs on
        // a later turn, hence the drain before each check of its effect.
        QVERIFY(p.remotePlay());
        drainMainQueue();
        QVERIFY(p.isPlaying());   // play while playing changes nothing
        QVERIFY(p.remoteTogglePlayPause());
        QVERIFY(p.isPlaying());   // acts on a later turn
        drainMainQueue();
        QVERIFY(!p.isPlaying());
        // Not a number can be no position, so it is refused at the call and nothing is queued.
        QVERIFY(!p.remoteChangePlaybackPosition(std::nan("")));
        QVERIFY(p.remoteChangePlaybackRate(1.5));
        drainMainQueue();
        QCOMPARE(p.playbackRate(), 1.5);
        QVERIFY(p.remoteChangePlaybackPosition(42));
        drainMainQueue();
        QCOMPARE(p.progress(), 42.0);
    }

    void sanitizesDurations_data()
    {
        // For a 200 s track, reports from 50 to 600 s, both ends included, are taken as they are,
        // and others give way to the track's own length. Zero and NaN give no value. The band is
        // judged before the 12 hour limit of 43200 s: 50000 fits the band of a 20000 s track and
        // is then rejected as too long, but for a 10000 s track it is outside (30000 at most) and
        // yields 10000. A track length of 0 sets no band.
        QTest::addColumn<double>("trackDuration");
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("expected");   // NaN: no value
        const double none = std::nan("");
        QTest::newRow("3x longer") << 200.0 << 700.0 << 200.0;
        QTest::newRow("exactly 3x") << 200.0 << 600.0 << 600.0;
        QTest::newRow("exactly quarter") << 200.0 << 50.0 << 50.0;
        QTest::newRow("below quarter") << 200.0 << 49.9 << 200.0;
        QTest::newRow("zero") << 200.0 << 0.0 << none;
        QTest::newRow("nan") << 200.0 << none << none;
        QTest::newRow("12 hours") << 0.0 << 43200.0 << 43200.0;
        QTest::newRow("over 12 hours") << 0.0 << 43200.5 << none;
        QTest::newRow("inside band, too long") << 20000.0 << 50000.0 << none;
        QTest::newRow("outside band, too long") << 10000.0 << 50000.0 << 10000.0;
    }
    void sanitizesDurations()
    {
        QFETCH(double, trackDuration);
        QFETCH(double, reported);
        QFETCH(double, expected);
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        // The current track supplies the length that the reported value is measured against.
        p.play(EngineFixture::track(QStringLiteral("a"), QStringLiteral("ov"), trackDuration));
        const auto value = p.playbackController()->sanitizedPlayableDuration(reported);
        QCOMPARE(value.has_value(), !std::isnan(expected));
        if (value)
            QCOMPARE(*value, expected);
        // Lyric time must be a finite number from 0 up; negative and infinite input both become 0.
        QCOMPARE(AudioPlayer::lyricTimelineTime(-3), 0.0);
        QCOMPARE(AudioPlayer::lyricTimelineTime(std::numeric_limits<double>::infinity()), 0.0);
        QCOMPARE(AudioPlayer::lyricTimelineTime(12.25), 12.25);
    }

    void lyricsLoadAndFollowPlayback()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        // The lines are out of order on purpose: 5, 1 and 9 s in the file have to come out as 1, 5
        // and 9.
        f.lyricFiles.insert(QStringLiteral("a"), QStringLiteral("[00:05.00]第二句\n[00:01.00]第一句\n[00:09.00]第三句"));
        QSignalSpy loading(&p, &AudioPlayer::isLyricsLoadingChanged);
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        p.fetchLyricsForCurrentTrack();
        // The lookup has answered already, inside the fetch call, yet loading is still shown
        // because the result is published on a later turn.
        QVERIFY(p.isLyricsLoading());
        QVERIFY(p.lyrics().isEmpty());
        drainMainQueue();
        QVERIFY(!p.isLyricsLoading());
        QCOMPARE(p.lyrics().size(), 3);
        QCOMPARE(p.lyrics().first().content, QStringLiteral("第一句"));
        // Before the first line at 1 s there is no current lyric, although the index stands at 0.
        // Code that needs to know whether a line is being sung cannot rely on the index alone.
        QCOMPARE(p.getCurrentLyric(0.5), std::nullopt);
        QCOMPARE(p.currentLyricIndex(), 0);   // before the first line the cursor names it

        // A line becomes current exactly at its time (1.0 and 9.0), and the last step jumps back
        // from 9.0 to 4.0, so the cursor must also move backwards.
        const struct { double at; int index; } steps[] = {{1.0, 0}, {5.2, 1}, {9.0, 2}, {4.0, 0}};
        for (const auto &step : steps) {
            f.media.setPosition(step.at);
            f.advance(200ms);
            QCOMPARE(p.currentLyricIndex(), step.index);
            QCOMPARE(p.currentLyricLineId(), std::optional<QUuid>(p.lyrics().at(step.index).id));
        }
        // The last step left the position at 4 s, so the lock screen carries the first line in the
        // album title. Turning the setting off has to clear it without a new song or a new line.
        QCOMPARE(p.nowPlayingInfo()->albumTitle, QStringLiteral("第一句"));
        p.playerSettings()->setLockScreenLyricsEnabled(false);
        drainMainQueue();
        QTRY_COMPARE_WITH_TIMEOUT(p.nowPlayingInfo()->albumTitle, QString(), 20000);

        // A fetch for a track that is no longer current publishes nothing.
        f.lyricFiles.insert(QStringLiteral("b"), QStringLiteral("[00:01.00]别的歌"));
        // Never played, so "a" is still the current track when the answer for this one comes in.
        const Track b = EngineFixture::track(QStringLiteral("b"));
        p.fetchLyrics(b, false);
        drainMainQueue();
        QCOMPARE(p.lyrics().first().content, QStringLiteral("第一句"));
    }

    // The downloaded-lyric lookup answers later; an answer for a track no longer playing shows
    // nothing and the current track's answer still does.
    void lateLocalLyricsOfAnEarlierTrackAreDropped()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.lyricFiles.insert(QStringLiteral("甲"), QStringLiteral("[00:01.00]甲的歌词"));
        f.lyricFiles.insert(QStringLiteral("乙"), QStringLiteral("[00:01.00]乙的歌词"));
        f.holdLocalLyrics = true;
        f.startPlaying(EngineFixture::track(QStringLiteral("甲")));
        p.fetchLyricsForCurrentTrack();
        // The lookup is asked inside the call, with no drain needed, so the answers are held in
        // the order of the fetches.
        QCOMPARE(f.heldLocalLyrics.size(), 1);
        f.startPlaying(EngineFixture::track(QStringLiteral("乙")));
        p.fetchLyricsForCurrentTrack();
        QCOMPARE(f.heldLocalLyrics.size(), 2);
        QVERIFY(p.isLyricsLoading());

        // The answer for the first track, which is no longer current. Besides showing no text it
        // must leave the loading state on, since that now belongs to the second track's fetch.
        f.heldLocalLyrics.takeFirst()();
        drainMainQueue();
        QVERIFY(p.lyrics().isEmpty());
        QVERIFY(p.isLyricsLoading());

        f.heldLocalLyrics.takeFirst()();
        drainMainQueue();
        QVERIFY(!p.isLyricsLoading());
        QCOMPARE(p.lyrics().size(), 1);
        QCOMPARE(p.lyrics().first().content, QStringLiteral("乙的歌词"));
    }

    void artworkCarriesTheLyricLine()
    {
        EngineFixture f;
        AudioPlayer &p = f.buildEngine();
        f.session.route(QStringLiteral("https://img.example.org/"), {200, pngBytes(Qt::blue), {}, std::nullopt, {}});
        f.lyricFiles.insert(QStringLiteral("c"), QStringLiteral("[00:00.50]封面上的歌词"));
        // Built by hand because the track() helper sets no cover address.
        Song song = makeSong(QStringLiteral("c"));
        song.coverURL = QStringLiteral("https://img.example.org/c.png");
        song.customSourceId = QStringLiteral("ov");
        f.startPlaying(Track(song, QStringLiteral("https://media.example.org/c.mp3")));
        p.fetchLyricsForCurrentTrack();
        // Past the line's time of 0.5 s, so there is a lyric to draw when the cover arrives.
        f.media.setPosition(1.0);
        f.advance(200ms);
        QTRY_VERIFY_WITH_TIMEOUT(!p.nowPlayingInfo()->artworkPath.isEmpty(), 20000);
        QCOMPARE(p.nowPlayingInfo()->albumTitle, QStringLiteral("封面上的歌词"));
        // The drawn cover is handed over as a file path, and the file belongs in the cache
        // directory.
        QVERIFY(p.nowPlayingInfo()->artworkPath.startsWith(f.files.cacheDir));
        const QImage drawn(p.nowPlayingInfo()->artworkPath);
        QCOMPARE(drawn.size(), QSize(64, 64));
        // Near the bottom (row 60 of 64) the cover is drawn over, while row 2 at the top keeps its
        // blue. The band covers only part of the picture.
        QVERIFY(QColor(drawn.pixel(32, 60)) != QColor(Qt::blue));   // the lyric band
        QCOMPARE(QColor(drawn.pixel(32, 2)), QColor(Qt::blue));
        // The player's own image stays without the band, so the lyric is drawn on a copy. Drawing
        // on the original would pile up line over line.
        QCOMPARE(p.currentArtworkImage().pixel(32, 60), QColor(Qt::blue).rgb());
    }

    void lifeCycleAndInterruptions()
    {
        EngineFixture f;
        f.buildEngine();
        f.startPlaying(EngineFixture::track(QStringLiteral("a")));
        // Starting the song may have saved a snapshot already. Removing it before each signal
        // makes sure that the one found afterwards was written by that signal.
        f.settings.remove(settingkeys::kPlaybackSnapshot.name);
        Q_EMIT f.lifecycle.didEnterBackground();
        QVERIFY(f.settings.contains(settingkeys::kPlaybackSnapshot.name));
        f.settings.remove(settingkeys::kPlaybackSnapshot.name);
        Q_EMIT f.lifecycle.willTerminate();
        QVERIFY(f.settings.contains(settingkeys::kPlaybackSnapshot.name));

        Q_EMIT f.audio.interruptionBegan();
        // Pauses the engine directly, behind the player's back, so the player still wishes to play
        // and resumes when the interruption ends.
        f.media.pause();   // the system stopped the sound
        f.media.clearCalls();
        Q_EMIT f.audio.interruptionEnded();
        QVERIFY(f.media.calls().contains(QStringLiteral("play")));
        f.media.clearCalls();
        // The first end has used up the interruption. A second one must not start sound that
        // nobody asked for.
        Q_EMIT f.audio.interruptionEnded();   // without a begin: nothing
        QVERIFY(!f.media.calls().contains(QStringLiteral("play")));
    }
};

// Lyric text is painted onto an image here, and Qt needs a GUI application object for fonts, so
// the guiless main would not do.
QTEST_MAIN(tst_PlaybackEngine)
#include "tst_playbackengine.moc"
