#pragma once

#include "core/engine/jsengine.h"
#include "core/engine/scripthostprotocol.h"
#include "platform/defaults/settingsstore.h"

#include <QCborArray>
#include <QCborMap>
#include <QObject>
#include <QSocketNotifier>
#include <QHash>

#include <memory>

class NetworkUrlSession;

// The script host's side of the protocol: reads requests from one descriptor, runs them in its
// JSEngine and writes the answers, and which script runs, to another.
class ScriptHostServer final : public QObject {
    Q_OBJECT
public:
    ScriptHostServer(int inFd, int outFd, QObject *parent = nullptr);
    ~ScriptHostServer() override;

private:
    void readInput();
    void handle(const QCborMap &message);
    void reply(qint64 id, QCborMap fields);
    void send(const QCborMap &message);
    void sendStateIfChanged();
    void onActivity(int script);
    void setLocalAccess(const QCborArray &flags);
    void warmUpNetwork();

    void charge(int script, qint64 cpuNs);

    struct CpuSlice {
        qint64 at;    // ms of wall clock when the bucket began
        qint64 cpu;   // ns of CPU used in it
    };
    struct CpuAccount {
        QList<CpuSlice> buckets;
        qint64 total = 0;   // ns, over the buckets
    };

    int m_in;
    int m_out;
    QSocketNotifier m_notifier;
    scripthost::FrameReader m_reader;
    MemorySettingsStore m_settings;
    std::unique_ptr<NetworkUrlSession> m_session;
    std::unique_ptr<JSEngine> m_engine;
    QCborMap m_lastState;
    quint64 m_stateGeneration = ~quint64(0);
    QHash<QString, int> m_stateCounts;
    // CPU used by each script's code over the budget window.
    int m_running = -1;
    int m_lastScript = -1;       // the script that ran before the host's own work now
    qint64 m_runningSince = 0;   // thread CPU ns when m_running began
    QHash<int, CpuAccount> m_cpu;
    qint64 m_cpuBudgetMs = 20000;
    qint64 m_cpuWindowMs = 60000;
    bool m_overBudgetSent = false;
    bool m_networkWarmed = false;
};
