#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct UrlRequest {
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;                       // sent in this order
    std::optional<QByteArray> body;            // absent: no body
    std::chrono::milliseconds timeout{60000};  // longest time without any progress
    // Longest time the whole request may take, redirects included; 0: the session's default.
    std::chrono::milliseconds deadline{0};
    // Most body bytes accepted (after any content decoding); 0: the session's default.
    qint64 maxBodyBytes = 0;
    // Data tasks only: a body longer than maxBodyBytes ends the transfer there and the response
    // carries its first maxBodyBytes bytes, instead of failing (a peek at a large resource).
    bool truncateBody = false;

    // Value of the first header named name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);   // replaces
};

struct UrlResponse {
    int status = 0;                            // HTTP status code
    HttpHeaders headers;
    std::optional<QByteArray> body;            // absent when the server sent none; may be empty
    QUrl finalUrl;                             // after redirects

    QByteArray header(const QByteArray &name) const;   // case-insensitive, first match
    QByteArray bodyOrEmpty() const { return body.value_or(QByteArray()); }
};

struct DownloadResponse {
    int status = 0;
    HttpHeaders headers;
    QUrl finalUrl;
    QString filePath;     // a temporary file the caller moves or removes
    qint64 size = 0;
    QByteArray header(const QByteArray &name) const;
};

// Error domain and codes of the URL session (the numbers follow the well-known URL error codes).
namespace neterror {
inline constexpr char kDomain[] = "URLSession";
enum Code {
    Cancelled = -999,
    BadURL = -1000,
    TimedOut = -1001,
    UnsupportedURL = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    TooManyRedirects = -1007,
    CannotDecodeContentData = -1016,
    NotConnectedToInternet = -1009,
    BadServerResponse = -1011,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    ServerCertificateUntrusted = -1202,
    CannotCreateFile = -3000,
    CannotWriteToFile = -3003,
    Unknown = -1,
};
Error make(Code code, const QString &message);
} // namespace neterror

// HTTP(S) requests. Only http and https are requested (anything else fails with
// UnsupportedURL); TLS certificates are always verified; every request has a time-out, an
// overall deadline and a cap on its body, enforced while it arrives; the TAVRIN_HOST_MAP environment variable is applied here. Completions and progress are delivered
// on the main thread, always after the starting call has returned, and are dropped when context
// is destroyed first. HTTP error statuses are responses, not errors.
class UrlSession : public QObject {
    Q_OBJECT
public:
    using TaskId = quint64;
    using DataCompletion = std::function<void(Result<UrlResponse>)>;
    using DownloadCompletion = std::function<void(Result<DownloadResponse>)>;
    using Progress = std::function<void(qint64 received, qint64 total)>;   // total -1 when unknown

    using QObject::QObject;

    virtual TaskId dataTask(const UrlRequest &request, QObject *context, DataCompletion completion) = 0;
    virtual TaskId downloadTask(const UrlRequest &request, QObject *context, Progress progress,
                                DownloadCompletion completion) = 0;
    // Cancels a running task; its completion receives Cancelled.
    virtual void cancel(TaskId id) = 0;

    // The production session (QNetworkAccessManager on the main thread).
    static UrlSession *shared();
};

namespace hostmap {
// Applies TAVRIN_HOST_MAP ("host=http://127.0.0.1:8080;other.host=...") to url: a mapped host's
// scheme, host and port are replaced by the mapped base address, its path prefixed by the base
// path. Unmapped addresses come back unchanged.
QUrl apply(const QUrl &url);
// The address a mapped one stands for (so a redirect inside a mapped server keeps its original
// host); the original scheme is not in the map, so it comes from originalScheme.
QUrl unapply(const QUrl &mapped, const QString &originalScheme);
// Parses a map text; for tests.
void setMapForTesting(const QString &text);
} // namespace hostmap
