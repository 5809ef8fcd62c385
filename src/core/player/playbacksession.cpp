/*
 * Ties delayed work to the life of one engine start. Scheduled callbacks check that the session
 * still exists and has not ended, and end() cancels what is outstanding before announcing it.
 */
#include "playbacksession.h"

#include <QPointer>

PlaybackSession::PlaybackSession(Clock *clock, Start start, QObject *parent)
    : QObject(parent), m_clock(clock), m_start(std::move(start))
{
}

PlaybackSession::~PlaybackSession()
{
    end();
}

void PlaybackSession::schedule(std::chrono::milliseconds delay, std::function<void()> fn)
{
    if (m_ended)
        return;
    // The timer's id is known only after scheduling returns, so the callback reads it from a
    // shared cell to take itself off the list.
    QPointer<PlaybackSession> self(this);
    auto id = std::make_shared<Clock::TimerId>(0);
    *id = m_clock->schedule(delay, [self, id, fn = std::move(fn)] {
        if (!self || self->m_ended)
            return;
        self->m_timers.removeOne(*id);
        fn();
    });
    m_timers.append(*id);
}

void PlaybackSession::armWatchdog(std::chrono::milliseconds delay, std::function<void()> fn)
{
    cancelWatchdog();
    if (m_ended)
        return;
    QPointer<PlaybackSession> self(this);
    m_watchdog = m_clock->schedule(delay, [self, fn = std::move(fn)] {
        if (!self || self->m_ended)
            return;
        // Cleared before fn runs, so fn can arm a new watchdog without cancelling the one that
        // just fired.
        self->m_watchdog = 0;
        fn();
    });
}

void PlaybackSession::cancelWatchdog()
{
    if (m_watchdog)
        m_clock->cancel(m_watchdog);
    m_watchdog = 0;
}

void PlaybackSession::end()
{
    if (m_ended)
        return;
    // Set first, so a nested call returns at once and ended() is emitted a single time.
    m_ended = true;
    cancelWatchdog();
    for (Clock::TimerId id : std::as_const(m_timers))
        m_clock->cancel(id);
    m_timers.clear();
    m_resumeSeekPending = false;
    m_seekWork = false;
    Q_EMIT ended();
}
