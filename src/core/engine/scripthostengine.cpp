#include "core/engine/scripthostengine.h"

#include "core/engine/importedscriptinfo.h"
#include "core/engine/jsengine.h"
#include "core/engine/lyricservice.h"
#include "core/engine/scriptlibrary.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"
#include "platform/json/jsonnode.h"
#include "platform/net/urlsession.h"

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSocketNotifier>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kOp = QStringLiteral("op");
const QString kDomain = QStringLiteral("JSEngine");
constexpr qint64 kMegabyte = 1024 * 1024;

QCborMap failureMap(const Error &error)
{
    return QCborMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), scripthost::errorMap(error)}};
}

Error hostUnavailableError()
{
    return Error{kDomain, -6, QStringLiteral("脚本进程无法启动")};
}

template <typename T>
bool failed(const QCborMap &reply, const std::function<void(Result<T>)> &completion)
{
    if (reply.value(QStringLiteral("ok")).toBool())
        return false;
    completion(scripthost::errorFrom(reply.value(QStringLiteral("error"))));
    return true;
}

} // namespace

// Reads the host's resident memory on a thread of its own (so a busy main thread does not delay
// it) and kills the host once it passes the limit. It reads every few milliseconds only while
// script code may run; an idle host costs nothing. An address-space limit would not do:
// JavaScriptCore reserves far more address space than it ever uses.
class ScriptHostEngine::MemoryWatch {
public:
    MemoryWatch(qint64 pid, qint64 limit) : m_pid(pid), m_limit(limit)
    {
        // A pid file descriptor names this very process, even if its number is reused later.
        m_pidfd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
        m_thread = std::thread([this] { run(); });
    }
    ~MemoryWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }
    bool killedOverLimit() const { return m_killed.load(); }
    void setLimit(qint64 limit) { m_limit.store(limit); }
    void setBusy(bool busy)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_busy == busy)
                return;
            m_busy = busy;
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lld/statm", static_cast<long long>(m_pid));
        const long page = sysconf(_SC_PAGESIZE);
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                // Idle: sleep until code runs again. Busy: one look every few milliseconds, and
                // one more right after the host went idle (its last growth).
                if (!m_busy)
                    m_wake.wait(lock, [this] { return m_stop || m_busy; });
                else
                    m_wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop; });
                if (m_stop)
                    return;
            }
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;   // gone
            char text[128] = {};
            const ssize_t n = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            long long size = 0, resident = 0;
            if (n <= 0 || std::sscanf(text, "%lld %lld", &size, &resident) != 2)
                continue;
            if (resident * page > m_limit.load()) {
                m_killed.store(true);
                if (m_pidfd < 0 || syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) != 0)
                    ::kill(pid_t(m_pid), SIGKILL);
                return;
            }
        }
    }

    qint64 m_pid;
    std::atomic<qint64> m_limit;
    int m_pidfd = -1;
    std::atomic<bool> m_killed{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_busy = true;   // the host starts by running code
    std::thread m_thread;
};

// The app's end of the socket pair that is the host's standard input and output. A message is
// written inside the call that sends it, so a main thread that stays busy after asking (a
// screen being built) does not hold the request back from the host; only what the socket
// cannot take at once waits for it to drain, in order.
class ScriptHostEngine::Channel {
public:
    Channel(int fd, QObject *owner, std::function<void()> readable)
        : m_fd(fd), m_read(new QSocketNotifier(fd, QSocketNotifier::Read, owner)),
          m_write(new QSocketNotifier(fd, QSocketNotifier::Write, owner))
    {
        m_write->setEnabled(false);
        QObject::connect(m_read, &QSocketNotifier::activated, owner, std::move(readable));
        QObject::connect(m_write, &QSocketNotifier::activated, owner, [this] { flush(); });
    }
    ~Channel()
    {
        // A notifier may be the sender of the signal being handled: it goes on a later turn.
        for (QSocketNotifier *notifier : {m_read, m_write}) {
            notifier->setEnabled(false);
            notifier->disconnect();
            notifier->deleteLater();
        }
        ::close(m_fd);
    }

    void write(const QByteArray &bytes)
    {
        if (m_failed)
            return;   // the host is gone; its process reports the death
        m_out.append(bytes);
        flush();
    }
    bool hasPending() const { return !m_out.isEmpty(); }
    // The host closed its end (it exited or died).
    bool isClosed() const { return m_closed; }

    // Reads what has arrived into reader without waiting; the number of bytes read.
    qsizetype read(scripthost::FrameReader &reader)
    {
        qsizetype total = 0;
        char buffer[64 * 1024];
        // Bounded, so a flood cannot keep the main thread here; the notifier fires again.
        for (int i = 0; i < 64 && !m_closed; ++i) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                reader.append(QByteArray(buffer, qsizetype(n)));
                total += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            m_closed = true;
            m_read->setEnabled(false);
        }
        return total;
    }

    // Waits up to ms for something to read (or the host's end closing), writing what waits
    // meanwhile. True when there is something to read.
    bool wait(int ms)
    {
        pollfd fd{m_fd, short(POLLIN | (m_out.isEmpty() ? 0 : POLLOUT)), 0};
        const int n = ::poll(&fd, 1, ms);
        if (n <= 0)
            return false;
        if (fd.revents & POLLOUT)
            flush();
        return (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !m_closed;
    }

    // No more requests: the host ends once it has read the rest.
    void closeWrite() { ::shutdown(m_fd, SHUT_WR); }

private:
    void flush()
    {
        qsizetype done = 0;
        while (done < m_out.size()) {
            const ssize_t n = ::send(m_fd, m_out.constData() + done, size_t(m_out.size() - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                m_failed = true;
                m_out.clear();
                m_write->setEnabled(false);
                return;
            }
        }
        m_out.remove(0, done);
        m_write->setEnabled(!m_out.isEmpty());
    }

    int m_fd;
    QSocketNotifier *m_read;
    QSocketNotifier *m_write;
    QByteArray m_out;
    bool m_closed = false;
    bool m_failed = false;
};

ScriptHostEngine::ScriptHostEngine(ScriptLibrary *library, const QString &hostPath, QObject *parent)
    : ScriptEngine(parent), m_library(library), m_settings(library->settings()), m_hostPath(hostPath),
      m_memoryLimit(settingkeys::read(*m_settings, settingkeys::kScriptHostMemoryLimitMB) * kMegabyte)
{
    init();
}

ScriptHostEngine::ScriptHostEngine(SettingsStore *settings, const QString &hostPath, QObject *parent)
    : ScriptEngine(parent), m_ownLibrary(std::make_unique<ScriptLibrary>(settings, ScriptLibrary::Reading::InBackground)),
      m_settings(settings),
      m_hostPath(hostPath),
      m_memoryLimit(settingkeys::read(*settings, settingkeys::kScriptHostMemoryLimitMB) * kMegabyte)
{
    m_library = m_ownLibrary.get();
    init();
}

void ScriptHostEngine::init()
{
    m_sinceStart.start();
    // The library is read once, by the library itself (maybe still on a pool thread); its
    // scripts are taken at start().
    connect(m_library, &ScriptLibrary::enabledScriptsChanged, this, &ScriptHostEngine::followLibrary);
    connect(m_library, &ScriptLibrary::localNetworkAccessChanged, this, &ScriptHostEngine::sendLocalNetworkAccess);
    m_liveness.setInterval(500);
    connect(&m_liveness, &QTimer::timeout, this, &ScriptHostEngine::checkLiveness);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, [this] {
        if (!m_process)
            restartHost(false);
    });
}

void ScriptHostEngine::followLibrary()
{
    const QStringList enabled = m_library->enabledScripts();
    if (m_started && enabled == m_scripts)
        return;
    if (!m_started) {
        m_storedLibrary = true;   // start() takes the new list
        return;
    }
    loadScripts(enabled);
}

QCborArray ScriptHostEngine::slowFlags() const
{
    QCborArray flags;
    for (const QString &script : std::as_const(m_scripts))
        flags.append(m_slowScripts.contains(script));
    return flags;
}

QCborArray ScriptHostEngine::localNetworkAccess() const
{
    QCborArray flags;
    for (const bool allowed : m_library->localNetworkAccessFor(m_scripts))
        flags.append(allowed);
    return flags;
}

void ScriptHostEngine::sendLocalNetworkAccess()
{
    // A host not started yet gets the flags with its first load.
    if (!m_process || !m_channel)
        return;
    const qint64 id = send(QCborMap{{kOp, QStringLiteral("access")}, {QStringLiteral("localAccess"), localNetworkAccess()}},
                           [](const QCborMap &) {});
    if (id)
        m_internal.insert(id);
}

void ScriptHostEngine::start()
{
    if (m_started)
        return;
    m_started = true;
    // Only the scripts in use go to the host: the enabled ones (one without auto-switch).
    m_scripts = m_library->enabledScripts();
    m_storedLibrary = m_storedLibrary || m_library->hadStoredScripts();
    if (m_scripts.isEmpty()) {
        // Nothing to run: the host (about 25 MB) starts when a script is enabled or a request
        // needs it. Listeners hear of the load as if the host had run it.
        m_hostDeferred = true;
        if (m_storedLibrary)
            dispatch::main(this, [this] { Q_EMIT didReloadScripts(); });
        return;
    }
    startHost();
    sendLoad(m_storedLibrary);
}

void ScriptHostEngine::startDeferredHost()
{
    if (!m_hostDeferred || m_process)
        return;
    m_hostDeferred = false;
    startHost();
    if (m_process)
        sendLoad(false);
}

void ScriptHostEngine::startWhenReady()
{
    if (m_started)
        return;
    QPointer<ScriptHostEngine> self(this);
    m_library->whenRead(this, [self] {
        if (self)
            self->start();
    });
}

ScriptHostEngine::~ScriptHostEngine()
{
    m_watch.reset();
    if (m_process) {
        m_process->disconnect(this);
        if (m_channel)
            m_channel->closeWrite();
        if (!m_process->waitForFinished(2000))
            m_process->kill();
        m_process->waitForFinished(2000);
        delete m_process;
    }
}

QString ScriptHostEngine::defaultHostPath()
{
    const QString configured = qEnvironmentVariable("TAVRIN_SCRIPT_HOST");
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(scripthost::kExecutableName);
}

Error ScriptHostEngine::hostDiedError(bool overMemory)
{
    return overMemory ? Error{kDomain, -6, QStringLiteral("脚本占用内存超过上限，脚本进程已重启")}
                      : Error{kDomain, -6, QStringLiteral("脚本进程意外退出，已重启")};
}

Error ScriptHostEngine::hostStuckError()
{
    return Error{kDomain, -6, QStringLiteral("脚本长时间没有响应，脚本进程已重启")};
}

Error ScriptHostEngine::cpuBudgetError()
{
    return Error{kDomain, -6, QStringLiteral("脚本占用处理器过久，脚本进程已重启")};
}

qint64 ScriptHostEngine::hostProcessId() const
{
    return m_process ? m_process->processId() : 0;
}

void ScriptHostEngine::setMemoryLimit(qint64 bytes)
{
    m_memoryLimit = bytes;
    if (m_watch)
        m_watch->setLimit(bytes);
}

void ScriptHostEngine::setCpuBudget(std::chrono::milliseconds budget, std::chrono::milliseconds window)
{
    m_cpuBudget = budget;
    m_cpuWindow = window;
}

// ---- The host process ----

void ScriptHostEngine::startHost()
{
    m_reader = scripthost::FrameReader();
    m_channel.reset();
    m_activeScript = -1;
    m_blameScript = -1;
    m_killCause = Death::Crash;
    m_pingSent = -1;
    m_lastHeard = m_sinceStart.elapsed();
    const auto failedToStart = [this](const QString &why) {
        qWarning("script host %s did not start: %s", qPrintable(m_hostPath), qPrintable(why));
        // Tried again later, never given up for good.
        m_loadQueued = false;
        ++m_quickDeaths;
        m_restartTimer.start(int(qMin<qint64>(30000, 1000LL << qMin(m_quickDeaths, 5))));
    };
    // One socket is the host's standard input and output. Both ends close on exec, so no
    // other child of the app keeps the host's end (and the host's end of life) open.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        failedToStart(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const int ours = fds[0];
    const int theirs = fds[1];
    ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
    auto *process = new QProcess(this);
    process->setProgram(m_hostPath);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setChildProcessModifier([theirs] {
        // In the child, before exec: only async-signal-safe calls.
        if (::dup2(theirs, STDIN_FILENO) < 0 || ::dup2(theirs, STDOUT_FILENO) < 0)
            ::_exit(127);
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process)
            onHostFinished();
    });
    m_process = process;
    process->start();
    ::close(theirs);
    if (!process->waitForStarted(30000)) {
        ::close(ours);
        m_process = nullptr;
        process->deleteLater();
        failedToStart(process->errorString());
        return;
    }
    m_channel = std::make_unique<Channel>(ours, this, [this] { readOutput(); });
    m_watch = std::make_unique<MemoryWatch>(process->processId(), m_memoryLimit);
}

void ScriptHostEngine::sendLoad(bool announce)
{
    m_announceLoad = m_announceLoad || announce;
    m_slowScripts.removeIf([this](const QString &text) { return !m_scripts.contains(text); });
    QCborArray scripts;
    for (const QString &script : std::as_const(m_scripts))
        scripts.append(script);
    const QCborMap message{
        {kOp, QStringLiteral("load")},
        {QStringLiteral("scripts"), scripts},
        {QStringLiteral("localAccess"), localNetworkAccess()},
        {QStringLiteral("slow"), slowFlags()},
        {QStringLiteral("lyricHost"), settingkeys::read(*m_settings, settingkeys::kLyricServiceHost)},
        {QStringLiteral("bodyLimit"), settingkeys::read(*m_settings, settingkeys::kScriptResponseBodyLimitMB) * kMegabyte},
        {QStringLiteral("timeLimitMs"), qint64(m_timeLimit.count())},
        {QStringLiteral("handlerDeadlineMs"), qint64(m_handlerDeadline.count())},
        {QStringLiteral("cpuBudgetMs"), qint64(m_cpuBudget.count())},
        {QStringLiteral("cpuWindowMs"), qint64(m_cpuWindow.count())}};
    auto loadId = std::make_shared<qint64>(0);
    m_loadQueued = false;
    // The load's own answer is matched by id; an older load's answer (a host that died) is not.
    const qint64 id = send(message, [this, loadId](const QCborMap &reply) {
        if (*loadId != m_loadId)
            return;
        m_loadId = 0;
        m_behindLoad.clear();
        if (reply.value(QStringLiteral("ok")).toBool()) {
            // What each script really registered, for the library's cards.
            const QCborArray counts = reply.value(QStringLiteral("sourceCounts")).toArray();
            for (qsizetype i = 0; i < counts.size() && i < m_scripts.size(); ++i) {
                if (counts.at(i).toInteger() > 0)
                    m_library->setSourceCount(m_scripts.at(i), int(counts.at(i).toInteger()));
            }
            if (m_announceLoad) {
                m_announceLoad = false;
                dispatch::main(this, [this] { Q_EMIT didReloadScripts(); });
            }
        }
        finishLoadWaiters();
    });
    *loadId = id;
    m_loadId = id;
    if (id)
        m_internal.insert(id);
}

void ScriptHostEngine::afterLoad(std::function<void()> done)
{
    if (!isLoading()) {
        dispatch::main(this, std::move(done));
        return;
    }
    m_loadWaiters.push_back(std::move(done));
}

void ScriptHostEngine::finishLoadWaiters()
{
    if (isLoading())
        return;
    for (auto &done : std::exchange(m_loadWaiters, {}))
        dispatch::main(this, std::move(done));
}

qint64 ScriptHostEngine::send(QCborMap message, Reply reply)
{
    start();
    startDeferredHost();
    if (!m_process || !m_channel) {
        dispatch::main(this, [reply] { reply(failureMap(hostUnavailableError())); });
        return 0;
    }
    const qint64 id = m_nextId++;
    message.insert(QStringLiteral("id"), id);
    // Out first: the bookkeeping below need not delay the host.
    m_channel->write(scripthost::frame(message));
    m_pending.insert(id, std::move(reply));
    if (m_loadId != 0 && message.value(kOp).toString() != QLatin1String("load"))
        m_behindLoad.insert(id, message);
    updateWatchActivity();
    if (!m_liveness.isActive()) {
        m_lastHeard = m_sinceStart.elapsed();
        m_pingSent = -1;
        m_liveness.start();
    }
    return id;
}

void ScriptHostEngine::readOutput()
{
    if (!m_process || !m_channel)
        return;
    const QProcess *process = m_process;
    if (m_channel->read(m_reader) > 0)
        m_lastHeard = m_sinceStart.elapsed();
    while (auto message = m_reader.next()) {
        handleMessage(*message);
        // A completion may have ended this host (and started the next, with a reader of its own).
        if (m_process != process)
            return;
    }
    if (m_reader.isBroken() && m_process)
        m_process->kill();
}

void ScriptHostEngine::handleMessage(const QCborMap &message)
{
    const QString op = message.value(kOp).toString();
    if (op == QLatin1String("active")) {
        m_activeScript = int(message.value(QStringLiteral("script")).toInteger(-1));
        updateWatchActivity();
    } else if (op == QLatin1String("pong")) {
        m_pingSent = -1;
    } else if (op == QLatin1String("blame")) {
        // The script whose registrations the host is about to send.
        m_blameScript = int(message.value(QStringLiteral("script")).toInteger(-1));
    } else if (op == QLatin1String("slow")) {
        // Kept here too, so a restarted host still asks a script that timed out last.
        const int script = int(message.value(QStringLiteral("script")).toInteger(-1));
        if (script >= 0 && script < m_scripts.size()) {
            if (message.value(QStringLiteral("slow")).toBool())
                m_slowScripts.insert(m_scripts.at(script));
            else
                m_slowScripts.remove(m_scripts.at(script));
        }
    } else if (op == QLatin1String("refused")) {
        const int script = int(message.value(QStringLiteral("script")).toInteger(-1));
        const QString host = message.value(QStringLiteral("host")).toString();
        if (script >= 0 && script < m_scripts.size() && !host.isEmpty()) {
            const QString &content = m_scripts.at(script);
            QString name;
            for (const ImportedScriptInfo &entry : m_library->entries()) {
                if (entry.isEnabled && entry.content == content) {
                    name = entry.name;
                    break;
                }
            }
            if (name.isEmpty())
                name = JSEngine::readScriptHeader(content).name;
            // Once per script and host: a script that keeps trying is not a stream of toasts.
            if (!m_refusalsShown.contains({content, host}) && m_refusalsShown.size() < kMaxRefusalsShown) {
                m_refusalsShown.insert({content, host});
                Q_EMIT localAddressRefused(name, host);
            }
        }
    } else if (op == QLatin1String("overBudget")) {
        m_blameScript = int(message.value(QStringLiteral("script")).toInteger(-1));
        killHost(Death::OverBudget);
    } else if (op == QLatin1String("state")) {
        m_blameScript = -1;
        QList<QVariantMap> sources;
        for (const QCborValue &v : message.value(QStringLiteral("sources")).toArray())
            sources.append(v.toMap().toVariantMap());
        m_sources = sources;
        m_counts.clear();
        const QCborMap counts = message.value(QStringLiteral("counts")).toMap();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            m_counts.insert(it.key().toString(), int(it.value().toInteger()));
    } else if (op == QLatin1String("reply")) {
        m_quickDeaths = 0;
        const qint64 id = message.value(QStringLiteral("id")).toInteger();
        const Reply reply = m_pending.take(id);
        m_behindLoad.remove(id);
        // The answer first (the caller may be starting playback); the watch after, as things
        // stand then: the caller may have sent the next request already.
        // The engine's own bookkeeping (loads, evaluations) runs at once, even inside a wait.
        if (reply && m_internal.remove(id))
            reply(message);
        else if (reply)
            deliver([reply, message] { reply(message); });
        if (m_pending.isEmpty()) {
            m_liveness.stop();
            m_pingSent = -1;
        }
        updateWatchActivity();
    }
}

void ScriptHostEngine::updateWatchActivity()
{
    // Script code may run while a call is out or a script's own timer or request runs.
    if (m_watch)
        m_watch->setBusy(!m_pending.isEmpty() || m_activeScript != -1);
}

void ScriptHostEngine::checkLiveness()
{
    if (!m_process || m_pending.isEmpty()) {
        m_liveness.stop();
        m_pingSent = -1;
        return;
    }
    // Take in what the host already said: a busy app must not mistake its own delay for the host's.
    readOutput();
    if (!m_process || m_pending.isEmpty())
        return;
    const qint64 now = m_sinceStart.elapsed();
    if (m_pingSent < 0) {
        m_pingSent = now;
        m_channel->write(scripthost::frame(QCborMap{{kOp, QStringLiteral("ping")}}));
        return;
    }
    // Any message is a sign of life (a long load reports each script it starts); a host that
    // says nothing for longer than one script may run is stuck in a script that never yields.
    const qint64 quiet = now - qMax(m_pingSent, m_lastHeard);
    if (quiet > (m_timeLimit + kStuckMargin).count())
        killHost(Death::Stuck);
}

void ScriptHostEngine::killHost(Death cause)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_killCause = cause;
    m_liveness.stop();
    m_process->kill();
}

void ScriptHostEngine::deliver(std::function<void()> fn)
{
    // Inside a blocking wait the caller's stack is not ours to run completions on.
    if (m_syncDepth > 0)
        dispatch::main(this, std::move(fn));
    else
        fn();
}

void ScriptHostEngine::failPending(const Error &error)
{
    const QHash<qint64, Reply> pending = std::exchange(m_pending, {});
    m_internal.clear();
    for (const Reply &reply : pending)
        dispatch::main(this, [reply, error] { reply(failureMap(error)); });
}

void ScriptHostEngine::onHostFinished()
{
    // What the host said before it died (the script it was running, its last answers) counts;
    // the socket may still hold it when the death is noticed first.
    readOutput();
    if (!m_process || m_process->state() != QProcess::NotRunning)
        return;   // a completion above already restarted the host
    QProcess *dead = std::exchange(m_process, nullptr);
    m_channel.reset();
    dead->disconnect(this);
    dead->deleteLater();
    m_liveness.stop();
    const bool overMemory = m_watch && m_watch->killedOverLimit();
    m_watch.reset();
    const Death cause = overMemory ? Death::OverMemory : m_killCause;
    // The script that ran; else the one whose registrations were being sent or that overran
    // its budget.
    const int culprit = cause == Death::OverBudget ? m_blameScript
                      : m_activeScript >= 0        ? m_activeScript
                                                   : m_blameScript;
    // Calls queued behind a load that never finished did not run: the restarted host gets them.
    if (m_loadId != 0) {
        for (auto it = m_behindLoad.cbegin(); it != m_behindLoad.cend(); ++it) {
            if (Reply reply = m_pending.take(it.key()))
                m_resend.append({it.value(), std::move(reply)});
        }
    }
    m_behindLoad.clear();
    m_loadId = 0;
    m_loadQueued = true;
    switch (cause) {
    case Death::Stuck:
        failPending(hostStuckError());
        break;
    case Death::OverBudget:
        failPending(cpuBudgetError());
        break;
    default:
        failPending(hostDiedError(overMemory));
        break;
    }
    // A script that never yielded or overran its budget is asked last from now on.
    if ((cause == Death::Stuck || cause == Death::OverBudget) && culprit >= 0 && culprit < m_scripts.size())
        m_slowScripts.insert(m_scripts.at(culprit));
    const bool listChanged = culprit >= 0 && culprit < m_scripts.size() && strike(culprit);
    // Quick deaths back off, then the host is tried again; it is never given up for good.
    const int deaths = ++m_quickDeaths;
    m_announceLoad = m_announceLoad || listChanged;
    if (deaths <= 3)
        restartHost(listChanged);
    else
        m_restartTimer.start(int(qMin<qint64>(30000, 250LL << qMin(deaths - 3, 7))));
}

void ScriptHostEngine::restartHost(bool announce)
{
    startHost();
    const QList<std::pair<QCborMap, Reply>> resend = std::exchange(m_resend, {});
    if (!m_process) {
        finishLoadWaiters();
        for (const auto &[message, reply] : resend)
            dispatch::main(this, [reply] { reply(failureMap(hostUnavailableError())); });
        return;
    }
    sendLoad(announce);
    for (auto [message, reply] : resend) {
        message.remove(QStringLiteral("id"));
        const qint64 id = send(message, reply);
        if (id)
            m_behindLoad.insert(id, message);
    }
    Q_EMIT hostRestarted();
}

bool ScriptHostEngine::strike(int script)
{
    const QString content = m_scripts.at(script);
    const qint64 now = m_sinceStart.elapsed();
    const qint64 window = std::chrono::duration_cast<std::chrono::milliseconds>(kStrikeWindow).count();
    QList<qint64> &times = m_strikes[content];
    times.removeIf([&](qint64 t) { return now - t > window; });
    times.append(now);
    if (times.size() < kStrikesToDisable)
        return false;
    m_strikes.remove(content);
    disableScript(content);
    return true;
}

void ScriptHostEngine::disableScript(const QString &content)
{
    m_scripts.removeAll(content);
    QString name = m_library->switchOff(content);
    if (name.isEmpty())
        name = JSEngine::readScriptHeader(content).name;
    Q_EMIT scriptDisabled(name);
}

bool ScriptHostEngine::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound)
{
    ++m_syncDepth;
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired() && m_process && m_channel) {
        QProcess *process = m_process;
        const int slice = int(qBound(qint64(1), deadline.remainingTime(), qint64(1000)));
        if (m_channel->wait(slice))
            readOutput();
        // The host's end closed: its death follows; take it in now (that restarts the host, so
        // m_process changes and the loop goes on).
        if (m_process == process && m_channel && m_channel->isClosed())
            process->waitForFinished(slice);
    }
    --m_syncDepth;
    return done();
}

// ---- Requests ----

void ScriptHostEngine::loadScripts(const QStringList &scripts)
{
    m_scripts = scripts;
    m_quickDeaths = 0;
    setLastResolved(QString(), 0);
    m_started = true;   // these scripts replace the stored ones
    m_restartTimer.stop();
    if (!m_process && scripts.isEmpty()) {
        // Still nothing to run: no host yet (see start()), and no sources.
        m_hostDeferred = true;
        m_sources.clear();
        m_counts.clear();
        dispatch::main(this, [this] { Q_EMIT didReloadScripts(); });
        finishLoadWaiters();
        return;
    }
    m_hostDeferred = false;
    if (!m_process)
        startHost();
    if (m_process)
        sendLoad(true);
    else
        finishLoadWaiters();
}

void ScriptHostEngine::probeScript(const QString &script, std::function<void(std::optional<TrialRun>)> done)
{
    send(QCborMap{{kOp, QStringLiteral("probe")}, {QStringLiteral("text"), script},
                  {QStringLiteral("timeLimitMs"), qint64(m_timeLimit.count())}},
         [done](const QCborMap &reply) {
        if (reply.value(QStringLiteral("ok")).toBool())
            done(TrialRun{int(reply.value(QStringLiteral("sources")).toInteger()),
                          reply.value(QStringLiteral("readHostObject")).toBool()});
        else
            done(std::nullopt);
    });
}

QJsonValue ScriptHostEngine::evaluate(const QString &script)
{
    std::optional<QJsonValue> value;
    const qint64 id = send(QCborMap{{kOp, QStringLiteral("eval")}, {QStringLiteral("text"), script}}, [&value](const QCborMap &reply) {
        if (reply.value(QStringLiteral("ok")).toBool() && !reply.value(QStringLiteral("undefined")).toBool())
            value = reply.value(QStringLiteral("value")).toJsonValue();
        else
            value = QJsonValue(QJsonValue::Undefined);
    });
    if (id)
        m_internal.insert(id);
    // The answer may be posted (a death); let the event loop run it.
    QDeadlineTimer deadline(60000);
    while (!value && !deadline.hasExpired()) {
        if (!waitUntil([&value] { return value.has_value(); }, std::chrono::milliseconds(100)))
            QCoreApplication::processEvents();
    }
    return value.value_or(QJsonValue(QJsonValue::Undefined));
}

void ScriptHostEngine::setLastResolved(const QString &name, int index)
{
    m_lastResolvedScriptName = name;
    m_lastResolvedHandlerIndex = index;
}

void ScriptHostEngine::resolveMusicUrl(const QString &source, const QJsonObject &musicInfo,
                                       const QString &quality, int startIndex, UrlCompletion completion)
{
    startIndex = qMax(0, startIndex);
    if (startIndex == 0)
        m_lastResolvedHandlerIndex = 0;
    send(QCborMap{{kOp, QStringLiteral("url")}, {QStringLiteral("source"), source},
                  {QStringLiteral("info"), QCborMap::fromJsonObject(musicInfo)},
                  {QStringLiteral("quality"), quality}, {QStringLiteral("start"), startIndex}},
         [this, completion](const QCborMap &reply) {
        if (failed<ResolvedUrl>(reply, completion))
            return;
        ResolvedUrl resolved;
        resolved.url = reply.value(QStringLiteral("url")).toString();
        if (!reply.value(QStringLiteral("scriptIsNull")).toBool())
            resolved.scriptName = reply.value(QStringLiteral("script")).toString(QStringLiteral(""));
        resolved.handlerIndex = int(reply.value(QStringLiteral("index")).toInteger());
        QPointer<ScriptHostEngine> self(this);
        const QString name = resolved.scriptName;
        const int index = resolved.handlerIndex;
        dispatch::main(this, [self, name, index] {
            if (self)
                self->setLastResolved(name, index);
        });
        completion(resolved);
    });
}

bool ScriptHostEngine::runsNoScript()
{
    start();
    return m_hostDeferred && !m_process;
}

void ScriptHostEngine::resolveCustomLyrics(const QString &songId, const QString &source, TextCompletion completion)
{
    // With no script the built-in handler is the only one: asked here, no host starts for it.
    if (runsNoScript()) {
        lyricservice::lookup(m_session ? *m_session : *UrlSession::shared(), *m_settings, songId, source, this,
                             std::move(completion));
        return;
    }
    send(QCborMap{{kOp, QStringLiteral("customLyric")}, {QStringLiteral("songId"), songId}, {QStringLiteral("source"), source}},
         [completion](const QCborMap &reply) {
        if (!failed<QString>(reply, completion))
            completion(reply.value(QStringLiteral("text")).toString());
    });
}

void ScriptHostEngine::resolveLyrics(const QString &source, const QJsonObject &musicInfo, TextCompletion completion)
{
    if (runsNoScript()) {
        dispatch::main(this, [completion] { completion(ScriptEngine::noHandlerError()); });
        return;
    }
    send(QCborMap{{kOp, QStringLiteral("lyric")}, {QStringLiteral("source"), source},
                  {QStringLiteral("info"), QCborMap::fromJsonObject(musicInfo)}},
         [completion](const QCborMap &reply) {
        if (!failed<QString>(reply, completion))
            completion(reply.value(QStringLiteral("text")).toString());
    });
}

void ScriptHostEngine::searchSongs(const QString &source, const QString &keyword, int page, SongsCompletion completion)
{
    send(QCborMap{{kOp, QStringLiteral("search")}, {QStringLiteral("source"), source},
                  {QStringLiteral("keyword"), keyword}, {QStringLiteral("page"), page}},
         [completion](const QCborMap &reply) {
        if (failed<QList<Song>>(reply, completion))
            return;
        QList<Song> songs;
        for (const QCborValue &v : reply.value(QStringLiteral("songs")).toArray()) {
            const auto node = JsonNode::parse(v.toByteArray());
            if (!node)
                continue;
            if (auto song = Song::fromJson(*node))
                songs.append(*song);
        }
        completion(songs);
    });
}
