#pragma once

#include "core/engine/jsengine.h"
#include "core/engine/scripthostprotocol.h"
#include "platform/defaults/settingsstore.h"

#include <QCborMap>
#include <QObject>
#include <QSocketNotifier>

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

    int m_in;
    int m_out;
    QSocketNotifier m_notifier;
    scripthost::FrameReader m_reader;
    MemorySettingsStore m_settings;
    std::unique_ptr<NetworkUrlSession> m_session;
    std::unique_ptr<JSEngine> m_engine;
    QCborMap m_lastState;
};
