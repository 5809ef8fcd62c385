#pragma once

#include "urlsession.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The production URL session over QNetworkAccessManager. Lives on the main thread; every
// completion is queued to the main thread's event loop. Redirects are followed here (so the host
// map applies to each hop), never from https to http. The time-out of a request is the longest
// time without any progress, as with the phone's URL loading; besides it every request has an
// overall deadline. A body past its cap ends the transfer with DataLengthExceedsMaximum; one
// that cannot be decoded (a broken gzip stream) fails with CannotDecodeContentData. A compressed
// body is decoded on the pool in steps of bounded output, the cap checked after each, so a small
// answer that would inflate to gigabytes never stalls the main thread nor fills memory.
class NetworkUrlSession final : public UrlSession {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 16;
    // The error code of a body longer than the limit (domain "URLSession").
    static constexpr int kDataLengthExceedsMaximum = -1103;

    // Defaults for requests that bring no limit of their own. Audio downloads stream to disk, so
    // they may be far larger than an answer held in memory.
    struct Limits {
        qint64 maxDataBytes = 32LL * 1024 * 1024;
        qint64 maxDownloadBytes = 4LL * 1024 * 1024 * 1024;
        std::chrono::milliseconds dataDeadline{5 * 60 * 1000};
        std::chrono::milliseconds downloadDeadline{3 * 60 * 60 * 1000};
    };

    explicit NetworkUrlSession(QObject *parent = nullptr);
    ~NetworkUrlSession() override;

    // Trusts these CA certificates besides the system ones (tests bring their own CA).
    void addTrustedCertificates(const QList<QSslCertificate> &certificates);
    // Limits for a session that fetches untrusted content: fewer redirects, and no body longer
    // than maxBodyBytes, whatever the request asks (below 0: the usual limits).
    void setMaxRedirects(int redirects) { m_maxRedirects = redirects; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    // Where download tasks create their temporary files (default: the system temp folder).
    void setDownloadDir(const QString &dir) { m_downloadDir = dir; }
    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }

    TaskId dataTask(const UrlRequest &request, QObject *context, DataCompletion completion) override;
    TaskId downloadTask(const UrlRequest &request, QObject *context, Progress progress,
                        DownloadCompletion completion) override;
    void cancel(TaskId id) override;

private:
    struct Task;
    struct DecodePipe;
    TaskId addTask(std::unique_ptr<Task> task);
    void send(Task &task);
    void startReply(Task &task, const QUrl &target);
    void refuseLater(TaskId id, const QString &host);
    void onMetaData(TaskId id);
    void onReadyRead(TaskId id);
    void onFinished(TaskId id);
    void onTimeout(TaskId id);
    void onDeadline(TaskId id);
    bool overCap(Task &task, qint64 size);
    bool receive(Task &task, const QByteArray &chunk);
    bool accept(Task &task, const QByteArray &bytes);
    void decodeLater(Task &task, const QByteArray &chunk);
    void onDecoded(TaskId id, const std::shared_ptr<DecodePipe> &pipe, const QByteArray &bytes);
    void onDecodeFailed(TaskId id, const std::shared_ptr<DecodePipe> &pipe, bool tooLarge);
    void onDecodeIdle(TaskId id, const std::shared_ptr<DecodePipe> &pipe);
    bool followRedirect(Task &task, QNetworkReply *reply);
    std::unique_ptr<Task> take(TaskId id);
    void fail(TaskId id, const Error &error);
    void deliver(std::unique_ptr<Task> task, std::function<void(Task &)> call,
                 std::function<void()> dropped = {});

    QSslConfiguration &ssl();

    QNetworkAccessManager *m_nam;
    // Made on first use: loading the TLS backend is kept out of the app's start.
    std::optional<QSslConfiguration> m_ssl;
    QString m_downloadDir;
    int m_maxRedirects = kMaxRedirects;
    qint64 m_maxBodyBytes = -1;
    Limits m_limits;
    std::map<TaskId, std::unique_ptr<Task>> m_tasks;
    TaskId m_nextId = 1;
};
