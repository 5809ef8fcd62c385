// Each start of the media engine is a session; a newer start (or a stop) ends the old one at
// whatever stage it stands, and nothing the old one waited for acts afterwards.
#include "fakes/fakeurlsession.h"
#include "core/player/seekcache.h"
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The host must equal the stream proxy setting and the routed prefix in buildWithSession(); only
// the seek-cache stage plays this address.
const QString kProxied = QStringLiteral("https://proxy.example.org/cache/a.mp3");

// Adds a fake network session to the player fixture, so that downloads stay pending until the test
// delivers them.
struct SessionFixture : PlayerFixture {
    FakeUrlSession session;

    AudioPlayer &buildWithSession()
    {
        session.setDownloadDir(files.tempDir);
        // Without automatic replies a download stays in flight, which lets the test replace the
        // session in the middle of it.
        session.setAutoRespond(false);
        session.route(QStringLiteral("https://proxy.example.org/"),
                      {200, QByteArray(4096, 'a'), {{"Content-Type", "audio/mpeg"}}, std::nullopt, {}});
        settings.setString(settingkeys::kStreamProxyHost.name, QStringLiteral("proxy.example.org"));
        // With switching on, a recovery wrongly run for the old item could search other sources,
        // which is what the test looks for at the end.
        settings.setBoolean(settingkeys::kAutoSwitchSource.name, true);
        return build(false, [this](AudioPlayer::Dependencies &deps) { deps.session = &session; });
    }
};

// The track carries its address already, so playing it needs no script; the name also makes the id
// unique, "a" giving "id-a".
Track trackAt(const QString &name, const QString &address)
{
    return Track(makeSong(name, QStringLiteral("歌手"), MusicSource::kuwo, QStringLiteral("id-") + name,
                          QStringLiteral("ov")),
                 address);
}

} // namespace

class tst_PlaybackSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void supersededAtEachStage_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("byStop");   // ended by a stop (a track still resolving), not a start
        for (const char *stage : {"opening", "resume seek", "playing", "seek-cache download", "resume download"}) {
            QTest::newRow(QByteArray(stage).append(", new start").constData()) << QString::fromLatin1(stage) << false;
            QTest::newRow(QByteArray(stage).append(", stop").constData()) << QString::fromLatin1(stage) << true;
        }
    }
    // Brings a first session to the named stage, keeps its ticket, replaces it, then delivers
    // every late answer under that old ticket and checks that the player's state belongs to the
    // newer request alone.
    void supersededAtEachStage()
    {
        QFETCH(QString, stage);
        QFETCH(bool, byStop);
        SessionFixture f;
        AudioPlayer &p = f.buildWithSession();

        // Bring the first session to its stage.
        if (stage == u"opening") {
            // Readiness is never delivered here, so the session remains in its opening stage.
            p.play(trackAt(QStringLiteral("a"), QStringLiteral("https://media.example.org/a.mp3")));
            drainMainQueue();
        } else if (stage == u"resume seek") {
            p.play(trackAt(QStringLiteral("a"), QStringLiteral("https://media.example.org/a.mp3")));
            drainMainQueue();
            // A start at 30 s with the engine at 0 needs a seek once the media is ready. This
            // second start also replaces the session made by play(), so it is the one examined
            // below.
            p.playbackController()->start(QUrl(QStringLiteral("https://media.example.org/a.mp3")), 30.0, true);
            f.media.setPosition(0);
            f.media.deliverReady();
            drainMainQueue();
            QVERIFY(p.playbackSession()->resumeSeekPending());
        } else if (stage == u"playing") {
            p.play(trackAt(QStringLiteral("a"), QStringLiteral("https://media.example.org/a.mp3")));
            drainMainQueue();
            f.media.deliverReady();
            drainMainQueue();
            QVERIFY(p.isPlaying());
        } else if (stage == u"seek-cache download") {
            p.play(trackAt(QStringLiteral("a"), kProxied));
            drainMainQueue();
            f.media.deliverReady();
            drainMainQueue();
            // Seeking is turned off only after playback began, so the jump to 60 s has to go
            // through a download instead of the engine.
            f.media.setSeekable(false);
            p.seek(60.0);
            QVERIFY(p.playbackSession()->seekWorkInProgress());
            QVERIFY(f.session.pendingCount() > 0);
        } else {   // the resume missed its target: a local copy is being fetched
            p.play(trackAt(QStringLiteral("a"), QStringLiteral("https://media.example.org/a.mp3")));
            drainMainQueue();
            p.playbackController()->start(QUrl(QStringLiteral("https://media.example.org/a.mp3")), 30.0, true);
            f.media.setPosition(0);
            f.media.deliverReady();
            drainMainQueue();
            f.media.setPosition(0);
            f.media.deliverSeekFinished();   // landed at 0, far from 30
            drainMainQueue();
            QVERIFY(f.session.pendingCount() > 0);
        }
        // A guarded pointer becomes null when the session is destroyed, which is how its deletion
        // is checked later.
        const QPointer<const PlaybackSession> old = p.playbackSession();
        QVERIFY(old);
        // Taken now because the session no longer exists when the late signals are sent.
        const MediaEngine::Ticket oldTicket = old->ticket();

        // Supersede it.
        if (byStop) {
            // This track has no address and its request is held, so the old session ends without a
            // new one taking its place.
            f.scripts.holdUrlRequests = true;   // the next track is still resolving: a stop only
            p.play(Track(makeSong(QStringLiteral("b"), QStringLiteral("x"), MusicSource::kuwo, QStringLiteral("r1"),
                                  QStringLiteral("myscript"))));
        } else {
            p.play(trackAt(QStringLiteral("b"), QStringLiteral("https://media.example.org/b.mp3")));
        }
        // Checked before the event queue runs: the old session must end within the call itself,
        // not in a later turn.
        QVERIFY(old->isEnded());
        drainMainQueue();
        // Deferred deletions are not carried out by ordinary event processing outside an event
        // loop, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());   // gone once the turn ended
        // Counted after the new start has loaded its media, so any further load would come from
        // the old session.
        const qsizetype loads = f.media.loads().size();
        if (!byStop) {
            f.media.deliverReady();
            drainMainQueue();
            QVERIFY(p.isPlaying());
        }

        // Everything the old session waited for arrives now: nothing acts on it.
        f.media.deliverReady(oldTicket);
        // Both engine signals carry the old ticket, so they must be told apart from those of the
        // current load.
        f.media.deliverSeekFinished(oldTicket);
        f.session.deliverAll();
        drainMainQueue();
        // Thirty seconds is past both watchdog limits, so a timer left running by the old session
        // would fire here.
        f.advance(30s);   // its watchdogs (readiness 15 s, resume 2 s)
        QCOMPARE(f.media.loads().size(), loads);
        // Only searches ending in the first track's name count as failures; one for "b" would be
        // allowed.
        for (const QString &search : f.scripts.searches)   // no failure recovery for the old item
            QVERIFY2(!search.endsWith(QStringLiteral(" a")), qPrintable(search));
        QVERIFY(!f.toasts.contains(QStringLiteral("缓存失败，暂不支持拖动")));
        if (byStop) {
            // The replacement is still waiting for its held address, so there must be no session
            // at all, not a revived old one.
            QVERIFY(!p.playbackSession());
            QVERIFY(!p.isPlaying());
        } else {
            QCOMPARE(p.currentTrack()->name(), QStringLiteral("b"));
            QCOMPARE(f.media.lastLoad().url, QUrl(QStringLiteral("https://media.example.org/b.mp3")));
            QVERIFY(p.isPlaying());
        }
    }
};

QTEST_GUILESS_MAIN(tst_PlaybackSession)
#include "tst_playbacksession.moc"
