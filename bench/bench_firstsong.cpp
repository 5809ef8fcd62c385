// The first song after start against a later one: the whole app (offscreen, a fresh data folder
// holding one script, the loopback source of the player tests) is started, and once its window
// is up and a second and a half has passed (a user's first tap comes no sooner), five songs are tapped in
// turn (a song link handed over as a second "tavrin" does), each paused once it plays. Measured
// is tap to "Playing" (MPRIS, which says Playing only with sound), the first song against the
// fifth, over several starts. BENCH_IDLE_MS sets the wait before the first tap; BENCH_GAP_MS the
// wait before each later tap, the same as the first's unless set. The waits are equal because the
// machine itself answers more slowly after a longer idle (every thread and process woken on the
// way pays it): on the shared virtual machines this runs on, a later song tapped 300 ms after the
// last took about 8 ms where the same song after 1.5 s took 11 to 14 ms, so unequal waits would
// count the machine's idle as the app's first song. Every address the app asks for goes to a
// loopback server here; no round reaches an outside host.
#include "benchapp.h"

#include "core/engine/importedscriptinfo.h"
#include "core/engine/lyricservice.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/sqlitesettingsstore.h"
#include "platform/media/testaudio.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {
// Notes when MPRIS says the player's status changed.
class StatusWatch : public QObject {
    Q_OBJECT
public:
    StatusWatch()
    {
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("PropertiesChanged"), this,
                                              SLOT(changed(QString, QVariantMap, QStringList)));
    }
    QString status;
    qint64 changedAtNs = -1;   // on clock
    QElapsedTimer clock;

public Q_SLOTS:
    void changed(const QString &, const QVariantMap &properties, const QStringList &)
    {
        const auto it = properties.constFind(QStringLiteral("PlaybackStatus"));
        if (it == properties.cend())
            return;
        status = it->toString();
        changedAtNs = clock.isValid() ? clock.nsecsElapsed() : -1;
    }
};

bool waitFor(StatusWatch &watch, const QString &status, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (watch.status != status && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return watch.status == status;
}

QString link(int n)
{
    return QStringLiteral("veltune://song?id=s%1&name=%E5%9F%BA%E5%87%86%1&artist=Bench&source=loop").arg(n);
}
} // namespace

int main(int argc, char **argv)
{
    if (!benchapp::ensurePrivateBus(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    // Each song start here is a few milliseconds, and a woken thread now and then waits several
    // for its processor on a shared machine, in any song: medians of many starts. With 21, runs
    // of the same build read ratios 1.02 to 1.35.
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 41;
    constexpr int kSongs = 5;
    QTemporaryDir work;
    const QString tone = testaudio::makeTone(work.path(), QStringLiteral("mp3"), 10.0);
    QFile script(QStringLiteral(LOOP_SOURCE_PATH));
    if (tone.isEmpty() || !script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fixtures missing (ffmpeg, the loop script)\n");
        return 1;
    }
    testaudio::Server server;
    server.add(QStringLiteral("/media/tone.mp3"), tone);
    for (int n = 1; n <= kSongs; ++n)
        server.addBody(QStringLiteral("/resolve/s%1.json").arg(n), "{\"url\":\"http://media.play.test/media/tone.mp3\"}",
                       "application/json");
    const QString url = server.url(QString()).toString(QUrl::RemovePath);
    ImportedScriptInfo entry;
    entry.name = QStringLiteral("回环测试源");
    entry.version = QStringLiteral("1");
    entry.sourceCount = 1;
    entry.content = QString::fromUtf8(script.readAll());

    const int idleMs = qEnvironmentVariableIntValue("BENCH_IDLE_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_IDLE_MS") : 1500;
    const int gapMs = qEnvironmentVariableIntValue("BENCH_GAP_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_GAP_MS") : idleMs;
    StatusWatch watch;
    std::vector<double> first, fifth;
    const QString loadBefore = benchapp::loadAverage();
    for (int run = 0; run <= starts; ++run) {
        QTemporaryDir home;
        QProcessEnvironment env = benchapp::appEnvironment(home.path());
        // Every host (the script's, the lyric service's, the home screen's) goes to loopback.
        env.insert(QStringLiteral("TAVRIN_HOST_MAP"), QStringLiteral("api.play.test=%1;media.play.test=%1;*=%1").arg(url));
        {
            const QString data = benchapp::dataDir(env);
            QDir().mkpath(data);
            SqliteSettingsStore settings(QDir(data).filePath(QStringLiteral("settings.sqlite3")));
            settings.setData(settingkeys::kImportedScripts.name, ImportedScriptInfo::encodeList({entry}));
            settings.flush();
        }
        benchapp::App tavrin(QStringLiteral(TAVRIN_APP_PATH), env);
        // The link name is claimed before the window is built; MPRIS comes with the first song.
        if (!tavrin.started() || !benchapp::waitForName(QStringLiteral("org.tavrin.Tavrin"), 30000)) {
            std::fprintf(stderr, "the app did not start\n");
            return 1;
        }
        benchapp::spin(idleMs);
        watch.status.clear();
        for (int n = 1; n <= kSongs; ++n) {
            watch.clock.start();
            watch.changedAtNs = -1;
            const QString error = benchapp::sendLink(link(n));
            if (!error.isEmpty() || !waitFor(watch, QStringLiteral("Playing"), 30000)) {
                std::fprintf(stderr, "song %d did not play %s\n", n, qPrintable(error));
                return 1;
            }
            const double ms = double(watch.changedAtNs) / 1e6;
            // The first start only warms the file cache.
            if (run > 0 && n == 1)
                first.push_back(ms);
            if (run > 0 && n == kSongs)
                fifth.push_back(ms);
            benchapp::mprisCall(QStringLiteral("Pause"));
            if (!waitFor(watch, QStringLiteral("Paused"), 30000)) {
                std::fprintf(stderr, "song %d did not pause\n", n);
                return 1;
            }
            benchapp::spin(gapMs);
        }
    }
    QList<double> a(first.begin(), first.end());
    QList<double> b(fifth.begin(), fifth.end());
    const double m1 = benchapp::median(a);
    const double m5 = benchapp::median(b);
    std::printf("first song after start, tap to Playing: %.1f ms (median of %d starts, quartiles %.1f-%.1f)\n", m1,
                starts, benchapp::percentile(a, 0.25), benchapp::percentile(a, 0.75));
    std::printf("fifth song, same script and server:     %.1f ms (quartiles %.1f-%.1f)\n", m5,
                benchapp::percentile(b, 0.25), benchapp::percentile(b, 0.75));
    std::printf("first tap %d ms after start, each later one %d ms after the last song paused\n", idleMs, gapMs);
    std::printf("ratio %.2f (goal <= 1.2: %s)\n", m5 > 0 ? m1 / m5 : 0.0, m5 > 0 && m1 / m5 <= 1.2 ? "met" : "NOT met");
    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(benchapp::loadAverage()));
    return 0;
}

#include "bench_firstsong.moc"
