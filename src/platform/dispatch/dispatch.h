#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

// Queue-like helpers over the Qt event loop. "main" is the GUI thread's event loop; "global" is
// the shared QThreadPool. Everything observable lives on the main thread.
namespace dispatch {

// Posts fn to the main thread's event loop; it runs on a later turn, never inside this call.
void main(std::function<void()> fn);

// Posts fn to the main thread, dropped when context is destroyed before it runs.
void main(QObject *context, std::function<void()> fn);

// Runs work on the global thread pool: short work and saves. Nothing that may wait on the
// network or on a device goes there (see io()).
void global(std::function<void()> work);

// Runs blocking I/O (media probes, reads that may hang on a network or a device) on a pool of
// its own, so a stuck read never holds up saves on the global pool. Work there must have a
// deadline of its own and should stop soon once isShuttingDown() is true.
void io(std::function<void()> work);

// At quit: from now on isShuttingDown() is true, so I/O work gives up; waits at most waitMs for
// what runs. True when the I/O pool is idle. The pool is never destroyed, so nothing waits on a
// read still stuck after this.
bool shutDownIo(int waitMs);
bool isShuttingDown();

// Runs work on the global pool, then hands its result to done on the main thread
// (skipped when context is gone by then).
template <typename T>
void globalThenMain(QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    QPointer<QObject> guard(context);
    global([guard, work = std::move(work), done = std::move(done)]() mutable {
        T value = work();
        main([guard, done = std::move(done), value = std::move(value)]() mutable {
            if (guard)
                done(std::move(value));
        });
    });
}

// io(), then done on the main thread (skipped when context is gone by then).
template <typename T>
void ioThenMain(QObject *context, std::function<T()> work, std::function<void(T)> done)
{
    QPointer<QObject> guard(context);
    io([guard, work = std::move(work), done = std::move(done)]() mutable {
        T value = work();
        main([guard, done = std::move(done), value = std::move(value)]() mutable {
            if (guard)
                done(std::move(value));
        });
    });
}

bool isMainThread();

} // namespace dispatch
