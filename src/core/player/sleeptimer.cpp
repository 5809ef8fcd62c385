/*
 * Counts down in one-second steps, each passed from the repeating work to the main thread before
 * it touches any state. Because a step can still be queued when the timer is cancelled or
 * restarted, it carries the generation it was started under. cancel() raises that number, and
 * start() goes through cancel() first.
 */
#include "sleeptimer.h"

#include "platform/dispatch/dispatch.h"

#include <QPointer>

using namespace std::chrono_literals;

SleepTimer::SleepTimer(Clock *clock, QObject *parent) : QObject(parent), m_work(clock) {}

void SleepTimer::start(int seconds)
{
    cancel();
    setRemaining(seconds);
    const quint64 generation = m_generation;
    QPointer<SleepTimer> self(this);
    m_work.start(1s, [self, generation] {
        if (!self)
            return;
        dispatch::main(self, [self, generation] { self->tick(generation); });
    });
}

void SleepTimer::cancel()
{
    // A tick already on its way belongs to an older generation and is dropped.
    ++m_generation;
    m_work.stop();
    setRemaining(std::nullopt);
}

void SleepTimer::tick(quint64 generation)
{
    if (generation != m_generation || !m_work.isActive())
        return;
    // Expiry comes one tick after 0 is reached: start(2) shows 2, 1, 0 and expires on the third
    // tick.
    if (m_remaining && *m_remaining > 0) {
        setRemaining(*m_remaining - 1);
        return;
    }
    // Cancelling first lets a slot of expired() call start() without its new countdown being
    // stopped here.
    cancel();
    Q_EMIT expired();
}

void SleepTimer::setRemaining(const std::optional<int> &remaining)
{
    if (m_remaining == remaining)
        return;
    m_remaining = remaining;
    Q_EMIT remainingChanged();
}
