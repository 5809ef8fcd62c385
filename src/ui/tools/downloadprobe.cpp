/*
 * Sends one size-limited GET and condenses the answer into an Outcome. start() screens the address
 * with probeableUrl, limits the transfer by header and by body cap, and leaves the verdict to
 * healthlogic::probePasses. A refused address takes the asynchronous route as well, so callers
 * handle one kind of completion.
 */
#include "downloadprobe.h"

#include "platform/dispatch/dispatch.h"
#include "toolslogic.h"

namespace healthprobe {

std::optional<QUrl> probeableUrl(const QString &urlText)
{
    const QUrl url(urlText.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

UrlSession::TaskId start(UrlSession *session, const QString &urlText, std::chrono::milliseconds timeout,
                         QObject *context, std::function<void(Outcome)> done, const HttpHeaders &headers)
{
    const auto url = probeableUrl(urlText);
    if (!url || !session) {
        // The default Outcome has requested false, which tells a refusal from a failed transfer.
        if (context)
            dispatch::main(context, [done] { done(Outcome{}); });
        else
            dispatch::main([done] { done(Outcome{}); });
        return 0;
    }
    UrlRequest request;
    request.url = *url;
    for (const auto &[name, value] : headers)
        request.setHeader(name, value);
    // Range ends are inclusive, so 2048 bytes are asked for as bytes=0-2047.
    request.setHeader("Range", "bytes=0-" + QByteArray::number(kProbeBytes - 1));
    request.timeout = timeout;
    request.deadline = timeout;
    // A server that ignores Range still sends no more than the first bytes our way.
    request.maxBodyBytes = kProbeBytes;
    request.truncateBody = true;
    return session->dataTask(request, context, [done](Result<UrlResponse> response) {
        Outcome outcome;
        // Set before the response is examined: a transport error gives requested true with status
        // 0.
        outcome.requested = true;
        if (response) {
            outcome.status = response->status;
            outcome.contentType = response->header("Content-Type");
            const QByteArray body = response->bodyOrEmpty().left(kProbeBytes);
            outcome.bodyBytes = body.size();
            outcome.passed = healthlogic::probePasses(outcome.status, outcome.contentType, body);
        }
        done(outcome);
    });
}

} // namespace healthprobe
