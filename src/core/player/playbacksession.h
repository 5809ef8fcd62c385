#pragma once

#include "platform/dispatch/clock.h"
#include "platform/media/mediaengine.h"

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

// One start of the media engine: the item it opened (ticket, address, resume target) and the
// work that waits on it (the readiness watchdog, the resume seek, seek-cache swaps). A newer
// start or a stop ends it: its timers are cancelled, and work that held it finds it ended and
// does nothing. Ended sessions delete themselves on a later turn. Main thread only.
class PlaybackSession : public QObject {
    Q_OBJECT
public:
    struct Start {
        QUrl url;
        std::optional<bool> autoPlay;
        std::optional<double> resumeTime;
        std::optional<double> resumeTarget;   // seek here once ready
    };

    PlaybackSession(Clock *clock, Start start, QObject *parent = nullptr);
    ~PlaybackSession() override;

    const QUuid &id() const { return m_id; }
    const Start &start() const { return m_start; }
    MediaEngine::Ticket ticket() const { return m_ticket; }
    void setTicket(MediaEngine::Ticket ticket) { m_ticket = ticket; }

    // Readiness was handled (the item opened, or failed after opening).
    bool statusHandled() const { return m_statusHandled; }
    void setStatusHandled() { m_statusHandled = true; }
    // A resume seek was sent and has not finished.
    bool resumeSeekPending() const { return m_resumeSeekPending; }
    void setResumeSeekPending(bool pending) { m_resumeSeekPending = pending; }
    // A download for seeking runs for this session.
    bool seekWorkInProgress() const { return m_seekWork; }
    void setSeekWorkInProgress(bool running) { m_seekWork = running; }

    // Runs fn after delay unless the session ended first.
    void schedule(std::chrono::milliseconds delay, std::function<void()> fn);
    // The readiness watchdog: one at a time; cancelled at readiness and at the end.
    void armWatchdog(std::chrono::milliseconds delay, std::function<void()> fn);
    void cancelWatchdog();
    bool watchdogArmed() const { return m_watchdog != 0; }

    bool isEnded() const { return m_ended; }
    // Cancels every timer of the session; idempotent.
    void end();

Q_SIGNALS:
    void ended();

private:
    Clock *m_clock;
    QUuid m_id = QUuid::createUuid();
    Start m_start;
    MediaEngine::Ticket m_ticket = 0;
    bool m_statusHandled = false;
    bool m_resumeSeekPending = false;
    bool m_seekWork = false;
    bool m_ended = false;
    Clock::TimerId m_watchdog = 0;
    QList<Clock::TimerId> m_timers;
};
