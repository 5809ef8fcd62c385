#pragma once

#include "core/engine/scriptengine.h"
#include "core/engine/scripthostprotocol.h"

#include <QCborMap>
#include <QHash>
#include <QSet>
#include <QJsonValue>

#include <chrono>
#include <functional>
#include <memory>

class QProcess;
class SettingsStore;

// The app's script engine: the scripts run in the script host process, which this class
// starts, feeds and watches. Past the memory cap (resident memory, read from /proc) the host is
// killed; on any death the pending calls fail, the host restarts with the loaded scripts, and a
// script that took it down three times in a row is disabled. Main thread.
class ScriptHostEngine final : public ScriptEngine {
    Q_OBJECT
public:
    // Reads the stored scripts; the host at hostPath starts with them on start() or the first call.
    ScriptHostEngine(SettingsStore *settings, const QString &hostPath, QObject *parent = nullptr);
    ~ScriptHostEngine() override;

    void resolveMusicUrl(const QString &source, const QJsonObject &musicInfo,
                         const QString &quality, int startIndex,
                         UrlCompletion completion) override;
    void resolveCustomLyrics(const QString &songId, const QString &source,
                             TextCompletion completion) override;
    void resolveLyrics(const QString &source, const QJsonObject &musicInfo,
                       TextCompletion completion) override;
    void searchSongs(const QString &source, const QString &keyword, int page,
                     SongsCompletion completion) override;

    QList<QVariantMap> getRegisteredSources() const override { return m_sources; }
    int getHandlerCount(const QString &event) const override { return m_counts.value(event); }
    QString lastResolvedScriptName() const override { return m_lastResolvedScriptName; }
    int lastResolvedHandlerIndex() const override { return m_lastResolvedHandlerIndex; }

    // Starts the host and restores the stored scripts into it, unless that happened already.
    // The app calls it after its first frame; any request does it first.
    void start();

    // Returns once the host has loaded the scripts (or given up on them).
    void loadScripts(const QStringList &scripts, bool persist = true) override;

    // Evaluates text in the host's context and gives its JSON form; diagnostics and tests.
    QJsonValue evaluate(const QString &script);
    // Memory cap of the host (resident bytes); the setting gives the default.
    void setMemoryLimit(qint64 bytes);
    void setExecutionTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    // The host's process id, 0 while none runs.
    qint64 hostProcessId() const;
    // Scripts currently loaded in the host.
    QStringList loadedScripts() const { return m_scripts; }

    // What a pending call receives when the host dies.
    static Error hostDiedError(bool overMemory);

    // The file the app starts: beside its own executable, or TAVRIN_SCRIPT_HOST.
    static QString defaultHostPath();

Q_SIGNALS:
    // The host died and was started again (tests and diagnostics).
    void hostRestarted();

private:
    class MemoryWatch;
    using Reply = std::function<void(const QCborMap &)>;

    void startHost();
    void sendLoad(bool announce);
    qint64 send(QCborMap message, Reply reply);
    void readOutput();
    void handleMessage(const QCborMap &message);
    void onHostFinished();
    void failPending(const Error &error);
    void disableScript(const QString &content);
    // Waits, serving the host's messages, until done() or the deadline.
    bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound);
    void deliver(std::function<void()> fn);
    void setLastResolved(const QString &name, int index);

    SettingsStore *m_settings;
    QString m_hostPath;
    QProcess *m_process = nullptr;
    std::unique_ptr<MemoryWatch> m_watch;
    scripthost::FrameReader m_reader;
    qint64 m_nextId = 1;
    QHash<qint64, Reply> m_pending;
    QSet<qint64> m_internal;     // pending ids answered inline
    QStringList m_scripts;
    qint64 m_loadId = 0;         // the load the host is working on, 0 when none
    bool m_announceLoad = false;
    bool m_started = false;
    bool m_storedLibrary = false;   // the scripts came from the stored library
    int m_activeScript = -1;     // the script whose code the host runs now, -1: none
    QString m_strikeScript;      // the script that took the host down last
    int m_strikes = 0;
    int m_deathsWithoutAnswer = 0;
    bool m_givenUp = false;
    int m_syncDepth = 0;
    qint64 m_memoryLimit;
    std::chrono::milliseconds m_timeLimit{5000};
    QList<QVariantMap> m_sources;
    QHash<QString, int> m_counts;
    QString m_lastResolvedScriptName;
    int m_lastResolvedHandlerIndex = 0;
};
