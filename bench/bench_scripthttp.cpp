// The helper's own HTTP path: a resolution whose script makes one HTTP request to a loopback
// server, through the script host against the same resolution in the app's process, and the
// time the host adds.

#include "core/engine/jsengine.h"
#include "core/engine/scripthostengine.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The script asks an outside name mapped to the loopback server: scripts never reach this
// machine's own addresses.
QString script()
{
    return QStringLiteral("/**\n * @name Bench HTTP\n */\n"
                          "lx.on('request', function (req) { return new Promise(function (resolve, reject) {\n"
                          "  lx.request('http://bench-api.test/url?id=' + req.info.musicInfo.id, { method: 'GET' },\n"
                          "    function (err, resp) { if (err) reject(err); else resolve(resp.body.url); });\n"
                          "}); });\n");
}

double oneResolutionUs(ScriptEngine &engine, int i)
{
    std::optional<bool> done;
    QElapsedTimer timer;
    timer.start();
    engine.resolveMusicUrl(QStringLiteral("kw"), QJsonObject{{QStringLiteral("id"), i}}, QStringLiteral("128k"), 0,
                           [&done](Result<ScriptEngine::ResolvedUrl> r) { done = bool(r); });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!*done)
        std::fprintf(stderr, "a resolution failed\n");
    return double(timer.nsecsElapsed()) / 1e3;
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
    httplib::Server server;
    server.Get("/url", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("{\"url\":\"http://cdn.test/" + req.get_param_value("id") + ".mp3\"}", "application/json");
    });
    // Without Nagle on the server, so neither path waits on delayed acknowledgements.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    // Read by this process on first use and by the script host from its environment.
    qputenv("TAVRIN_HOST_MAP", QStringLiteral("bench-api.test=http://127.0.0.1:%1").arg(port).toUtf8());

    MemorySettingsStore settings;
    NetworkUrlSession session;
    JSEngine inProcess(&settings, &session, Clock::system());
    inProcess.loadScripts({script()});
    ScriptHostEngine host(&settings, QStringLiteral(TAVRIN_SCRIPT_HOST_PATH));
    host.loadScripts({script()});
    bool loaded = false;
    host.afterLoad([&loaded] { loaded = true; });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // Warm both paths (connections, first-use set-up), then alternate.
    for (int i = 0; i < 20; ++i) {
        oneResolutionUs(inProcess, i);
        oneResolutionUs(host, i);
    }
    constexpr int kRuns = 1001;
    std::vector<double> local, remote;
    for (int i = 0; i < kRuns; ++i) {
        local.push_back(oneResolutionUs(inProcess, i));
        remote.push_back(oneResolutionUs(host, i));
    }
    const double l = median(local), r = median(remote);
    std::printf("one resolution with one HTTP request: in process %.1f us, through the script host %.1f us, "
                "added %.3f ms (goal under 0.5 ms; medians of %d)\n",
                l, r, (r - l) / 1000, kRuns);
    server.stop();
    serving.join();
    return 0;
}
