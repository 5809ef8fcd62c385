// Time from AudioPlayer::play(track) (address from a script over loopback) to the first audio,
// beside bare libmpv loading the same resolved address. The two paths take turns (the order
// alternates each round, with a pause between runs), so neither is measured warmer.
// First audio: mpv's playback-restart of the item, or the unpause after it when later.
// The player's time is also split at the moment it hands the address to the engine: before that
// is the script's resolution (which the bare path does not do), after it the load, which is
// compared with the bare load on its own.
#include "core/engine/jsengine.h"
#include "core/models/audioquality.h"
#include "core/player/audioplayer.h"
#include "platform/defaults/settingsstore.h"
#include "platform/media/mpvplayer.h"
#include "platform/media/testaudio.h"
#include "platform/net/networkurlsession.h"

#include <mpv/client.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {
// The player's engine, unchanged, noting when each load is issued.
class TimedEngine final : public MediaEngine {
public:
    explicit TimedEngine(const QElapsedTimer &clock) : m_clock(clock)
    {
        connect(&m_inner, &MediaEngine::readyToPlay, this, &MediaEngine::readyToPlay);
        connect(&m_inner, &MediaEngine::durationChanged, this, &MediaEngine::durationChanged);
        connect(&m_inner, &MediaEngine::ended, this, &MediaEngine::ended);
        connect(&m_inner, &MediaEngine::stalled, this, &MediaEngine::stalled);
        connect(&m_inner, &MediaEngine::pausedChanged, this, &MediaEngine::pausedChanged);
        connect(&m_inner, &MediaEngine::seekFinished, this, &MediaEngine::seekFinished);
        connect(&m_inner, &MediaEngine::positionStarted, this, &MediaEngine::positionStarted);
    }
    qint64 lastLoadNs = -1;   // on the clock given

    void prepare() override { m_inner.prepare(); }
    Ticket load(const QUrl &url, const LoadOptions &options) override
    {
        lastLoadNs = m_clock.nsecsElapsed();
        return m_inner.load(url, options);
    }
    void stop() override { m_inner.stop(); }
    bool hasItem() const override { return m_inner.hasItem(); }
    bool isReady() const override { return m_inner.isReady(); }
    Ticket currentTicket() const override { return m_inner.currentTicket(); }
    void play() override { m_inner.play(); }
    void pause() override { m_inner.pause(); }
    bool isPaused() const override { return m_inner.isPaused(); }
    void setRate(double rate) override { m_inner.setRate(rate); }
    double rate() const override { return m_inner.rate(); }
    void seek(double seconds) override { m_inner.seek(seconds); }
    double position() const override { return m_inner.position(); }
    double duration() const override { return m_inner.duration(); }
    bool isSeekable() const override { return m_inner.isSeekable(); }
    void checkPlayable(const QUrl &url, const HttpHeaders &headers, QObject *context,
                       std::function<void(bool)> done) override
    {
        m_inner.checkPlayable(url, headers, context, std::move(done));
    }

private:
    const QElapsedTimer &m_clock;
    MpvPlayer m_inner;
};

// Spins the event loop until the engine has started playing the current item (playback
// restarted and not paused); milliseconds, or -1.
double waitForSound(MediaEngine &media, const bool &started, const QElapsedTimer &timer)
{
    while (timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (media.currentTicket() != 0 && started && !media.isPaused())
            return double(timer.nsecsElapsed()) / 1e6;
    }
    return -1;
}

// libmpv alone, set up like the player's engine (no user config, null output unless asked).
class BareMpv {
public:
    BareMpv()
    {
        ctx = mpv_create();
        const QByteArray ao = qgetenv("TAVRIN_AO");
        mpv_set_option_string(ctx, "config", "no");
        mpv_set_option_string(ctx, "vid", "no");
        mpv_set_option_string(ctx, "idle", "yes");
        mpv_set_option_string(ctx, "ytdl", "no");
        mpv_set_option_string(ctx, "load-scripts", "no");
        mpv_set_option_string(ctx, "ao", ao.constData());
        mpv_initialize(ctx);
    }
    ~BareMpv() { mpv_terminate_destroy(ctx); }

    void setHeaders(const QByteArray &userAgent, const QList<QByteArray> &fields)
    {
        mpv_set_property_string(ctx, "user-agent", userAgent.constData());
        QByteArray joined = fields.join(',');
        mpv_set_property_string(ctx, "http-header-fields", joined.constData());
    }

    // Loads address playing and returns the milliseconds to its playback-restart, or -1.
    double load(const QByteArray &address)
    {
        QElapsedTimer timer;
        timer.start();
        const char *args[] = {"loadfile", address.constData(), "replace", nullptr};
        if (mpv_command(ctx, args) < 0)
            return -1;
        while (timer.elapsed() < 30000) {
            const mpv_event *ev = mpv_wait_event(ctx, 1.0);
            if (ev->event_id == MPV_EVENT_PLAYBACK_RESTART)
                return double(timer.nsecsElapsed()) / 1e6;
            if (ev->event_id == MPV_EVENT_END_FILE)
                return -1;
        }
        return -1;
    }

    void stop()
    {
        const char *args[] = {"stop", nullptr};
        mpv_command(ctx, args);
        while (mpv_wait_event(ctx, 0.2)->event_id != MPV_EVENT_IDLE) {
        }
    }

private:
    mpv_handle *ctx = nullptr;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Lets both players settle between runs.
void rest()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TAVRIN_AO"))
        qputenv("TAVRIN_AO", "null");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tone = testaudio::makeTone(dir.path(), QStringLiteral("mp3"), 10.0);
    if (tone.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the fixture\n");
        return 1;
    }
    testaudio::Server server;
    server.add(QStringLiteral("/media/tone.mp3"), tone);
    for (const char *id : {"one", "two"}) {
        server.addBody(QStringLiteral("/resolve/%1.json").arg(QString::fromLatin1(id)),
                       "{\"url\":\"http://media.play.test/media/tone.mp3\"}", "application/json");
    }
    hostmap::setMapForTesting(QStringLiteral("api.play.test=%1;media.play.test=%1").arg(server.url(QString()).toString()));

    QFile script(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
        QStringLiteral("../tests/core/player/fixtures/loop-source.js")));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fixture script missing\n");
        return 1;
    }
    MemorySettingsStore settings;
    NetworkUrlSession session;
    JSEngine engine(&settings, &session, Clock::system());
    engine.loadScripts({QString::fromUtf8(script.readAll())}, false);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    QElapsedTimer runClock;
    TimedEngine playerMedia(runClock);
    AudioQualityManager quality(&settings);
    AudioPlayer::Dependencies deps;
    deps.media = &playerMedia;
    deps.settings = &settings;
    deps.scripts = &engine;
    deps.quality = &quality;
    deps.session = &session;
    deps.files = FileLocations::under(dir.filePath(QStringLiteral("home")));
    deps.restoreLastPlayback = false;
    AudioPlayer player(deps);

    bool started = false;
    QObject::connect(&playerMedia, &MediaEngine::positionStarted, [&started] { started = true; });

    BareMpv bare;
    const QUrl resolved(QStringLiteral("http://media.play.test/media/tone.mp3"));
    QByteArray userAgent;
    QList<QByteArray> fields;
    for (const auto &[name, value] : SourceResolver::requestHeaders(resolved)) {
        if (name == "User-Agent")
            userAgent = value;
        else
            fields.append(name + ": " + value);
    }
    bare.setHeaders(userAgent, fields);
    const QByteArray direct = server.url(QStringLiteral("/media/tone.mp3")).toEncoded();

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    std::vector<double> viaPlayer;
    std::vector<double> resolution;   // play(track:) to the load being issued
    std::vector<double> playerLoad;   // the load to first audio
    std::vector<double> viaMpv;
    auto runPlayer = [&](int i) {
        Song song;
        song.name = QStringLiteral("基准%1").arg(i);
        song.artist = QStringLiteral("回环");
        song.customSourceId = QStringLiteral("loop");
        song.sourceId = i % 2 ? QStringLiteral("two") : QStringLiteral("one");
        song.duration = 10;
        started = false;
        playerMedia.lastLoadNs = -1;
        runClock.start();
        player.play(Track(song));
        const double total = waitForSound(playerMedia, started, runClock);
        viaPlayer.push_back(total);
        const double issued = playerMedia.lastLoadNs < 0 ? -1 : double(playerMedia.lastLoadNs) / 1e6;
        resolution.push_back(issued);
        playerLoad.push_back(total < 0 || issued < 0 ? -1 : total - issued);
        if (player.isPlaying())
            player.togglePlayPause();
        // Both paths start the next round from an idle engine (the bare one stops too).
        player.stopCurrentPlayback();
    };
    auto runMpv = [&] {
        viaMpv.push_back(bare.load(direct));
        bare.stop();
    };
    // One unmeasured round warms both paths (script, connections, decoders).
    runPlayer(runs);
    rest();
    runMpv();
    viaPlayer.clear();
    resolution.clear();
    playerLoad.clear();
    viaMpv.clear();
    for (int i = 0; i < runs; ++i) {
        rest();
        if (i % 2 == 0) {
            runPlayer(i);
            rest();
            runMpv();
        } else {
            runMpv();
            rest();
            runPlayer(i);
        }
    }
    const double a = median(viaPlayer);
    const double b = median(viaMpv);
    const double load = median(playerLoad);
    std::printf("play(track:) to first audio, script on loopback: %.1f ms (median of %d)\n", a, runs);
    std::printf("  of which the script's resolution:              %.1f ms\n", median(resolution));
    std::printf("  and the player's load to first audio:          %.1f ms\n", load);
    std::printf("bare libmpv load to first audio:                 %.1f ms (median of %d)\n", b, runs);
    std::printf("ratio: %.2f (goal <= 1.05)\n", b > 0 ? a / b : 0.0);
    std::printf("load-only ratio (no resolution on either side): %.2f\n", b > 0 ? load / b : 0.0);
    hostmap::setMapForTesting(QString());
    return 0;
}
