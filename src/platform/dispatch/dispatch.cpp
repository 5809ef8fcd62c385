#include "dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace dispatch {

void main(std::function<void()> fn)
{
    QObject *app = QCoreApplication::instance();
    Q_ASSERT(app);
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void main(QObject *context, std::function<void()> fn)
{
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

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace dispatch
