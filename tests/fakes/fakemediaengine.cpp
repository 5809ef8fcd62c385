/*
 * Stands in for a player by updating the state that the getters read back and by logging requests,
 * with no playback behind it. load() opens a new ticket, and the deliver methods emit the engine's
 * signals under the current ticket or under one the test names, so late events of a replaced item
 * can be played out. Playability checks wait in a queue until the test answers them.
 */
#include "fakemediaengine.h"

MediaEngine::Ticket FakeMediaEngine::load(const QUrl &url, const LoadOptions &options)
{
    // Counting up before use makes the first ticket 1, which leaves 0 free to mean "no item".
    m_ticket = ++m_nextTicket;
    m_ready = false;
    m_paused = options.paused;
    m_position = options.startSeconds;
    m_calls.append(QStringLiteral("load ") + url.toString());
    m_loads.append({url, options, m_ticket});
    return m_ticket;
}

void FakeMediaEngine::stop()
{
    m_calls.append(QStringLiteral("stop"));
    // m_nextTicket is kept, so a load after a stop never reuses an old number.
    m_ticket = 0;
    m_ready = false;
    m_paused = true;
}

void FakeMediaEngine::play()
{
    m_calls.append(QStringLiteral("play"));
    m_paused = false;
}

void FakeMediaEngine::pause()
{
    m_calls.append(QStringLiteral("pause"));
    m_paused = true;
}

void FakeMediaEngine::setRate(double rate)
{
    m_calls.append(QStringLiteral("rate ") + QString::number(rate));
    m_rate = rate;
}

void FakeMediaEngine::seek(double seconds)
{
    m_calls.append(QStringLiteral("seek ") + QString::number(seconds));
    m_position = seconds;
}

void FakeMediaEngine::checkPlayable(const QUrl &url, const HttpHeaders &headers, QObject *context,
                                    std::function<void(bool)> done)
{
    m_checks.append({url, headers, context, std::move(done)});
}

void FakeMediaEngine::deliverReady(Ticket ticket)
{
    const Ticket t = ticket ? ticket : m_ticket;
    // A stale ticket is still announced but must not mark the current item ready: after loads 1
    // and 2, deliverReady(1) emits 1 and isReady() stays false.
    if (t == m_ticket)
        m_ready = true;
    Q_EMIT readyToPlay(t);
}

void FakeMediaEngine::deliverEnd(EndReason reason, Ticket ticket, const QString &message)
{
    Q_EMIT ended(ticket ? ticket : m_ticket, reason, message);
}

void FakeMediaEngine::deliverSeekFinished(Ticket ticket)
{
    Q_EMIT seekFinished(ticket ? ticket : m_ticket);
}

void FakeMediaEngine::deliverPositionStarted(Ticket ticket)
{
    Q_EMIT positionStarted(ticket ? ticket : m_ticket);
}

void FakeMediaEngine::answerPlayableCheck(bool playable)
{
    if (m_checks.isEmpty())
        return;
    // Taken off the queue before the callback runs, so the callback may queue another check.
    const PlayableCheck check = m_checks.takeFirst();
    // The context is a QPointer, so a check whose context has been destroyed is dropped without an
    // answer.
    if (check.context)
        check.done(playable);
}
