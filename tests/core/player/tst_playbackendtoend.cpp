#include "core/engine/jsengine.h"
#include "core/models/audioqualitymanager.h"
#include "core/player/audioplayer.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/media/mpvplayer.h"
#include "platform/media/testaudio.h"
#include "platform/net/networkurlsession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A queue of two songs whose addresses come from a fixture script through the real script
// engine, played with mpv (ao=null) from a loopback server, to the end and on to the next.
class tst_PlaybackEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptResolvedTrackPlaysToTheEndAndAdvances()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = testaudio::makeTone(dir.path(), QStringLiteral("mp3"), 2.0);
        const QString second = testaudio::makeTone(dir.path(), QStringLiteral("flac"), 2.0);
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        testaudio::Server server;
        server.add(QStringLiteral("/media/one.mp3"), first);
        server.add(QStringLiteral("/media/two.flac"), second);
        server.addBody(QStringLiteral("/resolve/one.json"), "{\"url\":\"http://media.play.test/media/one.mp3\"}", "application/json");
        server.addBody(QStringLiteral("/resolve/two.json"), "{\"url\":\"http://media.play.test/media/two.flac\"}", "application/json");
        const QString base = server.url(QString()).toString();
        hostmap::setMapForTesting(QStringLiteral("api.play.test=%1;media.play.test=%1").arg(base));

        QFile script(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/loop-source.js"));
        QVERIFY(script.open(QIODevice::ReadOnly));

        MemorySettingsStore settings;
        const FileLocations files = FileLocations::under(dir.filePath(QStringLiteral("home")));
        NetworkUrlSession session;
        JSEngine engine(&settings, &session, Clock::system());
        QSignalSpy reloaded(&engine, &ScriptEngine::didReloadScripts);
        engine.loadScripts({QString::fromUtf8(script.readAll())});
        // Settle the load before the player exists: a reload reaching it mid-start would
        // restart the track paused, as a reload keeps the playing state of its moment.
        QVERIFY(reloaded.wait(20000));
        QCOMPARE(engine.getHandlerCount(QStringLiteral("request")), 1);
        MpvPlayer media;
        AudioQualityManager quality(&settings);

        AudioPlayer::Dependencies deps;
        deps.media = &media;
        deps.settings = &settings;
        deps.scripts = &engine;
        deps.quality = &quality;
        deps.session = &session;
        deps.files = files;
        deps.restoreLastPlayback = false;
        AudioPlayer player(deps);

        auto song = [](const QString &id, const QString &name) {
            Song s;
            s.name = name;
            s.artist = QStringLiteral("回环");
            s.source = MusicSource::kuwo;
            s.customSourceId = QStringLiteral("loop");
            s.sourceId = id;
            s.duration = 2.0;
            return Track(s);
        };
        const QList<Track> queue{song(QStringLiteral("one"), QStringLiteral("第一首")),
                                 song(QStringLiteral("two"), QStringLiteral("第二首"))};
        player.setPlaylist(queue, 0);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 20000);
        QCOMPARE(player.currentTrack()->name(), QStringLiteral("第一首"));
        QCOMPARE(player.currentSourceScriptName(), std::optional<QString>(QStringLiteral("回环测试源")));
        QVERIFY(server.lastHeader("User-Agent").find("Veltune/1.4.0") != std::string::npos);
        QTRY_VERIFY_WITH_TIMEOUT(player.progress() > 0.2, 20000);

        // The first song ends by itself; the queue moves on and the second one sounds.
        QTRY_COMPARE_WITH_TIMEOUT(player.currentTrack()->name(), QStringLiteral("第二首"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && media.currentTicket() != 0
                                     && media.position() > 0.2, 30000);
        QVERIFY(player.nowPlayingInfo());
        QCOMPARE(player.nowPlayingInfo()->title, QStringLiteral("第二首"));
        QVERIFY(!player.playbackController()->holdsAutoNextBackgroundTask());
        hostmap::setMapForTesting(QString());
    }

    void aQueueOfOne_data()
    {
        QTest::addColumn<PlayMode>("mode");
        QTest::newRow("sequence") << PlayMode::sequence;
        QTest::newRow("loop") << PlayMode::loop;
    }
    // A one-song queue: in sequence mode it stops at the song's end and play starts it again
    // from the top (mpv keeps the ended item open: a plain unpause showed playing with no
    // sound), and so does play on a paused song whose bar was dragged to its very end, in a later session; in loop mode the song plays again
    // by itself (the move onto the loaded song was taken for a tap on it and paused it).
    void aQueueOfOne()
    {
        QFETCH(PlayMode, mode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tone = testaudio::makeTone(dir.path(), QStringLiteral("mp3"), 2.0);
        QVERIFY(!tone.isEmpty());
        testaudio::Server server;
        server.add(QStringLiteral("/media/one.mp3"), tone);
        server.addBody(QStringLiteral("/resolve/one.json"), "{\"url\":\"http://media.play.test/media/one.mp3\"}", "application/json");
        const QString base = server.url(QString()).toString();
        hostmap::setMapForTesting(QStringLiteral("api.play.test=%1;media.play.test=%1").arg(base));
        QFile script(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/loop-source.js"));
        QVERIFY(script.open(QIODevice::ReadOnly));

        MemorySettingsStore settings;
        settingkeys::write(settings, settingkeys::kPlayMode, playmode::rawValue(mode));
        const FileLocations files = FileLocations::under(dir.filePath(QStringLiteral("home")));
        NetworkUrlSession session;
        JSEngine engine(&settings, &session, Clock::system());
        QSignalSpy reloaded(&engine, &ScriptEngine::didReloadScripts);
        engine.loadScripts({QString::fromUtf8(script.readAll())});
        QVERIFY(reloaded.wait(20000));
        AudioQualityManager quality(&settings);
        Song s;
        s.name = QStringLiteral("第一首");
        s.artist = QStringLiteral("回环");
        s.source = MusicSource::kuwo;
        s.customSourceId = QStringLiteral("loop");
        s.sourceId = QStringLiteral("one");
        s.duration = 2.0;

        AudioPlayer::Dependencies deps;
        deps.settings = &settings;
        deps.scripts = &engine;
        deps.quality = &quality;
        deps.session = &session;
        deps.files = files;
        const auto plays = [](AudioPlayer &player, MpvPlayer &media) {
            return player.isPlaying() && media.position() > 0.1 && media.position() < 1.5;
        };
        const auto standsAtTheEnd = [](AudioPlayer &player, MpvPlayer &media) {
            return !player.isPlaying() && media.position() > 1.5;
        };
        if (mode == PlayMode::loop) {
            MpvPlayer media;
            deps.media = &media;
            deps.restoreLastPlayback = false;
            AudioPlayer player(deps);
            QCOMPARE(player.playMode(), mode);
            player.setPlaylist({Track(s)}, 0);
            // Late in the song, then early in it again, playing all along.
            bool late = false;
            QTRY_VERIFY_WITH_TIMEOUT((late = late || (player.isPlaying() && media.position() > 1.0),
                                      late && player.isPlaying() && media.position() > 0.05 && media.position() < 0.8),
                                     30000);
            hostmap::setMapForTesting(QString());
            return;
        }
        {
            MpvPlayer media;
            deps.media = &media;
            deps.restoreLastPlayback = false;
            AudioPlayer player(deps);
            QCOMPARE(player.playMode(), mode);
            player.setPlaylist({Track(s)}, 0);
            QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(standsAtTheEnd(player, media), 30000);
            player.togglePlayPause();
            QTRY_VERIFY_WITH_TIMEOUT(plays(player, media), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(standsAtTheEnd(player, media), 30000);
            player.persistCurrentPlaybackState(true);
        }
        {
            MpvPlayer media;
            deps.media = &media;
            deps.restoreLastPlayback = true;
            AudioPlayer player(deps);
            QTRY_VERIFY_WITH_TIMEOUT(player.currentTrack() && media.hasItem() && media.isReady(), 30000);
            QVERIFY(!player.isPlaying());
            // Paused, the bar dragged to the very end, then play.
            const double end = media.duration();
            QVERIFY(std::isfinite(end));
            player.seek(end);
            QTRY_VERIFY_WITH_TIMEOUT(media.position() > end - 0.25, 30000);
            player.togglePlayPause();
            QTRY_VERIFY_WITH_TIMEOUT(plays(player, media), 30000);
        }
        hostmap::setMapForTesting(QString());
    }
};

QTEST_MAIN(tst_PlaybackEndToEnd)
#include "tst_playbackendtoend.moc"
