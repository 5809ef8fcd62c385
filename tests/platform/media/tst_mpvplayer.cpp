/*
 * Exercises MpvPlayer and the audio probe against real tones, from disk and from a loopback server
 * that can also stall or drop a connection. A typical test loads an item, keeps the ticket load()
 * returns, and matches the signals that follow against that ticket while the event loop runs.
 * Fixtures and server are made once in initTestCase() and shared, while players are local to the
 * tests, so no ticket, rate or pause state carries over. Several tests also compare requestsSent()
 * before and after a step to show which calls really reach mpv.
 */
#include "platform/media/audioprobe.h"
#include "platform/media/medialibs.h"
#include "platform/libs/lazylibrary.h"
#include "platform/media/mpvplayer.h"
#include "platform/media/testaudio.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using Ticket = MediaEngine::Ticket;
using EndReason = MediaEngine::EndReason;

class tst_MpvPlayer : public QObject {
    Q_OBJECT

private:
    // Holds the fixtures for the whole run and removes them at the end.
    QTemporaryDir m_dir;
    std::unique_ptr<testaudio::Server> m_server;
    // Four seconds long, the length the duration checks rely on. The file is made on the first
    // call for an extension and reused afterwards.
    QString tone(const QString &ext) { return testaudio::makeTone(m_dir.path(), ext); }

    // The last ended() of ticket, waiting for it.
    static std::optional<std::pair<EndReason, QString>> waitEnd(QSignalSpy &spy, Ticket ticket, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // The whole spy is scanned again after each wait, from the oldest entry, so an end
            // recorded before the call is found without waiting. Ends of other tickets are passed
            // over, and the time already spent is taken off the next wait. A test that expects a
            // second end for the same ticket must clear the spy first.
            for (const auto &args : std::as_const(spy)) {
                if (args.at(0).value<Ticket>() == ticket)
                    return std::make_pair(args.at(1).value<EndReason>(), args.at(2).toString());
            }
            if (timer.elapsed() > ms || !spy.wait(ms - int(timer.elapsed())))
                return std::nullopt;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Made up front because a failure in initTestCase() keeps the tests from running, so a
        // missing ffmpeg or encoder shows once, here.
        for (const char *ext : {"mp3", "flac", "m4a"})
            QVERIFY2(!tone(QString::fromLatin1(ext)).isEmpty(), "ffmpeg could not make the fixture");
        m_server = std::make_unique<testaudio::Server>();
        m_server->add(QStringLiteral("/tone.mp3"), tone(QStringLiteral("mp3")));
        m_server->add(QStringLiteral("/tone.flac"), tone(QStringLiteral("flac")));
        m_server->add(QStringLiteral("/tone.m4a"), tone(QStringLiteral("m4a")));
        // Thirty seconds at 128 kbit/s is about 480 kB, so half of it carries some fifteen seconds
        // of sound: enough for playback to begin before the data stops coming.
        m_server->add(QStringLiteral("/stall.mp3"), testaudio::makeTone(m_dir.path(), QStringLiteral("mp3"), 30),
                      testaudio::Server::Mode::Stall);
        m_server->add(QStringLiteral("/drop.flac"), testaudio::makeTone(m_dir.path(), QStringLiteral("flac"), 30),
                      testaudio::Server::Mode::Drop);
    }
    // Stopping the server here also releases the responses still held open by the stall test.
    void cleanupTestCase() { m_server.reset(); }

    void librariesLoadByName()
    {
        QString error;
        QVERIFY(medialibs::mpv(&error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(medialibs::avformat(&error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // What is missing is named: the library, or the function it lacks.
        QVERIFY(lazylibrary::load("tavrin-no-such-library", 3, {}).contains(u"libtavrin-no-such-library.so.3"));
        // Starts out null so that the check below can show a failed lookup leaves it untouched.
        QFunctionPointer slot = nullptr;
        // The client API version keeps its major number in the upper 16 bits, so the shift asks
        // for the library matching the headers: 2.1 is stored as 0x20001 and gives 2.
        const QString lacking = lazylibrary::load("mpv", int(MPV_CLIENT_API_VERSION >> 16), {{"mpv_no_such_function", &slot}});
        QVERIFY(lacking.contains(u"mpv_no_such_function"));
        QVERIFY(!slot);
    }

    void playsToTheEnd_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("remote");
        // Three containers, each as a local file and over HTTP, give six rows.
        for (const char *ext : {"mp3", "flac", "m4a"}) {
            QTest::addRow("%s file", ext) << QString::fromLatin1(ext) << false;
            QTest::addRow("%s http", ext) << QString::fromLatin1(ext) << true;
        }
    }
    void playsToTheEnd()
    {
        QFETCH(QString, ext);
        QFETCH(bool, remote);
        MpvPlayer player;
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        QSignalSpy durations(&player, &MediaEngine::durationChanged);
        QSignalSpy ends(&player, &MediaEngine::ended);
        const QUrl url = remote ? m_server->url(u"/tone." + ext) : QUrl::fromLocalFile(tone(ext));
        const Ticket ticket = player.load(url, {});
        // Zero is what currentTicket() reports with no item loaded, so a successful load must
        // return something else, and the player must know it before any event is processed.
        QVERIFY(ticket != 0);
        QCOMPARE(player.currentTicket(), ticket);
        QVERIFY(ready.wait(20000));
        QCOMPARE(ready.first().at(0).value<Ticket>(), ticket);
        QVERIFY(player.isReady());
        QVERIFY(player.isPaused());   // loads paused by default
        // The duration may come after readiness, so it gets a wait of its own. The 0.3 second
        // margin leaves room for the padding lossy encoders add.
        QTRY_VERIFY_WITH_TIMEOUT(!durations.isEmpty(), 20000);
        QVERIFY(std::abs(player.duration() - 4.0) < 0.3);
        player.play();
        const auto end = waitEnd(ends, ticket);
        QVERIFY(end);
        QCOMPARE(end->first, EndReason::Eof);
    }

    void replaysAfterTheEnd()
    {
        // An item that ended stays loaded: seeking back plays it again (single-song repeat).
        MpvPlayer player;
        QSignalSpy ends(&player, &MediaEngine::ended);
        MediaEngine::LoadOptions options;
        options.paused = false;
        // Starting at 3.0 of a 4-second tone leaves about one second to play, which keeps both
        // rounds short.
        options.startSeconds = 3.0;
        const Ticket ticket = player.load(QUrl::fromLocalFile(tone(QStringLiteral("mp3"))), options);
        QVERIFY(waitEnd(ends, ticket));
        QVERIFY(player.isReady());
        // The replay ends under the same ticket, so without this waitEnd() would return the first
        // end at once.
        ends.clear();
        player.seek(3.0);
        player.play();
        const auto end = waitEnd(ends, ticket);
        QVERIFY(end);
        QCOMPARE(end->first, EndReason::Eof);
    }

    void sendsHeadersAndAgent()
    {
        MpvPlayer player;
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        MediaEngine::LoadOptions options;
        // The agent holds a comma and an equals sign on purpose: mpv separates list options with
        // commas, so a value passed on carelessly would arrive cut. Comparing whole strings
        // catches that.
        options.headers = {{"User-Agent", "Agent/1.0 (X11, a=b) Veltune/1.4.0"}, {"Referer", "https://y.example/"},
                           {"X-Token", "abc"}};
        player.load(m_server->url(QStringLiteral("/tone.mp3")), options);
        QVERIFY(ready.wait(20000));
        QCOMPARE(m_server->lastHeader("User-Agent"), std::string("Agent/1.0 (X11, a=b) Veltune/1.4.0"));
        QCOMPARE(m_server->lastHeader("Referer"), std::string("https://y.example/"));
        QCOMPARE(m_server->lastHeader("X-Token"), std::string("abc"));

        // The next item carries only its own headers.
        ready.clear();
        // The server keeps the headers of its latest request only, so an empty answer below means
        // that this request did not send them.
        player.load(m_server->url(QStringLiteral("/tone.flac")), {});
        QVERIFY(ready.wait(20000));
        QCOMPARE(m_server->lastHeader("X-Token"), std::string());
        QCOMPARE(m_server->lastHeader("Referer"), std::string());
    }

    void seeksExactlyAndChangesRate()
    {
        MpvPlayer player;
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        QSignalSpy seeks(&player, &MediaEngine::seekFinished);
        const Ticket ticket = player.load(QUrl::fromLocalFile(tone(QStringLiteral("flac"))), {});
        QVERIFY(ready.wait(20000));
        QVERIFY(player.isSeekable());
        player.seek(2.5);
        QVERIFY(seeks.wait(20000));
        QCOMPARE(seeks.first().at(0).value<Ticket>(), ticket);
        // The item is still paused, so the position stays where the seek put it and has to settle
        // between 2.45 and 2.55.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player.position() - 2.5) < 0.05, 20000);
        player.setRate(1.5);
        // The rate is polled, since mpv confirms the change some time after the call.
        QTRY_COMPARE_WITH_TIMEOUT(player.rate(), 1.5, 20000);
    }

    void startSendsOnlyWhatItNeeds()
    {
        // At readiness the player asks for its rate and for sound, as the playback controller
        // does. For an item loaded playing at that rate neither is news to mpv, and either
        // request would come between the file's opening and its first sound.
        MpvPlayer player;
        QSignalSpy started(&player, &MediaEngine::positionStarted);
        // Optional, so that a handler that never ran is told apart from a count of zero.
        std::optional<quint64> atReady;
        quint64 afterReadyCalls = 0;
        // The count is taken before and after the two calls inside the handler itself, so nothing
        // sent at another moment can blur the comparison.
        connect(&player, &MediaEngine::readyToPlay, this, [&] {
            atReady = player.requestsSent();
            player.setRate(1.0);
            player.play();
            afterReadyCalls = player.requestsSent();
        });
        MediaEngine::LoadOptions options;
        options.paused = false;
        player.load(m_server->url(QStringLiteral("/tone.mp3")), options);
        QVERIFY(started.wait(20000));
        QVERIFY(atReady);
        QCOMPARE(afterReadyCalls, *atReady);
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPaused(), 20000);

        // Once sounding, each real change goes out, once.
        const quint64 sent = player.requestsSent();
        player.pause();
        // Each change is confirmed before the next goes out, so play() acts on a player that knows
        // it is paused.
        QTRY_VERIFY_WITH_TIMEOUT(player.isPaused(), 20000);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPaused(), 20000);
        player.setRate(1.5);
        // Repeated straight away, before mpv need have confirmed the first; it must be held back
        // all the same.
        player.setRate(1.5);
        QTRY_COMPARE_WITH_TIMEOUT(player.rate(), 1.5, 20000);
        // Three requests: the pause, the play and the first setRate(1.5). The repeat adds none.
        QCOMPARE(player.requestsSent(), sent + 3);
    }

    void rateBeforeTheFirstItemHolds()
    {
        // mpv is started at the first item (or prepare()); a rate set before still applies.
        MpvPlayer player;
        player.setRate(0.75);
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        player.load(QUrl::fromLocalFile(tone(QStringLiteral("mp3"))), {});
        QVERIFY(ready.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(player.rate(), 0.75, 20000);
        // Read after the rate has been confirmed, so the same value set again must leave the count
        // unchanged.
        const quint64 sent = player.requestsSent();
        player.setRate(0.75);   // mpv has it already
        QCOMPARE(player.requestsSent(), sent);
        // The same rule without an item: prepare() alone has to carry the earlier rate over.
        MpvPlayer prepared;
        prepared.setRate(1.25);
        prepared.prepare();
        QTRY_COMPARE_WITH_TIMEOUT(prepared.rate(), 1.25, 20000);
    }

    void warmUpPublishesNothing()
    {
        // prepare() makes the handle and decodes a silent clip in a throwaway one: nothing is
        // loaded nor announced, and the first item afterwards plays as usual.
        MpvPlayer player;
        // The spies live on the heap because QSignalSpy cannot be copied into a list. The guard
        // below deletes them on every way out, including a failed check that returns early, and
        // before the player they watch is destroyed.
        QList<QSignalSpy *> spies;
        for (const auto &spy : {new QSignalSpy(&player, &MediaEngine::readyToPlay), new QSignalSpy(&player, &MediaEngine::durationChanged),
                                new QSignalSpy(&player, &MediaEngine::ended), new QSignalSpy(&player, &MediaEngine::stalled),
                                new QSignalSpy(&player, &MediaEngine::pausedChanged), new QSignalSpy(&player, &MediaEngine::seekFinished),
                                new QSignalSpy(&player, &MediaEngine::positionStarted)})
            spies.append(spy);
        const auto cleanup = qScopeGuard([&spies] { qDeleteAll(spies); });
        QSignalSpy warmed(&player, &MpvPlayer::warmedUp);
        player.prepare();
        QVERIFY(warmed.wait(30000));
        QCOMPARE(warmed.first().at(0).toBool(), true);
        QVERIFY(!player.hasItem());
        QCOMPARE(player.currentTicket(), Ticket(0));
        // The warm-up's own traffic does not count as requests, so tests that compare
        // requestsSent() are not disturbed by it.
        QCOMPARE(player.requestsSent(), quint64(0));
        for (QSignalSpy *spy : std::as_const(spies))
            QCOMPARE(spy->count(), 0);

        // The clip it keeps loaded goes when a song is on its way, unannounced too.
        player.expectItem();
        // Runs the event loop for a moment, so that a signal caused by dropping the clip would
        // have time to reach the spies.
        QTest::qWait(200);
        for (QSignalSpy *spy : std::as_const(spies))
            QCOMPARE(spy->count(), 0);
        QCOMPARE(player.requestsSent(), quint64(0));

        QSignalSpy ends(&player, &MediaEngine::ended);
        MediaEngine::LoadOptions options;
        options.paused = false;
        const Ticket ticket = player.load(QUrl::fromLocalFile(tone(QStringLiteral("mp3"))), options);
        const auto end = waitEnd(ends, ticket);
        QVERIFY(end);
        QCOMPARE(end->first, EndReason::Eof);
        // Still one: playing a song afterwards does not report the warm-up again.
        QCOMPARE(warmed.count(), 1);
    }

    void loadDuringTheWarmUpWins_data()
    {
        // Tells whether expectItem() is called before load(); both orders must lead to the same
        // result.
        QTest::addColumn<bool>("expected");
        QTest::newRow("loaded at once") << false;
        QTest::newRow("announced first") << true;
    }
    void loadDuringTheWarmUpWins()
    {
        // A song tapped while the clip is still being played starts at once and is the only one
        // heard of: its events carry its ticket and its own duration, the clip's none.
        QFETCH(bool, expected);
        MpvPlayer player;
        QSignalSpy warmed(&player, &MpvPlayer::warmedUp);
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        QSignalSpy durations(&player, &MediaEngine::durationChanged);
        QSignalSpy starts(&player, &MediaEngine::positionStarted);
        QSignalSpy ends(&player, &MediaEngine::ended);
        Ticket ticket = 0;
        // Loading from inside the signal is the earliest a song can come in. A check that fails
        // here returns from the lambda only; if that happens before load(), the ticket stays 0 and
        // the wait below cannot be met.
        connect(&player, &MpvPlayer::warmUpStarted, this, [&] {
            QVERIFY(player.isWarmingUp());
            if (expected)
                player.expectItem();
            MediaEngine::LoadOptions options;
            options.paused = false;
            ticket = player.load(m_server->url(QStringLiteral("/tone.mp3")), options);
            // load() ends the warm-up before it returns, without waiting for mpv's events.
            QVERIFY(!player.isWarmingUp());
        });
        player.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(ticket != 0, 30000);
        // A warm-up cut short still reports that it is over, exactly once. Its result is not
        // checked here.
        QCOMPARE(warmed.count(), 1);
        const auto end = waitEnd(ends, ticket);
        QVERIFY(end);
        QCOMPARE(end->first, EndReason::Eof);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().at(0).value<Ticket>(), ticket);
        QCOMPARE(starts.count(), 1);
        QVERIFY(!durations.isEmpty());
        // The clip's length would show up as a value outside 3.8 to 4.2, or under another ticket.
        for (const auto &args : std::as_const(durations)) {
            QCOMPARE(args.at(0).value<Ticket>(), ticket);
            QVERIFY2(std::abs(args.at(1).toDouble() - 4.0) < 0.2, qPrintable(args.at(1).toString()));
        }
    }

    void songDuringTheWarmUpPlays_data()
    {
        QTest::addColumn<int>("step");       // the warm-up's step the song comes in at
        QTest::addColumn<bool>("announced");  // expectItem() first, as the player does
        QTest::addColumn<bool>("later");      // on a later turn, not among the warm-up's events
        QTest::addColumn<bool>("paused");     // loaded paused, played once ready
        // Step 0 means the warmUpStarted signal; 1 to 5 are the numbers warmUpStepped reports.
        // With the three flags that makes 6 × 2 × 2 × 2 = 48 rows, named like "step 3 announced
        // later".
        for (int step = 0; step <= 5; ++step) {
            for (const bool announced : {false, true}) {
                for (const bool later : {false, true}) {
                    for (const bool paused : {false, true}) {
                        QTest::addRow("step %d%s%s%s", step, announced ? " announced" : "", later ? " later" : "",
                                      paused ? " paused" : "")
                            << step << announced << later << paused;
                    }
                }
            }
        }
    }
    void songDuringTheWarmUpPlays()
    {
        // Whatever point of the warm-up a song comes in at, it plays: none of the clip's events
        // (its pause at its end, its end, mpv going idle after it) is taken as the song's.
        QFETCH(int, step);
        QFETCH(bool, announced);
        QFETCH(bool, later);
        QFETCH(bool, paused);
        MpvPlayer player;
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        QSignalSpy starts(&player, &MediaEngine::positionStarted);
        QSignalSpy ends(&player, &MediaEngine::ended);
        QSignalSpy pauses(&player, &MediaEngine::pausedChanged);
        QSignalSpy durations(&player, &MediaEngine::durationChanged);
        Ticket ticket = 0;
        const auto start = [&] {
            if (announced)
                player.expectItem();
            MediaEngine::LoadOptions options;
            options.paused = paused;
            // The ticket doubles as the sign that the song was loaded, both for the check in the
            // lambda below and for the test's first wait.
            ticket = player.load(m_server->url(QStringLiteral("/tone.mp3")), options);
        };
        const auto at = [&](int reached) {
            // Acts at the chosen step only, and not again once the song has been loaded.
            if (reached != step || ticket != 0)
                return;
            if (later)
                QTimer::singleShot(0, &player, start);
            else
                start();
        };
        connect(&player, &MpvPlayer::warmUpStarted, this, [&] { at(0); });
        connect(&player, &MpvPlayer::warmUpStepped, this, at);
        // Rows that load paused start the song here. The ticket comparison keeps readiness of
        // anything else from triggering play().
        connect(&player, &MediaEngine::readyToPlay, this, [&](Ticket t) {
            if (t == ticket && paused)
                player.play();
        });
        player.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(ticket != 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!starts.isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPaused(), 30000);
        // It sounds in time: a second in, it has not run to its end (a clip's silent output,
        // left to it, plays a song as fast as it can).
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0.5 || !ends.isEmpty(), 30000);
        if (!ends.isEmpty())
            QFAIL(qPrintable(u"the song ended at once: " + ends.first().at(2).toString()));
        QVERIFY(!player.isPaused());
        // Half a second short of the tone's end, so the song is still in its middle and has not
        // rushed through.
        QVERIFY(player.position() < 3.5);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().at(0).value<Ticket>(), ticket);
        QCOMPARE(starts.count(), 1);
        // No duration need have been reported, but those that were must be the song's and not the
        // clip's.
        for (const auto &args : std::as_const(durations))
            QVERIFY2(std::abs(args.at(1).toDouble() - 4.0) < 0.2, qPrintable(args.at(1).toString()));
        // Nothing said the song paused once it was playing.
        bool playing = false;
        // A paused report before playback is fine, as in the rows that load paused: true then
        // false passes, false then true fails.
        for (const auto &args : std::as_const(pauses)) {
            QCOMPARE(args.at(0).value<Ticket>(), ticket);
            if (!args.at(1).toBool())
                playing = true;
            else if (playing)
                QFAIL("the song was reported paused while it played");
        }
    }

    void warmUpLeavesTheOutputToTheFirstItem()
    {
        // The handle's own warm-up opens its clip with no sound output; the first item still
        // sounds through the output the user set (here mpv's file output, which writes the
        // samples to audiodump.wav in the working folder).
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString before = QDir::currentPath();
        const QByteArray ao = qgetenv("TAVRIN_AO");
        QVERIFY(QDir::setCurrent(folder.path()));
        qputenv("TAVRIN_AO", "pcm");
        // Locals are destroyed in reverse order: the player goes first, then this guard restores
        // the folder and the variable, and only then is the temporary folder removed, when it is
        // no longer the working folder.
        const auto restore = qScopeGuard([&] {
            qputenv("TAVRIN_AO", ao);
            QDir::setCurrent(before);
        });
        const QString dump = QDir(folder.path()).filePath(QStringLiteral("audiodump.wav"));
        MpvPlayer player;
        QSignalSpy warmed(&player, &MpvPlayer::warmedUp);
        player.prepare();
        // Once the warm-up has reported, a dump file could only have come from the clip, so its
        // absence proves the clip made no output.
        QVERIFY(warmed.wait(30000));
        QVERIFY2(!QFileInfo::exists(dump), "the warm-up sent its clip to the output");

        QSignalSpy ends(&player, &MediaEngine::ended);
        MediaEngine::LoadOptions options;
        options.paused = false;
        const Ticket ticket = player.load(m_server->url(QStringLiteral("/tone.mp3")), options);
        // The file output writes as fast as it can: how the end is told apart from a dropped
        // connection is not looked at here, only that the song was written out.
        QVERIFY(waitEnd(ends, ticket));
        // Two seconds of 44.1 kHz sound, whatever the sample format.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(dump).size() > 44100 * 2, qPrintable(QString::number(QFileInfo(dump).size())), 20000);
    }

    void startsAtPositionAndPauseIsPerItem()
    {
        MpvPlayer player;
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        QSignalSpy ends(&player, &MediaEngine::ended);
        // The start of playback is announced once, with the position already known.
        QList<std::pair<Ticket, double>> starts;
        connect(&player, &MediaEngine::positionStarted, this, [&player, &starts](Ticket t) {
            // The position is read inside the handler, because by the time the test looks at the
            // list playback has moved on.
            starts.append({t, player.position()});
        });
        MediaEngine::LoadOptions options;
        options.paused = false;
        options.startSeconds = 3.0;
        const Ticket first = player.load(QUrl::fromLocalFile(tone(QStringLiteral("mp3"))), options);
        QVERIFY(ready.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPaused(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 2.9, 20000);
        QVERIFY(waitEnd(ends, first));
        // Checked after the end, so a second announcement anywhere during playback would be
        // counted.
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().first, first);
        QVERIFY(starts.first().second >= 2.9);
        // Playing the first item does not make the next one start playing.
        ready.clear();
        // Default options load paused, and that must hold even though the item before was loaded
        // playing.
        player.load(QUrl::fromLocalFile(tone(QStringLiteral("flac"))), {});
        QVERIFY(ready.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPaused(), 20000);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << QStringLiteral("/missing.mp3");
        // Half the body arrives under the full length, so the stream starts well and then breaks
        // off.
        QTest::newRow("dropped connection") << QStringLiteral("/drop.flac");
    }
    void failures()
    {
        QFETCH(QString, path);
        MpvPlayer player;
        QSignalSpy ends(&player, &MediaEngine::ended);
        MediaEngine::LoadOptions options;
        options.paused = false;
        const Ticket ticket = player.load(m_server->url(path), options);
        // Twice the usual wait, so that the sound already received can play out before the failure
        // is reported.
        const auto end = waitEnd(ends, ticket, 60000);
        QVERIFY(end);
        // A broken connection must not pass for a normal end, or a half-heard song would count as
        // finished.
        QCOMPARE(end->first, EndReason::Error);
    }

    void reportsStall()
    {
        MpvPlayer player;
        QSignalSpy stalls(&player, &MediaEngine::stalled);
        MediaEngine::LoadOptions options;
        options.paused = false;
        const Ticket ticket = player.load(m_server->url(QStringLiteral("/stall.mp3")), options);
        // The half that is delivered holds about fifteen seconds of sound, so the wait has to
        // outlast its playback.
        QVERIFY(stalls.wait(40000));
        QCOMPARE(stalls.first().at(0).value<Ticket>(), ticket);
    }

    void replacedItemSendsNothing()
    {
        MpvPlayer player;
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        QSignalSpy ends(&player, &MediaEngine::ended);
        const Ticket old = player.load(QUrl::fromLocalFile(tone(QStringLiteral("mp3"))), {});
        // Replaces the first item before the event loop has run, so anything mpv still reports for
        // the old one arrives when its ticket is no longer current.
        const Ticket now = player.load(QUrl::fromLocalFile(tone(QStringLiteral("flac"))), {});
        QVERIFY(ready.wait(20000));
        player.play();
        QVERIFY(waitEnd(ends, now));
        for (const auto &args : std::as_const(ready))
            QCOMPARE(args.at(0).value<Ticket>(), now);
        // Only the old ticket is ruled out here; waitEnd() has already found the end of the new
        // one.
        for (const auto &args : std::as_const(ends))
            QVERIFY(args.at(0).value<Ticket>() != old);

        // After stop, nothing more arrives for the stopped item.
        ready.clear();
        ends.clear();
        const Ticket stopped = player.load(QUrl::fromLocalFile(tone(QStringLiteral("mp3"))), {});
        // Stopped straight after loading, so its events may still be on their way; hasItem() must
        // turn false without waiting for them.
        player.stop();
        QVERIFY(!player.hasItem());
        const Ticket last = player.load(QUrl::fromLocalFile(tone(QStringLiteral("m4a"))), {});
        QVERIFY(ready.wait(20000));
        for (const auto &args : std::as_const(ready))
            QCOMPARE(args.at(0).value<Ticket>(), last);
        // A new load gets a new ticket even after a stop; reuse would let late events pass for the
        // new item's.
        QVERIFY(stopped != last);
    }

    void checksPlayable_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("playable");
        // The URL column only selects the case, and the test body builds the real address: an
        // unset URL becomes the served flac, "missing" a path the server does not know, and the
        // other value a text file.
        QTest::newRow("flac over http") << QUrl() << true;
        QTest::newRow("404") << QUrl(QStringLiteral("missing")) << false;
        QTest::newRow("text file") << QUrl(QStringLiteral("text")) << false;
    }
    void checksPlayable()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, playable);
        if (url.isEmpty()) {
            url = m_server->url(QStringLiteral("/tone.flac"));
        } else if (url.path() == u"missing") {
            url = m_server->url(QStringLiteral("/missing.flac"));
        } else {
            // The name ends in .flac although the content is text, so a check that trusted the
            // extension would wrongly accept it.
            const QString path = m_dir.filePath(QStringLiteral("notes.flac"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not audio at all\n");
            f.close();
            url = QUrl::fromLocalFile(path);
        }
        MpvPlayer player;
        std::optional<bool> answer;
        player.checkPlayable(url, {}, this, [&answer](bool ok) { answer = ok; });
        // The answer comes through the event loop, so callers can finish their own setup after the
        // call without being re-entered.
        QVERIFY(!answer);   // never inside the call
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QCOMPARE(*answer, playable);
    }

    void probesFiles_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("bitsPerSample");
        QTest::addColumn<bool>("hasBitRate");
        // Lossy codecs have no fixed sample depth and report 0. The flac row expects 16 because
        // makeTone() encodes it with the s16 sample format. The m4a row shows that codec and
        // container are named separately: aac inside m4a.
        QTest::newRow("mp3") << QStringLiteral("mp3") << QStringLiteral("mp3") << 0 << true;
        QTest::newRow("flac") << QStringLiteral("flac") << QStringLiteral("flac") << 16 << true;
        QTest::newRow("m4a") << QStringLiteral("m4a") << QStringLiteral("aac") << 0 << true;
    }
    void probesFiles()
    {
        QFETCH(QString, ext);
        QFETCH(QString, codec);
        QFETCH(int, bitsPerSample);
        QFETCH(bool, hasBitRate);
        const Result<AudioInfo> info = audioprobe::probeFile(tone(ext));
        // error() is reached only when there is no value, even if the macro evaluates its message
        // on success.
        QVERIFY2(info.hasValue(), qPrintable(info.hasValue() ? QString() : info.error().message));
        QCOMPARE(info->codec, codec);
        QCOMPARE(info->bitsPerSample, bitsPerSample);
        QCOMPARE(info->bitRate > 0, hasBitRate);
        QVERIFY(std::abs(info->durationSeconds - 4.0) < 0.2);
        // The rate the sine source is generated at, which none of the three encoders is told to
        // change.
        QCOMPARE(info->sampleRate, 44100);
    }

    void probeRejectsOtherSchemes()
    {
        // An unsupported scheme and an absent file must both come back as a result without a
        // value, which callers test in the same way.
        QVERIFY(!audioprobe::probe(QUrl(QStringLiteral("ftp://127.0.0.1/a.mp3"))).hasValue());
        QVERIFY(!audioprobe::probeFile(m_dir.filePath(QStringLiteral("absent.mp3"))).hasValue());
    }
};

// The guiless main creates a QCoreApplication, which provides the event loop the waits need
// without requiring a display.
QTEST_GUILESS_MAIN(tst_MpvPlayer)
#include "tst_mpvplayer.moc"
