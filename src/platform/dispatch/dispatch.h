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

// Runs work on the global thread pool.
void global(std::function<void()> work);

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

bool isMainThread();

} // namespace dispatch
