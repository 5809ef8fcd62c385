// While paused nothing runs: no tick, no snapshot writes; the snapshot is written once on pause,
// play and seek, and while playing at most every 1.2 s. The lyric line over MPRIS follows the
// lyric cursor.
#include "fakes/fakeurlsession.h"
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

QByteArray pngBytes()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int snapshotWrites(const QSignalSpy &spy)
{
    int n = 0;
    for (const auto &args : spy) {
        if (args.first().toString() == settingkeys::kPlaybackSnapshot.name)
            ++n;
    }
    return n;
}

} // namespace

class tst_PlayerIdle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pausedPlayerRunsNoTimer()
    {
        PlayerFixture f;
        AudioPlayer &p = f.build();
        p.play(addressedTracks(1).first());
        drainMainQueue();
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(p.isPlaying());
        f.media.setPosition(3.0);
        f.advance(1s);
        QCOMPARE(p.progress(), 3.0);

        QSignalSpy writes(&f.settings, &SettingsStore::changed);
        p.togglePlayPause();
        QVERIFY(!p.isPlaying());
        QCOMPARE(snapshotWrites(writes), 1);   // once, on pause
        writes.clear();
        f.advance(10s);
        QCOMPARE(writes.count(), 0);           // nothing written while paused
        QCOMPARE(f.clock.pendingCount(), 0);   // and no timer waits to fire

        // The user's sleep timer is the one timer that runs while paused.
        p.setSleepTimer(60);
        QCOMPARE(f.clock.pendingCount(), 1);
        p.cancelSleepTimer();

        // Play and seek write once each; playing on writes at most every 1.2 s.
        p.togglePlayPause();
        drainMainQueue();
        QVERIFY(p.isPlaying());
        QCOMPARE(snapshotWrites(writes), 1);
        p.seek(20.0);
        QCOMPARE(snapshotWrites(writes), 2);
        f.media.deliverSeekFinished();
        writes.clear();
        f.advance(10s);
        QCOMPARE(snapshotWrites(writes), 8);
    }

    // The end of the queue leaves nothing ticking either.
    void endOfQueueStopsTheTick()
    {
        PlayerFixture f;
        AudioPlayer &p = f.build();
        while (p.playMode() != PlayMode::sequence)
            p.togglePlayMode();
        p.setPlaylist(addressedTracks(1), 0);
        drainMainQueue();
        f.media.deliverReady();
        drainMainQueue();
        f.media.deliverEnd(MediaEngine::EndReason::Eof);
        drainMainQueue();
        QVERIFY(!p.isPlaying());
        f.advance(20s);   // the background task's deadline
        QCOMPARE(f.clock.pendingCount(), 0);
    }

    // The first line reaches the Now Playing entry when the lyrics come before it, and stays
    // when the cover arrives; before the first line's time the cursor already names it.
    void firstLyricLineReachesNowPlaying()
    {
        PlayerFixture f;
        FakeUrlSession session;
        session.route(QStringLiteral("https://img.example.org/"), {200, pngBytes(), {}, std::nullopt, {}});
        AudioPlayer &p = f.build(false, [&session](AudioPlayer::Dependencies &deps) {
            deps.session = &session;
            deps.localLyrics = [](const Track &, QObject *, AudioPlayer::Dependencies::LocalLyricsAnswer done) {
                done(QStringLiteral("[00:05.00]第一句\n[00:09.00]第二句"));
            };
        });
        Song song = makeSong(QStringLiteral("歌"));
        song.coverURL = QStringLiteral("https://img.example.org/c.png");
        p.play(Track(song, QStringLiteral("https://media.example.org/a.mp3")));
        p.fetchLyricsForCurrentTrack();
        drainMainQueue();
        QCOMPARE(p.lyrics().size(), 2);
        QVERIFY(p.nowPlayingInfo());
        QCOMPARE(p.nowPlayingInfo()->albumTitle, QStringLiteral("第一句"));
        f.media.deliverReady();
        drainMainQueue();
        QCOMPARE(p.nowPlayingInfo()->albumTitle, QStringLiteral("第一句"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.nowPlayingInfo()->artworkPath.isEmpty(), 30000);
        QCOMPARE(p.nowPlayingInfo()->albumTitle, QStringLiteral("第一句"));
    }
};

QTEST_MAIN(tst_PlayerIdle)
#include "tst_playeridle.moc"
