#pragma once

#include "platform/net/urlsession.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

// The health test's download probe: one GET of an address's first bytes, judged by
// healthlogic::probePasses. Only http and https addresses are requested.
namespace healthprobe {

inline constexpr std::chrono::milliseconds kTimeout{8000};
inline constexpr qint64 kProbeBytes = 2048;

struct Outcome {
    bool passed = false;
    bool requested = false;      // false: the address was refused without a request
    int status = 0;              // 0 without a response
    QByteArray contentType;
    qint64 bodyBytes = 0;        // bytes read (never more than kProbeBytes)
};

// Starts the probe. done runs once, on the main thread and never inside this call, unless
// context is gone first. Returns the session's task id, 0 when nothing was requested.
// headers: the stream's request headers (User-Agent, Referer) as playing would send them.
UrlSession::TaskId start(UrlSession *session, const QString &urlText, std::chrono::milliseconds timeout,
                         QObject *context, std::function<void(Outcome)> done, const HttpHeaders &headers = {});

// The address, when it is an http or https address with a host.
std::optional<QUrl> probeableUrl(const QString &urlText);

} // namespace healthprobe
