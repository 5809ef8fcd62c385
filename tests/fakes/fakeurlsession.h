#pragma once

#include "platform/net/urlsession.h"

#include <QList>
#include <QPointer>

#include <functional>

// A URL session for unit tests: records every request and answers from canned responses.
// Answers are delivered on a later event-loop turn (as the real session does) when
// autoRespond is on, or when the test calls respondTo()/deliverAll().
class FakeUrlSession final : public UrlSession {
    Q_OBJECT
public:
    struct Canned {
        int status = 200;
        QByteArray body;
        HttpHeaders headers;
        std::optional<Error> error;     // a transport error instead of a response
        QUrl finalUrl;                  // empty: the request's address
        bool noBody = false;            // the response carries no body (as HEAD, 204 and 304 do)
    };
    // Picks the answer for a request; unset: the route table, then 404.
    using Handler = std::function<Canned(const UrlRequest &)>;

    struct Recorded {
        TaskId id = 0;
        UrlRequest request;
        bool isDownload = false;
        bool finished = false;
    };

    explicit FakeUrlSession(QObject *parent = nullptr) : UrlSession(parent) {}

    // Answer requests whose address (without query) starts with prefix.
    void route(const QString &urlPrefix, Canned answer);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // When off, requests wait until respondTo()/deliverAll().
    void setAutoRespond(bool on) { m_autoRespond = on; }

    TaskId dataTask(const UrlRequest &request, QObject *context, DataCompletion completion) override;
    TaskId downloadTask(const UrlRequest &request, QObject *context, Progress progress,
                        DownloadCompletion completion) override;
    // Like the real session, the Cancelled completion arrives on a later event-loop turn.
    void cancel(TaskId id) override;

    const QList<Recorded> &requests() const { return m_requests; }
    UrlRequest lastRequest() const { return m_requests.isEmpty() ? UrlRequest{} : m_requests.last().request; }
    int pendingCount() const;
    // Answers one waiting request with the given answer.
    void respondTo(TaskId id, const Canned &answer);
    // Answers every waiting request from the routes/handler.
    void deliverAll();

    // Where download tasks write their temporary files.
    void setDownloadDir(const QString &dir) { m_downloadDir = dir; }

private:
    struct Pending {
        TaskId id;
        QPointer<QObject> context;
        bool hasContext;
        DataCompletion data;
        DownloadCompletion download;
        Progress progress;
    };
    Canned answerFor(const UrlRequest &request) const;
    void finish(TaskId id, const Canned &answer);

    QList<QPair<QString, Canned>> m_routes;
    Handler m_handler;
    bool m_autoRespond = true;
    QList<Recorded> m_requests;
    QList<Pending> m_pending;
    TaskId m_nextId = 1;
    QString m_downloadDir;
};
