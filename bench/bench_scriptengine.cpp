// Script engine figures, in process: load of a 1.4 MB script against bare JavaScriptCore
// evaluating the same text in the same run (and the ratio), and resolutions per second through
// a handler that answers synchronously.

#include "core/engine/jsengine.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <JavaScriptCore/JavaScript.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// About 1.4 MB of ordinary script: a table of sources, helper functions and one handler.
QString bigScript()
{
    QString script = QStringLiteral("/**\n * @name Bench\n * @version 1.0.0\n */\nconst table = {\n");
    int i = 0;
    while (script.size() < 1400 * 1024) {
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

// A fresh context, a stub lx and the same wrapped text: the floor for one load.
double bareLoadMs(const QString &script)
{
    QElapsedTimer timer;
    timer.start();
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    const QString text = QStringLiteral("var lx = { on: function () {}, send: function () {} };(function() {\n") + script
        + QStringLiteral("\n})();");
    JSStringRef source = JSStringCreateWithCharacters(reinterpret_cast<const JSChar *>(text.utf16()), size_t(text.size()));
    JSValueRef exception = nullptr;
    JSEvaluateScript(ctx, source, nullptr, nullptr, 1, &exception);
    JSStringRelease(source);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    JSGlobalContextRelease(ctx);
    if (exception)
        std::fprintf(stderr, "bare evaluation threw\n");
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    MemorySettingsStore settings;
    FakeUrlSession session;
    ManualClock clock;
    JSEngine engine(&settings, &session, &clock);

    const QString big = bigScript();
    constexpr int kLoads = 9;
    std::vector<double> engineMs, bareMs;
    QElapsedTimer timer;
    // Interleaved, so both see the same machine load.
    for (int i = 0; i < kLoads; ++i) {
        timer.restart();
        engine.loadScripts({big});
        engineMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Like the app's event loop: what a load leaves for later runs before the next round.
        QCoreApplication::processEvents();
        bareMs.push_back(bareLoadMs(big));
    }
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

    const double e = median(engineMs), b = median(bareMs);
    std::printf("load of a %.2f MB script: engine %.1f ms, bare JavaScriptCore %.1f ms, ratio %.2f (medians of %d)\n",
                double(big.toUtf8().size()) / (1024 * 1024), e, b, e / b, kLoads);
    std::printf("resolutions through a synchronous handler: %.0f per second (%d in %.3f s)\n",
                kResolutions / seconds, kResolutions, seconds);
    return 0;
}
