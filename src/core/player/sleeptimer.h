#pragma once

#include "platform/dispatch/clock.h"

#include <QObject>

#include <optional>

// The user's sleep timer: counts down once a second and says when it ran out. The only timer of
// the player that runs while nothing plays. Main thread only.
class SleepTimer : public QObject {
    Q_OBJECT
public:
    explicit SleepTimer(Clock *clock, QObject *parent = nullptr);

    // Starts over with seconds left; a running countdown is replaced.
    void start(int seconds);
    void cancel();
    const std::optional<int> &remaining() const { return m_remaining; }
    bool isActive() const { return m_remaining.has_value(); }

Q_SIGNALS:
    void remainingChanged();
    // The countdown reached its end; the timer is cancelled already.
    void expired();

private:
    void tick(quint64 generation);
    void setRemaining(const std::optional<int> &remaining);

    RepeatingWork m_work;
    quint64 m_generation = 0;
    std::optional<int> m_remaining;
};
