/*
 * Turns the application's state changes into foreground and background signals, and its quit into
 * willTerminate. The shared instance belongs to the application object.
 */
#include "applifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {}

void AppLifecycle::followApplication()
{
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_active = gui->applicationState() == Qt::ApplicationActive;
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            const bool active = state == Qt::ApplicationActive;
            // Comparing with m_active reports each transition once: going from inactive to hidden
            // emits nothing more.
            if (active && !m_active) {
                m_active = true;
                Q_EMIT willEnterForeground();
                Q_EMIT didBecomeActive();
            } else if (!active && m_active) {
                m_active = false;
                Q_EMIT didEnterBackground();
            }
        });
    }
    // Outside the branch above, so an application without a GUI reports its end too.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppLifecycle::willTerminate);
}

AppLifecycle *AppLifecycle::application()
{
    // Becomes null when the application deletes its child, so a later application gets a new
    // instance.
    static QPointer<AppLifecycle> instance;
    if (!instance && QCoreApplication::instance()) {
        instance = new AppLifecycle(QCoreApplication::instance());
        instance->followApplication();
    }
    return instance;
}
