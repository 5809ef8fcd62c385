// The byte conversions of lx.utils on 256 KB (text to bytes, bytes to Base64, AES-128-CBC),
// in the app's script engine against the same work in Node, which is on the machine.

#include "core/engine/jsengine.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 20;
// Alternating runs of both sides; the figures printed are their minimum and median.
constexpr int kSamples = 7;

// Milliseconds per round of each operation, as a JSON object printed by the script.
const char kWork[] = R"JS(
(function (fromText, toBase64, aes, key, iv, rounds) {
  var text = '';
  while (text.length < 256 * 1024) text += 'abcdefghijklmnopqrstuvwxyz0123456789';
  text = text.slice(0, 256 * 1024);
  var bytes = fromText(text);
  function time(fn) { for (var w = 0; w < 5; w++) fn(); var t = Date.now(); for (var i = 0; i < rounds; i++) fn(); return (Date.now() - t) / rounds; }
  return JSON.stringify({
    fromText: time(function () { fromText(text); }),
    toBase64: time(function () { toBase64(bytes); }),
    aes: time(function () { aes(bytes, key, iv); })
  });
})
)JS";

QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    MemorySettingsStore settings;
    FakeUrlSession session;
    JSEngine engine(&settings, &session, Clock::system());
    engine.setExecutionTimeLimit(std::chrono::milliseconds(600000));
    const QString ourWork = QString::fromLatin1(kWork) + QStringLiteral(
        "(function (t) { return lx.utils.buffer.from(t); },"
        " function (b) { return lx.utils.buffer.bufToString(b, 'base64'); },"
        " function (b, k, v) { return lx.utils.crypto.aesEncrypt(b, 'aes-128-cbc', k, v); },"
        " lx.utils.buffer.from('0123456789abcdef'), lx.utils.buffer.from('fedcba9876543210'), %1)").arg(kRounds);
    const QStringList nodeArgs{QStringLiteral("-e"), QString::fromLatin1(
        "const crypto = require('crypto');"
        "const work = %1;"
        "console.log(work(t => Buffer.from(t), b => b.toString('base64'),"
        " (b, k, v) => { const c = crypto.createCipheriv('aes-128-cbc', k, v); return Buffer.concat([c.update(b), c.final()]); },"
        " Buffer.from('0123456789abcdef'), Buffer.from('fedcba9876543210'), %2));").arg(QString::fromLatin1(kWork)).arg(kRounds)};

    // Both sides in turns, so that a busy moment of the machine falls on both.
    const char *const ops[] = {"fromText", "toBase64", "aes"};
    std::map<std::string, std::vector<double>> ours, theirs;
    for (int sample = 0; sample < kSamples; ++sample) {
        const QJsonObject appFigures = parse(engine.evaluate(ourWork).toString().toUtf8());
        QProcess node;
        node.start(QStringLiteral("node"), nodeArgs);
        if (!node.waitForFinished(600000) || node.exitCode() != 0) {
            std::fprintf(stderr, "node did not run: %s\n", node.readAllStandardError().constData());
            return 1;
        }
        const QJsonObject nodeFigures = parse(node.readAllStandardOutput().trimmed());
        for (const char *op : ops) {
            ours[op].push_back(appFigures.value(QLatin1String(op)).toDouble());
            theirs[op].push_back(nodeFigures.value(QLatin1String(op)).toDouble());
        }
    }
    for (const char *op : ops) {
        auto &a = ours[op];
        auto &n = theirs[op];
        const double firstApp = a.front(), firstNode = n.front();
        std::sort(a.begin(), a.end());
        std::sort(n.begin(), n.end());
        const double am = a[a.size() / 2], nm = n[n.size() / 2];
        // The first run is the one a script meets: a fresh heap, nothing compiled yet.
        std::printf("%-9s 256 KB over %d runs: app first %.2f min %.2f median %.2f ms,"
                    " node first %.2f min %.2f median %.2f ms, ratio of firsts %.1f, of medians %.1f (goal within 2x)\n",
                    op, kSamples, firstApp, a.front(), am, firstNode, n.front(), nm,
                    firstNode > 0 ? firstApp / firstNode : 0.0, nm > 0 ? am / nm : 0.0);
    }
    return 0;
}
