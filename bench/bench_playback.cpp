// Time from AudioPlayer::play(track) (address from a script over loopback) to the first audio
// position, beside libmpv loading the same resolved address directly.
#include "core/engine/jsengine.h"
#include "core/models/audioquality.h"
#include "core/player/audioplayer.h"
#include "platform/defaults/settingsstore.h"
#include "platform/media/mpvplayer.h"
#include "platform/media/testaudio.h"
#include "platform/net/networkurlsession.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {
// Spins the event loop until the engine reports a position past the start; milliseconds.
double waitForSound(MediaEngine &media, const QElapsedTimer &timer)
{
    while (timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double p = media.position();
        if (media.currentTicket() != 0 && std::isfinite(p) && p > 0)
            return double(timer.nsecsElapsed()) / 1e6;
    }
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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

    MpvPlayer playerMedia;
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

    MpvPlayer direct;
    const QUrl resolved(QStringLiteral("http://media.play.test/media/tone.mp3"));
    MediaEngine::LoadOptions options;
    options.paused = false;
    for (const auto &[name, value] : AudioPlayer::playbackHTTPHeaders(resolved)) {
        if (name == "User-Agent")
            options.userAgent = value;
        else
            options.headers.append({name, value});
    }

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<double> viaPlayer;
    std::vector<double> viaMpv;
    for (int i = 0; i < runs; ++i) {
        Song song;
        song.name = QStringLiteral("基准%1").arg(i);
        song.artist = QStringLiteral("回环");
        song.customSourceId = QStringLiteral("loop");
        song.sourceId = i % 2 ? QStringLiteral("two") : QStringLiteral("one");
        song.duration = 10;
        QElapsedTimer timer;
        timer.start();
        player.play(Track(song));
        viaPlayer.push_back(waitForSound(playerMedia, timer));

        timer.restart();
        direct.load(resolved, options);
        viaMpv.push_back(waitForSound(direct, timer));
        direct.stop();
    }
    const double a = median(viaPlayer);
    const double b = median(viaMpv);
    std::printf("play(track:) to first position, script on loopback: %.1f ms (median of %d)\n", a, runs);
    std::printf("libmpv direct load to first position:               %.1f ms (median of %d)\n", b, runs);
    std::printf("ratio: %.2f\n", b > 0 ? a / b : 0.0);
    hostmap::setMapForTesting(QString());
    return 0;
}
