// The engine's state machine on its own, with a host that records what the player would show.
#include "core/player/playbackcontroller.h"
#include "core/player/sourceresolver.h"
#include "fakes/fakemediaengine.h"
#include "platform/defaults/settingsstore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

void drain()
{
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct RecordingHost final : PlaybackController::Host {
    double progress = 0;
    double duration = 0;
    bool playing = false;
    int loadsIssued = 0;
    int finished = 0;
    QList<std::pair<std::optional<Error>, bool>> failures;
    double listenedSeconds = 0;

    double shownProgress() const override { return progress; }
    void showProgress(double seconds) override { progress = seconds; }
    double shownDuration() const override { return duration; }
    void showDuration(double seconds) override { duration = seconds; }
    bool shownPlaying() const override { return playing; }
    void showPlaying(bool p) override { playing = p; }
    double playbackRate() const override { return 1.0; }
    void publishEntry(bool) override {}
    void publishPlayback(bool) override {}
    void persist(bool) override {}
    void toast(const QString &) override {}

    // Writes down what the engine reports.
    void listenTo(PlaybackController *engine)
    {
        QObject::connect(engine, &PlaybackController::loadIssued, [this] { ++loadsIssued; });
        QObject::connect(engine, &PlaybackController::itemFailed,
                         [this](const std::optional<Error> &error, bool endsItem) { failures.append({error, endsItem}); });
        QObject::connect(engine, &PlaybackController::itemFinished, [this] { ++finished; });
        QObject::connect(engine, &PlaybackController::listened, [this](double seconds) { listenedSeconds += seconds; });
    }
};

struct Fixture {
    QTemporaryDir root;
    FileLocations files = FileLocations::under(root.path());
    FakeMediaEngine media;
    MemorySettingsStore settings;
    ManualClock clock;
    SourceResolver resolver{{nullptr, nullptr, &settings, &clock, nullptr, files, {}, {}}};
    RecordingHost host;
    PlaybackController engine{{&media, &clock, &settings, nullptr, files, &resolver, nullptr}, &host};

    Fixture() { host.listenTo(&engine); }

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        drain();
    }
};

const QUrl kFirst(QStringLiteral("https://media.example.org/a.mp3"));
const QUrl kSecond(QStringLiteral("https://media.example.org/b.mp3"));

} // namespace

class tst_PlaybackController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A newer start ends the older one: its readiness, end and watchdog no longer reach the host.
    void newerStartSupersedesOlder_data()
    {
        QTest::addColumn<QString>("lateEvent");
        QTest::newRow("ready") << QStringLiteral("ready");
        QTest::newRow("error end") << QStringLiteral("error");
        QTest::newRow("end of file") << QStringLiteral("eof");
        QTest::newRow("stall") << QStringLiteral("stall");
        QTest::newRow("readiness watchdog") << QStringLiteral("watchdog");
    }
    void newerStartSupersedesOlder()
    {
        QFETCH(QString, lateEvent);
        Fixture f;
        f.engine.start(kFirst, std::nullopt, true);
        const QPointer<PlaybackSession> first = f.engine.session();
        const MediaEngine::Ticket oldTicket = f.media.lastLoad().ticket;
        f.engine.start(kSecond, std::nullopt, true);
        QVERIFY(first.isNull() || first->isEnded());
        QCOMPARE(f.host.loadsIssued, 2);
        QCOMPARE(f.engine.loadsIssued(), quint64(2));

        if (lateEvent == u"ready")
            Q_EMIT f.media.readyToPlay(oldTicket);
        else if (lateEvent == u"error")
            f.media.deliverEnd(MediaEngine::EndReason::Error, oldTicket, QStringLiteral("gone"));
        else if (lateEvent == u"eof")
            f.media.deliverEnd(MediaEngine::EndReason::Eof, oldTicket);
        else if (lateEvent == u"stall")
            Q_EMIT f.media.stalled(oldTicket);
        // The new item opens in time; only the old item's watchdog could still fire.
        f.media.deliverReady();
        f.advance(20s);

        QVERIFY(f.host.failures.isEmpty());
        QCOMPARE(f.host.finished, 0);
        QVERIFY(f.host.playing);
        QCOMPARE(f.media.lastLoad().url, kSecond);
    }

    // The current item's events reach the host as the player's recovery and auto-next expect.
    void currentItemEvents()
    {
        Fixture f;
        f.engine.start(kFirst, std::nullopt, true);
        Q_EMIT f.media.stalled(f.media.lastLoad().ticket);
        QCOMPARE(f.host.failures.size(), 1);
        QCOMPARE(f.host.failures.at(0).second, false);   // a stall does not end the item
        f.media.deliverEnd(MediaEngine::EndReason::Error, 0, QStringLiteral("broken"));
        QCOMPARE(f.host.failures.size(), 2);
        QCOMPARE(f.host.failures.at(1).second, true);
        f.media.deliverEnd(MediaEngine::EndReason::Eof);
        QCOMPARE(f.host.finished, 1);
        QVERIFY(f.engine.holdsAutoNextBackgroundTask());
    }

    // What the rescue asks of a failed item: whether it said why already (only a local file that
    // never opened does, by its own toast), a hold that keeps the wish for sound, a stop.
    void failedItemForTheRescue_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("local file") << true;
        QTest::newRow("remote address") << false;
    }
    void failedItemForTheRescue()
    {
        QFETCH(bool, local);
        Fixture f;
        const QUrl url = local ? QUrl::fromLocalFile(f.files.dataDir + QStringLiteral("/a.mp3")) : kFirst;
        f.engine.start(url, std::nullopt, true);
        QCOMPARE(f.media.lastLoad().url, url);
        f.media.deliverEnd(MediaEngine::EndReason::Error, 0, QStringLiteral("broken"));
        QCOMPARE(f.engine.failureExplained(), local);

        f.host.playing = true;
        f.engine.holdFailedItem();
        QVERIFY(!f.host.playing);
        QVERIFY(f.engine.desiredPlaying());
        QVERIFY(f.engine.hasActivePlayer());
        f.host.playing = true;
        f.engine.stopFailedItem();
        QVERIFY(!f.host.playing);
        QVERIFY(!f.engine.hasActivePlayer());
        QVERIFY(!f.engine.failureExplained());
    }

    // An item that never opens fails once, at the readiness deadline; a stop first cancels it.
    void readinessWatchdog_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("left opening") << false;
        QTest::newRow("stopped") << true;
    }
    void readinessWatchdog()
    {
        QFETCH(bool, stopFirst);
        Fixture f;
        f.engine.start(kFirst, std::nullopt, true);
        if (stopFirst)
            f.engine.stop();
        f.advance(14s);
        QVERIFY(f.host.failures.isEmpty());
        f.advance(2s);
        f.advance(30s);
        QCOMPARE(f.host.failures.size(), stopFirst ? 0 : 1);
        if (!stopFirst) {
            QVERIFY(f.host.failures.at(0).first.has_value());
            QCOMPARE(f.host.failures.at(0).first->code, -20);
        }
    }

    // Only http(s) and our own files are opened; a refused address still lets the start's side
    // work run.
    void refusedAddressIsNotOpened()
    {
        Fixture f;
        f.engine.start(QUrl::fromLocalFile(QStringLiteral("/etc/passwd")), std::nullopt, true);
        QVERIFY(f.media.loads().isEmpty());
        QCOMPARE(f.host.loadsIssued, 1);
        QVERIFY(!f.engine.hasActivePlayer());
        QVERIFY(!f.engine.session());
    }

    // The tick moves the shown position and counts listening only while sound plays.
    void tickFollowsSound()
    {
        Fixture f;
        f.engine.start(kFirst, std::nullopt, true);
        f.media.deliverReady();
        QVERIFY(f.host.playing);
        f.media.setPosition(3);
        f.advance(200ms);
        QCOMPARE(f.host.progress, 3.0);
        QVERIFY(f.host.listenedSeconds > 0);
        f.engine.togglePause();
        QVERIFY(!f.host.playing);
        const double listened = f.host.listenedSeconds;
        f.media.setPosition(4);
        f.advance(1s);
        QCOMPARE(f.host.listenedSeconds, listened);
    }
};

QTEST_GUILESS_MAIN(tst_PlaybackController)
#include "tst_playbackcontroller.moc"
