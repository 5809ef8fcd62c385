#pragma once

#include <QObject>

// The application's life cycle in the terms the player reacts to. On the desktop "background"
// means the window lost the focus or was hidden, and "about to terminate" is aboutToQuit (which
// SIGTERM and SIGINT reach through TerminationSignals). Main thread.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    // Follows the running application's state; a plain object (tests emit the signals).
    explicit AppLifecycle(QObject *parent = nullptr);
    // Connects to QGuiApplication's state and aboutToQuit.
    void followApplication();
    // The process-wide instance that follows the running application (made on first use, once
    // the application object exists; null before).
    static AppLifecycle *application();

Q_SIGNALS:
    void didBecomeActive();
    void willEnterForeground();
    void didEnterBackground();
    void willTerminate();

private:
    bool m_active = true;
};
