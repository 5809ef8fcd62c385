// Script engine figures: time to load a 1 MB script, and resolutions per second through a
// handler that answers synchronously.

#include "core/engine/jsengine.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <cstdio>

namespace {

// About 1 MB of ordinary script: a table of sources, helper functions and one handler.
QString megabyteScript()
{
    QString script = QStringLiteral("/**\n * @name Bench\n */\nconst table = {\n");
    int i = 0;
    while (script.size() < 1024 * 1024) {
        script += QStringLiteral("  k%1: { name: 'source %1', url: 'http://example.test/%1', weights: [%1, %2, %3] },\n")
                      .arg(i).arg(i * 2).arg(i * 3);
        ++i;
    }
    script += QStringLiteral("};\n"
                             "function pick(id) { return table['k' + (id % %1)].url }\n"
                             "lx.on('request', function (req) { return pick(Number(req.info.musicInfo.id)) + '.mp3' })\n"
                             "lx.send('inited', { sources: { kw: { name: 'Bench' } } })\n").arg(i);
    return script;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    MemorySettingsStore settings;
    FakeUrlSession session;
    ManualClock clock;
    JSEngine engine(&settings, &session, &clock);

    const QString big = megabyteScript();
    constexpr int kLoads = 5;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLoads; ++i)
        engine.loadScripts({big}, false);
    const double loadMs = double(timer.nsecsElapsed()) / 1e6 / kLoads;
    if (engine.getHandlerCount(QStringLiteral("request")) != 1) {
        std::fprintf(stderr, "the script did not load\n");
        return 1;
    }

    constexpr int kResolutions = 20000;
    int answered = 0;
    timer.restart();
    for (int i = 0; i < kResolutions; ++i) {
        engine.resolveMusicUrl(QStringLiteral("kw"), QJsonObject{{QStringLiteral("id"), i}},
                               QStringLiteral("128k"), 0,
                               [&answered](Result<ScriptEngine::ResolvedUrl> r) { answered += r ? 1 : 0; });
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QCoreApplication::processEvents();
    if (answered != kResolutions) {
        std::fprintf(stderr, "only %d of %d resolutions answered\n", answered, kResolutions);
        return 1;
    }

    std::printf("load of a %.2f MB script: %.1f ms (mean of %d)\n", double(big.toUtf8().size()) / (1024 * 1024),
                loadMs, kLoads);
    std::printf("resolutions through a synchronous handler: %.0f per second (%d in %.3f s)\n",
                kResolutions / seconds, kResolutions, seconds);
    return 0;
}
