#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>

// The time source and delayed work of every manager. Production uses SystemClock (QTimer on
// the main thread); tests use ManualClock and move time forward themselves, so nothing in a
// test waits on real time.
class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Wall-clock time.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for measuring intervals.
    virtual qint64 monotonicMs() const = 0;

    // Runs fn on the main thread after delay, unless cancelled first. Never runs inside this call.
    virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // The process-wide system clock.
    static Clock *system();
};

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    struct Private;
    Private *d;
};

// A clock whose time moves only when the test says so. Due work runs inside advance(), in order
// of due time, with now() set to each item's due time while it runs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(std::chrono::milliseconds by);
    // Sets the wall clock without running due work (e.g. to cross local midnight).
    void setNow(const QDateTime &when);
    int pendingCount() const { return int(m_items.size()); }

private:
    QDateTime m_start;
    qint64 m_elapsedMs = 0;
    TimerId m_nextId = 1;
    std::multimap<std::pair<qint64, TimerId>, std::function<void()>> m_items;
};

// One pending piece of delayed work: scheduling again replaces what was pending, like a
// cancellable dispatch work item.
class DelayedWork {
public:
    explicit DelayedWork(Clock *clock) : m_clock(clock) {}
    ~DelayedWork() { cancel(); }
    DelayedWork(const DelayedWork &) = delete;
    DelayedWork &operator=(const DelayedWork &) = delete;

    void schedule(std::chrono::milliseconds delay, std::function<void()> fn);
    void cancel();
    bool isPending() const { return m_id != 0; }

private:
    Clock *m_clock;
    Clock::TimerId m_id = 0;
};

// Repeats fn every interval until stopped; the first run is one interval after start().
class RepeatingWork {
public:
    explicit RepeatingWork(Clock *clock) : m_clock(clock) {}
    ~RepeatingWork() { stop(); }
    RepeatingWork(const RepeatingWork &) = delete;
    RepeatingWork &operator=(const RepeatingWork &) = delete;

    void start(std::chrono::milliseconds interval, std::function<void()> fn);
    void stop();
    bool isActive() const { return m_id != 0; }

private:
    void arm();
    Clock *m_clock;
    Clock::TimerId m_id = 0;
    std::chrono::milliseconds m_interval{0};
    std::function<void()> m_fn;
    quint64 m_generation = 0;
};
