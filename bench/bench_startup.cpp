// Start to first frame, offscreen and in a real X window (Xvfb, started here when no DISPLAY is
// set): the app with an existing data folder against the smallest Qt Quick window that shows one
// line of Chinese text (minimalwindow), and the same app with a script library of 20 scripts
// (3.7 MB) stored against it without one. Every case runs in turn in each round, in a rotating
// order. The first frame is the scene graph render loop's first "frame rendered" log line; its
// boot-clock time stamp, minus the boot-clock time just before the start, covers loading the
// libraries before main() too. An existing data folder: one the app ran in (and quit) before.
#include "benchapp.h"

#include "core/engine/importedscriptinfo.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/sqlitesettingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {
double bootSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QProcessEnvironment environment(const QString &home, const QString &display)
{
    QProcessEnvironment env = benchapp::appEnvironment(home, display.isEmpty());
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{category} %{message}"));
    return env;
}

// Milliseconds from start to the first rendered frame, or -1. With settleMs, the program runs
// on that long after its first frame and is asked to quit (so it leaves its data folder as a
// real session does); otherwise it is killed at once.
double firstFrame(const QString &program, const QProcessEnvironment &env, int settleMs = -1)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double started = bootSeconds();
    process.start(program, {});
    double result = -1;
    while (result < 0 && process.waitForReadyRead(30000)) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            // The threaded loop (a real window) first runs one pass with nothing to show yet.
            if (line.contains("qt.scenegraph.time.renderloop") && line.toLower().contains("frame rendered") &&
                !(line.contains("render thread") && line.contains("sync=0, render=0, swap=0"))) {
                result = (line.trimmed().split(' ').value(0).toDouble() - started) * 1000.0;
                break;
            }
        }
    }
    if (settleMs >= 0 && result >= 0) {
        benchapp::spin(settleMs);
        process.terminate();
        if (process.waitForFinished(20000))
            return result;
    }
    process.kill();
    process.waitForFinished(10000);
    return result;
}

// A script of about bytes bytes: a header, a request handler and a body of tables and helpers,
// as published source scripts are.
QString makeScript(int index, int bytes)
{
    QString text = QStringLiteral("/**\n * @name 基准脚本%1\n * @description 启动基准用的脚本 %1\n"
                                  " * @version 1.%1.0\n */\n").arg(index);
    text += QStringLiteral("var lx = globalThis.lx\nvar table%1 = [\n").arg(index);
    for (qsizetype size = text.toUtf8().size(), row = 0; size < bytes - 600; ++row) {
        const QString line = QStringLiteral("  { id: 'k%1_%2', key: '%3', name: '歌曲条目%2', weight: %4 },\n")
                                 .arg(index).arg(row).arg(QString::number(qHash(row * 31 + index), 16)).arg(row % 97);
        size += line.toUtf8().size();
        text += line;
    }
    text += QStringLiteral("]\nfunction pick(id) { for (var i = 0; i < table%1.length; ++i) "
                           "if (table%1[i].id === id) return table%1[i]; return null }\n"
                           "lx.on(lx.EVENT_NAMES.request, function (data) {\n"
                           "  var hit = pick(data.info.musicInfo.songmid)\n"
                           "  return hit ? Promise.resolve('http://127.0.0.1:9/' + hit.key) : Promise.reject(new Error('none'))\n"
                           "})\n"
                           "lx.send(lx.EVENT_NAMES.inited, { sources: { kw: { name: 'kw', type: 'music', "
                           "actions: ['musicUrl'], qualitys: ['128k'] } } })\n").arg(index);
    return text;
}

// Stores count scripts of totalBytes in all in the settings of the data folder env names; the
// first is enabled, as the library keeps it with auto-switch off. The stored size in bytes.
qint64 storeLibrary(const QProcessEnvironment &env, int count, int totalBytes)
{
    const QString data = benchapp::dataDir(env);
    QDir().mkpath(data);
    QList<ImportedScriptInfo> entries;
    for (int i = 0; i < count; ++i) {
        ImportedScriptInfo entry;
        entry.name = QStringLiteral("基准脚本%1").arg(i);
        entry.version = QStringLiteral("1.%1.0").arg(i);
        entry.sourceCount = 1;
        entry.content = makeScript(i, totalBytes / count);
        entry.isEnabled = i == 0;
        entries.append(entry);
    }
    const QByteArray encoded = ImportedScriptInfo::encodeList(entries);
    SqliteSettingsStore store(QDir(data).filePath(QStringLiteral("settings.sqlite3")));
    store.setData(settingkeys::kImportedScripts.name, encoded);
    store.setBoolean(settingkeys::kAutoSwitchSource.name, false);
    store.flush();
    return encoded.size();
}

// An Xvfb of its own on a free display; stopped when this goes away.
class Xvfb {
public:
    Xvfb()
    {
        for (int n = 91; n < 140; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                                    QStringLiteral("0"), QStringLiteral("1366x768x24"),
                                                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_server.waitForStarted(10000))
                return;
            for (int i = 0; i < 200 && m_server.state() == QProcess::Running; ++i) {
                if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    m_display = QStringLiteral(":%1").arg(n);
                    return;
                }
                QThread::msleep(50);
            }
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    ~Xvfb()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
            m_server.waitForFinished();
        }
    }
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

struct Case {
    const char *name;
    QString program;
    QProcessEnvironment env;
    std::vector<double> times;
};

// Runs every case runs times, in turn; false when a start showed no frame.
bool measure(std::vector<Case> &cases, int runs)
{
    for (Case &c : cases)
        firstFrame(c.program, c.env);   // one unmeasured start each fills the file cache
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < cases.size(); ++k) {
            Case &c = cases[(k + size_t(i)) % cases.size()];
            QThread::msleep(200);
            const double t = firstFrame(c.program, c.env);
            if (t < 0) {
                std::fprintf(stderr, "%s: a start showed no frame\n", c.name);
                return false;
            }
            c.times.push_back(t);
        }
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One platform: offscreen (display empty) or the X server at display.
bool runPlatform(const QString &label, const QString &display, int runs)
{
    const QString tavrin = QStringLiteral(TAVRIN_APP_PATH);
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_PATH);
    QTemporaryDir plainHome;
    QTemporaryDir libraryHome;
    QTemporaryDir minimalHome;
    const QProcessEnvironment plain = environment(plainHome.path(), display);
    const QProcessEnvironment library = environment(libraryHome.path(), display);
    const qint64 stored = storeLibrary(library, 20, int(3.7 * 1024 * 1024));
    // Each data folder is made by a session of its own first.
    if (firstFrame(tavrin, plain, 1500) < 0 || firstFrame(tavrin, library, 1500) < 0) {
        std::fprintf(stderr, "%s: the app showed no frame\n", qPrintable(label));
        return false;
    }
    std::vector<Case> cases{{"minimal", minimal, environment(minimalHome.path(), display), {}},
                            {"app", tavrin, plain, {}},
                            {"app with library", tavrin, library, {}}};
    const QString loadBefore = benchapp::loadAverage();
    if (!measure(cases, runs))
        return false;
    const double floor = median(cases[0].times);
    const double app = median(cases[1].times);
    const double withLibrary = median(cases[2].times);
    std::printf("%s:\n", qPrintable(label));
    std::printf("  minimal Qt Quick window, one line of Chinese text: %.1f ms (median of %d)\n", floor, runs);
    std::printf("  app, existing data folder, no scripts:             %.1f ms\n", app);
    std::printf("  app, same with 20 scripts stored (%.1f MB):         %.1f ms\n", double(stored) / (1024.0 * 1024.0),
                withLibrary);
    const double ratio = floor > 0 ? app / floor : 0.0;
    std::printf("  start against the minimal window: ratio %.2f (goal <= 1.5: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "NOT met");
    std::printf("  the library's cost to the first frame: %+.1f ms (goal <= 20: %s)\n", withLibrary - app,
                withLibrary - app <= 20 ? "met" : "NOT met");
    std::printf("  load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(benchapp::loadAverage()));
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    if (!benchapp::ensurePrivateBus(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    if (!runPlatform(QStringLiteral("offscreen"), QString(), runs))
        return 1;
    QString display = qEnvironmentVariable("DISPLAY");
    std::unique_ptr<Xvfb> xvfb;
    if (display.isEmpty()) {
        xvfb = std::make_unique<Xvfb>();
        display = xvfb->display();
    }
    if (display.isEmpty()) {
        std::fprintf(stderr, "no X server (Xvfb did not start)\n");
        return 1;
    }
    return runPlatform(QStringLiteral("X window (DISPLAY %1)").arg(display), display, runs) ? 0 : 1;
}
