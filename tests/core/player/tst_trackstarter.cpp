// Each start of a track is a TrackResolution: a newer start ends the older one at whatever stage
// it stands, and nothing the older one waited for acts afterwards.
#include "playerfixture.h"
#include "recordinghost.h"
#include "platform/defaults/settingkeys.h"

#include "core/engine/scriptlibrary.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// kLate is what superseded requests answer with and kNext is what the current start should play,
// so the address in a "start" event tells whose answer was used.
const QString kLate = QStringLiteral("https://late.example.org/a.mp3");
const QString kNext = QStringLiteral("https://cdn.example.org/b.mp3");

// Wires a TrackStarter to fakes. The resolver, queue and starter hold pointers to members declared
// above them, so the declaration order matters: members are built top down and destroyed bottom
// up.
struct StarterFixture {
    QTemporaryDir root;
    ManualClock clock;
    MemorySettingsStore settings;
    FakeScriptEngine scripts;
    FakeHistory history;
    AudioQualityManager quality{&settings};
    SourceResolver resolver{{&scripts, &quality, &settings, &clock, nullptr, FileLocations::under(root.path()), {}, {}}};
    PlayQueue queue{&settings};
    RecordingHost host;
    // Completions of the orvek lookups, kept in request order. None is answered until a test calls
    // it.
    QList<std::function<void(std::optional<QString>)>> orvekAnswers;
    TrackStarter starter{{&scripts, &settings, &resolver, &host, &queue,
                          [this](const QString &, std::function<void(std::optional<QString>)> done) {
                              orvekAnswers.append(std::move(done));
                          },
                          nullptr, &history},
                         &host};

    // From here on what the starter does shows up as texts in host.events, which the tests filter
    // by word.
    StarterFixture() { host.listenTo(&starter); }

    // Tests begin a track through here so that the queue's current track and the starter's agree.
    // Pending side work of the previous start is dropped before either moves on.
    void start(const Track &track)
    {
        starter.dropStartWork();
        queue.setCurrent(track);
        starter.start(track);
    }
};

// The id is built from the name, so equal names give the same song and different names different
// ones.
Track scriptTrack(const QString &name, const QString &source)
{
    return Track(makeSong(name, QStringLiteral("人"), MusicSource::kuwo, name + QStringLiteral("-id"), source));
}

} // namespace

// The tests hold answers back in the fakes, act while the starter is waiting, then release them
// and read the outcome from host.events. drainMainQueue() stands between the steps because much of
// the work is applied on a later turn.
class tst_TrackStarter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Auto-switch is the script library's flag; only an engine without a library leaves it to
    // the stored value.
    void autoSwitchIsTheLibrarysFlag_data()
    {
        QTest::addColumn<bool>("withLibrary");
        QTest::addColumn<bool>("libraryOn");
        QTest::addColumn<bool>("storedOn");
        QTest::addColumn<bool>("expected");
        QTest::newRow("library on, stored off") << true << true << false << true;
        QTest::newRow("library off, stored on") << true << false << true << false;
        QTest::newRow("no library, stored on") << false << false << true << true;
        // libraryOn is true although no library is attached, so a result of false shows that the
        // stored value alone decided.
        QTest::newRow("no library, stored off") << false << true << false << false;
    }
    void autoSwitchIsTheLibrarysFlag()
    {
        QFETCH(bool, withLibrary);
        QFETCH(bool, libraryOn);
        QFETCH(bool, storedOn);
        QFETCH(bool, expected);
        StarterFixture f;
        // The library gets a store of its own, so setAutoSwitch() cannot change the stored value
        // this test sets in f.settings.
        MemorySettingsStore librarySettings;
        ScriptLibrary library(&librarySettings);
        library.setAutoSwitch(libraryOn);
        if (withLibrary)
            f.scripts.ownLibrary = &library;
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, storedOn);
        QCOMPARE(f.starter.autoSwitchOn(), expected);
    }

    void newerStartEndsTheOlder_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("sameSong");   // the newer start is of the same song (a second tap)
        // Four stages, each with another song and with the same song, make eight rows.
        for (const char *stage : {"scripts", "orvek", "search", "reload"}) {
            QTest::newRow(QByteArray(stage).append(", another song").constData()) << QString::fromLatin1(stage) << false;
            QTest::newRow(QByteArray(stage).append(", same song").constData()) << QString::fromLatin1(stage) << true;
        }
    }
    void newerStartEndsTheOlder()
    {
        QFETCH(QString, stage);
        QFETCH(bool, sameSong);
        StarterFixture f;
        // The search comes after the script request has been answered, so only that stage lets
        // requests through.
        f.scripts.holdUrlRequests = stage != u"search";
        f.scripts.holdSearches = true;
        // The source picks the route: "ov" goes to the orvek lookup and leaves no script request,
        // "myscript" goes to the script engine.
        const Track a = scriptTrack(QStringLiteral("甲"), stage == u"orvek" ? QStringLiteral("ov") : QStringLiteral("myscript"));
        f.start(a);
        if (stage == u"reload")
            f.starter.resolve(a, QStringLiteral("myscript"), 30.0, true, true, false);
        drainMainQueue();
        // Counted before the newer start, which may add held entries of its own. The release loops
        // below stop at these counts and so answer only the older start.
        const qsizetype heldRequests = f.scripts.heldRequests.size();
        const qsizetype heldOrvek = f.orvekAnswers.size();
        const qsizetype heldSearches = f.scripts.heldSearches.size();
        QCOMPARE(heldOrvek, stage == u"orvek" ? 1 : 0);
        QCOMPARE(heldSearches, stage == u"search" ? 1 : 0);
        // The reload stage has two: one from the start and one from the extra resolve() call.
        QCOMPARE(heldRequests, stage == u"scripts" ? 1 : stage == u"reload" ? 2 : 0);
        // A QPointer becomes null when the object is deleted, so the test can watch the
        // resolution's lifetime without prolonging it.
        const QPointer<const TrackResolution> old = f.starter.current();
        QVERIFY(old && !old->isEnded());

        // The newer start: the same song again, or a song with an address of its own.
        const Track b(makeSong(QStringLiteral("乙"), QStringLiteral("人")), kNext);
        f.host.events.clear();
        f.start(sameSong ? a : b);
        QVERIFY(old->isEnded());
        QVERIFY(f.starter.current() != old.data());
        // Checked without draining: a song that has its own address plays within the start call.
        if (!sameSong)
            QCOMPARE(f.host.events.filter(QStringLiteral("start")), QStringList{"start " + kNext + " at - play"});

        // Everything the older start waited for arrives now, while the ended resolution still
        // exists: nothing acts on it.
        drainMainQueue();
        // Cleared after the drain, so the newer start's own events are not mistaken for effects of
        // the late answers.
        f.host.events.clear();
        for (qsizetype i = 0; i < heldRequests; ++i)
            f.scripts.releaseHeld(int(i), ScriptEngine::ResolvedUrl{kLate, QStringLiteral("脚本"), 0});
        for (qsizetype i = 0; i < heldOrvek; ++i)
            f.orvekAnswers.at(i)(kLate);
        for (qsizetype i = 0; i < heldSearches; ++i)
            f.scripts.heldSearches.at(i)();
        drainMainQueue();
        QVERIFY2(f.host.events.filter(QStringLiteral("start")).isEmpty(), qPrintable(f.host.events.join(u'\n')));
        QVERIFY2(f.host.events.filter(QStringLiteral("toast")).isEmpty(), qPrintable(f.host.events.join(u'\n')));
        // With the same song the newer start may ask for these lyrics itself, so the event proves
        // nothing there.
        QVERIFY(!f.host.events.contains(QStringLiteral("lyrics 甲")) || sameSong);
        // Confirms that the late answers met an ended but living object. Had it been deleted
        // already, the checks above would not have tested the ended state.
        QVERIFY(old);
        // Deferred deletions are not delivered by ordinary event processing at this loop level, so
        // they are asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());   // gone once the turn ended
        // The superseded tap still counts as a start.
        QTRY_VERIFY_WITH_TIMEOUT(!f.history.starts.isEmpty(), 30000);
        QCOMPARE(f.history.starts.first().name, QStringLiteral("甲"));

        // Left out for the search stage, where script requests are not held and there is no answer
        // to release. In the other stages the newer start's request was added last, so the last
        // entry is the one to answer.
        if (sameSong && stage != u"search") {
            // The newer start of the same song plays its own answer.
            if (stage == u"orvek")
                f.orvekAnswers.last()(kNext);
            else
                f.scripts.releaseHeld(int(f.scripts.heldRequests.size() - 1), ScriptEngine::ResolvedUrl{kNext, QStringLiteral("脚本"), 0});
            drainMainQueue();
            QCOMPARE(f.host.events.filter(QStringLiteral("start")), QStringList{"start " + kNext + " at - play"});
        } else if (!sameSong) {
            // The newer start's side work waits for its own load.
            f.starter.runStartWork();
            drainMainQueue();
            QVERIFY(f.host.events.contains(QStringLiteral("persist")));
            // Two entries: the superseded start of 甲 and the start of 乙.
            QTRY_COMPARE_WITH_TIMEOUT(f.history.starts.size(), 2, 30000);
        }
    }

    void requestLeavesBeforeTheEntryIsPublished()
    {
        // The script host starts on the address while the rest of the start is done.
        StarterFixture f;
        QStringList eventsAtRequest;
        f.scripts.urlAnswer = [&f, &eventsAtRequest](const FakeScriptEngine::UrlRequest &) -> Result<ScriptEngine::ResolvedUrl> {
            // Copies the events as they stand at the moment of the request. Only "request" in the
            // list means that "entry" had not been published yet.
            eventsAtRequest = f.host.events;
            eventsAtRequest << QStringLiteral("request");
            return FakeScriptEngine::answer(kNext);
        };
        f.start(scriptTrack(QStringLiteral("甲"), QStringLiteral("myscript")));
        QCOMPARE(eventsAtRequest, QStringList{"request"});
        QVERIFY2(f.host.events.contains(QStringLiteral("entry")), qPrintable(f.host.events.join(u'\n')));
        // The answer still applies on a later turn, and plays.
        QVERIFY(f.host.events.filter(QStringLiteral("start")).isEmpty());
        // The answer was given inside the request call, yet it is applied only when the queue is
        // drained.
        drainMainQueue();
        QCOMPARE(f.host.events.filter(QStringLiteral("start")), QStringList{"start " + kNext + " at - play"});
    }

    void whenTheAnswerApplies_data()
    {
        QTest::addColumn<bool>("ownTurns");
        QTest::addColumn<bool>("insideTheCall");
        QTest::addColumn<bool>("atOnce");
        // Only this combination applies at once: the engine delivers on turns of its own and the
        // answer comes after the call has returned.
        QTest::newRow("host's answer on a later turn: at once") << true << false << true;
        QTest::newRow("host's answer inside the call: on a later turn") << true << true << false;
        QTest::newRow("in-process engine's answer: on a later turn") << false << false << false;
    }
    void whenTheAnswerApplies()
    {
        QFETCH(bool, ownTurns);
        QFETCH(bool, insideTheCall);
        QFETCH(bool, atOnce);
        StarterFixture f;
        f.scripts.ownTurns = ownTurns;
        // Unheld requests are answered by urlAnswer inside start(); held ones wait for
        // releaseHeld() below.
        f.scripts.holdUrlRequests = !insideTheCall;
        f.scripts.urlAnswer = [](const FakeScriptEngine::UrlRequest &) { return FakeScriptEngine::answer(kNext); };
        f.start(scriptTrack(QStringLiteral("甲"), QStringLiteral("myscript")));
        // True for each row: even an answer given inside the call must not start playback before
        // start() returns.
        QVERIFY(f.host.events.filter(QStringLiteral("start")).isEmpty());
        if (!insideTheCall) {
            drainMainQueue();
            QCOMPARE(f.scripts.heldRequests.size(), 1);
            f.scripts.releaseHeld(0, FakeScriptEngine::answer(kNext));
        }
        const QStringList expected{"start " + kNext + " at - play"};
        // Read before draining, which is what separates the rows: the first already shows the
        // start, the other two show nothing.
        QCOMPARE(f.host.events.filter(QStringLiteral("start")), atOnce ? expected : QStringList());
        drainMainQueue();
        // After draining, each row has exactly one start, so an answer applied at once is not
        // applied again.
        QCOMPARE(f.host.events.filter(QStringLiteral("start")), expected);
    }
};

QTEST_GUILESS_MAIN(tst_TrackStarter)
#include "tst_trackstarter.moc"
