/*
 * Runs callbacks after a delay, on real time through QTimer or on a hand-driven time that moves
 * only in advance(). DelayedWork and RepeatingWork sit on top of either clock and hold at most one
 * live timer id each, where 0 means none. Ids therefore start at 1 in the real clock.
 */
#include "clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QCoreApplication>

struct SystemClock::Private {
    QElapsedTimer elapsed;
    QHash<TimerId, QTimer *> timers;
    TimerId nextId = 1;
};

SystemClock::SystemClock() : d(new Private) { d->elapsed.start(); }

SystemClock::~SystemClock()
{
    // Callbacks still waiting are dropped without being run.
    for (QTimer *t : std::as_const(d->timers))
        delete t;
    delete d;
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

qint64 SystemClock::monotonicMs() const { return d->elapsed.elapsed(); }

Clock::TimerId SystemClock::schedule(std::chrono::milliseconds delay, std::function<void()> fn)
{
    const TimerId id = d->nextId++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
        // Taken out before fn runs, so fn may cancel its own id harmlessly. The timer is still
        // emitting and its connection holds this lambda, hence deleteLater() rather than delete.
        if (QTimer *t = d->timers.take(id))
            t->deleteLater();
        fn();
    });
    d->timers.insert(id, timer);
    timer->start(std::max<qint64>(0, delay.count()));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    if (QTimer *t = d->timers.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

Clock *Clock::system()
{
    static SystemClock *clock = new SystemClock;   // lives for the process
    return clock;
}

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

QDateTime ManualClock::now() const { return m_start.addMSecs(m_elapsedMs); }

qint64 ManualClock::monotonicMs() const { return m_elapsedMs; }

Clock::TimerId ManualClock::schedule(std::chrono::milliseconds delay, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    // Keyed by due time, then id: at 100 ms elapsed, a 50 ms delay is due at 150, and equal due
    // times run in the order scheduled.
    m_items.emplace(std::make_pair(m_elapsedMs + std::max<qint64>(0, delay.count()), id), std::move(fn));
    return id;
}

void ManualClock::cancel(TimerId id)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->first.second == id) {
            m_items.erase(it);
            return;
        }
    }
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_elapsedMs + by.count();
    // Looks up the first item afresh each round, as fn may add or cancel items. Advancing from 0
    // by 100, an item due at 30 that schedules another 50 ms ahead sees that one run too, at 80.
    while (!m_items.empty() && m_items.begin()->first.first <= target) {
        auto it = m_items.begin();
        m_elapsedMs = std::max(m_elapsedMs, it->first.first);
        auto fn = std::move(it->second);
        m_items.erase(it);
        fn();
    }
    m_elapsedMs = target;
}

void ManualClock::setNow(const QDateTime &when)
{
    // Shifts only the wall time; elapsed time and due times stay put.
    m_start = when.addMSecs(-m_elapsedMs);
}

void DelayedWork::schedule(std::chrono::milliseconds delay, std::function<void()> fn)
{
    cancel();
    m_id = m_clock->schedule(delay, [this, fn = std::move(fn)] {
        // Cleared first, so fn can schedule again without its new id being wiped afterwards.
        m_id = 0;
        fn();
    });
}

void DelayedWork::cancel()
{
    if (m_id) {
        m_clock->cancel(m_id);
        m_id = 0;
    }
}

void RepeatingWork::start(std::chrono::milliseconds interval, std::function<void()> fn)
{
    stop();
    m_interval = interval;
    m_fn = std::move(fn);
    arm();
}

void RepeatingWork::stop()
{
    // Makes a callback armed before this call recognise itself as outdated.
    ++m_generation;
    if (m_id) {
        m_clock->cancel(m_id);
        m_id = 0;
    }
}

void RepeatingWork::arm()
{
    const quint64 generation = m_generation;
    m_id = m_clock->schedule(m_interval, [this, generation] {
        m_id = 0;
        if (generation != m_generation)
            return;
        arm();          // re-arm first so fn may stop() us
        // A copy: fn may restart us with another function, which replaces m_fn mid-call.
        const auto fn = m_fn;
        fn();
    });
}
