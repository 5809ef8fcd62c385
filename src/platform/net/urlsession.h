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
    // Refuse, before any connection, every hop whose host is or resolves to an address of this
    // machine or its local network (see netpolicy); hosts of the host map are exempt. A name is
    // resolved first, every address checked, and the connection made to a checked one.
    bool refusesLocalAddresses = false;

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
    LocalAddressRefused = -1030,   // refusesLocalAddresses: the message ends with the host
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
// The error of a refused local address, and the host it names (empty for any other error).
Error localAddressRefused(const QString &host);
QString refusedHost(const Error &error);
} // namespace neterror

class QHostAddress;
namespace netpolicy {
// Loopback, private (10/8, 172.16/12, 192.168/16, fc00::/7), link-local (169.254/16, fe80::/10)
// or unspecified (0/8, ::); an IPv4 address written as IPv6 counts as that IPv4 address.
bool isLocalNetworkAddress(const QHostAddress &address);
// What a request that refuses local addresses refuses: the above, less loopback while tests
// let it through to reach a checked name's address on their own server.
bool refuses(const QHostAddress &address);
void allowLoopbackForTesting(bool allowed);
} // namespace netpolicy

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
// Whether the map sends url's host somewhere else.
bool maps(const QUrl &url);
// Parses a map text; for tests.
void setMapForTesting(const QString &text);
} // namespace hostmap
