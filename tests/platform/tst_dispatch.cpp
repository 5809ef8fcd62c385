/*
 * Exercises moving work between the main thread and workers, and timed work on clocks. The
 * dispatch tests post closures and then spin the event loop with QTRY macros, since work posted to
 * the main thread runs only when that loop does. The timer tests use a ManualClock, where time
 * moves only through advance(), so they can name exact milliseconds without waiting. DelayedWork
 * and RepeatingWork are given that clock by pointer. The last test uses SystemClock and real time.
 */
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace std::chrono_literals;

class tst_Dispatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mainRunsLaterOnMainThread()
    {
        QStringList order;
        // If the closure ran inside the call, "posted" would come first in the list. It captures
        // locals by reference, so the test must stay in this function until it has run.
        dispatch::main([&] { order.append(u"posted"_qs); });
        order.append(u"caller"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 20000);
        QCOMPARE(order, (QStringList{u"caller"_qs, u"posted"_qs}));
    }

    void mainFromWorkerRunsOnMainThread()
    {
        QThread *ranOn = nullptr;
        // A plain bool is enough, as the inner closure sets it on the main thread, where it is
        // also read. It is set after ranOn, so ranOn is ready once done is true.
        bool done = false;
        dispatch::global([&] { dispatch::main([&] { ranOn = QThread::currentThread(); done = true; }); });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
    }

    void mainWithContextDropsWorkOfDeadContext()
    {
        auto *alive = new QObject(this);
        auto *dying = new QObject;
        int ran = 0;
        // The weights tell the two closures apart: a total of 1 means only the living context's
        // work ran, while 10 or 11 would show the dead one's.
        dispatch::main(dying, [&] { ran += 10; });
        dispatch::main(alive, [&] { ran += 1; });
        delete dying;
        QTRY_COMPARE_WITH_TIMEOUT(ran, 1, 20000);
        // One more turn of the loop, to let work that should have been dropped show itself.
        QCoreApplication::processEvents();
        QCOMPARE(ran, 1);
        delete alive;
    }

    void globalRunsOffMainThread()
    {
        // Starts as true, so the test cannot pass unless the worker really writes it. Both flags
        // are atomic because they cross threads, and done is set last.
        std::atomic<bool> onMain{true};
        std::atomic<bool> done{false};
        dispatch::global([&] {
            onMain = dispatch::isMainThread();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
        QVERIFY(!onMain);
        QVERIFY(dispatch::isMainThread());
    }

    void globalThenMainHandsResultToMain()
    {
        QObject context;
        bool workOnMain = true;
        QThread *doneOn = nullptr;
        QString result;
        dispatch::globalThenMain<QString>(&context, [&] {
            workOnMain = dispatch::isMainThread();
            return u"from worker"_qs;
        }, [&](QString value) {
            doneOn = QThread::currentThread();
            result = value;
        });
        QTRY_COMPARE_WITH_TIMEOUT(result, u"from worker"_qs, 20000);
        QVERIFY(!workOnMain);
        QCOMPARE(doneOn, QCoreApplication::instance()->thread());
    }

    void globalThenMainSkipsDoneForDeadContext()
    {
        auto *context = new QObject;
        std::atomic<bool> release{false};
        std::atomic<bool> workDone{false};
        bool doneRan = false;
        dispatch::globalThenMain<int>(context, [&] {
            // Holds the worker until the context is gone. Otherwise the work could finish first
            // and its done function be queued for a context still alive.
            while (!release)
                QThread::yieldCurrentThread();
            workDone = true;
            return 1;
        }, [&](int) { doneRan = true; });
        delete context;
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(workDone.load(), 20000);
        // A marker posted after the worker finished runs after any done it posted.
        bool marker = false;
        // workDone turns true before the work returns, so it does not yet show that the worker has
        // finished. Hence the wait before the marker is posted.
        QThreadPool::globalInstance()->waitForDone(20000);
        dispatch::main([&] { marker = true; });
        QTRY_VERIFY_WITH_TIMEOUT(marker, 20000);
        QVERIFY(!doneRan);
    }

    // Work runs at its due time, not at the end of the advance: the last step goes from 100 to
    // 1100, yet the closure due at 300 reads 300 from the clock. Work due exactly at the new time
    // runs too, as the steps of 99 and 1 show.
    void manualClockRunsDueWorkInOrder()
    {
        ManualClock clock;
        const QDateTime start = clock.now();
        QList<QPair<int, qint64>> runs;
        clock.schedule(300ms, [&] { runs.append({3, clock.monotonicMs()}); });
        clock.schedule(100ms, [&] { runs.append({1, clock.monotonicMs()}); });
        const auto cancelled = clock.schedule(200ms, [&] { runs.append({2, clock.monotonicMs()}); });
        clock.schedule(100ms, [&] { runs.append({4, clock.monotonicMs()}); });   // same due time: in order scheduled
        clock.cancel(cancelled);
        QCOMPARE(clock.pendingCount(), 3);

        clock.advance(99ms);
        QVERIFY(runs.isEmpty());
        clock.advance(1ms);
        QCOMPARE(runs, (QList<QPair<int, qint64>>{{1, 100}, {4, 100}}));
        clock.advance(1000ms);
        QCOMPARE(runs.last(), (QPair<int, qint64>{3, 300}));
        QCOMPARE(clock.monotonicMs(), 1100);
        QCOMPARE(clock.now(), start.addMSecs(1100));
        QCOMPARE(clock.pendingCount(), 0);
    }

    void manualClockRunsWorkScheduledByDueWork()
    {
        ManualClock clock;
        QList<qint64> at;
        clock.schedule(100ms, [&] {
            at.append(clock.monotonicMs());
            // Delays count from the running closure's due time, 100, so these fall due at 150 and
            // 600. The first still belongs to the advance to 200 that is under way.
            clock.schedule(50ms, [&] { at.append(clock.monotonicMs()); });
            clock.schedule(500ms, [&] { at.append(clock.monotonicMs()); });
        });
        clock.advance(200ms);
        QCOMPARE(at, (QList<qint64>{100, 150}));
        // Moves the calendar time only. The monotonic time stays at 200, so advancing by 400
        // reaches the closure due at 600.
        clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(at.size(), 2);   // setNow runs nothing
        QCOMPARE(clock.now(), QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC));
        clock.advance(400ms);
        QCOMPARE(at, (QList<qint64>{100, 150, 600}));
    }

    void delayedWorkReplacesPending()
    {
        ManualClock clock;
        DelayedWork work(&clock);
        QStringList ran;
        work.schedule(400ms, [&] { ran.append(u"first"_qs); });
        clock.advance(300ms);
        // The second call replaces the first and counts anew: at 300 it moves the due time from
        // 400 to 700. So nothing has run at 600, and only "second" runs at 700.
        work.schedule(400ms, [&] { ran.append(u"second"_qs); });
        QVERIFY(work.isPending());
        clock.advance(300ms);
        QVERIFY(ran.isEmpty());
        clock.advance(100ms);
        QCOMPARE(ran, QStringList{u"second"_qs});
        QVERIFY(!work.isPending());

        work.schedule(10ms, [&] { ran.append(u"cancelled"_qs); });
        work.cancel();
        clock.advance(1s);
        QCOMPARE(ran.size(), 1);
    }

    void delayedWorkDestroyedCancels()
    {
        ManualClock clock;
        bool ran = false;
        {
            DelayedWork work(&clock);
            work.schedule(10ms, [&] { ran = true; });
        }
        // The destructor takes the entry out of the clock; left there, the closure could run after
        // its owner is gone.
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(1s);
        QVERIFY(!ran);
    }

    void delayedWorkMayRescheduleItself()
    {
        ManualClock clock;
        DelayedWork work(&clock);
        int runs = 0;
        // Needs a named std::function, since a lambda cannot refer to itself by the variable it
        // initialises with auto. It runs at 100, 200 and 300, and the third run schedules nothing.
        std::function<void()> again = [&] {
            if (++runs < 3)
                work.schedule(100ms, again);
        };
        work.schedule(100ms, again);
        clock.advance(1s);
        QCOMPARE(runs, 3);
        QVERIFY(!work.isPending());
    }

    void repeatingWork()
    {
        ManualClock clock;
        RepeatingWork work(&clock);
        QList<qint64> ticks;
        work.start(200ms, [&] { ticks.append(clock.monotonicMs()); });
        clock.advance(199ms);
        QVERIFY(ticks.isEmpty());
        // A single advance from 199 to 800 must give every tick on the way, each at its own time.
        clock.advance(601ms);
        QCOMPARE(ticks, (QList<qint64>{200, 400, 600, 800}));
        work.stop();
        QVERIFY(!work.isActive());
        clock.advance(1s);
        QCOMPARE(ticks.size(), 4);
    }

    void repeatingWorkStopsOrRestartsFromInside()
    {
        ManualClock clock;
        RepeatingWork work(&clock);
        QStringList log;
        int first = 0;
        // The tag is stored in the closure itself, not by reference. Reading it after the restart
        // below therefore shows whether the running function outlives its replacement.
        work.start(100ms, [&, tag = u"a"_qs] {
            if (++first == 2) {
                // Replaces the function that is running right now; its captures must live on.
                work.start(300ms, [&] { log.append(u"b"_qs); });
            }
            log.append(tag);
        });
        clock.advance(1000ms);
        // a at 100 and 200; b at 500, 800.
        QCOMPARE(log, (QStringList{u"a"_qs, u"a"_qs, u"b"_qs, u"b"_qs}));

        RepeatingWork once(&clock);
        int onceRuns = 0;
        // Stopping from inside the tick must prevent the next one: 1 s would have room for 20
        // ticks of 50 ms.
        once.start(50ms, [&] {
            ++onceRuns;
            once.stop();
        });
        clock.advance(1s);
        QCOMPARE(onceRuns, 1);
        QVERIFY(!once.isActive());
    }

    void systemClockRunsAndCancels()
    {
        SystemClock clock;
        bool cancelledRan = false;
        bool ran = false;
        // Due before the 1 ms closure, so by the time that one has run, this one would have run
        // too had cancel() not worked.
        const auto id = clock.schedule(0ms, [&] { cancelledRan = true; });
        clock.schedule(1ms, [&] { ran = true; });
        clock.cancel(id);
        QVERIFY(!ran);   // never inside schedule()
        QTRY_VERIFY_WITH_TIMEOUT(ran, 20000);
        QVERIFY(!cancelledRan);
    }
};

QTEST_GUILESS_MAIN(tst_Dispatch)
#include "tst_dispatch.moc"
