// The desktop's media controls through the bridge, on a private session bus, read and watched
// from a second connection as a desktop client would.
#include "core/player/mprisbridge.h"
#include "platform/defaults/settingkeys.h"
#include "platform/system/mpriscontroller.h"
#include "playerfixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Has to equal the name the controller registers. The prefix is the one MPRIS gives to players,
// and clients find them by it.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.tavrin");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
} // namespace

// Turns the bus signal into something a test can wait on: the D-Bus connection calls the slot, the
// slot keeps the position, and the signal it then emits wakes a QSignalSpy.
class SeekedWatcher : public QObject {
    Q_OBJECT
public:
    QList<qlonglong> positions;
Q_SIGNALS:
    void seeked();
public Q_SLOTS:
    void onSeeked(qlonglong micros)
    {
        // Stored before the signal goes out, so whoever it wakes already finds the new position in
        // the list.
        positions.append(micros);
        Q_EMIT seeked();
    }
};

// Puts a fixture's player on the bus through MprisController and MprisBridge and drives it from a
// second, named connection. Both ends live in this process, so a blocking call would wait for an
// answer that its own thread has to give; calls are therefore asynchronous and the event loop runs
// until the reply is in. In each test the bridge is declared last, so it goes away before the
// controller and player it points to.
class tst_MprisBridge : public QObject {
    Q_OBJECT

private:
    QProcess m_daemon;

    // Looks up the connection opened under this name in initTestCase(); it does not open one, so
    // it is usable only between that and cleanupTestCase().
    static QDBusConnection client() { return QDBusConnection(QStringLiteral("client")); }

    // Reads a property without blocking the event loop (the answer comes from this process).
    static QVariant property(const QString &name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << kPlayer << name;
        QDBusPendingCallWatcher watcher(client().asyncCall(call));
        QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
        // isFinished() is asked first because the spy cannot see a signal that was emitted before
        // it was attached. The bracketed texts returned on failure make the caller's comparison
        // fail with a readable value.
        if (!watcher.isFinished() && !done.wait(30000))
            return QStringLiteral("<timeout>");
        const QDBusMessage reply = watcher.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QStringLiteral("<error>");
        // Properties.Get wraps its result in a D-Bus variant, so the value is unwrapped twice:
        // once to QDBusVariant and once to the QVariant inside.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A bus of its own: tests running side by side on one session bus would compete for
        // the player's name.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        QVERIFY(m_daemon.waitForReadyRead(20000));
        // The daemon prints its address as one line. It must be in the environment before the
        // first sessionBus() call, because Qt opens that connection once and then keeps it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.readLine().trimmed());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client")).isConnected());
    }
    void cleanupTestCase()
    {
        // The client leaves the bus while the daemon is still running; only then is the daemon
        // ended, with at most 5 s of waiting.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    // The player is on the bus from the start, before any track and whatever fails after: no
    // script for a play, a restored song that cannot be resolved.
    void publishedFromTheStart_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canPlay");
        QTest::newRow("no track") << QString() << QStringLiteral("Stopped") << false;
        QTest::newRow("a play without a script") << QStringLiteral("play") << QStringLiteral("Paused") << true;
        QTest::newRow("a restored song that cannot resolve") << QStringLiteral("restore") << QStringLiteral("Paused")
                                                             << true;
    }
    void publishedFromTheStart()
    {
        QFETCH(QString, then);
        QFETCH(QString, status);
        QFETCH(bool, canPlay);
        PlayerFixture f;
        f.scripts.handlerCount = 0;   // no script: every resolution fails
        // A saved song 30 s into 180 that was playing when it was saved. The row still expects
        // Paused, because the song cannot be resolved.
        const QJsonObject record{{QStringLiteral("trackUUID"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                                 {QStringLiteral("name"), QStringLiteral("旧歌")},
                                 {QStringLiteral("artist"), QStringLiteral("歌手")},
                                 {QStringLiteral("duration"), 180},
                                 {QStringLiteral("source"), QStringLiteral("kw")},
                                 {QStringLiteral("customId"), QStringLiteral("77")},
                                 {QStringLiteral("progress"), 30},
                                 {QStringLiteral("wasPlaying"), true},
                                 {QStringLiteral("savedAt"), 1.7e9}};
        // The snapshot must be in the settings before build(), which is told to restore in this
        // row only.
        if (then == u"restore")
            f.settings.setData(settingkeys::kPlaybackSnapshot.name, QJsonDocument(record).toJson());
        AudioPlayer &p = f.build(then == u"restore");
        MprisController mpris;
        MprisBridge bridge(&p, &mpris);
        QVERIFY(bridge.isRegistered());
        QVERIFY(client().interface()->isServiceRegistered(kService));
        // The same in each row: nothing was played yet, and a restore has not run until the clock
        // is moved forward below.
        QCOMPARE(property(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Stopped")));
        QCOMPARE(property(QStringLiteral("CanPlay")), QVariant(false));

        if (then == u"play")
            p.play(Track(makeSong(QStringLiteral("新歌"), QStringLiteral("歌手"), MusicSource::kuwo, QStringLiteral("88"))));
        f.advance(400ms);   // the restore runs 0.35 s after the start
        // A failed play and a failed restore both leave their song as the current track, which is
        // why the status is Paused and CanPlay is true for them.
        QCOMPARE(p.hasCurrentTrack(), !then.isEmpty());
        // It failed: nothing ever reached the media engine.
        QCOMPARE(p.playbackController()->loadsIssued(), quint64(0));
        // Only a play that was asked for tells the user that a script is needed; the failed
        // restore shows no such message.
        QCOMPARE(f.toasts.contains(AudioPlayer::kSourceScriptNeededMessage), then == u"play");
        QVERIFY(client().interface()->isServiceRegistered(kService));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")), QVariant(status));
        QCOMPARE(property(QStringLiteral("CanPlay")), QVariant(canPlay));
    }

    void navigationFollowsTheQueue()
    {
        PlayerFixture f;
        AudioPlayer &p = f.build();
        MprisController mpris;
        MprisBridge bridge(&p, &mpris);
        bridge.registerNow();
        QVERIFY(bridge.isRegistered());
        // An empty queue: next and previous would do nothing.
        QCOMPARE(property(QStringLiteral("CanGoNext")), QVariant(false));
        QCOMPARE(property(QStringLiteral("CanGoPrevious")), QVariant(false));
        // A single track is enough for both directions to be offered.
        p.setPlaylist(addressedTracks(1), 0);
        QCOMPARE(property(QStringLiteral("CanGoNext")), QVariant(true));
        QCOMPARE(property(QStringLiteral("CanGoPrevious")), QVariant(true));
        p.setPlaylist({}, 0);
        QCOMPARE(property(QStringLiteral("CanGoNext")), QVariant(false));
    }

    void seeksAreAnnounced()
    {
        PlayerFixture f;
        AudioPlayer &p = f.build();
        MprisController mpris;
        MprisBridge bridge(&p, &mpris);
        bridge.registerNow();
        SeekedWatcher watcher;
        // This connect() takes the slot as a string, so its argument type must match the signal's
        // 64-bit integer.
        QVERIFY(client().connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), &watcher, SLOT(onSeeked(qlonglong))));
        QSignalSpy seeked(&watcher, &SeekedWatcher::seeked);

        p.play(addressedTracks(1).first());
        f.media.deliverReady();
        drainMainQueue();
        p.seek(42);
        f.media.deliverSeekFinished();
        QVERIFY(seeked.wait(30000));
        // MPRIS counts in microseconds: 42 s is 42 × 1,000,000.
        QCOMPARE(watcher.positions.last(), qlonglong(42000000));
        QCOMPARE(property(QStringLiteral("Position")), QVariant(qlonglong(42000000)));

        // While paused nothing ticks; a seek made then is announced too.
        p.togglePlayPause();
        p.seek(100.0);
        f.media.deliverSeekFinished();
        // Polls the last entry, since the list still holds the 42 s position from before; it is
        // not empty by now, so last() is valid.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.positions.last(), qlonglong(100000000), 30000);
    }

    // The desktop's Quit ends the app's event loop as Ctrl+Q does, after the caller's answer.
    void quitEndsTheApp()
    {
        PlayerFixture f;
        AudioPlayer &p = f.build();
        MprisController mpris;
        MprisBridge bridge(&p, &mpris);
        bridge.registerNow();
        QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2") << QStringLiteral("CanQuit");
        QDBusPendingCallWatcher canQuit(client().asyncCall(get));
        QSignalSpy answered(&canQuit, &QDBusPendingCallWatcher::finished);
        QVERIFY(canQuit.isFinished() || answered.wait(30000));
        // value(0) gives an invalid QVariant when the reply is an error without arguments, so the
        // comparison fails instead of reading past the end.
        QCOMPARE(canQuit.reply().arguments().value(0).value<QDBusVariant>().variant(), QVariant(true));

        QSignalSpy aboutToQuit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        // Sent before exec() starts; the call is carried out and answered once the loop runs.
        QDBusPendingCallWatcher quit(client().asyncCall(QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"))));
        QSignalSpy quitAnswered(&quit, &QDBusPendingCallWatcher::finished);
        // Only the app's own loop can be quit; a bound ends it with another code if Quit never comes.
        QTimer bound;
        bound.setSingleShot(true);
        // Exit code 7 differs from the 0 that a normal quit returns, so the check on exec() tells
        // a timeout from a real Quit.
        connect(&bound, &QTimer::timeout, this, [] { QCoreApplication::exit(7); });
        bound.start(60000);
        QCOMPARE(QCoreApplication::exec(), 0);
        bound.stop();
        QCOMPARE(aboutToQuit.count(), 1);
        // The loop may end while the answer is still on its way to the client; the spy then runs a
        // loop of its own to fetch it.
        QVERIFY(quit.isFinished() || quitAnswered.wait(30000));
        QVERIFY2(!quit.isError(), qPrintable(quit.error().message()));
    }

    // Seek moves by the client's offset, whatever the skip interval of the media keys is.
    void seekMovesByTheOffsetGiven_data()
    {
        QTest::addColumn<qlonglong>("offsetMicros");
        QTest::addColumn<double>("expected");
        QTest::newRow("forward 5 s") << qlonglong(5000000) << 65.0;
        QTest::newRow("back 3.5 s") << qlonglong(-3500000) << 56.5;
        // From 60 s this would lead to -30 s, and the position is held at 0.
        QTest::newRow("back past the start") << qlonglong(-90000000) << 0.0;
    }
    void seekMovesByTheOffsetGiven()
    {
        QFETCH(qlonglong, offsetMicros);
        QFETCH(double, expected);
        PlayerFixture f;
        AudioPlayer &p = f.build();
        // Fifteen seconds differs from the offsets in the rows. If the interval were used, the
        // jumps would end at 75 or 45 instead of 65 or 56.5.
        p.playerSettings()->setRemoteSkipInterval(15);
        MprisController mpris;
        MprisBridge bridge(&p, &mpris);
        bridge.registerNow();
        p.play(addressedTracks(1).first());
        f.media.deliverReady();
        drainMainQueue();
        p.seek(60);
        f.media.deliverSeekFinished();
        drainMainQueue();
        // Forgets the calls made while setting up, the seek to 60 among them, so only what the
        // client's call causes is looked at.
        f.media.clearCalls();

        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPlayer, QStringLiteral("Seek"));
        call << offsetMicros;
        QDBusPendingCallWatcher watcher(client().asyncCall(call));
        QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
        QVERIFY(watcher.isFinished() || done.wait(30000));
        // arg() writes a double without trailing zeros, so the texts looked for are "seek 65",
        // "seek 56.5" and "seek 0".
        const QString seek = QStringLiteral("seek %1").arg(expected);
        // The reply to the client does not prove that the engine was already told to seek, so the
        // call list is polled; on failure the calls that were made are printed.
        QTRY_VERIFY2_WITH_TIMEOUT(f.media.calls().contains(seek), qPrintable(f.media.calls().join(u',')), 30000);
    }
};

// A QCoreApplication is enough: the tests need an event loop for the bus and the timers, but no
// display.
QTEST_GUILESS_MAIN(tst_MprisBridge)
#include "tst_mprisbridge.moc"
