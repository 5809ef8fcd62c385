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

namespace {
// A loopback server with 2 s tones and the fixture script's answers for them (media.play.test
// and api.play.test map to it), and the real script engine with that script loaded.
struct LoopWorld {
    QTemporaryDir dir;
    testaudio::Server server;
    MemorySettingsStore settings;
    NetworkUrlSession session;
    std::unique_ptr<JSEngine> engine;
    std::unique_ptr<AudioQualityManager> quality;

    ~LoopWorld() { hostmap::setMapForTesting(QString()); }

    // Each name is "<id>.<mp3|flac>"; true once the script has loaded.
    bool open(const QStringList &names)
    {
        if (!dir.isValid())
            return false;
        for (const QString &name : names) {
            const QString tone = testaudio::makeTone(dir.path(), name.section(u'.', 1), 2.0);
            if (tone.isEmpty())
                return false;
            server.add(QStringLiteral("/media/") + name, tone);
            server.addBody(QStringLiteral("/resolve/%1.json").arg(name.section(u'.', 0, 0)),
                           QStringLiteral("{\"url\":\"http://media.play.test/media/%1\"}").arg(name).toStdString(),
                           "application/json");
        }
        hostmap::setMapForTesting(QStringLiteral("api.play.test=%1;media.play.test=%1").arg(server.url(QString()).toString()));
        QFile script(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/loop-source.js"));
        if (!script.open(QIODevice::ReadOnly))
            return false;
        engine = std::make_unique<JSEngine>(&settings, &session, Clock::system());
        QSignalSpy reloaded(engine.get(), &ScriptEngine::didReloadScripts);
        engine->loadScripts({QString::fromUtf8(script.readAll())});
        // Settle the load before the player exists: a reload reaching it mid-start would
        // restart the track paused, as a reload keeps the playing state of its moment.
        if (!reloaded.wait(20000) || engine->getHandlerCount(QStringLiteral("request")) != 1)
            return false;
        quality = std::make_unique<AudioQualityManager>(&settings);
        return true;
    }

    AudioPlayer::Dependencies dependencies(MediaEngine *media, bool restore)
    {
        AudioPlayer::Dependencies deps;
        deps.media = media;
        deps.settings = &settings;
        deps.scripts = engine.get();
        deps.quality = quality.get();
        deps.session = &session;
        deps.files = FileLocations::under(dir.filePath(QStringLiteral("home")));
        deps.restoreLastPlayback = restore;
        return deps;
    }
};

Track loopSong(const QString &id, const QString &name)
{
    Song s;
    s.name = name;
    s.artist = QStringLiteral("回环");
    s.source = MusicSource::kuwo;
    s.customSourceId = QStringLiteral("loop");
    s.sourceId = id;
    s.duration = 2.0;
    return Track(s);
}
} // namespace

// A queue of two songs whose addresses come from a fixture script through the real script
// engine, played with mpv (ao=null) from a loopback server, to the end and on to the next.
class tst_PlaybackEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptResolvedTrackPlaysToTheEndAndAdvances()
    {
        LoopWorld world;
        QVERIFY(world.open({QStringLiteral("one.mp3"), QStringLiteral("two.flac")}));
        MpvPlayer media;
        AudioPlayer player(world.dependencies(&media, false));
        player.setPlaylist({loopSong(QStringLiteral("one"), QStringLiteral("第一首")),
                            loopSong(QStringLiteral("two"), QStringLiteral("第二首"))}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 20000);
        QCOMPARE(player.currentTrack()->name(), QStringLiteral("第一首"));
        QCOMPARE(player.currentSourceScriptName(), std::optional<QString>(QStringLiteral("回环测试源")));
        QVERIFY(world.server.lastHeader("User-Agent").find("Veltune/1.4.0") != std::string::npos);
        QTRY_VERIFY_WITH_TIMEOUT(player.progress() > 0.2, 20000);

        // The first song ends by itself; the queue moves on and the second one sounds.
        QTRY_COMPARE_WITH_TIMEOUT(player.currentTrack()->name(), QStringLiteral("第二首"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && media.currentTicket() != 0
                                     && media.position() > 0.2, 30000);
        QVERIFY(player.nowPlayingInfo());
        QCOMPARE(player.nowPlayingInfo()->title, QStringLiteral("第二首"));
        QVERIFY(!player.playbackController()->holdsAutoNextBackgroundTask());
    }

    void aQueueOfOne_data()
    {
        QTest::addColumn<PlayMode>("mode");
        QTest::newRow("sequence") << PlayMode::sequence;
        QTest::newRow("loop") << PlayMode::loop;
    }
    // A one-song queue. Sequence mode stops at the song's end and play starts it again from the
    // top; so does play on a paused song whose bar was dragged to its very end, in a later
    // session (mpv keeps an ended item open: a plain unpause showed playing with no sound). Loop
    // mode plays it again by itself (the move onto the loaded song was taken for a tap on it,
    // which paused it).
    void aQueueOfOne()
    {
        QFETCH(PlayMode, mode);
        LoopWorld world;
        settingkeys::write(world.settings, settingkeys::kPlayMode, playmode::rawValue(mode));
        QVERIFY(world.open({QStringLiteral("one.mp3")}));
        const Track song = loopSong(QStringLiteral("one"), QStringLiteral("第一首"));
        const auto plays = [](AudioPlayer &player, MpvPlayer &media) {
            return player.isPlaying() && media.position() > 0.1 && media.position() < 1.5;
        };
        const auto standsAtTheEnd = [](AudioPlayer &player, MpvPlayer &media) {
            return !player.isPlaying() && media.position() > 1.5;
        };
        if (mode == PlayMode::loop) {
            MpvPlayer media;
            AudioPlayer player(world.dependencies(&media, false));
            QCOMPARE(player.playMode(), mode);
            player.setPlaylist({song}, 0);
            // Late in the song, then early in it again, playing all along.
            bool late = false;
            QTRY_VERIFY_WITH_TIMEOUT((late = late || (player.isPlaying() && media.position() > 1.0),
                                      late && player.isPlaying() && media.position() > 0.05 && media.position() < 0.8),
                                     30000);
            return;
        }
        {
            MpvPlayer media;
            AudioPlayer player(world.dependencies(&media, false));
            QCOMPARE(player.playMode(), mode);
            player.setPlaylist({song}, 0);
            QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(standsAtTheEnd(player, media), 30000);
            player.togglePlayPause();
            QTRY_VERIFY_WITH_TIMEOUT(plays(player, media), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(standsAtTheEnd(player, media), 30000);
            player.persistCurrentPlaybackState(true);
        }
        {
            MpvPlayer media;
            AudioPlayer player(world.dependencies(&media, true));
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
    }
};

QTEST_MAIN(tst_PlaybackEndToEnd)
#include "tst_playbackendtoend.moc"
