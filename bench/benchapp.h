#pragma once

// What the benches that drive the whole app share: a private session bus, fresh data folders,
// a generated audio file installed as a download, MPRIS, CPU time and resident size from /proc.
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

#include <optional>

namespace benchapp {
// Runs the bench again under dbus-run-session unless it already runs there; returns only when
// it already does (true) or the re-run failed (false, after printing why).
bool ensurePrivateBus(int argc, char **argv);

// Environment of a fresh app: offscreen (unless Xvfb's DISPLAY is wanted), no audio output,
// XDG folders under home.
QProcessEnvironment appEnvironment(const QString &home, bool offscreen = true);
QString dataDir(const QProcessEnvironment &env);

// A FLAC (or WAV) of seconds of a mixed tone with noise, made by ffmpeg; empty on failure.
QString makeAudio(const QString &dir, double seconds, const QString &suffix = QStringLiteral("flac"));
// Installs file as a downloaded song with id songId of source "kw"; the song link that plays it.
std::optional<QString> installAsDownload(const QProcessEnvironment &env, const QString &file, const QString &songId,
                                         const QString &coverUrl = {});

// Waits (bounded by ms) until name has an owner on the session bus.
bool waitForName(const QString &name, int ms);
// Hands link to the running app as a second "tavrin" would; empty on success, else the error.
QString sendLink(const QString &link);
std::optional<QVariant> mprisProperty(const QString &name);
bool mprisCall(const QString &method);
// Seconds played per MPRIS, or -1 unless "Playing".
double playedSeconds();
QString playbackStatus();

// Lets Qt events run for ms (the bench's own D-Bus and process handling).
void spin(int ms);
// pid and every live process below it.
QList<qint64> processTree(qint64 pid);
// User plus system CPU seconds of the given processes (from /proc/<pid>/stat).
double cpuSeconds(const QList<qint64> &pids);
double residentMb(qint64 pid);
// CPU seconds used by pid's tree over ms of wall time, as a share of one core (1.0 = 100 %).
double coreShare(qint64 pid, int ms);
QString loadAverage();
double median(QList<double> values);
double percentile(QList<double> values, double p);

// A running app, ended (SIGTERM, then SIGKILL) when this goes away.
class App {
public:
    App(const QString &program, const QProcessEnvironment &env, const QStringList &arguments = {});
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;
    bool started() const { return m_started; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    bool m_started = false;
};
} // namespace benchapp
