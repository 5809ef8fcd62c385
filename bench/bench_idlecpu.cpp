// CPU of the app and its script helper together while nothing changes: idle with no track, and
// paused with a track loaded (a generated FLAC installed as a download, played over a song link,
// then paused over MPRIS). Offscreen window shown, no audio output, private session bus. Each
// state is measured over a window of N seconds (argument, default 10) from /proc/<pid>/stat,
// in alternated rounds (argument 2, default 3).
#include "benchapp.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr double kGoalShare = 0.01;   // of one core

bool waitStatus(const QString &status, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (benchapp::playbackStatus() != status) {
        if (timer.elapsed() > ms)
            return false;
        benchapp::spin(100);
    }
    return true;
}

// Idle: a fresh app that was never given a track, settled.
double idleShare(const QString &home, int seconds, QString *failure)
{
    const QProcessEnvironment env = benchapp::appEnvironment(home);
    benchapp::App app(QStringLiteral(TAVRIN_APP_PATH), env);
    if (!app.started() || !benchapp::waitForName(QStringLiteral("org.tavrin.Tavrin"), 60000)) {
        *failure = QStringLiteral("the app did not start");
        return -1;
    }
    benchapp::spin(5000);   // past the first frames, the helper's start and the delayed restore
    return benchapp::coreShare(app.pid(), seconds * 1000);
}

// Paused: a fresh app that played the file for two seconds, then paused and settled.
double pausedShare(const QString &home, const QString &file, int seconds, QString *failure)
{
    const QProcessEnvironment env = benchapp::appEnvironment(home);
    const auto link = benchapp::installAsDownload(env, file, QStringLiteral("bench-idle"));
    if (!link) {
        *failure = QStringLiteral("could not install the file");
        return -1;
    }
    benchapp::App app(QStringLiteral(TAVRIN_APP_PATH), env);
    if (!app.started() || !benchapp::waitForName(QStringLiteral("org.tavrin.Tavrin"), 60000)) {
        *failure = QStringLiteral("the app did not start");
        return -1;
    }
    benchapp::spin(3000);
    if (const QString error = benchapp::sendLink(*link); !error.isEmpty()) {
        *failure = QStringLiteral("the link was refused: ") + error;
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    while (benchapp::playedSeconds() < 2.0 && timer.elapsed() < 60000)
        benchapp::spin(100);
    if (benchapp::playedSeconds() < 2.0) {
        *failure = QStringLiteral("the app did not play");
        return -1;
    }
    if (!benchapp::mprisCall(QStringLiteral("Pause")) || !waitStatus(QStringLiteral("Paused"), 30000)) {
        *failure = QStringLiteral("the app did not pause");
        return -1;
    }
    benchapp::spin(3000);
    return benchapp::coreShare(app.pid(), seconds * 1000);
}
} // namespace

int main(int argc, char **argv)
{
    if (!benchapp::ensurePrivateBus(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = benchapp::makeAudio(dir.path(), 60);
    if (file.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the audio file\n");
        return 1;
    }
    QList<double> idle, paused;
    for (int i = 0; i < rounds; ++i) {
        QString failure;
        const QString home = dir.filePath(QStringLiteral("home-%1").arg(i));
        const bool idleFirst = i % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool measureIdle = (side == 0) == idleFirst;
            const double share = measureIdle ? idleShare(home + u"-idle", seconds, &failure)
                                             : pausedShare(home + u"-paused", file, seconds, &failure);
            if (share < 0) {
                std::fprintf(stderr, "%s: %s\n", measureIdle ? "idle" : "paused", qPrintable(failure));
                return 1;
            }
            (measureIdle ? idle : paused).append(share);
        }
    }
    auto line = [&](const char *what, const QList<double> &shares) {
        const double worst = *std::max_element(shares.cbegin(), shares.cend());
        std::printf("%s, app and helper: %.2f %% of a core (median of %lld windows of %d s; worst %.2f %%); "
                    "goal < %.0f %%: %s; load %s\n",
                    what, benchapp::median(shares) * 100, qlonglong(shares.size()), seconds, worst * 100,
                    kGoalShare * 100, benchapp::median(shares) < kGoalShare ? "met" : "NOT met",
                    qPrintable(benchapp::loadAverage()));
    };
    line("paused with a track loaded", paused);
    line("idle with no track", idle);
    return 0;
}
