#include "networkurlsession.h"

#include "platform/compression/compression.h"
#include "platform/dispatch/dispatch.h"

#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTemporaryFile>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

Q_LOGGING_CATEGORY(lcNet, "tavrin.platform.net")

namespace {

constexpr qint64 kReadBufferBytes = 1024 * 1024;

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Status codes whose responses carry no body at all.
bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isTransportError(QNetworkReply::NetworkError e)
{
    // Content and server errors (201-299, 401-499) are HTTP statuses: responses, not failures.
    return (e >= 1 && e <= 199) || (e >= 301 && e <= 399);
}

Error errorFor(QNetworkReply::NetworkError e, const QList<QSslError> &sslErrors, const QString &detail)
{
    using namespace neterror;
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return make(CannotConnectToHost, QStringLiteral("无法连接服务器"));
    case QNetworkReply::RemoteHostClosedError:
        return make(NetworkConnectionLost, QStringLiteral("网络连接已中断"));
    case QNetworkReply::HostNotFoundError:
        return make(CannotFindHost, QStringLiteral("找不到服务器"));
    case QNetworkReply::TimeoutError:
        return make(TimedOut, QStringLiteral("请求超时"));
    case QNetworkReply::OperationCanceledError:
        return make(Cancelled, QStringLiteral("已取消"));
    case QNetworkReply::SslHandshakeFailedError:
        if (!sslErrors.isEmpty())
            return make(ServerCertificateUntrusted, QStringLiteral("服务器证书不受信任"));
        return make(SecureConnectionFailed, QStringLiteral("无法建立安全连接"));
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return make(NotConnectedToInternet, QStringLiteral("网络不可用"));
    case QNetworkReply::TooManyRedirectsError:
        return make(TooManyRedirects, QStringLiteral("重定向次数过多"));
    case QNetworkReply::InsecureRedirectError:
        return make(SecureConnectionFailed, QStringLiteral("不安全的重定向"));
    case QNetworkReply::ProtocolUnknownError:
        return make(UnsupportedURL, QStringLiteral("不支持的地址"));
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
        return make(BadServerResponse, QStringLiteral("服务器响应无效"));
    default:
        return make(Unknown, QStringLiteral("网络错误: ") + detail);
    }
}


} // namespace

struct NetworkUrlSession::Task {
    TaskId id = 0;
    UrlRequest request;          // the current hop: method and body change on a 303
    QPointer<QObject> context;
    bool hasContext = false;
    DataCompletion data;
    DownloadCompletion download;
    Progress progress;
    QNetworkReply *reply = nullptr;
    QTimer idleTimer;
    QTimer deadlineTimer;        // the whole request, redirects included
    qint64 maxBytes = 0;
    QByteArray body;             // a data task's body so far
    int redirects = 0;
    int lookupId = -1;           // a pending name lookup of a checked hop
    bool pinned = false;         // the current hop goes to a checked address, not its name
    bool redirecting = false;    // the current reply is a redirect: its body is not ours
    bool timedOut = false;
    bool tooLarge = false;
    bool truncated = false;      // truncateBody: the first maxBytes arrived, the rest is not wanted
    bool undecodable = false;
    bool decodesBody = false;    // we asked for gzip/deflate ourselves, so we decode
    std::shared_ptr<DecodePipe> pipe;   // decodes the body on the pool
    bool finishWaiting = false;  // the reply ended; the pipe still decodes what came
    // Decoding jobs started whose end the main thread has not heard yet: the body is whole
    // only once this is 0, since a job's last output may still wait in the queue.
    int decodeJobs = 0;
    std::optional<Error> writeError;
    QList<QSslError> sslErrors;
    std::unique_ptr<QTemporaryFile> file;

    ~Task();
};

// A compressed body on its way through the pool: pieces wait in a queue, one job at a time
// decodes them in bounded steps and hands each step's output to the main thread.
struct NetworkUrlSession::DecodePipe {
    DecodePipe(compression::StreamDecoder::Format format, qint64 cap, bool truncates)
        : decoder(format), cap(cap), truncates(truncates)
    {
    }
    std::mutex mutex;
    QList<QByteArray> queue;   // guarded by mutex
    bool running = false;      // guarded by mutex
    // Steps handed to the main thread and not yet taken (guarded by mutex): the job waits while
    // there are kMaxOutstanding, so the main thread takes a step or two per turn of its loop,
    // never a backlog of the whole body at once.
    int outstanding = 0;
    std::condition_variable taken;
    static constexpr int kMaxOutstanding = 2;
    std::atomic<bool> stopped{false};
    // Touched by the running job only; the main thread reads it once the pipe is idle.
    compression::StreamDecoder decoder;
    const qint64 cap;
    const bool truncates;      // past the cap the body is cut, not refused
    qint64 produced = 0;       // the job's
};

NetworkUrlSession::Task::~Task()
{
    if (lookupId >= 0)
        QHostInfo::abortHostLookup(lookupId);
    if (pipe)
        pipe->stopped = true;
    {
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }
}

NetworkUrlSession::NetworkUrlSession(QObject *parent)
    : UrlSession(parent), m_nam(new QNetworkAccessManager(this))
{
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QSslConfiguration &NetworkUrlSession::ssl()
{
    if (!m_ssl) {
        m_ssl = QSslConfiguration::defaultConfiguration();
        m_ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    return *m_ssl;
}

NetworkUrlSession::~NetworkUrlSession() = default;

void NetworkUrlSession::addTrustedCertificates(const QList<QSslCertificate> &certificates)
{
    // Setting CA certificates turns off on-demand loading of the system ones: keep them in.
    QList<QSslCertificate> cas = ssl().caCertificates();
    if (cas.isEmpty())
        cas = QSslConfiguration::systemCaCertificates();
    ssl().setCaCertificates(cas + certificates);
}

UrlSession::TaskId NetworkUrlSession::addTask(std::unique_ptr<Task> task)
{
    const TaskId id = m_nextId++;
    task->id = id;
    Task &t = *task;
    m_tasks.emplace(id, std::move(task));

    // A task that cannot start still fails on a later turn, never inside the starting call.
    auto failLater = [this, id](neterror::Code code, const QString &message) {
        QMetaObject::invokeMethod(this, [this, id, error = neterror::make(code, message)] { fail(id, error); },
                                  Qt::QueuedConnection);
        return id;
    };
    const QUrl &url = t.request.url;
    if (!url.isValid() || (isWebScheme(url) && url.host().isEmpty()))
        return failLater(neterror::BadURL, QStringLiteral("无效的地址"));
    if (!isWebScheme(url))
        return failLater(neterror::UnsupportedURL, QStringLiteral("不支持的地址"));
    if (t.download) {
        const QString dir = m_downloadDir.isEmpty() ? QDir::tempPath() : m_downloadDir;
        t.file = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/tavrin-download-XXXXXX"));
        if (!t.file->open())
            return failLater(neterror::CannotCreateFile, QStringLiteral("无法创建文件"));
    }
    t.maxBytes = t.request.maxBodyBytes > 0 ? t.request.maxBodyBytes
                 : t.download                ? m_limits.maxDownloadBytes
                                             : m_limits.maxDataBytes;
    if (m_maxBodyBytes >= 0)
        t.maxBytes = std::min(t.maxBytes, m_maxBodyBytes);
    const auto deadline = t.request.deadline.count() > 0 ? t.request.deadline
                          : t.download                   ? m_limits.downloadDeadline
                                                         : m_limits.dataDeadline;
    t.idleTimer.setSingleShot(true);
    connect(&t.idleTimer, &QTimer::timeout, this, [this, id] { onTimeout(id); });
    t.deadlineTimer.setSingleShot(true);
    connect(&t.deadlineTimer, &QTimer::timeout, this, [this, id] { onDeadline(id); });
    t.deadlineTimer.start(std::max<qint64>(1, deadline.count()));
    send(t);
    return id;
}

UrlSession::TaskId NetworkUrlSession::dataTask(const UrlRequest &request, QObject *context, DataCompletion completion)
{
    auto task = std::make_unique<Task>();
    task->request = request;
    task->context = context;
    task->hasContext = context != nullptr;
    task->data = std::move(completion);
    return addTask(std::move(task));
}

UrlSession::TaskId NetworkUrlSession::downloadTask(const UrlRequest &request, QObject *context, Progress progress,
                                                   DownloadCompletion completion)
{
    auto task = std::make_unique<Task>();
    task->request = request;
    task->context = context;
    task->hasContext = context != nullptr;
    task->progress = std::move(progress);
    task->download = std::move(completion);
    return addTask(std::move(task));
}

void NetworkUrlSession::send(Task &task)
{
    task.pinned = false;
    const QUrl &url = task.request.url;
    if (!task.request.refusesLocalAddresses || hostmap::maps(url)) {
        startReply(task, hostmap::apply(url));
        return;
    }
    const QString host = url.host(QUrl::FullyEncoded);
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        if (netpolicy::refuses(literal))
            refuseLater(task.id, host);
        else
            startReply(task, url);
        return;
    }
    // Resolved here, not by the connection, so the address checked is the one connected to.
    const TaskId id = task.id;
    task.lookupId = QHostInfo::lookupHost(host, this, [this, id, host](const QHostInfo &info) {
        auto it = m_tasks.find(id);
        if (it == m_tasks.end())
            return;
        Task &t = *it->second;
        t.lookupId = -1;
        const QList<QHostAddress> addresses = info.addresses();
        if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
            fail(id, neterror::make(neterror::CannotFindHost, QStringLiteral("找不到服务器")));
            return;
        }
        // One local address is enough to refuse: the name points into this network.
        if (std::any_of(addresses.begin(), addresses.end(), netpolicy::refuses)) {
            fail(id, neterror::localAddressRefused(host));
            return;
        }
        const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress &a) {
            return a.protocol() == QAbstractSocket::IPv4Protocol;
        });
        QUrl pinned = t.request.url;
        pinned.setHost((v4 != addresses.end() ? *v4 : addresses.first()).toString());
        t.pinned = true;
        startReply(t, pinned);
    });
}

void NetworkUrlSession::refuseLater(TaskId id, const QString &host)
{
    QMetaObject::invokeMethod(this, [this, id, error = neterror::localAddressRefused(host)] { fail(id, error); },
                              Qt::QueuedConnection);
}

void NetworkUrlSession::startReply(Task &task, const QUrl &target)
{
    QNetworkRequest req(target);
    if (task.pinned) {
        // The server sees the name, and its certificate is checked against the name.
        const QUrl &url = task.request.url;
        QByteArray authority = url.host(QUrl::FullyEncoded).toLatin1();
        if (url.port() != -1)
            authority += ':' + QByteArray::number(url.port());
        req.setRawHeader("Host", authority);
        req.setPeerVerifyName(url.host());
        // HTTP/2 would name the address instead of the host.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    for (const auto &h : std::as_const(task.request.headers))
        req.setRawHeader(h.first, h.second);
    req.setSslConfiguration(ssl());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // Bodies are decoded here, not by Qt: a damaged one then fails instead of arriving empty, and
    // the cap counts decoded bytes as they come. A caller that asks for an encoding gets it raw.
    task.decodesBody = task.request.header("Accept-Encoding").isEmpty();
    if (task.decodesBody)
        req.setRawHeader("Accept-Encoding", "gzip, deflate");
    if (task.pipe) {
        task.pipe->stopped = true;
        task.pipe.reset();
    }
    task.finishWaiting = false;
    task.decodeJobs = 0;
    task.redirecting = false;
    task.sslErrors.clear();
    // HEAD must go through head(): as a custom verb Qt would wait for the announced body.
    if (task.request.method == "HEAD" && !task.request.body)
        task.reply = m_nam->head(req);
    else if (task.request.body)
        task.reply = m_nam->sendCustomRequest(req, task.request.method, *task.request.body);
    else
        task.reply = m_nam->sendCustomRequest(req, task.request.method, static_cast<QIODevice *>(nullptr));

    // Qt's network thread stops reading once this much waits for us: memory stays bounded and a
    // fast sender cannot flood the main thread's queue ahead of the cap's abort.
    task.reply->setReadBufferSize(kReadBufferBytes);
    const TaskId id = task.id;
    QNetworkReply *reply = task.reply;
    auto bump = [this, id] {
        auto it = m_tasks.find(id);
        if (it != m_tasks.end())
            it->second->idleTimer.start();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] { onMetaData(id); });
    connect(reply, &QNetworkReply::readyRead, this, [this, id] { onReadyRead(id); });
    connect(reply, &QNetworkReply::uploadProgress, this, bump);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, id](qint64 received, qint64 total) {
        auto it = m_tasks.find(id);
        if (it == m_tasks.end())
            return;
        Task &t = *it->second;
        t.idleTimer.start();
        if (t.progress && !t.redirecting && (!t.hasContext || t.context))
            t.progress(received, total);
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this, id](const QList<QSslError> &errors) {
        auto it = m_tasks.find(id);
        if (it != m_tasks.end())
            it->second->sslErrors = errors;
    });
    connect(reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
    task.idleTimer.start(std::max<qint64>(1, task.request.timeout.count()));
}

void NetworkUrlSession::onMetaData(TaskId id)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return;
    Task &t = *it->second;
    t.idleTimer.start();
    const QVariant status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    t.redirecting = status.isValid() && isRedirectStatus(status.toInt()) && t.reply->hasRawHeader("Location");
    if (t.redirecting)
        return;
    if (t.decodesBody && !t.pipe) {
        const QByteArray encoding = t.reply->rawHeader("Content-Encoding").trimmed().toLower();
        const bool truncates = t.request.truncateBody && t.data;
        if (encoding == "gzip" || encoding == "x-gzip")
            t.pipe = std::make_shared<DecodePipe>(compression::StreamDecoder::Format::Gzip, t.maxBytes, truncates);
        else if (encoding == "deflate")
            t.pipe = std::make_shared<DecodePipe>(compression::StreamDecoder::Format::Deflate, t.maxBytes, truncates);
    }
    // An announced length past the cap ends the transfer before any of it arrives (an encoded
    // body only grows when decoded).
    if (t.request.method == "HEAD" || (status.isValid() && statusHasNoBody(status.toInt())))
        return;   // the length is that of a body not sent
    bool known = false;
    const qint64 announced = t.reply->rawHeader("Content-Length").toLongLong(&known);
    if (known && !(t.request.truncateBody && t.data))
        overCap(t, announced);
}

bool NetworkUrlSession::receive(Task &task, const QByteArray &chunk)
{
    if (task.pipe) {
        if (!chunk.isEmpty())
            decodeLater(task, chunk);
        return true;
    }
    return accept(task, chunk);
}

namespace {

// The pool's side of a pipe: decodes what waits, step by step, until the queue is empty or the
// pipe is stopped; each step's output, a failure and the end go to the main thread in order.
template <typename Pipe, typename Post>
void runPipe(const std::shared_ptr<Pipe> &pipe, Post post)
{
    for (;;) {
        QByteArray piece;
        {
            std::lock_guard lock(pipe->mutex);
            if (pipe->queue.isEmpty() || pipe->stopped) {
                pipe->queue.clear();
                pipe->running = false;
                break;
            }
            piece = pipe->queue.takeFirst();
        }
        pipe->decoder.push(piece);
        while (pipe->decoder.hasMore() && !pipe->stopped) {
            auto step = pipe->decoder.step();
            if (!step) {
                pipe->stopped = true;
                post(QByteArray(), 1);
                break;
            }
            pipe->produced += step->size();
            if (!step->isEmpty())
                post(std::move(*step), 0);
            if (pipe->produced > pipe->cap) {
                // Nothing past the cap is made; the main thread cuts the body or refuses it.
                pipe->stopped = true;
                if (!pipe->truncates)
                    post(QByteArray(), 2);
                break;
            }
        }
    }
    post(QByteArray(), 3);
}

} // namespace

void NetworkUrlSession::decodeLater(Task &task, const QByteArray &chunk)
{
    const std::shared_ptr<DecodePipe> pipe = task.pipe;
    {
        std::lock_guard lock(pipe->mutex);
        if (pipe->stopped)
            return;
        pipe->queue.append(chunk);
        if (pipe->running)
            return;
        pipe->running = true;
    }
    ++task.decodeJobs;
    QPointer<NetworkUrlSession> self(this);
    const TaskId id = task.id;
    dispatch::global([self, id, pipe] {
        runPipe(pipe, [self, id, pipe](QByteArray bytes, int kind) {
            if (kind == 0) {
                std::unique_lock lock(pipe->mutex);
                while (pipe->outstanding >= DecodePipe::kMaxOutstanding && !pipe->stopped && !dispatch::isShuttingDown())
                    pipe->taken.wait_for(lock, std::chrono::milliseconds(50));
                ++pipe->outstanding;
            }
            dispatch::main([self, id, pipe, bytes = std::move(bytes), kind] {
                if (kind == 0) {
                    {
                        std::lock_guard lock(pipe->mutex);
                        --pipe->outstanding;
                    }
                    pipe->taken.notify_one();
                }
                if (!self)
                    return;
                if (kind == 0)
                    self->onDecoded(id, pipe, bytes);
                else if (kind == 3)
                    self->onDecodeIdle(id, pipe);
                else
                    self->onDecodeFailed(id, pipe, kind == 2);
            });
        });
    });
}

void NetworkUrlSession::onDecoded(TaskId id, const std::shared_ptr<DecodePipe> &pipe, const QByteArray &bytes)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end() || it->second->pipe != pipe || !it->second->reply)
        return;
    Task &t = *it->second;
    if (t.writeError || t.tooLarge || t.undecodable || t.truncated)
        return;
    const bool waiting = t.finishWaiting;
    // A refused piece aborts the reply; one that already ended says nothing more, so go on here.
    if (!accept(t, bytes) && waiting && m_tasks.count(id))
        onFinished(id);
}

void NetworkUrlSession::onDecodeFailed(TaskId id, const std::shared_ptr<DecodePipe> &pipe, bool tooLarge)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end() || it->second->pipe != pipe || !it->second->reply)
        return;
    Task &t = *it->second;
    if (t.writeError || t.tooLarge || t.undecodable || t.truncated)
        return;
    (tooLarge ? t.tooLarge : t.undecodable) = true;
    if (t.finishWaiting)
        onFinished(id);
    else
        t.reply->abort();   // emits finished
}

void NetworkUrlSession::onDecodeIdle(TaskId id, const std::shared_ptr<DecodePipe> &pipe)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end() || it->second->pipe != pipe)
        return;
    Task &t = *it->second;
    --t.decodeJobs;
    if (t.finishWaiting && t.decodeJobs == 0)
        onFinished(id);
}

bool NetworkUrlSession::accept(Task &task, const QByteArray &bytes)
{
    if (!task.file) {
        if (task.request.truncateBody && task.body.size() + bytes.size() > task.maxBytes) {
            task.body.append(bytes.left(task.maxBytes - task.body.size()));
            task.truncated = true;
            task.reply->abort();   // emits finished: task may be gone after this
            return false;
        }
        if (overCap(task, task.body.size() + bytes.size()))
            return false;
        // Grown by doubling (within the cap): appending a body of many pieces copies it only a
        // few times, not once a piece.
        if (const qsizetype needed = task.body.size() + bytes.size(); needed > task.body.capacity())
            task.body.reserve(qsizetype(std::min<qint64>(std::max<qint64>(needed, 2 * task.body.capacity()), task.maxBytes)));
        task.body.append(bytes);
        return true;
    }
    if (overCap(task, task.file->size() + bytes.size()))
        return false;
    if (task.file->write(bytes) != bytes.size()) {
        task.writeError = neterror::make(neterror::CannotWriteToFile, QStringLiteral("无法写入文件"));
        task.reply->abort();
        return false;
    }
    return true;
}

bool NetworkUrlSession::overCap(Task &task, qint64 size)
{
    if (size <= task.maxBytes)
        return false;
    task.tooLarge = true;
    task.reply->abort();   // emits finished: task may be gone after this
    return true;
}

void NetworkUrlSession::onDeadline(TaskId id)
{
    onTimeout(id);
}

void NetworkUrlSession::onReadyRead(TaskId id)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return;
    Task &t = *it->second;
    t.idleTimer.start();
    if (t.redirecting) {
        t.reply->readAll();   // not ours, but it must not stall the reply
        return;
    }
    if (t.writeError || t.tooLarge || t.undecodable || t.truncated)
        return;
    // Read as it arrives, so nothing past the cap is ever held.
    receive(t, t.reply->readAll());
}

void NetworkUrlSession::onTimeout(TaskId id)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return;
    if (!it->second->reply) {
        if (it->second->lookupId >= 0)
            fail(id, neterror::make(neterror::TimedOut, QStringLiteral("请求超时")));
        return;
    }
    it->second->timedOut = true;
    it->second->reply->abort();   // emits finished
}

bool NetworkUrlSession::followRedirect(Task &task, QNetworkReply *reply)
{
    // A hop sent to a checked address resolves against the name it stands for.
    const QUrl base = task.pinned ? task.request.url : reply->url();
    const QUrl hop = base.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    const QUrl next = task.pinned ? hop : hostmap::unapply(hop, task.request.url.scheme());
    if (!hop.isValid() || !isWebScheme(next)) {
        fail(task.id, neterror::make(neterror::UnsupportedURL, QStringLiteral("不支持的重定向地址")));
        return false;
    }
    if (task.request.url.scheme().toLower() == u"https" && next.scheme().toLower() == u"http") {
        fail(task.id, neterror::make(neterror::SecureConnectionFailed, QStringLiteral("不安全的重定向")));
        return false;
    }
    if (++task.redirects > m_maxRedirects) {
        fail(task.id, neterror::make(neterror::TooManyRedirects, QStringLiteral("重定向次数过多")));
        return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool toGet = (status == 303 && task.request.method != "HEAD")
                       || ((status == 301 || status == 302) && task.request.method == "POST");
    if (toGet) {
        task.request.method = "GET";
        task.request.body.reset();
        HttpHeaders kept;
        for (const auto &h : std::as_const(task.request.headers)) {
            if (h.first.compare("Content-Type", Qt::CaseInsensitive) != 0
                && h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
                kept.append(h);
        }
        task.request.headers = kept;
    }
    task.request.url = next;
    task.body.clear();
    if (task.file) {
        task.file->resize(0);
        task.file->seek(0);
    }
    send(task);
    return true;
}

void NetworkUrlSession::onFinished(TaskId id)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return;
    Task &t = *it->second;
    if (!t.reply)
        return;
    // What is still being decoded finishes first; the pipe's end calls this again.
    if (t.pipe && !t.redirecting && !t.tooLarge && !t.undecodable && !t.truncated && !t.writeError && !t.timedOut) {
        if (!t.finishWaiting) {
            t.finishWaiting = true;
            t.idleTimer.stop();
            receive(t, t.reply->readAll());
        }
        if (t.decodeJobs > 0)
            return;
    }
    QNetworkReply *reply = t.reply;
    t.reply = nullptr;
    t.idleTimer.stop();
    reply->disconnect(this);
    reply->deleteLater();

    if (t.tooLarge) {
        fail(id, neterror::make(neterror::DataLengthExceedsMaximum, QStringLiteral("响应内容过大")));
        return;
    }
    if (t.truncated) {
        UrlResponse response;
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        for (const auto &h : reply->rawHeaderPairs())
            response.headers.append({h.first, h.second});
        response.finalUrl = t.request.url;
        response.body = std::move(t.body);
        deliver(take(id), [response](Task &task) { task.data(response); });
        return;
    }
    if (t.undecodable) {
        fail(id, neterror::make(neterror::CannotDecodeContentData, QStringLiteral("无法解码响应内容")));
        return;
    }
    if (t.timedOut) {
        fail(id, neterror::make(neterror::TimedOut, QStringLiteral("请求超时")));
        return;
    }
    if (t.writeError) {
        fail(id, *t.writeError);
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid() || isTransportError(error)) {
        fail(id, errorFor(error, t.sslErrors, reply->errorString()));
        return;
    }
    const int status = statusValue.toInt();
    if (isRedirectStatus(status) && reply->hasRawHeader("Location")) {
        followRedirect(t, reply);
        return;
    }

    HttpHeaders headers;
    for (const auto &h : reply->rawHeaderPairs())
        headers.append({h.first, h.second});

    // The rest of the body, through the same decoding and cap.
    if (const QByteArray rest = reply->readAll(); !rest.isEmpty() || t.pipe) {
        t.reply = reply;   // receive() may abort it
        const bool taken = receive(t, rest);
        t.reply = nullptr;
        if (!taken && t.truncated) {
            UrlResponse response;
            response.status = status;
            response.headers = headers;
            response.finalUrl = t.request.url;
            response.body = std::move(t.body);
            deliver(take(id), [response](Task &task) { task.data(response); });
            return;
        }
        if (!taken) {
            fail(id, t.tooLarge ? neterror::make(neterror::DataLengthExceedsMaximum, QStringLiteral("响应内容过大"))
                     : t.undecodable ? neterror::make(neterror::CannotDecodeContentData, QStringLiteral("无法解码响应内容"))
                                     : *t.writeError);
            return;
        }
        if (t.pipe && t.pipe->decoder.started() && !t.pipe->decoder.finished()) {
            fail(id, neterror::make(neterror::CannotDecodeContentData, QStringLiteral("无法解码响应内容")));
            return;
        }
    }

    if (t.data) {
        UrlResponse response;
        response.status = status;
        response.headers = headers;
        response.finalUrl = t.request.url;
        const QByteArray bytes = std::move(t.body);
        if (t.request.method != "HEAD" && !statusHasNoBody(status))
            response.body = bytes;
        deliver(take(id), [response](Task &task) { task.data(response); });
        return;
    }

    if (!t.file->flush()) {
        fail(id, neterror::make(neterror::CannotWriteToFile, QStringLiteral("无法写入文件")));
        return;
    }
    DownloadResponse response;
    response.status = status;
    response.headers = headers;
    response.finalUrl = t.request.url;
    response.filePath = t.file->fileName();
    response.size = t.file->size();
    t.file->close();
    t.file->setAutoRemove(false);
    const QString path = response.filePath;
    deliver(take(id), [response](Task &task) { task.download(response); },
            [path] { QFile::remove(path); });   // nobody is left to move it
}

void NetworkUrlSession::cancel(TaskId id)
{
    if (m_tasks.count(id))
        fail(id, neterror::make(neterror::Cancelled, QStringLiteral("已取消")));
}

std::unique_ptr<NetworkUrlSession::Task> NetworkUrlSession::take(TaskId id)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return nullptr;
    std::unique_ptr<Task> task = std::move(it->second);
    m_tasks.erase(it);
    task->idleTimer.stop();
    task->deadlineTimer.stop();
    if (QNetworkReply *reply = std::exchange(task->reply, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    return task;
}

void NetworkUrlSession::fail(TaskId id, const Error &error)
{
    std::unique_ptr<Task> task = take(id);
    if (!task)
        return;
    task->file.reset();   // removes a partial download
    deliver(std::move(task), [error](Task &t) {
        if (t.data)
            t.data(error);
        else
            t.download(error);
    });
}

void NetworkUrlSession::deliver(std::unique_ptr<Task> task, std::function<void(Task &)> call,
                                std::function<void()> dropped)
{
    if (!task)
        return;
    std::shared_ptr<Task> shared(std::move(task));
    // Always queued: a completion never runs inside cancel() or a starting call.
    QMetaObject::invokeMethod(this, [shared, call = std::move(call), dropped = std::move(dropped)] {
        if (shared->hasContext && !shared->context) {
            if (dropped)
                dropped();
            return;
        }
        call(*shared);
    }, Qt::QueuedConnection);
}

UrlSession *UrlSession::shared()
{
    Q_ASSERT(dispatch::isMainThread());
    static NetworkUrlSession *session = new NetworkUrlSession;   // lives for the process
    return session;
}
