#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a clean QCoreApplication::quit(), so that aboutToQuit runs and
// what must be saved on termination is saved. The handler only writes a byte to a self-pipe;
// the quit happens on the main thread. Install once, after the application object exists.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Returns the process-wide instance (parented to the application), installing it once.
    static TerminationSignals *install();

Q_SIGNALS:
    // A termination signal arrived (signal number); quit() follows on the same turn.
    void received(int signalNumber);

private:
    explicit TerminationSignals(QObject *parent);
    void drain();
    QSocketNotifier *m_notifier = nullptr;
};
