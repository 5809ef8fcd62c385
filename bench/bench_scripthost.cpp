// The cost of the script host process: one resolution through the host against the same
// resolution in process (and the time added), and the load of a 1.4 MB script through the host.

#include "core/engine/jsengine.h"
#include "core/engine/scripthostengine.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Answers with a plain string and makes no request, so the timings show the cost of the engine and
// the trip to the host, not work done by the script.
const QString kHandler = QStringLiteral("/**\n * @name Bench\n */\n"
                                        "lx.on('request', function (req) { return 'http://example.test/' + req.info.musicInfo.id + '.mp3' })\n");

QString bigScript()
{
    QString script = QStringLiteral("/**\n * @name Big\n */\nconst table = {\n");
    int i = 0;
    // The text is all ASCII, so size() in UTF-16 units equals its UTF-8 bytes; the loop overshoots
    // the target by less than one row.
    while (script.size() < 1400 * 1024) {
        // Each arg() replaces every occurrence of the lowest marker left, so i = 2 gives key k2
        // and weights [2, 4, 6].
        script += QStringLiteral("  k%1: { name: 'source %1', url: 'http://example.test/%1', weights: [%1, %2, %3] },\n")
                      .arg(i).arg(i * 2).arg(i * 3);
        ++i;
    }
    return script + QStringLiteral("};\nlx.on('request', function (req) { return table.k0.url })\n");
}

// Microseconds of one resolution, waited for on the event loop like the player does.
double oneResolutionUs(ScriptEngine &engine, int i)
{
    // Empty means no answer yet, while false means an answer that failed. The callback writes to
    // this local by reference, so the function must not return before it has run.
    std::optional<bool> done;
    QElapsedTimer timer;
    timer.start();
    engine.resolveMusicUrl(QStringLiteral("kw"), QJsonObject{{QStringLiteral("id"), i}}, QStringLiteral("128k"), 0,
                           [&done](Result<ScriptEngine::ResolvedUrl> r) { done = bool(r); });
    // Skipped altogether if the callback already ran inside resolveMusicUrl.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double us = double(timer.nsecsElapsed()) / 1e3;
    if (!*done)
        std::fprintf(stderr, "a resolution failed\n");
    return us;
}

// Loads through the host return at once; the figure is the time until the host ran them.
void loadAndWait(ScriptHostEngine &host, const QStringList &scripts)
{
    host.loadScripts(scripts);
    bool loaded = false;
    host.afterLoad([&loaded] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Takes a copy, so the caller's samples keep their order. The vector must not be empty; with 2001
// samples the result is index 1000, the exact middle.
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
    JSEngine inProcess(&settings, &session, Clock::system());
    inProcess.loadScripts({kHandler});
    ScriptHostEngine host(&settings, QStringLiteral(TAVRIN_SCRIPT_HOST_PATH));
    // Waiting here keeps the load out of the first timed resolution.
    loadAndWait(host, {kHandler});

    constexpr int kRuns = 2001;
    std::vector<double> local, remote;
    // Taking turns with the same id spreads any drift in machine load over both sides.
    for (int i = 0; i < kRuns; ++i) {
        local.push_back(oneResolutionUs(inProcess, i));
        remote.push_back(oneResolutionUs(host, i));
    }
    const double l = median(local), r = median(remote);
    // Medians are in microseconds: 50 and 250 would print ratio 5.0 and 0.200 ms added.
    std::printf("one resolution: in process %.1f us, through the script host %.1f us, ratio %.1f, added %.3f ms (medians of %d)\n",
                l, r, r / l, (r - l) / 1000, kRuns);

    const QString big = bigScript();
    constexpr int kLoads = 7;
    std::vector<double> hostLoads, localLoads;
    QElapsedTimer timer;
    for (int i = 0; i < kLoads; ++i) {
        timer.restart();
        loadAndWait(host, {big});
        hostLoads.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        inProcess.loadScripts({big});
        localLoads.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // The small handler and seven big loads each registered one, so a count of 1 also shows that a
    // load replaces the previous scripts.
    if (host.getHandlerCount(QStringLiteral("request")) != 1) {
        std::fprintf(stderr, "the big script did not load in the host\n");
        return 1;
    }
    std::printf("load of a %.2f MB script: through the script host %.1f ms, in process %.1f ms (medians of %d)\n",
                double(big.toUtf8().size()) / (1024 * 1024), median(hostLoads), median(localLoads), kLoads);
    return 0;
}
