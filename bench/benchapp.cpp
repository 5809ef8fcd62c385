/*
 * Prepares, drives and measures the real app from outside. A bench first moves itself onto a
 * session bus of its own, because the D-Bus helpers below talk to whatever session bus the process
 * has. The environment map from appEnvironment() then ties the rest together: dataDir() and
 * installAsDownload() read the data folder from it, and App starts the program with it. Once the
 * app runs, links and MPRIS calls reach it over D-Bus, while CPU time and memory are read from
 * /proc by process id.
 */
#include "benchapp.h"

#include "core/library/downloadedsong.h"
#include "core/library/downloadmanager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QUrl>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace benchapp {
namespace {
const char kPrivateBusMark[] = "TAVRIN_BENCH_PRIVATE_BUS";
const QString kMprisName = QStringLiteral("org.mpris.MediaPlayer2.tavrin");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
} // namespace

bool ensurePrivateBus(int argc, char **argv)
{
    // The mark is inherited through the environment, so the bench started again below stops here
    // instead of starting itself without end.
    if (qgetenv(kPrivateBusMark) == "1")
        return true;
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty()) {
        std::fprintf(stderr, "dbus-run-session is needed (package dbus)\n");
        return false;
    }
    qputenv(kPrivateBusMark, "1");
    // storage owns the bytes that args points into, so it has to live until execv. The bench's own
    // argv follows "--", which keeps its options from being read as options of dbus-run-session.
    QList<QByteArray> storage{QFile::encodeName(runner), QByteArray("--")};
    for (int i = 0; i < argc; ++i)
        storage.append(QByteArray(argv[i]));
    QList<char *> args;
    for (QByteArray &arg : storage)
        args.append(arg.data());
    args.append(nullptr);
    // On success execv replaces this process and does not return, so the lines after it run only
    // on failure. Call this before creating anything that must be cleaned up.
    execv(storage.first().constData(), args.data());
    std::perror("dbus-run-session");
    return false;
}

QProcessEnvironment appEnvironment(const QString &home, bool offscreen)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (offscreen)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVRIN_AO"), QStringLiteral("null"));
    // Each folder is named after its variable, for example home/XDG_DATA_HOME. They are made
    // owner-only because the XDG rules demand that of the runtime folder.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = QDir(home).filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    return env;
}

QString dataDir(const QProcessEnvironment &env)
{
    return QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Tavrin/tavrin"));
}

QString makeAudio(const QString &dir, double seconds, const QString &suffix)
{
    // The seconds are cut to a whole number in the name: 2.5 and "flac" give bench-2s.flac. An
    // existing file of that name is overwritten (-y).
    const QString path = QDir(dir).filePath(QStringLiteral("bench-%1s.%2").arg(int(seconds)).arg(suffix));
    QProcess ffmpeg;
    // A chord with some noise: the decoder works as on music, not on silence.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=f=220:d=%1:r=44100").arg(seconds),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.2").arg(seconds),
                  QStringLiteral("-filter_complex"), QStringLiteral("amix=inputs=2"),
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-sample_fmt"), QStringLiteral("s16"),
                  QStringLiteral("-y"), path});
    // waitForFinished also returns false when ffmpeg could not be started, so a missing program
    // ends here too, with an empty path.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0 || QFileInfo(path).size() <= 0)
        return {};
    return path;
}

std::optional<QString> installAsDownload(const QProcessEnvironment &env, const QString &file, const QString &songId,
                                         const QString &coverUrl)
{
    const QString data = dataDir(env);
    const QString folder = QDir(data).filePath(DownloadManager::kFolderName);
    if (!QDir().mkpath(folder))
        return std::nullopt;
    DownloadedSong song;
    song.id = songId;
    song.name = QStringLiteral("Tone");
    song.artist = QStringLiteral("Bench");
    song.source = QStringLiteral("kw");
    // Only the file name goes into the index entry; the copy itself is placed under the download
    // folder.
    song.localPath = QFileInfo(file).fileName();
    song.downloadDate = QDateTime::currentDateTimeUtc();
    if (!coverUrl.isEmpty())
        song.coverUrl = coverUrl;
    const QString target = QDir(folder).filePath(song.localPath);
    // QFile::copy refuses to overwrite, so a copy left by an earlier call has to go first.
    QFile::remove(target);
    if (!QFile::copy(file, target))
        return std::nullopt;
    // WriteOnly empties the file: the index then lists this one song, whatever it held before.
    QFile index(QDir(data).filePath(DownloadManager::kIndexFileName));
    if (!index.open(QIODevice::WriteOnly) || index.write(downloadindex::encode({song})) <= 0)
        return std::nullopt;
    QString link = QStringLiteral("veltune://song?id=%1&name=Tone&artist=Bench&source=kw").arg(songId);
    // The cover address is percent-encoded, since a bare "&" in it would start a new parameter of
    // the link.
    if (!coverUrl.isEmpty())
        link += QStringLiteral("&cover=") + QString::fromLatin1(QUrl::toPercentEncoding(coverUrl));
    return link;
}

bool waitForName(const QString &name, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The interface is null without a bus connection; the loop then just runs out its time and
    // returns false. With ms at 0 the name is not looked up at all.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    while (timer.elapsed() < ms) {
        if (bus && bus->isServiceRegistered(name))
            return true;
        spin(50);
    }
    return false;
}

QString sendLink(const QString &link)
{
    QDBusInterface receiver(QStringLiteral("org.tavrin.Tavrin"), QStringLiteral("/org/tavrin/Tavrin"),
                            QStringLiteral("org.tavrin.Tavrin"));
    const QDBusMessage sent = receiver.call(QStringLiteral("OpenLink"), link);
    // The added space keeps the result non-empty even when the error has no message, because an
    // empty string means success.
    return sent.type() == QDBusMessage::ReplyMessage ? QString() : sent.errorMessage() + QLatin1Char(' ');
}

std::optional<QVariant> mprisProperty(const QString &name)
{
    QDBusInterface properties(kMprisName, kMprisPath, QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> reply =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant();
}

bool mprisCall(const QString &method)
{
    QDBusInterface player(kMprisName, kMprisPath, QStringLiteral("org.mpris.MediaPlayer2.Player"));
    return player.call(method).type() == QDBusMessage::ReplyMessage;
}

QString playbackStatus()
{
    const auto status = mprisProperty(QStringLiteral("PlaybackStatus"));
    return status ? status->toString() : QString();
}

double playedSeconds()
{
    if (playbackStatus() != u"Playing")
        return -1;
    const auto position = mprisProperty(QStringLiteral("Position"));
    // MPRIS gives the position in microseconds: 2500000 becomes 2.5.
    return position ? position->toLongLong() / 1e6 : -1;
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The sleep is kept between 1 and 10 ms. The lower bound matters when event handling has
        // overrun the time: ms - elapsed is then negative and would turn into a huge unsigned
        // sleep.
        QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, ms - timer.elapsed())));
    }
}

namespace {
// Fields after "(comm)" of /proc/<pid>/stat: [0] state, [1] ppid, ... [11] utime, [12] stime.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces and ")", so the split starts after the last
    // ")": "42 (a) b) S 1 ..." gives "S", "1" and so on. An empty read still yields one empty
    // field, which is why callers check the size before indexing.
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}
} // namespace

QList<qint64> processTree(qint64 pid)
{
    // Maps each parent to its children in one pass over /proc. A process that ends during the pass
    // yields too few fields and is left out.
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 other = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(other);
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), other);
    }
    QList<qint64> tree{pid};
    // The list grows while it is walked, level by level, so this must stay an index loop;
    // iterators would be invalidated by the append. pid itself is in the result even if it has
    // ended.
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.values(tree.at(i));
    return tree;
}

double cpuSeconds(const QList<qint64> &pids)
{
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    double sum = 0;
    for (const qint64 pid : pids) {
        const QList<QByteArray> fields = statFields(pid);
        // The kernel counts in clock ticks: with 100 per second, utime 150 and stime 50 add 2.0
        // seconds. A process that has ended adds nothing.
        if (fields.size() > 12)
            sum += (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
    }
    return sum;
}

double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value is in kB: "VmRSS: 204800 kB" gives 200.0. A process without this line gives
        // -1, like one that cannot be read.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double coreShare(qint64 pid, int ms)
{
    // The tree is taken once, so both readings cover the same processes.
    const QList<qint64> tree = processTree(pid);
    const double before = cpuSeconds(tree);
    QElapsedTimer timer;
    timer.start();
    // Sleeps, not spin(): the bench's own event handling stays out of the window.
    QThread::msleep(ms);
    const double used = cpuSeconds(tree) - before;
    // Divides by the time measured, not by ms, as a sleep may run long. 0.5 CPU seconds over 2
    // seconds give 0.25; several busy threads can exceed 1.
    return used / (double(timer.nsecsElapsed()) / 1e9);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

double median(QList<double> values)
{
    return percentile(std::move(values), 0.5);
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: for p = 0.5, 11 values give index 5 and 10 values give
    // index 4, the lower of the middle two. The clamp covers p = 0, where the index would be -1.
    const qsizetype index = std::clamp<qsizetype>(qsizetype(std::ceil(p * double(values.size()))) - 1, 0, values.size() - 1);
    return values.at(index);
}

App::App(const QString &program, const QProcessEnvironment &env, const QStringList &arguments)
{
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard output is dropped, while the app's errors still appear among the bench's own. Both
    // settings must come before start() to take effect.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, arguments);
    m_started = m_process.waitForStarted();
}

App::~App()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The app gets 30 seconds to quit by itself. The wait after kill() makes sure it is gone
    // before the QProcess member is destroyed.
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}
} // namespace benchapp
