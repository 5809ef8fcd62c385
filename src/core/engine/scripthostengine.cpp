#include "core/engine/scripthostengine.h"

#include "core/engine/importedscriptinfo.h"
#include "core/engine/jsengine.h"
#include "core/engine/lyricservice.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"
#include "platform/json/jsonnode.h"

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kOp = QStringLiteral("op");
const QString kDomain = QStringLiteral("JSEngine");
constexpr int kStrikesToDisable = 3;
// Deaths in a row with no answer at all in between: past this the host is not started again
// until the next load, so a host that cannot run does not spin.
constexpr int kMaxDeathsWithoutAnswer = 6;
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

// Reads the host's resident memory every few milliseconds on a thread of its own (so a busy
// main thread does not delay it) and kills the host once it passes the limit. An address-space
// limit would not do: JavaScriptCore reserves far more address space than it ever uses.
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

private:
    void run()
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%lld/statm", static_cast<long long>(m_pid));
        const long page = sysconf(_SC_PAGESIZE);
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                if (m_wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop; }))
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
    std::thread m_thread;
};

ScriptHostEngine::ScriptHostEngine(SettingsStore *settings, const QString &hostPath, QObject *parent)
    : ScriptEngine(parent), m_settings(settings), m_hostPath(hostPath),
      m_memoryLimit(settings->integer(QLatin1String(scripthost::kMemoryLimitKey), scripthost::kDefaultMemoryLimitMB) * kMegabyte)
{
    // The stored library, read as the in-process engine reads it; the load itself is not
    // waited for: requests sent meanwhile queue behind it in the host.
    std::optional<QStringList> stored;
    if (const auto data = m_settings->data(QLatin1String(scriptstore::kImportedScriptInfo))) {
        if (const auto library = ImportedScriptInfo::decodeList(*data)) {
            const bool autoSwitch = m_settings->boolean(QLatin1String(scriptstore::kAutoSwitchSource), false);
            stored = QStringList();
            for (const ImportedScriptInfo &info : *library) {
                if (!info.isEnabled)
                    continue;
                stored->append(info.content);
                if (!autoSwitch)
                    break;
            }
        }
    }
    if (!stored)
        stored = m_settings->stringList(QLatin1String(scriptstore::kSavedJSScripts));
    m_scripts = stored.value_or(QStringList());
    m_storedLibrary = stored.has_value();
}

void ScriptHostEngine::start()
{
    if (m_started)
        return;
    m_started = true;
    startHost();
    sendLoad(m_storedLibrary);
}

ScriptHostEngine::~ScriptHostEngine()
{
    m_watch.reset();
    if (m_process) {
        m_process->disconnect(this);
        m_process->closeWriteChannel();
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

// ---- The host process ----

void ScriptHostEngine::startHost()
{
    m_reader = scripthost::FrameReader();
    m_activeScript = -1;
    auto *process = new QProcess(this);
    process->setProgram(m_hostPath);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            readOutput();
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process)
            onHostFinished();
    });
    m_process = process;
    process->start();
    if (!process->waitForStarted(30000)) {
        m_process = nullptr;
        process->deleteLater();
        m_givenUp = true;
        qWarning("script host %s did not start: %s", qPrintable(m_hostPath), qPrintable(process->errorString()));
        return;
    }
    m_watch = std::make_unique<MemoryWatch>(process->processId(), m_memoryLimit);
}

void ScriptHostEngine::sendLoad(bool announce)
{
    m_announceLoad = m_announceLoad || announce;
    QCborArray scripts;
    for (const QString &script : std::as_const(m_scripts))
        scripts.append(script);
    const QCborMap message{
        {kOp, QStringLiteral("load")},
        {QStringLiteral("scripts"), scripts},
        {QStringLiteral("lyricHost"), m_settings->string(QLatin1String(lyricservice::kHostSettingKey),
                                                         QLatin1String(lyricservice::kDefaultHost))},
        {QStringLiteral("bodyLimit"), m_settings->integer(QLatin1String(scripthost::kBodyLimitKey),
                                                          scripthost::kDefaultBodyLimitMB) * kMegabyte},
        {QStringLiteral("timeLimitMs"), qint64(m_timeLimit.count())}};
    auto loadId = std::make_shared<qint64>(0);
    // The load's own answer is matched by id; an older load's answer (a host that died) is not.
    const qint64 id = send(message, [this, loadId](const QCborMap &reply) {
        if (*loadId != m_loadId)
            return;
        m_loadId = 0;
        if (reply.value(QStringLiteral("ok")).toBool() && m_announceLoad) {
            m_announceLoad = false;
            dispatch::main(this, [this] { Q_EMIT didReloadScripts(); });
        }
    });
    *loadId = id;
    m_loadId = id;
    if (id)
        m_internal.insert(id);
}

qint64 ScriptHostEngine::send(QCborMap message, Reply reply)
{
    start();
    if (!m_process || m_givenUp) {
        dispatch::main(this, [reply] { reply(failureMap(hostUnavailableError())); });
        return 0;
    }
    const qint64 id = m_nextId++;
    message.insert(QStringLiteral("id"), id);
    m_pending.insert(id, std::move(reply));
    m_process->write(scripthost::frame(message));
    return id;
}

void ScriptHostEngine::readOutput()
{
    m_reader.append(m_process->readAllStandardOutput());
    while (auto message = m_reader.next())
        handleMessage(*message);
    if (m_reader.isBroken() && m_process)
        m_process->kill();
}

void ScriptHostEngine::handleMessage(const QCborMap &message)
{
    const QString op = message.value(kOp).toString();
    if (op == QLatin1String("active")) {
        m_activeScript = int(message.value(QStringLiteral("script")).toInteger(-1));
    } else if (op == QLatin1String("state")) {
        QList<QVariantMap> sources;
        for (const QCborValue &v : message.value(QStringLiteral("sources")).toArray())
            sources.append(v.toMap().toVariantMap());
        m_sources = sources;
        m_counts.clear();
        const QCborMap counts = message.value(QStringLiteral("counts")).toMap();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            m_counts.insert(it.key().toString(), int(it.value().toInteger()));
    } else if (op == QLatin1String("reply")) {
        m_deathsWithoutAnswer = 0;
        const qint64 id = message.value(QStringLiteral("id")).toInteger();
        const Reply reply = m_pending.take(id);
        // The engine's own bookkeeping (loads, evaluations) runs at once, even inside a wait.
        if (reply && m_internal.remove(id))
            reply(message);
        else if (reply)
            deliver([reply, message] { reply(message); });
    }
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
    QProcess *dead = std::exchange(m_process, nullptr);
    dead->disconnect(this);
    dead->deleteLater();
    const bool overMemory = m_watch && m_watch->killedOverLimit();
    m_watch.reset();
    const int culprit = m_activeScript;
    m_loadId = 0;
    failPending(hostDiedError(overMemory));

    bool listChanged = false;
    if (culprit >= 0 && culprit < m_scripts.size()) {
        const QString content = m_scripts.at(culprit);
        if (content == m_strikeScript) {
            ++m_strikes;
        } else {
            m_strikeScript = content;
            m_strikes = 1;
        }
        if (m_strikes >= kStrikesToDisable) {
            disableScript(content);
            m_strikeScript.clear();
            m_strikes = 0;
            listChanged = true;
        }
    } else {
        m_strikeScript.clear();
        m_strikes = 0;
    }
    if (++m_deathsWithoutAnswer > kMaxDeathsWithoutAnswer) {
        m_givenUp = true;
        return;
    }
    startHost();
    sendLoad(listChanged);
    Q_EMIT hostRestarted();
}

void ScriptHostEngine::disableScript(const QString &content)
{
    m_scripts.removeAll(content);
    QString name;
    if (const auto data = m_settings->data(QLatin1String(scriptstore::kImportedScriptInfo))) {
        if (auto library = ImportedScriptInfo::decodeList(*data)) {
            bool changed = false;
            for (ImportedScriptInfo &info : *library) {
                if (info.content == content && info.isEnabled) {
                    info.isEnabled = false;
                    changed = true;
                    if (name.isEmpty())
                        name = info.name;
                }
            }
            if (changed)
                m_settings->setData(QLatin1String(scriptstore::kImportedScriptInfo), ImportedScriptInfo::encodeList(*library));
        }
    }
    if (name.isEmpty())
        name = JSEngine::readScriptHeader(content).name;
    Q_EMIT scriptDisabled(name);
}

bool ScriptHostEngine::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound)
{
    ++m_syncDepth;
    const QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired() && m_process) {
        QProcess *process = m_process;
        const int slice = int(qBound(qint64(1), deadline.remainingTime(), qint64(1000)));
        // Waiting to read does not send what is queued for the host; do that first. A death
        // inside either call restarts the host (m_process changes) and the loop goes on.
        if (process->bytesToWrite() > 0)
            process->waitForBytesWritten(slice);
        else
            process->waitForReadyRead(slice);
    }
    --m_syncDepth;
    return done();
}

// ---- Requests ----

void ScriptHostEngine::loadScripts(const QStringList &scripts, bool persist)
{
    m_scripts = scripts;
    m_strikeScript.clear();
    m_strikes = 0;
    m_deathsWithoutAnswer = 0;
    m_givenUp = false;
    setLastResolved(QString(), 0);
    m_started = true;   // these scripts replace the stored ones
    if (!m_process)
        startHost();
    sendLoad(true);
    // Up to three tries of every script, each stopped at the time limit at the latest.
    const auto perScript = m_timeLimit + std::chrono::milliseconds(2000);
    waitUntil([this] { return m_loadId == 0 || m_givenUp; },
              std::chrono::milliseconds(30000) + perScript * (kStrikesToDisable * (scripts.size() + 1)));
    if (persist)
        m_settings->setStringList(QLatin1String(scriptstore::kSavedJSScripts), scripts);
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

void ScriptHostEngine::resolveCustomLyrics(const QString &songId, const QString &source, TextCompletion completion)
{
    send(QCborMap{{kOp, QStringLiteral("customLyric")}, {QStringLiteral("songId"), songId}, {QStringLiteral("source"), source}},
         [completion](const QCborMap &reply) {
        if (!failed<QString>(reply, completion))
            completion(reply.value(QStringLiteral("text")).toString());
    });
}

void ScriptHostEngine::resolveLyrics(const QString &source, const QJsonObject &musicInfo, TextCompletion completion)
{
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
