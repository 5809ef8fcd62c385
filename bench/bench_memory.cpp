// Resident memory of the app itself: idle, and while it plays a generated 2 MB and 40 MB file.
// Each file gets a fresh app, started offscreen with empty data folders on a private session
// bus (the bench runs itself under dbus-run-session). The file is put in the app's download
// folder and index, the app settles and its idle size is read, then a song link naming the
// download is sent the way a second "tavrin" would send it; the figures count once MPRIS shows
// the song playing, and the peak is taken while its position moves on.
// The whole tree's proportional size (PSS of the app and its helpers, shared pages split among
// their users) is set against "mpv --no-video" playing the same file, offscreen and in a real
// X window on a private Xvfb.
// Shared pages are split among every process that maps them, other programs on the machine
// included: both figures read lower while other Qt or mpv programs run (the same build read
// 1.95x to 2.78x on a busy machine). The trees' resident sizes (RSS, every page counted whole)
// are printed beside them: those do not move with what else runs.
// --detail also lists the mappings that grew most while playing (from smaps), and each process
// of the trees (the app's and mpv's) at its PSS peak with its private pages and RSS, and its
// largest mappings (BENCH_MAPS of them, 8 unless set). BENCH_QUICK=1 plays only the small file,
// offscreen only, for quick comparisons.
#include "core/library/downloadedsong.h"
#include "core/library/downloadmanager.h"
#include "benchapp.h"
#include "xserver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {
constexpr double kIdleGoalMb = 80;
constexpr double kPlayingGoalMb = 25;
constexpr double kPssGoalRatio = 1.5;
const char kPrivateBusMark[] = "TAVRIN_BENCH_PRIVATE_BUS";

// A field of /proc/PID/status or smaps_rollup in MB, or -1.
double procFieldMb(qint64 pid, const char *file, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(file)));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double residentMb(qint64 pid) { return procFieldMb(pid, "status", "VmRSS"); }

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

// Where the app keeps its data under XDG_DATA_HOME (organisation and application name).
QString appDataDir(const QString &xdgDataHome)
{
    return QDir(xdgDataHome).filePath(QStringLiteral("Tavrin/tavrin"));
}

// The file as a downloaded song of source "kw" and id songId, as the download manager keeps it.
bool installAsDownload(const QString &xdgDataHome, const QString &file, const QString &songId)
{
    const QString data = appDataDir(xdgDataHome);
    const QString folder = QDir(data).filePath(DownloadManager::kFolderName);
    if (!QDir().mkpath(folder))
        return false;
    DownloadedSong song;
    song.id = songId;
    song.name = QStringLiteral("Noise");
    song.artist = QStringLiteral("Bench");
    song.source = QStringLiteral("kw");
    song.localPath = QFileInfo(file).fileName();
    song.downloadDate = QDateTime::currentDateTimeUtc();
    if (!QFile::copy(file, QDir(folder).filePath(song.localPath)))
        return false;
    QFile index(QDir(data).filePath(DownloadManager::kIndexFileName));
    return index.open(QIODevice::WriteOnly) && index.write(downloadindex::encode({song})) > 0;
}

// Waits (bounded) until RSS has moved less than 0.5 MB over the last two seconds.
void waitSettled(qint64 pid)
{
    QList<double> samples;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        spin(250);
        samples.append(residentMb(pid));
        if (samples.size() > 8)
            samples.removeFirst();
        if (timer.elapsed() >= 3000 && samples.size() == 8
            && *std::max_element(samples.cbegin(), samples.cend()) - *std::min_element(samples.cbegin(), samples.cend()) < 0.5)
            return;
    }
}

std::optional<QVariant> mprisProperty(const QString &name)
{
    QDBusInterface properties(QStringLiteral("org.mpris.MediaPlayer2.tavrin"), QStringLiteral("/org/mpris/MediaPlayer2"),
                              QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> reply =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant();
}

// Seconds played according to MPRIS, or -1 unless it says "Playing".
double playedSeconds()
{
    const auto status = mprisProperty(QStringLiteral("PlaybackStatus"));
    if (!status || status->toString() != u"Playing")
        return -1;
    const auto position = mprisProperty(QStringLiteral("Position"));
    return position ? position->toLongLong() / 1e6 : -1;
}

// Resident kB of each mapping name of pid ("[anonymous]" for nameless ones), from smaps.
struct Snapshot {
    QMap<QByteArray, double> rssKb;
    QMap<QByteArray, double> anonymousKb;   // written pages, of private file mappings too
};

Snapshot snapshot(qint64 pid)
{
    Snapshot shot;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return shot;
    QByteArray current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts.at(0).contains('-')) {   // a mapping's header line
            current = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray("[anonymous]");
            continue;
        }
        if (parts.size() >= 2 && parts.at(0) == "Rss:")
            shot.rssKb[current] += parts.at(1).toDouble();
        else if (parts.size() >= 2 && parts.at(0) == "Anonymous:")
            shot.anonymousKb[current] += parts.at(1).toDouble();
    }
    return shot;
}

// How many of a process's largest mappings --detail lists.
qsizetype mappingsShown()
{
    bool set = false;
    const int count = qEnvironmentVariableIntValue("BENCH_MAPS", &set);
    return set && count > 0 ? count : 8;
}

bool isFile(const QByteArray &name) { return name.startsWith('/') && !name.startsWith("/memfd:"); }

// What playing added: mapped files (libraries) against written memory, and the largest items.
void printGrowth(const Snapshot &idle, const Snapshot &playing, bool detail)
{
    double filesKb = 0, writtenInFilesKb = 0, otherKb = 0;
    int newLibraries = 0;
    QList<std::pair<double, QByteArray>> growth;
    for (auto it = playing.rssKb.cbegin(); it != playing.rssKb.cend(); ++it) {
        const double grown = it.value() - idle.rssKb.value(it.key());
        growth.append({grown, it.key()});
        if (isFile(it.key())) {
            filesKb += grown;
            writtenInFilesKb += playing.anonymousKb.value(it.key()) - idle.anonymousKb.value(it.key());
            newLibraries += !idle.rssKb.contains(it.key()) && it.key().contains(".so");
        } else {
            otherKb += grown;
        }
    }
    std::printf("    of which %.1f MB are pages of mapped files (%.1f MB of them written: relocations, data) "
                "in %d shared libraries loaded to play, and %.1f MB heap, stacks and buffers\n",
                filesKb / 1024, writtenInFilesKb / 1024, newLibraries, otherKb / 1024);
    if (!detail)
        return;
    std::sort(growth.begin(), growth.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = 0; i < std::min<qsizetype>(growth.size(), 20); ++i)
        std::printf("    %+7.2f MB  %s\n", growth.at(i).first / 1024, growth.at(i).second.constData());
}

// Resident MB of the processes pid started (the script helper), summed.
double childrenMb(qint64 pid)
{
    double sum = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 other = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After "(comm)": state, then the parent's id.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid)
            sum += residentMb(other);
    }
    return sum;
}

// Each process of pid's tree: its PSS, what only it holds (private pages) and RSS, and the
// mappings with the largest PSS, for --detail.
QByteArray treeBreakdown(qint64 pid)
{
    QByteArray out;
    for (const qint64 one : benchapp::processTree(pid)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(one));
        const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray("?");
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(one));
        if (!smaps.open(QIODevice::ReadOnly))
            continue;
        QMap<QByteArray, double> pssKb;
        double pss = 0, priv = 0, rss = 0;
        QByteArray current;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 5 && parts.at(0).contains('-')) {
                current = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray("[anonymous]");
                continue;
            }
            if (parts.size() < 2)
                continue;
            const double kb = parts.at(1).toDouble();
            if (parts.at(0) == "Pss:") {
                pssKb[current] += kb;
                pss += kb;
            } else if (parts.at(0) == "Private_Clean:" || parts.at(0) == "Private_Dirty:") {
                priv += kb;
            } else if (parts.at(0) == "Rss:") {
                rss += kb;
            }
        }
        out += QByteArray("    ") + name + ": PSS " + QByteArray::number(pss / 1024, 'f', 1) + " MB, private "
               + QByteArray::number(priv / 1024, 'f', 1) + " MB, RSS " + QByteArray::number(rss / 1024, 'f', 1) + " MB\n";
        QList<std::pair<double, QByteArray>> largest;
        for (auto it = pssKb.cbegin(); it != pssKb.cend(); ++it)
            largest.append({it.value(), it.key()});
        std::sort(largest.begin(), largest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (qsizetype i = 0; i < std::min<qsizetype>(largest.size(), mappingsShown()); ++i)
            out += "      " + QByteArray::number(largest.at(i).first / 1024, 'f', 2) + " MB  " + largest.at(i).second + '\n';
    }
    return out;
}

// PSS in MB of pid and every process below it.
double treePssMb(qint64 pid)
{
    double sum = 0;
    for (const qint64 one : benchapp::processTree(pid))
        sum += std::max(0.0, procFieldMb(one, "smaps_rollup", "Pss"));
    return sum;
}

// RSS in MB of pid and every process below it, summed.
double treeRssMb(qint64 pid)
{
    double sum = 0;
    for (const qint64 one : benchapp::processTree(pid))
        sum += std::max(0.0, procFieldMb(one, "smaps_rollup", "Rss"));
    return sum;
}

// The whole tree's PSS of "mpv --no-video" once it has played file for a few seconds, or -1;
// its largest RSS in *peakRss.
double mpvPssMb(const QString &file, QByteArray *peakTree = nullptr, double *peakRss = nullptr)
{
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty())
        return -1;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(mpv, {QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--ao=null"),
                        QStringLiteral("--no-terminal"), file});
    if (!process.waitForStarted())
        return -1;
    double peak = -1;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000 && process.state() == QProcess::Running) {
        spin(250);
        if (timer.elapsed() <= 2000)
            continue;
        if (peakRss)
            *peakRss = std::max(*peakRss, treeRssMb(process.processId()));
        if (const double pss = treePssMb(process.processId()); pss > peak) {
            peak = pss;
            if (peakTree)
                *peakTree = treeBreakdown(process.processId());
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return peak;
}

struct Figures {
    double idle = -1;
    double peak = -1;
    double pss = -1;   // the whole tree's, at its peak while playing
    double rss = -1;   // the whole tree's largest while playing
    double helpers = -1;
    QByteArray peakTree;   // the tree's breakdown at the PSS peak
    Snapshot idleMaps;
    Snapshot peakMaps;
    QString failure;
};

// A fresh app with home as its folders; file (when given) installed as a download and played.
Figures measure(const QString &app, const QString &home, const QString &file, const benchapp::XServer *x = nullptr)
{
    Figures figures;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (x)
        env = x->environment(env);
    env.insert(QStringLiteral("TAVRIN_AO"), QStringLiteral("null"));
    // Nothing leaves the machine: the song's lyric lookups go to a closed local port.
    env.insert(QStringLiteral("TAVRIN_HOST_MAP"), QStringLiteral("*=http://127.0.0.1:9"));
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = QDir(home).filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    const QString songId = QStringLiteral("bench-%1").arg(QFileInfo(file).size());
    if (!file.isEmpty() && !installAsDownload(env.value(QStringLiteral("XDG_DATA_HOME")), file, songId)) {
        figures.failure = QStringLiteral("could not install the file as a download");
        return figures;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(app, {});
    if (!process.waitForStarted()) {
        figures.failure = QStringLiteral("the app did not start");
        return figures;
    }
    const qint64 pid = process.processId();
    auto stop = qScopeGuard([&process] {
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
    });
    waitSettled(pid);
    figures.idle = residentMb(pid);
    figures.idleMaps = snapshot(pid);
    figures.helpers = childrenMb(pid);
    if (file.isEmpty())
        return figures;

    // What a second "tavrin veltune://…" does: hand the link to the running one.
    QDBusInterface receiver(QStringLiteral("org.tavrin.Tavrin"), QStringLiteral("/org/tavrin/Tavrin"),
                            QStringLiteral("org.tavrin.Tavrin"));
    const QDBusMessage sent = receiver.call(
        QStringLiteral("OpenLink"),
        QStringLiteral("veltune://song?id=%1&name=Noise&artist=Bench&source=kw").arg(songId));
    if (sent.type() != QDBusMessage::ReplyMessage) {
        figures.failure = QStringLiteral("the link was not taken: ") + sent.errorMessage();
        return figures;
    }
    QElapsedTimer timer;
    timer.start();
    double started = -1;
    while ((started = playedSeconds()) < 0.5 && timer.elapsed() < 60000)
        spin(100);
    if (started < 0.5) {
        figures.failure = QStringLiteral("the app did not start playing");
        return figures;
    }
    figures.peak = residentMb(pid);
    figures.peakMaps = snapshot(pid);
    timer.restart();
    while (timer.elapsed() < 8000) {
        spin(100);
        if (const double now = residentMb(pid); now > figures.peak) {
            figures.peak = now;
            figures.peakMaps = snapshot(pid);
        }
        figures.rss = std::max(figures.rss, treeRssMb(pid));
        if (const double pss = treePssMb(pid); pss > figures.pss) {
            figures.pss = pss;
            figures.peakTree = treeBreakdown(pid);
        }
    }
    const double played = playedSeconds();
    if (played <= started) {
        figures.failure = QStringLiteral("playback did not move on (%1 s, then %2 s)").arg(started).arg(played);
        return figures;
    }
    return figures;
}

// Runs this bench again under a private session bus, so that no running Tavrin takes the link.
int rerunOnPrivateBus(int argc, char **argv)
{
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty()) {
        std::fprintf(stderr, "dbus-run-session is needed (package dbus)\n");
        return 1;
    }
    qputenv(kPrivateBusMark, "1");
    QList<QByteArray> storage{QFile::encodeName(runner), QByteArray("--")};
    for (int i = 0; i < argc; ++i)
        storage.append(QByteArray(argv[i]));
    QList<char *> args;
    for (QByteArray &arg : storage)
        args.append(arg.data());
    args.append(nullptr);
    execv(storage.first().constData(), args.data());
    std::perror("dbus-run-session");
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    if (qgetenv(kPrivateBusMark) != "1")
        return rerunOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    const bool detail = app.arguments().contains(QStringLiteral("--detail"));
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    const QString appPath = QStringLiteral(TAVRIN_APP_PATH);
    QTemporaryDir dir;
    const benchapp::XServer x;

    const Figures idle = measure(appPath, dir.filePath(QStringLiteral("idle")), {});
    if (!idle.failure.isEmpty()) {
        std::fprintf(stderr, "idle: %s\n", qPrintable(idle.failure));
        return 1;
    }
    std::printf("app idle (offscreen, empty data): %.1f MB (goal <= %.0f: %s); its script helper process "
                "%.1f MB more\n",
                idle.idle, kIdleGoalMb, idle.idle <= kIdleGoalMb ? "met" : "NOT met", idle.helpers);
    const bool quick = qEnvironmentVariable("BENCH_QUICK") == u"1";
    const QList<qint64> sizes = quick ? QList<qint64>{2LL << 20} : QList<qint64>{2LL << 20, 40LL << 20};
    for (const qint64 size : sizes) {
        const QString file = makeFile(dir.path(), size);
        if (file.isEmpty()) {
            std::fprintf(stderr, "ffmpeg could not make the fixture\n");
            return 1;
        }
        const double fileMb = double(QFileInfo(file).size()) / (1 << 20);
        const Figures playing = measure(appPath, dir.filePath(QStringLiteral("play-%1").arg(size)), file);
        if (!playing.failure.isEmpty()) {
            std::fprintf(stderr, "playing a %lld byte file: %s\n", size, qPrintable(playing.failure));
            return 1;
        }
        // Judged against the idle run, as the goal reads, and against this run's own idle.
        const double over = playing.peak - idle.idle;
        std::printf("app playing a %.1f MB file: %.1f MB peak, +%.1f MB over idle (goal <= +%.0f: %s); "
                    "this run idle %.1f MB, +%.1f MB\n",
                    fileMb, playing.peak, over, kPlayingGoalMb, over <= kPlayingGoalMb ? "met" : "NOT met",
                    playing.idle, playing.peak - playing.idle);
        printGrowth(playing.idleMaps, playing.peakMaps, detail);

        // The whole tree against a bare player of the same file, offscreen and in a window.
        QByteArray mpvTree;
        double mpvRss = -1;
        const double mpv = mpvPssMb(file, &mpvTree, &mpvRss);
        const Figures windowed = x.started() && !quick ? measure(appPath, dir.filePath(QStringLiteral("x-%1").arg(size)), file, &x)
                                             : Figures{};
        if (mpv <= 0 || (windowed.pss <= 0 && !quick)) {
            std::fprintf(stderr, "playing a %lld byte file: no PSS figure (mpv %.1f MB, window: %s)\n", size, mpv,
                         qPrintable(windowed.failure));
            return 1;
        }
        for (const Figures *run : {&playing, &windowed}) {
            if (run->pss <= 0)
                continue;   // not measured (BENCH_QUICK)
            const char *name = run == &playing ? "offscreen" : "X window";
            std::printf("    whole tree's PSS playing it, %s: %.1f MB; mpv --no-video playing it: %.1f MB; "
                        "%.2f x (goal <= %.1f: %s); load %s\n",
                        name, run->pss, mpv, run->pss / mpv, kPssGoalRatio,
                        run->pss / mpv <= kPssGoalRatio ? "met" : "NOT met", qPrintable(benchapp::loadAverage()));
            std::printf("      its RSS (nothing split with other programs): %.1f MB against mpv's %.1f MB, %.2f x\n",
                        run->rss, mpvRss, run->rss / mpvRss);
        }
        if (detail)
            std::printf("    at the PSS peak, offscreen:\n%s    in the X window:\n%s    mpv --no-video:\n%s",
                        playing.peakTree.constData(), windowed.peakTree.constData(), mpvTree.constData());
        QFile::remove(file);
    }
    return 0;
}
