/*
 * Posts closures to the main thread through the application object and runs background work on two
 * separate pools, with one process-wide atomic flag that running I/O work has to poll for itself.
 */
#include "dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace dispatch {

void main(std::function<void()> fn)
{
    QObject *app = QCoreApplication::instance();
    Q_ASSERT(app);
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void main(QObject *context, std::function<void()> fn)
{
    // The guard is tested when the closure runs, so a context destroyed while the post is queued
    // turns it into a no-op.
    QPointer<QObject> guard(context);
    main([guard, fn = std::move(fn)] {
        if (guard)
            fn();
    });
}

void global(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

namespace {
std::atomic<bool> shuttingDown{false};

QThreadPool *ioPool()
{
    // Never destroyed: its destructor would wait for a read that may never end.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("io"));
        return p;
    }();
    return pool;
}
} // namespace

void io(std::function<void()> work)
{
    ioPool()->start(std::move(work));
}

bool shutDownIo(int waitMs)
{
    // Set before the wait, so running work that polls the flag can end within waitMs.
    shuttingDown.store(true, std::memory_order_release);
    return ioPool()->waitForDone(waitMs);
}

bool isShuttingDown()
{
    return shuttingDown.load(std::memory_order_acquire);
}

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace dispatch
