/*
 * Serves framed CBOR requests with one JSEngine, driven by the event loop. Bytes from the input
 * descriptor are gathered into messages and dispatched by their op; an answer carries the
 * request's id and may come later, from an engine completion, so the id is what pairs the two.
 * When the registered sources or handler counts have changed, they are sent ahead of the answer.
 * Messages without an id report the running script, slow scripts, refused local hosts and CPU
 * overuse as they happen.
 */
#include "scripthostserver.h"

#include "platform/compression/compression.h"
#include "platform/crypto/crypto.h"
#include "platform/defaults/settingkeys.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <QDateTime>

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

const QString kOp = QStringLiteral("op");
const QString kId = QStringLiteral("id");

// Holds only the outcome; reply() adds the op and the request's id.
QCborMap failure(const Error &error)
{
    QCborMap map;
    map.insert(QStringLiteral("ok"), false);
    map.insert(QStringLiteral("error"), scripthost::errorMap(error));
    return map;
}

// A missing value or one that is not a map gives an empty object, not an error.
QJsonObject jsonObject(const QCborValue &value)
{
    return value.toMap().toJsonObject();
}

// Caps on what a script's answer may carry to the app: far above real answers, far below what
// would stall it.
constexpr qsizetype kMaxUrlChars = 64 * 1024;
// Counted in QString's UTF-16 units, not bytes. A longer text is refused whole, whereas an
// oversized song is only left out of its list.
constexpr qsizetype kMaxLyricChars = 2 * 1024 * 1024;
constexpr int kMaxSearchSongs = 300;
constexpr qsizetype kMaxSongBytes = 64 * 1024;

Error tooLargeError()
{
    return Error{QStringLiteral("JSEngine"), -2, QStringLiteral("脚本返回的内容过大")};
}

// In nanoseconds: slices far shorter than a millisecond (a flood of timer callbacks) add up.
qint64 threadCpuNs()
{
    // This clock counts only the calling thread's CPU, so time spent waiting, such as for the
    // network, is not charged to a script.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

ScriptHostServer::ScriptHostServer(int inFd, int outFd, QObject *parent)
    : QObject(parent), m_in(inFd), m_out(outFd), m_notifier(inFd, QSocketNotifier::Read),
      m_session(std::make_unique<NetworkUrlSession>())
{
    // The engine is given pointers to the settings and the session, so both must outlive it; they
    // are declared before it in the class for that reason.
    m_engine = std::make_unique<JSEngine>(&m_settings, m_session.get(), Clock::system(), JSEngine::NoRestore{});
    m_engine->setScriptActivityHook([this](int script) { onActivity(script); });
    m_engine->setSlowScriptHook([this](int script, bool slow) {
        send(QCborMap{{kOp, QStringLiteral("slow")}, {QStringLiteral("script"), script}, {QStringLiteral("slow"), slow}});
    });
    m_engine->setLocalAddressRefusedHook([this](int script, const QString &host) {
        send(QCborMap{{kOp, QStringLiteral("refused")}, {QStringLiteral("script"), script}, {QStringLiteral("host"), host}});
    });
    connect(&m_notifier, &QSocketNotifier::activated, this, &ScriptHostServer::readInput);
}

ScriptHostServer::~ScriptHostServer()
{
    // The engine's hooks call back into this object. Left to the usual reverse order of members,
    // the CPU accounts and the last state, declared after the engine, would be gone before it;
    // resetting it here keeps them alive while it shuts down.
    m_engine.reset();
}

void ScriptHostServer::readInput()
{
    char buffer[64 * 1024];
    // One read per activation is enough: the notifier fires again while bytes remain, and a frame
    // cut off at the end of the buffer waits in the reader for the rest.
    const ssize_t n = ::read(m_in, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // The app is gone or closed its end: nothing is left to serve.
        m_notifier.setEnabled(false);
        // Exit codes tell the endings apart: 0 when input ends or cannot be read, 2 for a broken
        // input stream, 3 when output cannot be written.
        QCoreApplication::exit(0);
        return;
    }
    m_reader.append(QByteArray(buffer, qsizetype(n)));
    // A single read may complete several frames, so all of them are handled before returning to
    // the event loop.
    while (auto message = m_reader.next())
        handle(*message);
    if (m_reader.isBroken())
        QCoreApplication::exit(2);
}

// Tells the app which script runs (its culprit if the host dies) and keeps each script's CPU
// account: a script whose code used more than the budget within the window is reported once.
void ScriptHostServer::onActivity(int script)
{
    const qint64 cpuNow = threadCpuNs();
    const qint64 used = cpuNow - m_runningSince;
    // The host's own work between two turns of one script (dispatching its timers, telling the
    // app) is that script's too: a flood of tiny callbacks costs mostly there.
    const int charged = m_running >= 0 ? m_running : (script >= 0 && script == m_lastScript ? script : -1);
    if (charged >= 0 && used > 0)
        charge(charged, used);
    // Updated only when a script was running, so the idle stretch that follows still remembers
    // whose turn came before it.
    if (m_running >= 0)
        m_lastScript = m_running;
    m_running = script;
    // Taken from the reading made on entry, so the cost of charging and of sending the message
    // below falls into the next slice instead of being lost.
    m_runningSince = cpuNow;
    send(QCborMap{{kOp, QStringLiteral("active")}, {QStringLiteral("script"), script}});
}

// Kept in one-second buckets with a running sum: a flood of slices costs no more to count.
void ScriptHostServer::charge(int script, qint64 cpuNs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    CpuAccount &account = m_cpu[script];
    // Expired buckets leave the running sum as they leave the list, so total stays equal to the
    // sum of the buckets kept.
    while (!account.buckets.isEmpty() && now - account.buckets.first().at > m_cpuWindowMs) {
        account.total -= account.buckets.first().cpu;
        account.buckets.removeFirst();
    }
    // Slices are joined by whole wall-clock second: with a bucket begun at 5200 ms, a slice at
    // 5900 joins it, while one at 6001 opens a new bucket.
    if (!account.buckets.isEmpty() && account.buckets.last().at / 1000 == now / 1000)
        account.buckets.last().cpu += cpuNs;
    else
        account.buckets.append({now, cpuNs});
    account.total += cpuNs;
    // The budget is in milliseconds and the total in nanoseconds: the default 20000 becomes
    // 20,000,000,000, or 20 s of CPU within a 60 s window. One flag serves all scripts, so only
    // the first to cross the budget is reported.
    if (account.total > m_cpuBudgetMs * 1000000 && !m_overBudgetSent) {
        m_overBudgetSent = true;
        send(QCborMap{{kOp, QStringLiteral("overBudget")}, {QStringLiteral("script"), script}});
    }
}

void ScriptHostServer::setLocalAccess(const QCborArray &flags)
{
    // Flags go by position, one for each script in load order; a value that is not a boolean
    // counts as false.
    QList<bool> access;
    for (const QCborValue &v : flags)
        access.append(v.toBool());
    m_engine->setLocalNetworkAccess(access);
}

void ScriptHostServer::send(const QCborMap &message)
{
    const QByteArray bytes = scripthost::frame(message);
    qsizetype done = 0;
    // A write may take only part of the frame, so it continues from where it stopped; the next
    // frame must not start before this one is complete, or the reader loses the boundaries.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_out, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Only asks the event loop to stop, so the return is needed to leave the loop.
            QCoreApplication::exit(3);
            return;
        }
        done += n;
    }
}

void ScriptHostServer::reply(qint64 id, QCborMap fields)
{
    // The state goes first, so the app has it when the answer's completion runs.
    sendStateIfChanged();
    fields.insert(kOp, QStringLiteral("reply"));
    fields.insert(kId, id);
    send(fields);
}

void ScriptHostServer::sendStateIfChanged()
{
    QHash<QString, int> counts;
    for (const QString &event : {QStringLiteral("request"), QStringLiteral("request_lyric_custom")})
        counts.insert(event, m_engine->getHandlerCount(event));
    // A cheap test, as this runs before each reply and after most requests. The generation starts
    // at the largest quint64, which makes the first call differ from an engine that has counted
    // few registrations.
    if (m_engine->registrationGeneration() == m_stateGeneration && counts == m_stateCounts)
        return;
    // Should building or sending the state take the host down, the app blames the script whose
    // registrations it holds.
    if (m_engine->registrationGeneration() != m_stateGeneration && m_engine->lastRegistrar() >= 0)
        send(QCborMap{{kOp, QStringLiteral("blame")}, {QStringLiteral("script"), m_engine->lastRegistrar()}});
    // Recorded before the state is built, so the same registrations are not gone through again
    // even if the result turns out equal to the last one sent.
    m_stateGeneration = m_engine->registrationGeneration();
    m_stateCounts = counts;
    QCborArray sources;
    for (const QVariantMap &source : m_engine->getRegisteredSources())
        sources.append(QCborMap::fromVariantMap(source));
    QCborMap countMap;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        countMap.insert(it.key(), it.value());
    const QCborMap state{{kOp, QStringLiteral("state")}, {QStringLiteral("sources"), sources},
                         {QStringLiteral("counts"), countMap}};
    // Registrations may change and still end in the same sources and counts; such a state is not
    // repeated.
    if (state == m_lastState)
        return;
    m_lastState = state;
    send(state);
}

void ScriptHostServer::handle(const QCborMap &message)
{
    const QString op = message.value(kOp).toString();
    const qint64 id = message.value(kId).toInteger();
    // Engine completions may run after this request has returned, so they hold a guarded pointer
    // and drop the answer if the server is gone.
    QPointer<ScriptHostServer> self(this);
    auto textReply = [self, id](Result<QString> result) {
        if (!self)
            return;
        if (!result) {
            self->reply(id, failure(result.error()));
            return;
        }
        if (result->size() > kMaxLyricChars) {
            self->reply(id, failure(tooLargeError()));
            return;
        }
        self->reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("text"), *result}});
    };

    // Answered at once, without an id or a state message.
    if (op == QLatin1String("ping")) {
        send(QCborMap{{kOp, QStringLiteral("pong")}});
        return;
    }
    if (op == QLatin1String("load")) {
        // Settings, limits, local access and slow flags are all set before loadScripts(), so that
        // the scripts' top-level code already runs under them. A limit missing from the message
        // takes the engine's default, while the CPU budget and window keep their current values.
        settingkeys::write(m_settings, settingkeys::kLyricServiceHost, message.value(QStringLiteral("lyricHost")).toString());
        m_engine->setResponseBodyLimit(message.value(QStringLiteral("bodyLimit")).toInteger(JSEngine::kDefaultResponseBodyLimit));
        m_engine->setExecutionTimeLimit(std::chrono::milliseconds(
            message.value(QStringLiteral("timeLimitMs")).toInteger(JSEngine::kDefaultExecutionTimeLimit.count())));
        m_engine->setHandlerDeadline(std::chrono::milliseconds(
            message.value(QStringLiteral("handlerDeadlineMs")).toInteger(JSEngine::kDefaultHandlerDeadline.count())));
        m_cpuBudgetMs = message.value(QStringLiteral("cpuBudgetMs")).toInteger(m_cpuBudgetMs);
        m_cpuWindowMs = message.value(QStringLiteral("cpuWindowMs")).toInteger(m_cpuWindowMs);
        QStringList scripts;
        for (const QCborValue &v : message.value(QStringLiteral("scripts")).toArray())
            scripts.append(v.toString());
        setLocalAccess(message.value(QStringLiteral("localAccess")).toArray());
        QStringList slow;
        const QCborArray slowFlags = message.value(QStringLiteral("slow")).toArray();
        // Flags pair with scripts by index: surplus flags are ignored, and scripts without one are
        // not marked slow.
        for (qsizetype i = 0; i < slowFlags.size() && i < scripts.size(); ++i) {
            if (slowFlags.at(i).toBool())
                slow.append(scripts.at(i));
        }
        m_engine->setSlowScripts(slow);
        m_engine->loadScripts(scripts);
        QCborArray sourceCounts;
        for (const int n : m_engine->sourceCountsByScript())
            sourceCounts.append(n);
        reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("sourceCounts"), sourceCounts}});
        // Deferred to the next turn of the event loop, so the answer above is already written when
        // the warm-up begins.
        QTimer::singleShot(0, this, &ScriptHostServer::warmUpNetwork);
        // Scripts' ciphers use libcrypto: loaded now on a pool thread, not in a script's first request.
        QThreadPool::globalInstance()->start([] { crypto::preload(); });
    } else if (op == QLatin1String("access")) {
        setLocalAccess(message.value(QStringLiteral("localAccess")).toArray());
        reply(id, QCborMap{{QStringLiteral("ok"), true}});
    } else if (op == QLatin1String("url")) {
        m_engine->resolveMusicUrl(message.value(QStringLiteral("source")).toString(), jsonObject(message.value(QStringLiteral("info"))),
                                  message.value(QStringLiteral("quality")).toString(),
                                  int(message.value(QStringLiteral("start")).toInteger()),
                                  [self, id](Result<ScriptEngine::ResolvedUrl> result) {
            if (!self)
                return;
            if (!result) {
                self->reply(id, failure(result.error()));
                return;
            }
            if (result->url.size() > kMaxUrlChars) {
                self->reply(id, failure(Error{QStringLiteral("JSEngine"), -2, QStringLiteral("脚本返回的音频地址过长")}));
                return;
            }
            // A null QString and an empty one become the same CBOR text, so whether the name was
            // null travels as a field of its own.
            self->reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("url"), result->url},
                                     {QStringLiteral("script"), result->scriptName},
                                     {QStringLiteral("scriptIsNull"), result->scriptName.isNull()},
                                     {QStringLiteral("index"), result->handlerIndex}});
        });
    } else if (op == QLatin1String("customLyric")) {
        m_engine->resolveCustomLyrics(message.value(QStringLiteral("songId")).toString(),
                                      message.value(QStringLiteral("source")).toString(), textReply);
    } else if (op == QLatin1String("lyric")) {
        m_engine->resolveLyrics(message.value(QStringLiteral("source")).toString(),
                                jsonObject(message.value(QStringLiteral("info"))), textReply);
    } else if (op == QLatin1String("search")) {
        m_engine->searchSongs(message.value(QStringLiteral("source")).toString(), message.value(QStringLiteral("keyword")).toString(),
                              int(message.value(QStringLiteral("page")).toInteger()), [self, id](Result<QList<Song>> result) {
            if (!self)
                return;
            if (!result) {
                self->reply(id, failure(result.error()));
                return;
            }
            QCborArray songs;
            for (const Song &song : *result) {
                // Counts the songs accepted, so one dropped for its size does not use up a place
                // among the 300.
                if (songs.size() >= kMaxSearchSongs)
                    break;
                const QByteArray json = QJsonDocument(song.toJson()).toJson(QJsonDocument::Compact);
                if (json.size() <= kMaxSongBytes)
                    songs.append(json);
            }
            self->reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("songs"), songs}});
        });
    } else if (op == QLatin1String("probe")) {
        // Static and run without m_engine; the answer is ready when it returns.
        const ScriptEngine::TrialRun run = JSEngine::trialRun(
            message.value(QStringLiteral("text")).toString(),
            std::chrono::milliseconds(message.value(QStringLiteral("timeLimitMs")).toInteger(JSEngine::kDefaultExecutionTimeLimit.count())));
        reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("sources"), run.sources},
                           {QStringLiteral("readHostObject"), run.readHostObject}});
    } else if (op == QLatin1String("eval")) {
        const QJsonValue value = m_engine->evaluate(message.value(QStringLiteral("text")).toString());
        reply(id, QCborMap{{QStringLiteral("ok"), true}, {QStringLiteral("value"), QCborValue::fromJsonValue(value)},
                           {QStringLiteral("undefined"), value.isUndefined()}});
    } else {
        // Still answered under the request's id, so the caller is not left waiting.
        reply(id, failure(Error{QStringLiteral("JSEngine"), -1, QStringLiteral("unknown request")}));
    }
    // Requests answered later may already have changed the registrations while starting; this
    // sends the change without waiting for their replies.
    sendStateIfChanged();
}

// Once, after the scripts are in: one request to a listener of this process's own on loopback,
// so a script's first request does not also pay for starting the network stack (its worker
// thread, the connection machinery, the proxy set-up). The answer is a small compressed JSON
// body, as most servers send, so the first real answer does not also start the decoding of
// bodies (its pool thread and inflater). Nothing leaves the machine.
void ScriptHostServer::warmUpNetwork()
{
    // With a proxy set, even a loopback address would be asked of the proxy.
    if (m_networkWarmed || !qEnvironmentVariableIsEmpty("http_proxy") || !qEnvironmentVariableIsEmpty("HTTP_PROXY"))
        return;
    // Set before anything can fail, so a listener that cannot start is not tried again on the next
    // load.
    m_networkWarmed = true;
    auto *listener = new QTcpServer(this);
    // Port 0 lets the system pick a free one; the request below reads it back from the listener.
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        delete listener;
        return;
    }
    // If compression fails the body is empty, and the answer then says length 0 and leaves out the
    // encoding header.
    const QByteArray body = compression::gzip(QByteArrayLiteral("{\"url\":\"\"}")).valueOr(QByteArray());
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size());
    if (!body.isEmpty())
        answer += "\r\nContent-Encoding: gzip";
    answer += "\r\nConnection: close\r\n\r\n" + body;
    connect(listener, &QTcpServer::newConnection, listener, [listener, answer] {
        while (QTcpSocket *socket = listener->nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, request, answer] {
                // The request may arrive in pieces, so it is collected until the blank line that
                // ends its headers; only then is the answer sent.
                request->append(socket->readAll());
                if (!request->contains("\r\n\r\n"))
                    return;
                socket->write(answer);
                // Closes only after the pending bytes of the answer are written.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    UrlRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(listener->serverPort()));
    request.timeout = std::chrono::milliseconds(10000);
    request.deadline = std::chrono::milliseconds(10000);
    // The outcome does not matter: success, failure and timeout all end with the listener's
    // deletion, and the sockets it owns go with it.
    m_session->dataTask(request, listener, [listener](Result<UrlResponse>) { listener->deleteLater(); });
}
