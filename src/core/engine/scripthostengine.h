#pragma once

#include "core/engine/scriptengine.h"
#include "core/engine/scripthostprotocol.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QJsonValue>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QProcess;
class ScriptLibrary;
class SettingsStore;
class UrlSession;

// The app's script engine: the scripts run in the script host process, which this class
// starts, feeds and watches. It runs the enabled scripts of its library and follows the
// library's changes. Past the memory cap (resident memory, read from /proc) the host is killed,
// and so is a host that stops answering (a script that never yields) or whose script overran
// its CPU budget; on any death the pending calls fail, the host restarts with the loaded
// scripts, and a script blamed for three deaths within a while is switched off in the library.
// Loads never block: afterLoad() tells when one finished. Main thread.
class ScriptHostEngine final : public ScriptEngine {
    Q_OBJECT
public:
    // Runs the library's enabled scripts; the host at hostPath starts with them on start() or
    // the first call.
    ScriptHostEngine(ScriptLibrary *library, const QString &hostPath, QObject *parent = nullptr);
    // The same over a library of its own on these settings.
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
    bool completesOnTurnsOfTheirOwn() const override { return true; }
    QString lastResolvedScriptName() const override { return m_lastResolvedScriptName; }
    int lastResolvedHandlerIndex() const override { return m_lastResolvedHandlerIndex; }

    // Starts the host and restores the stored scripts into it, unless that happened already.
    // The app calls it after its first frame; any request does it first. With no script
    // enabled the host waits until one is, or until a request needs it.
    void start();
    // start() once the library has been read (at once when it has): the app's start after its
    // first frame, which never waits on the library's decoding.
    void startWhenReady();

    // Sends the scripts to the host and returns at once; didReloadScripts and afterLoad() follow
    // when the host has run them. The library is the stored copy; the engine writes nothing.
    void loadScripts(const QStringList &scripts) override;
    void afterLoad(std::function<void()> done) override;
    ScriptLibrary *library() const override { return m_library; }
    void probeScript(const QString &script, std::function<void(std::optional<TrialRun>)> done) override;
    // Whether a load is under way.
    bool isLoading() const { return m_loadId != 0 || m_loadQueued; }

    // Evaluates text in the host's context and gives its JSON form; diagnostics and tests.
    QJsonValue evaluate(const QString &script);
    // Memory cap of the host (resident bytes); the setting gives the default.
    void setMemoryLimit(qint64 bytes);
    void setExecutionTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    // How long a handler's pending answer may take before the walk goes on (sent with a load).
    void setHandlerDeadline(std::chrono::milliseconds deadline) { m_handlerDeadline = deadline; }
    // CPU one script may use within the budget window before it counts as a fault.
    void setCpuBudget(std::chrono::milliseconds budget, std::chrono::milliseconds window);
    // The network of what the engine asks itself while no host runs; UrlSession::shared() unless set.
    void setSession(UrlSession *session) { m_session = session; }
    // The host's process id, 0 while none runs.
    qint64 hostProcessId() const;
    // Scripts currently loaded in the host.
    QStringList loadedScripts() const { return m_scripts; }

    // What a pending call receives when the host dies.
    static Error hostDiedError(bool overMemory);
    // What a pending call receives when the host stopped answering and was restarted.
    static Error hostStuckError();
    // ... and when a script overran its CPU budget.
    static Error cpuBudgetError();

    // The host must show life within the time limit plus this: room for the native work around
    // a script's call on a busy machine, and still well inside the player's deadline of a step.
    static constexpr std::chrono::milliseconds kStuckMargin{5000};
    // Deaths blamed on one script within this window that switch it off.
    static constexpr int kStrikesToDisable = 3;
    static constexpr std::chrono::minutes kStrikeWindow{10};
    static constexpr std::chrono::milliseconds kDefaultHandlerDeadline{15000};

    // The file the app starts: beside its own executable, or TAVRIN_SCRIPT_HOST.
    static QString defaultHostPath();

Q_SIGNALS:
    // The host died and was started again (tests and diagnostics).
    void hostRestarted();
    // A script was kept from this machine or the local network; once per script and host.
    void localAddressRefused(const QString &scriptName, const QString &host);

private:
    class MemoryWatch;
    class Channel;
    using Reply = std::function<void(const QCborMap &)>;
    enum class Death { Crash, OverMemory, Stuck, OverBudget };

    void init();
    void followLibrary();
    void startHost();
    // Starts the host start() left for later, with the (empty) script list.
    void startDeferredHost();
    // True (after start()) while no script is enabled and no host runs: calls are answered here.
    bool runsNoScript();
    void sendLoad(bool announce);
    QCborArray localNetworkAccess() const;
    QCborArray slowFlags() const;
    void sendLocalNetworkAccess();
    qint64 send(QCborMap message, Reply reply);
    // Takes in what the host has said and handles each whole message.
    void readOutput();
    void handleMessage(const QCborMap &message);
    void onHostFinished();
    void failPending(const Error &error);
    // Counts a death against a script; true when that switched it off.
    bool strike(int script);
    void disableScript(const QString &content);
    void checkLiveness();
    void killHost(Death cause);
    void finishLoadWaiters();
    void restartHost(bool announce);
    void updateWatchActivity();
    // Waits, serving the host's messages, until done() or the deadline (diagnostics only).
    bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound);
    void deliver(std::function<void()> fn);
    void setLastResolved(const QString &name, int index);

    ScriptLibrary *m_library;
    std::unique_ptr<ScriptLibrary> m_ownLibrary;
    SettingsStore *m_settings;
    UrlSession *m_session = nullptr;
    QString m_hostPath;
    QProcess *m_process = nullptr;
    std::unique_ptr<Channel> m_channel;   // the socket the host speaks over
    std::unique_ptr<MemoryWatch> m_watch;
    scripthost::FrameReader m_reader;
    qint64 m_nextId = 1;
    QHash<qint64, Reply> m_pending;
    QSet<qint64> m_internal;     // pending ids answered inline
    QStringList m_scripts;
    qint64 m_loadId = 0;         // the load the host is working on, 0 when none
    bool m_loadQueued = false;   // a load waits for the host to be started again
    QHash<qint64, QCborMap> m_behindLoad;   // calls the host has not begun: a load runs first
    QList<std::pair<QCborMap, Reply>> m_resend;   // such calls, for the restarted host
    std::vector<std::function<void()>> m_loadWaiters;
    bool m_announceLoad = false;
    bool m_started = false;
    bool m_hostDeferred = false;    // started with nothing to run: no host until it is needed
    bool m_storedLibrary = false;   // the scripts came from the stored library
    int m_activeScript = -1;     // the script whose code the host runs now, -1: none
    int m_blameScript = -1;      // the script a death is put on when none runs (registration)
    Death m_killCause = Death::Crash;
    QHash<QString, QList<qint64>> m_strikes;   // script text -> times of deaths blamed on it
    int m_quickDeaths = 0;       // deaths with no answer in between
    QTimer m_restartTimer;       // a restart backing off after quick deaths
    QTimer m_liveness;
    QElapsedTimer m_sinceStart;
    qint64 m_lastHeard = 0;      // ms on m_sinceStart
    qint64 m_pingSent = -1;      // an unanswered ping, -1 when none
    int m_syncDepth = 0;
    qint64 m_memoryLimit;
    std::chrono::milliseconds m_timeLimit{5000};
    std::chrono::milliseconds m_handlerDeadline = kDefaultHandlerDeadline;
    std::chrono::milliseconds m_cpuBudget{20000};
    std::chrono::milliseconds m_cpuWindow{60000};
    QList<QVariantMap> m_sources;
    QHash<QString, int> m_counts;
    QString m_lastResolvedScriptName;
    int m_lastResolvedHandlerIndex = 0;
    static constexpr qsizetype kMaxRefusalsShown = 1000;
    QSet<std::pair<QString, QString>> m_refusalsShown;   // script text, host
    QSet<QString> m_slowScripts;   // texts of scripts that timed out lately: asked last
};
