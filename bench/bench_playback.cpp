// The app's real path from AudioPlayer::play(track) to the first audio (the address comes from
// a script run in the script helper process, over loopback) against the bare path: the same
// script resolving the same song in JavaScriptCore in this process, then bare libmpv loading
// the address it gave. The sides take turns (the order alternates each round, with a pause
// between runs), so neither is measured warmer. First audio: mpv's playback-restart of the
// item, or the unpause after it when later, as the side learns of it. Each side is printed in
// two parts: the resolution (for the player: until it hands the address to its engine) and the
// load to first audio. Both sides wait as the app does, asleep in the event loop (the bare load
// in mpv_wait_event), never spinning. Rounds: argument 1 (default 41); printed are medians and
// quartiles, the ratio of the medians (the goal) and the median of each round's own ratio,
// with the load average before and after. The HTTP server both sides fetch from (the script's
// address service and the audio; for the player also the lyric service it asks while the load
// runs) is a process of its own, forked before anything else; no round reaches an outside host.
#include "core/engine/jsengine.h"
#include "core/engine/scripthostengine.h"
#include "core/models/audioqualitymanager.h"
#include "core/player/audioplayer.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/media/mpvplayer.h"
#include "platform/media/testaudio.h"
#include "platform/net/networkurlsession.h"

#include <mpv/client.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Waits in the event loop, as the app's main thread does, until the engine has started playing
// the current item (playback restarted and not paused); the milliseconds on timer when the
// engine said so, or -1. Spinning here instead would take a core from mpv's threads on a busy
// machine and slow the very load measured.
double waitForSound(MediaEngine &media, const bool &started, const QElapsedTimer &timer)
{
    const auto sounding = [&] { return media.currentTicket() != 0 && started && !media.isPaused(); };
    if (sounding())
        return double(timer.nsecsElapsed()) / 1e6;
    double at = -1;
    QEventLoop loop;
    const auto check = [&] {
        if (at < 0 && sounding()) {
            at = double(timer.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    };
    QObject::connect(&media, &MediaEngine::positionStarted, &loop, check);
    QObject::connect(&media, &MediaEngine::pausedChanged, &loop, check);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return at;
}

// libmpv alone, made with the options the player's engine makes its handle with (no user
// config, none of mpv's own Lua scripts, null output unless asked). With only some of them it
// ran four Lua scripts the player never runs (controller, stats, console, profiles): extra
// clients of mpv, whose traffic kept mpv's core awake through the load.
class BareMpv {
public:
    BareMpv()
    {
        ctx = mpv_create();
        for (const auto &[name, value] : MpvPlayer::handleOptions())
            mpv_set_option_string(ctx, name, value.constData());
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

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}
double median(const std::vector<double> &v) { return quantile(v, 0.5); }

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
// Milliseconds the in-process engine takes to resolve one song of the loop source, or -1; the
// address it gave in address.
double resolveBare(JSEngine &engine, const QString &songId, QString *address)
{
    QElapsedTimer timer;
    timer.start();
    std::optional<Result<ScriptEngine::ResolvedUrl>> answer;
    QEventLoop loop;
    engine.resolveMusicUrl(QStringLiteral("loop"),
                           QJsonObject{{QStringLiteral("songmid"), songId}, {QStringLiteral("name"), songId}},
                           QStringLiteral("128k"), 0, [&answer, &loop](Result<ScriptEngine::ResolvedUrl> r) {
                               answer = std::move(r);
                               loop.quit();
                           });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!answer)
        loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!answer || !*answer)
        return -1;
    *address = (*answer)->url;
    return ms;
}

// Waits until the host ran the scripts it was given.
bool waitLoaded(ScriptHostEngine &host)
{
    bool loaded = false;
    host.afterLoad([&loaded] { loaded = true; });
    QElapsedTimer timer;
    timer.start();
    while (!loaded && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return loaded;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

// The loopback server both sides fetch from, in a process of its own, as a real script fetches
// from a remote server. Beside the bare client in this process it shared this process's CPU
// time, allocator and scheduling with the bare side only, and its answers reached that side a
// little sooner than the helper's: apart, both sides ask the same outside server. This makes
// the comparison fairer, not easier for the app. Forked before any thread or Qt object exists;
// the child ends when this process ends, also on a crash (the lifeline pipe closes, and the
// kernel sends the child SIGKILL when its parent dies).
class ServerProcess {
public:
    ServerProcess(int argc, char **argv)
    {
        int portPipe[2];
        int lifeline[2];
        if (pipe2(portPipe, O_CLOEXEC) != 0)
            return;
        if (pipe2(lifeline, O_CLOEXEC) != 0) {
            close(portPipe[0]);
            close(portPipe[1]);
            return;
        }
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            close(portPipe[0]);
            close(lifeline[1]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            _exit(serve(argc, argv, portPipe[1], lifeline[0]));
        }
        close(portPipe[1]);
        close(lifeline[0]);
        m_lifeline = lifeline[1];
        if (m_pid > 0) {
            int port = 0;
            ssize_t got = 0;
            do
                got = read(portPipe[0], &port, sizeof port);
            while (got < 0 && errno == EINTR);
            if (got == ssize_t(sizeof port))
                m_port = port;
        }
        close(portPipe[0]);
    }
    ~ServerProcess()
    {
        if (m_lifeline >= 0)
            close(m_lifeline);
        if (m_pid > 0) {
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // 0: the server did not start.
    int port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    // The child: makes the tone, serves it and the address answers, and writes its port (0 on
    // failure); serves until the lifeline closes.
    static int serve(int argc, char **argv, int portOut, int lifeline)
    {
        QCoreApplication app(argc, argv);
        std::unique_ptr<testaudio::Server> server;
        {
            // The server holds the bytes; the file goes at once, so a killed child leaves nothing.
            QTemporaryDir dir;
            const QString tone = testaudio::makeTone(dir.path(), QStringLiteral("mp3"), 10.0);
            if (!tone.isEmpty()) {
                server = std::make_unique<testaudio::Server>();
                server->add(QStringLiteral("/media/tone.mp3"), tone);
                for (const char *id : {"one", "two"}) {
                    server->addBody(QStringLiteral("/resolve/%1.json").arg(QString::fromLatin1(id)),
                                    "{\"url\":\"http://media.play.test/media/tone.mp3\"}", "application/json");
                }
            }
        }
        const int port = server ? server->url(QString()).port() : 0;
        const bool told = write(portOut, &port, sizeof port) == ssize_t(sizeof port);
        close(portOut);
        if (told && server) {
            char byte = 0;
            while (read(lifeline, &byte, 1) < 0 && errno == EINTR) {
            }
        }
        server.reset();
        return port ? 0 : 1;
    }

    pid_t m_pid = -1;
    int m_port = 0;
    int m_lifeline = -1;
};
} // namespace

int main(int argc, char **argv)
{
    // First of all: the fork must come before any thread exists.
    const ServerProcess server(argc, argv);
    if (!server.port()) {
        std::fprintf(stderr, "the server process did not start (ffmpeg could not make the fixture?)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TAVRIN_AO"))
        qputenv("TAVRIN_AO", "null");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    // The helper process reads the map from its environment; this process from the test hook.
    // The lyric service the player asks once the load is out goes to the loopback server too:
    // left unmapped, each round looked up an outside host while the load ran.
    const QString map = QStringLiteral("api.play.test=%1;media.play.test=%1;%2=%1")
                            .arg(server.url(), settingkeys::kLyricServiceHost.fallback.toString());
    qputenv("TAVRIN_HOST_MAP", map.toUtf8());
    hostmap::setMapForTesting(map);

    QFile script(QStringLiteral(LOOP_SOURCE_PATH));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fixture script missing\n");
        return 1;
    }
    const QString scriptText = QString::fromUtf8(script.readAll());
    MemorySettingsStore settings;
    NetworkUrlSession session;
    // The app's path: the script in the helper process.
    ScriptHostEngine host(&settings, QStringLiteral(TAVRIN_SCRIPT_HOST_PATH));
    host.loadScripts({scriptText});
    // The bare path: the same script in JavaScriptCore here.
    JSEngine bareScripts(&settings, &session, Clock::system());
    bareScripts.loadScripts({scriptText});
    if (!waitLoaded(host)) {
        std::fprintf(stderr, "the script helper did not load the script\n");
        return 1;
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    QElapsedTimer runClock;
    TimedEngine playerMedia(runClock);
    AudioQualityManager quality(&settings);
    AudioPlayer::Dependencies deps;
    deps.media = &playerMedia;
    deps.settings = &settings;
    deps.scripts = &host;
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

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 41;
    const QString loadBefore = loadAverage();
    std::vector<double> viaPlayer;
    std::vector<double> resolution;   // play(track:) to the load being issued
    std::vector<double> playerLoad;   // the load to first audio
    std::vector<double> bareTotal, bareResolution, bareLoad;
    auto runPlayer = [&](int i) {
        Song song;
        song.name = QStringLiteral("基准%1").arg(i);
        song.artist = QStringLiteral("回环");
        song.customSourceId = QStringLiteral("loop");
        song.sourceId = i % 2 ? QStringLiteral("two") : QStringLiteral("one");
        song.duration = 10;
        // The track is made before the clock starts: the app's lists hold theirs already.
        const Track track(song);
        started = false;
        playerMedia.lastLoadNs = -1;
        runClock.start();
        player.play(track);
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
    auto runBare = [&](int i) {
        QString address;
        const double resolved = resolveBare(bareScripts, i % 2 ? QStringLiteral("two") : QStringLiteral("one"), &address);
        // The address names the mapped host; libmpv is given where it points.
        const double loaded = resolved < 0 ? -1 : bare.load(hostmap::apply(QUrl(address)).toEncoded());
        bareResolution.push_back(resolved);
        bareLoad.push_back(loaded);
        bareTotal.push_back(resolved < 0 || loaded < 0 ? -1 : resolved + loaded);
        bare.stop();
    };
    // One unmeasured round warms both paths (script, connections, decoders).
    runPlayer(runs);
    rest();
    runBare(runs);
    viaPlayer.clear();
    resolution.clear();
    playerLoad.clear();
    bareTotal.clear();
    bareResolution.clear();
    bareLoad.clear();
    for (int i = 0; i < runs; ++i) {
        rest();
        if (i % 2 == 0) {
            runPlayer(i);
            rest();
            runBare(i);
        } else {
            runBare(i);
            rest();
            runPlayer(i);
        }
    }
    for (const auto *figures : {&viaPlayer, &resolution, &playerLoad, &bareTotal, &bareResolution, &bareLoad}) {
        if (std::count(figures->cbegin(), figures->cend(), -1.0)) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
    }
    // Each round's two sides ran back to back: their ratio is less swayed by the machine's load
    // changing over the run than the ratio of the medians.
    std::vector<double> paired;
    for (size_t i = 0; i < viaPlayer.size(); ++i)
        paired.push_back(viaPlayer[i] / bareTotal[i]);
    const double a = median(viaPlayer);
    const double b = median(bareTotal);
    const auto spread = [](const std::vector<double> &v) {
        return QStringLiteral("%1-%2").arg(quantile(v, 0.25), 0, 'f', 1).arg(quantile(v, 0.75), 0, 'f', 1);
    };
    std::printf("app path (script in the helper process), play(track:) to first audio: %.1f ms, quartiles %s "
                "(resolution %.1f + load %.1f; medians of %d rounds)\n",
                a, qPrintable(spread(viaPlayer)), median(resolution), median(playerLoad), runs);
    std::printf("bare path (JavaScriptCore here, then bare libmpv):                   %.1f ms, quartiles %s "
                "(resolution %.1f + load %.1f)\n",
                b, qPrintable(spread(bareTotal)), median(bareResolution), median(bareLoad));
    std::printf("ratio of the medians %.2f (goal <= 1.1: %s); median of the rounds' ratios %.2f, quartiles %s\n",
                b > 0 ? a / b : 0.0, b > 0 && a / b <= 1.1 ? "met" : "NOT met", median(paired),
                qPrintable(spread(paired)));
    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    hostmap::setMapForTesting(QString());
    return 0;
}
