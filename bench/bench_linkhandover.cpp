// A second "tavrin LINK" against a bare "dbus-send" of the same call (OpenLink on the running
// app), alternating rounds on a private session bus with one app running offscreen. Each side
// is timed from spawn to exit.
#include "benchapp.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {
constexpr double kGoalRatio = 2.0;

// Milliseconds from spawn to exit, or -1 when the program failed.
double timeRun(const QList<QByteArray> &command)
{
    QList<char *> args;
    for (const QByteArray &arg : command)
        args.append(const_cast<char *>(arg.constData()));
    args.append(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, args.first(), &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}
} // namespace

int main(int argc, char **argv)
{
    if (!benchapp::ensurePrivateBus(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (dbusSend.isEmpty() || !QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "dbus-send and a session bus are needed\n");
        return 1;
    }
    QTemporaryDir home;
    const QProcessEnvironment env = benchapp::appEnvironment(home.path());
    benchapp::App running(QStringLiteral(TAVRIN_APP_PATH), env);
    if (!running.started() || !benchapp::waitForName(QStringLiteral("org.tavrin.Tavrin"), 60000)) {
        std::fprintf(stderr, "the app did not take its bus name\n");
        return 1;
    }
    benchapp::spin(3000);   // past the window's first frame and the helper's start

    // The second start sees the same environment as the first (the child inherits ours).
    for (const QString &name : env.keys())
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
    // A well-formed link of a song nobody can resolve: the app takes it and drops it quietly.
    const QByteArray link = "veltune://song?id=bench&name=Bench&artist=Bench&source=kw";
    const QList<QByteArray> second{QFile::encodeName(QStringLiteral(TAVRIN_APP_PATH)), link};
    const QList<QByteArray> bare{QFile::encodeName(dbusSend), "--session", "--print-reply",
                                 "--dest=org.tavrin.Tavrin", "/org/tavrin/Tavrin", "org.tavrin.Tavrin.OpenLink",
                                 "string:" + link};
    timeRun(second);   // the file cache
    timeRun(bare);
    QList<double> appTimes, bareTimes;
    for (int i = 0; i < rounds; ++i) {
        QThread::msleep(100);
        const bool appFirst = i % 2 == 0;
        const double a = appFirst ? timeRun(second) : timeRun(bare);
        QThread::msleep(100);
        const double b = appFirst ? timeRun(bare) : timeRun(second);
        const double appMs = appFirst ? a : b;
        const double bareMs = appFirst ? b : a;
        if (appMs < 0 || bareMs < 0) {
            std::fprintf(stderr, "round %d: a hand-over failed\n", i);
            return 1;
        }
        appTimes.append(appMs);
        bareTimes.append(bareMs);
    }
    const double a = benchapp::median(appTimes);
    const double b = benchapp::median(bareTimes);
    std::printf("second \"tavrin LINK\" to exit: %.1f ms, bare dbus-send of the same call: %.1f ms (medians of %d "
                "alternated rounds); ratio %.2f (goal <= %.0f: %s); load %s\n",
                a, b, rounds, b > 0 ? a / b : 0.0, kGoalRatio, b > 0 && a / b <= kGoalRatio ? "met" : "NOT met",
                qPrintable(benchapp::loadAverage()));
    return 0;
}
