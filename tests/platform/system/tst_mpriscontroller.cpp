/*
 * Sends media-player commands and property writes over D-Bus to an MprisController in this same
 * process, and checks the signals it emits and the values it publishes. initTestCase starts the
 * bus and registers the one controller that the test functions share. Metadata, status and
 * position therefore carry over from one test to the next, and each test sets the values its own
 * checks depend on. Because client and controller share a process, waits have to keep the event
 * loop running so that incoming calls can be answered.
 */
#include "platform/system/mpriscontroller.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// Driven by the real playerctl client over a private session bus.
class tst_MprisController : public QObject {
    Q_OBJECT

private:
    QProcess m_daemon;
    std::unique_ptr<MprisController> m_mpris;

    // Runs playerctl without blocking the event loop (it calls back into this process).
    QString playerctl(const QStringList &args)
    {
        QProcess process;
        // The spy is attached before the start, so even a very short run cannot finish unnoticed.
        // Its wait() spins the event loop, whereas QProcess::waitForFinished() would block it.
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=tavrin")} + args);
        if (!finished.wait(20000))
            return QStringLiteral("<timeout>");
        // Only standard output is returned, without its trailing newline. Exit code and standard
        // error are not looked at, so a client that fails silently yields an empty string.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    static MprisMetadata song()
    {
        MprisMetadata m;
        m.trackId = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
        m.title = QStringLiteral("晴天");
        m.artist = QStringLiteral("周杰伦");
        m.album = QStringLiteral("故事的小黄花");
        m.lengthSeconds = 269.5;
        m.artUrl = QStringLiteral("file:///tmp/art.png");
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A bus of its own: tests running side by side on one session bus would compete for
        // the player's name.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        QVERIFY(m_daemon.waitForReadyRead(20000));
        // This must come before the first sessionBus() call, because Qt opens that connection once
        // and then reuses it. The playerctl processes inherit the variable and so reach the same
        // bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.readLine().trimmed());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        m_mpris = std::make_unique<MprisController>();
        QVERIFY(m_mpris->registerOn(QDBusConnection::sessionBus()));
        // The rate of 1.5 that rateAndPropertiesChanged writes lies inside this range.
        m_mpris->setRateRange(0.75, 2.0);
        m_mpris->setCanPlay(true);
    }
    void cleanupTestCase()
    {
        // The controller goes first, while the bus it is registered on is still running.
        m_mpris.reset();
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    void commandsBecomeRequests_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("signal");
        // SIGNAL() turns the signature into a string, so a table row can name the signal that
        // QSignalSpy is to watch.
        QTest::newRow("play-pause") << QStringLiteral("play-pause") << QByteArray(SIGNAL(playPauseRequested()));
        QTest::newRow("play") << QStringLiteral("play") << QByteArray(SIGNAL(playRequested()));
        QTest::newRow("pause") << QStringLiteral("pause") << QByteArray(SIGNAL(pauseRequested()));
        QTest::newRow("next") << QStringLiteral("next") << QByteArray(SIGNAL(nextRequested()));
        QTest::newRow("previous") << QStringLiteral("previous") << QByteArray(SIGNAL(previousRequested()));
    }
    void commandsBecomeRequests()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, signal);
        m_mpris->setMetadata(song());
        QSignalSpy spy(m_mpris.get(), signal.constData());
        QSignalSpy other(m_mpris.get(), SIGNAL(nextRequested()));
        playerctl({command});
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        // In the "next" row both spies watch the same signal, so a zero count can only be demanded
        // of the other rows.
        if (command != u"next")
            QCOMPARE(other.count(), 0);
    }

    void publishesMetadataAndStatus()
    {
        m_mpris->setMetadata(song());
        m_mpris->setStatus(MprisController::Status::Playing);
        m_mpris->setPosition(42.25);
        const QString meta = playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
            QStringLiteral("{{title}}|{{artist}}|{{album}}|{{mpris:length}}|{{mpris:artUrl}}")});
        // The length is published in microseconds: 269.5 s becomes 269500000.
        QCOMPARE(meta, QStringLiteral("晴天|周杰伦|故事的小黄花|269500000|file:///tmp/art.png"));
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
        m_mpris->setStatus(MprisController::Status::Paused);
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
        // Read while paused: playerctl extrapolates a playing position itself.
        QCOMPARE(playerctl({QStringLiteral("position")}).toDouble(), 42.25);
    }

    void positionRequests_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<double>("position");   // from SetPosition; -1: none
        QTest::addColumn<double>("offset");     // from Seek; 0: none
        QTest::newRow("absolute") << QStringLiteral("12.5") << 12.5 << 0.0;
        QTest::newRow("forward") << QStringLiteral("5+") << -1.0 << 5.0;
        // From the position of 30 set by the test, this would land at -10. The request is still
        // expected to carry the full offset of -40, not one cut to -30.
        QTest::newRow("back past start") << QStringLiteral("40-") << -1.0 << -40.0;
    }
    void positionRequests()
    {
        QFETCH(QString, argument);
        QFETCH(double, position);
        QFETCH(double, offset);
        m_mpris->setMetadata(song());
        m_mpris->setPosition(30);
        QSignalSpy absolute(m_mpris.get(), &MprisController::positionRequested);
        QSignalSpy relative(m_mpris.get(), &MprisController::seekRequested);
        playerctl({QStringLiteral("position"), argument});
        // Waiting on the sum covers both kinds of row: one request in total, whichever signal
        // carries it.
        QTRY_COMPARE_WITH_TIMEOUT(absolute.count() + relative.count(), 1, 20000);
        if (position >= 0)
            QCOMPARE(absolute.first().at(0).toDouble(), position);
        else
            QCOMPARE(relative.first().at(0).toDouble(), offset);
    }

    void staleSetPositionIsIgnored()
    {
        m_mpris->setMetadata(song());
        QSignalSpy spy(m_mpris.get(), &MprisController::positionRequested);
        QDBusInterface player(QStringLiteral("org.mpris.MediaPlayer2.tavrin"), QStringLiteral("/org/mpris/MediaPlayer2"),
                              QStringLiteral("org.mpris.MediaPlayer2.Player"));
        // The path names a track other than the current one. 1000000 microseconds are 1 s, so had
        // this request got through, the first recorded position would be 1.0 and not the 3.0
        // checked below.
        QDBusReply<void> reply = player.call(QStringLiteral("SetPosition"),
            QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/tavrin/track/tother"))), qlonglong(1000000));
        // Being ignored is not an error to the caller: the call still gets a normal reply.
        QVERIFY(reply.isValid());
        // A valid request afterwards arrives, so the stale one really was dropped, not late.
        playerctl({QStringLiteral("position"), QStringLiteral("3")});
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QCOMPARE(spy.first().at(0).toDouble(), 3.0);
    }

    void rateAndPropertiesChanged()
    {
        QSignalSpy rate(m_mpris.get(), &MprisController::rateRequested);
        QDBusInterface props(QStringLiteral("org.mpris.MediaPlayer2.tavrin"), QStringLiteral("/org/mpris/MediaPlayer2"),
                             QStringLiteral("org.freedesktop.DBus.Properties"));
        // Properties.Set takes its value as a D-Bus variant, hence the QDBusVariant wrapper around
        // the double.
        props.call(QStringLiteral("Set"), QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Rate"),
                   QVariant::fromValue(QDBusVariant(1.5)));
        QTRY_COMPARE_WITH_TIMEOUT(rate.count(), 1, 20000);
        QCOMPARE(rate.first().at(0).toDouble(), 1.5);

        // A status change reaches listeners as PropertiesChanged.
        QProcess monitor;
        monitor.start(QStringLiteral("playerctl"), {QStringLiteral("--player=tavrin"), QStringLiteral("--follow"), QStringLiteral("status")});
        QVERIFY(monitor.waitForStarted(20000));
        // The first output shows that the follower is up and has read the current status. It is
        // then discarded, since an earlier test may have left "Paused" there, which would satisfy
        // the final check too early.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.bytesAvailable() > 0 || (monitor.waitForReadyRead(100), monitor.bytesAvailable() > 0), 20000);
        monitor.readAll();
        // Going through Playing makes the following Paused a real change even if the status was
        // Paused already.
        m_mpris->setStatus(MprisController::Status::Playing);
        m_mpris->setStatus(MprisController::Status::Paused);
        QByteArray seen;
        // Output may arrive in pieces, so each retry appends to what was seen before searching it.
        QTRY_VERIFY_WITH_TIMEOUT((monitor.waitForReadyRead(100), seen += monitor.readAll(), seen.contains("Paused")), 20000);
        // With --follow the client keeps running until it is stopped.
        monitor.kill();
        monitor.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(tst_MprisController)
#include "tst_mpriscontroller.moc"
