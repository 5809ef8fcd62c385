/*
 * Plays the part of the network: each task is recorded in m_requests for the test to inspect and
 * queued in m_pending until something answers it. Automatic answers, respondTo() and deliverAll()
 * all end in finish(), which takes the task off the queue and calls its completion; cancel() takes
 * it off by itself. Since leaving the queue comes first, a task completes at most once, whichever
 * of these gets there first.
 */
#include "fakeurlsession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>

void FakeUrlSession::route(const QString &urlPrefix, Canned answer)
{
    m_routes.append({urlPrefix, std::move(answer)});
}

FakeUrlSession::Canned FakeUrlSession::answerFor(const UrlRequest &request) const
{
    const QString scheme = request.url.scheme().toLower();
    // Checked ahead of the handler and the routes, so neither can answer a scheme other than http
    // or https.
    if (scheme != u"http" && scheme != u"https") {
        Canned unsupported;
        unsupported.error = neterror::make(neterror::UnsupportedURL, QStringLiteral("不支持的地址"));
        return unsupported;
    }
    // A handler replaces the route table entirely; the routes are not consulted as a fallback.
    if (m_handler)
        return m_handler(request);
    const QString plain = request.url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QString full = request.url.toString();
    // Searched from the newest route back, so a later route overrides an earlier one with the same
    // or a broader prefix. A general route added after a specific one therefore hides it.
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        // The address is tried without and with its query, so a prefix may include "?key=value" to
        // tell apart requests to the same path.
        if (plain.startsWith(it->first) || full.startsWith(it->first))
            return it->second;
    }
    Canned notFound;
    notFound.status = 404;
    return notFound;
}

UrlSession::TaskId FakeUrlSession::dataTask(const UrlRequest &request, QObject *context, DataCompletion completion)
{
    const TaskId id = m_nextId++;
    m_requests.append({id, request, false, false});
    // Whether a context was given is stored separately, because a QPointer that has become null
    // looks the same as one that was never set.
    m_pending.append({id, context, context != nullptr, std::move(completion), {}, {}});
    if (m_autoRespond) {
        // The zero timer puts the answer on a later event-loop turn, so the caller has the task id
        // before its completion runs. The answer is picked at that time, so a route added after
        // the request still counts.
        QTimer::singleShot(0, this, [this, id, request] { finish(id, answerFor(request)); });
    }
    return id;
}

UrlSession::TaskId FakeUrlSession::downloadTask(const UrlRequest &request, QObject *context, Progress progress,
                                                DownloadCompletion completion)
{
    const TaskId id = m_nextId++;
    m_requests.append({id, request, true, false});
    m_pending.append({id, context, context != nullptr, {}, std::move(completion), std::move(progress)});
    if (m_autoRespond) {
        QTimer::singleShot(0, this, [this, id, request] { finish(id, answerFor(request)); });
    }
    return id;
}

void FakeUrlSession::cancel(TaskId id)
{
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).id != id)
            continue;
        // Out of the pending list at once, so nothing else answers it; the completion comes later.
        Pending p = m_pending.takeAt(i);
        for (Recorded &r : m_requests) {
            if (r.id == id)
                r.finished = true;
        }
        const Error cancelled = neterror::make(neterror::Cancelled, QStringLiteral("已取消"));
        // The entry is captured by value, since it has already left m_pending.
        QTimer::singleShot(0, this, [p, cancelled] {
            if (p.hasContext && !p.context)
                return;
            // Exactly one of the two completions is filled in by the task methods, so an empty
            // data means a download.
            if (p.data)
                p.data(cancelled);
            else
                p.download(cancelled);
        });
        return;
    }
}

int FakeUrlSession::pendingCount() const
{
    return int(m_pending.size());
}

void FakeUrlSession::respondTo(TaskId id, const Canned &answer)
{
    finish(id, answer);
}

void FakeUrlSession::deliverAll()
{
    // Works on a copy because finish() removes entries and completions may start new tasks. Tasks
    // started that way wait for the next call.
    const auto pending = m_pending;
    for (const Pending &p : pending) {
        for (const Recorded &r : std::as_const(m_requests)) {
            if (r.id == p.id) {
                finish(p.id, answerFor(r.request));
                break;
            }
        }
    }
}

void FakeUrlSession::finish(TaskId id, const Canned &answer)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).id == id) {
            index = i;
            break;
        }
    }
    // An unknown, answered or cancelled id is ignored; this is what makes a timer that fires after
    // cancel() harmless.
    if (index < 0)
        return;
    Pending p = m_pending.takeAt(index);
    UrlRequest request;
    for (Recorded &r : m_requests) {
        if (r.id == id) {
            r.finished = true;
            request = r.request;
        }
    }
    // The task already counts as finished here; only the callback is withheld when its context is
    // gone.
    if (p.hasContext && !p.context)
        return;
    const QUrl finalUrl = answer.finalUrl.isEmpty() ? request.url : answer.finalUrl;
    if (p.data) {
        if (answer.error) {
            p.data(*answer.error);
            return;
        }
        UrlResponse r;
        r.status = answer.status;
        r.headers = answer.headers;
        // The body stays unset, not merely empty, for a HEAD request and for 204 and 304, even if
        // the canned answer has bytes.
        if (!answer.noBody && request.method != "HEAD" && answer.status != 204 && answer.status != 304)
            r.body = answer.body;
        // Cuts only when the request asks for it: with a limit of 10, a 25-byte body arrives as
        // its first 10 bytes. Without truncateBody it arrives whole.
        if (r.body && request.truncateBody && request.maxBodyBytes > 0 && r.body->size() > request.maxBodyBytes)
            r.body->truncate(request.maxBodyBytes);
        r.finalUrl = finalUrl;
        p.data(r);
        return;
    }
    if (answer.error) {
        p.download(*answer.error);
        return;
    }
    const QString dir = m_downloadDir.isEmpty() ? QDir::tempPath() : m_downloadDir;
    QTemporaryFile file(dir + QStringLiteral("/fake-download-XXXXXX"));
    // The file must outlive this function; whoever receives filePath has to remove it.
    file.setAutoRemove(false);
    if (!file.open()) {
        p.download(neterror::make(neterror::CannotCreateFile, QStringLiteral("cannot create file")));
        return;
    }
    file.write(answer.body);
    file.close();
    // Progress is reported once, already complete, and before the completion.
    if (p.progress)
        p.progress(answer.body.size(), answer.body.size());
    DownloadResponse r;
    r.status = answer.status;
    r.headers = answer.headers;
    r.finalUrl = finalUrl;
    r.filePath = file.fileName();
    r.size = answer.body.size();
    p.download(r);
}
