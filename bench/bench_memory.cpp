// Resident memory: the app idle (started offscreen with empty data folders), and what playing a
// generated 2 MB and 40 MB file adds to the media engine's process. Each figure comes from a
// fresh process, sampled while it plays.
#include "platform/media/mpvplayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {
// VmRSS of a process in MB, or -1.
double residentMb(qint64 pid)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

// FLAC of noise (barely compressible) of about bytes; empty on failure.
QString makeFile(const QString &dir, qint64 bytes)
{
    const QString path = QDir(dir).filePath(QStringLiteral("noise-%1.flac").arg(bytes));
    double seconds = double(bytes) / (44100.0 * 2 * 2);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("anoisesrc=d=%1:c=white:r=44100:a=1.0").arg(seconds),
                      QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-sample_fmt"), QStringLiteral("s16"),
                      QStringLiteral("-y"), path});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            return {};
        const qint64 made = QFileInfo(path).size();
        if (made <= 0)
            return {};
        seconds *= double(bytes) / double(made);   // the encoder's ratio, measured
    }
    return path;
}

// Child: resident size with nothing loaded, with the engine ready (libmpv loaded), and the peak
// while playing file for a few seconds; prints the three.
int playChild(const QString &file)
{
    MpvPlayer player;
    spin(300);
    const double bare = residentMb(0);
    player.prepare();
    spin(500);
    const double ready = residentMb(0);
    MediaEngine::LoadOptions options;
    options.paused = false;
    player.load(QUrl::fromLocalFile(file), options);
    double peak = ready;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 6000) {
        spin(100);
        peak = std::max(peak, residentMb(0));
    }
    std::printf("%.1f %.1f %.1f\n", bare, ready, peak);
    return 0;
}

// The app started offscreen with empty folders, resident size once it has settled.
double appIdle(const QString &app, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVRIN_AO"), QStringLiteral("null"));
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = QDir(home).filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        env.insert(QString::fromLatin1(name), dir);
    }
    process.setProcessEnvironment(env);
    process.start(app, {});
    if (!process.waitForStarted())
        return -1;
    QThread::msleep(4000);
    const double rss = residentMb(process.processId());
    process.kill();
    process.waitForFinished();
    return rss;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TAVRIN_AO"))
        qputenv("TAVRIN_AO", "null");
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--play") == 0)
        return playChild(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    const double idle = appIdle(QStringLiteral(TAVRIN_APP_PATH), dir.filePath(QStringLiteral("home")));
    std::printf("app idle (offscreen, empty data):     %.1f MB (goal <= 80)\n", idle);
    for (const qint64 size : {2LL << 20, 40LL << 20}) {
        const QString file = makeFile(dir.path(), size);
        if (file.isEmpty()) {
            std::fprintf(stderr, "ffmpeg could not make the fixture\n");
            return 1;
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--play"), file});
        child.waitForFinished(120000);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const double bare = figures.value(0).toDouble();
        const double ready = figures.value(1).toDouble();
        const double peak = figures.value(2).toDouble();
        std::printf("playing a %.1f MB file: %.1f MB peak; +%.1f MB over the engine ready (goal <= +25), "
                    "+%.1f MB over libmpv not loaded yet\n",
                    double(QFileInfo(file).size()) / (1 << 20), peak, peak - ready, peak - bare);
    }
    return 0;
}
