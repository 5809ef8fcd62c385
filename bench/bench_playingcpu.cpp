// CPU while playing: the app (window shown, offscreen, with its script helper) playing a
// generated FLAC against "mpv --no-video" playing the same file, both with no audio output
// (ao=null plays in real time). Alternated rounds; each side is measured over a window of N
// seconds (argument, default 10) from /proc/<pid>/stat once playback runs; rounds: argument 2
// (default 3). The app stays up between rounds, paused while mpv is measured.
#include "benchapp.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr double kGoalRatio = 3.0;

bool waitPlaying(double beyond, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (benchapp::playedSeconds() <= beyond) {
        if (timer.elapsed() > ms)
            return false;
        benchapp::spin(100);
    }
    return true;
}

double mpvShare(const QString &mpv, const QString &file, int seconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(mpv, {QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--ao=null"),
                        QStringLiteral("--no-terminal"), file});
    if (!process.waitForStarted())
        return -1;
    benchapp::spin(2000);   // loaded and playing
    const double share = process.state() == QProcess::Running ? benchapp::coreShare(process.processId(), seconds * 1000) : -1;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return share;
}
} // namespace

int main(int argc, char **argv)
{
    if (!benchapp::ensurePrivateBus(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty() || !QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "mpv (scripts/bootstrap installs it) and a session bus are needed\n");
        return 1;
    }
    QTemporaryDir dir;
    // Long enough that neither side reaches the end: the app plays on across its windows.
    const QString file = benchapp::makeAudio(dir.path(), std::max(300, rounds * (seconds + 5) + 60));
    if (file.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the audio file\n");
        return 1;
    }
    const QProcessEnvironment env = benchapp::appEnvironment(dir.filePath(QStringLiteral("home")));
    const auto link = benchapp::installAsDownload(env, file, QStringLiteral("bench-playing"));
    benchapp::App tavrin(QStringLiteral(TAVRIN_APP_PATH), env);
    if (!link || !tavrin.started() || !benchapp::waitForName(QStringLiteral("org.tavrin.Tavrin"), 60000)) {
        std::fprintf(stderr, "the app did not start\n");
        return 1;
    }
    benchapp::spin(3000);
    if (const QString error = benchapp::sendLink(*link); !error.isEmpty() || !waitPlaying(0.5, 60000)) {
        std::fprintf(stderr, "the app did not play the file %s\n", qPrintable(error));
        return 1;
    }
    benchapp::mprisCall(QStringLiteral("Pause"));

    QList<double> appShares, mpvShares;
    for (int i = 0; i < rounds; ++i) {
        const bool appFirst = i % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == appFirst) {
                const auto position = benchapp::mprisProperty(QStringLiteral("Position"));
                benchapp::mprisCall(QStringLiteral("Play"));
                if (!waitPlaying(position ? position->toLongLong() / 1e6 + 0.5 : 0.5, 30000)) {
                    std::fprintf(stderr, "the app did not play on\n");
                    return 1;
                }
                benchapp::spin(1500);
                appShares.append(benchapp::coreShare(tavrin.pid(), seconds * 1000));
                benchapp::mprisCall(QStringLiteral("Pause"));
                benchapp::spin(500);
            } else {
                const double share = mpvShare(mpv, file, seconds);
                if (share < 0) {
                    std::fprintf(stderr, "mpv did not play the file\n");
                    return 1;
                }
                mpvShares.append(share);
            }
        }
    }
    const double a = benchapp::median(appShares);
    const double b = benchapp::median(mpvShares);
    std::printf("playing, app with window and helper: %.2f %% of a core; mpv --no-video: %.2f %% (medians of %d "
                "alternated windows of %d s); ratio %.2f (goal <= %.0f: %s); load %s\n",
                a * 100, b * 100, rounds, seconds, b > 0 ? a / b : 0.0, kGoalRatio,
                b > 0 && a / b <= kGoalRatio ? "met" : "NOT met", qPrintable(benchapp::loadAverage()));
    return 0;
}
