#pragma once

#include "core/engine/scriptengine.h"

#include <QHash>
#include <QSet>
#include <QJsonValue>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class Clock;
class SettingsStore;
class UrlSession;

namespace js {
class Context;
class Value;
}

// Hosts the user's custom-source scripts in one JavaScript context behind the `lx` object and
// answers address, lyric and search requests through the handlers they register. Main thread.
class JSEngine final : public ScriptEngine {
    Q_OBJECT
    Q_PROPERTY(QString lastResolvedScriptName READ lastResolvedScriptName NOTIFY lastResolvedScriptNameChanged FINAL)
public:
    // Builds the first context with the built-in lyric handler and restores the stored scripts.
    JSEngine(SettingsStore *settings, UrlSession *session, Clock *clock, QObject *parent = nullptr);
    // Builds nothing until the first loadScripts(): for a host that always loads before asking.
    struct NoRestore {};
    JSEngine(SettingsStore *settings, UrlSession *session, Clock *clock, NoRestore, QObject *parent = nullptr);
    ~JSEngine() override;

    // The name, description, version, author and homepage of a script's leading comment.
    struct ScriptHeader {
        QString name;
        QString description;
        QString version;
        QString author;
        QString homepage;
    };
    static ScriptHeader readScriptHeader(const QString &script);

    // The app's engine: the scripts run in the script host process (see ScriptHostEngine).
    static ScriptEngine *shared();

    void resolveMusicUrl(const QString &source, const QJsonObject &musicInfo,
                         const QString &quality, int startIndex,
                         UrlCompletion completion) override;
    void resolveCustomLyrics(const QString &songId, const QString &source,
                             TextCompletion completion) override;
    void resolveLyrics(const QString &source, const QJsonObject &musicInfo,
                       TextCompletion completion) override;
    void searchSongs(const QString &source, const QString &keyword, int page,
                     SongsCompletion completion) override;

    QList<QVariantMap> getRegisteredSources() const override;
    int getHandlerCount(const QString &event) const override;
    // Null text when absent.
    QString lastResolvedScriptName() const override;
    int lastResolvedHandlerIndex() const override;

    void loadScripts(const QStringList &scripts) override;
    // Answers from trialRun(), on a later turn.
    void probeScript(const QString &script, std::function<void(std::optional<TrialRun>)> done) override;
    // Runs the script alone in a context of its own, without network or stored settings, and
    // tells what it did while it loaded. Blocking, for the thread the engine lives on.
    static TrialRun trialRun(const QString &script, std::chrono::milliseconds timeLimit);

    // The last address candidate taken from any script's JSON response.
    std::optional<QString> lastRequestResolvedMusicURL() const { return m_lastRequestResolvedMusicURL; }
    // Script names recorded for an event's handlers, in handler order.
    QStringList handlerScriptNames(const QString &event) const { return m_handlerScriptNames.value(event); }
    // Evaluates text in the current context and gives its JSON form; diagnostics and tests.
    QJsonValue evaluate(const QString &script);

    // Longest run of one evaluation or call into a script before it is stopped.
    void setExecutionTimeLimit(std::chrono::milliseconds limit);
    // How long a handler's promise may stay unsettled before the handler counts as failed.
    void setHandlerDeadline(std::chrono::milliseconds deadline) { m_handlerDeadline = deadline; }
    // Largest response body (after decompression) handed to a script; larger is an error.
    void setResponseBodyLimit(qint64 bytes) { m_responseBodyLimit = bytes; }
    // Told the index (in the last loaded list) of the script whose code is about to run, and -1
    // when none runs; called only on changes. The script host uses it to name a culprit.
    void setScriptActivityHook(std::function<void(int script)> hook) { m_activityHook = std::move(hook); }
    // Which scripts (by index in the last load) may reach this machine and the local network;
    // every other request to such an address is refused before it connects.
    void setLocalNetworkAccess(const QList<bool> &byScript) { m_localNetworkAccess = byScript; }
    // Told each refusal of a local address: the requesting script (-1: host code) and the host.
    void setLocalAddressRefusedHook(std::function<void(int script, const QString &host)> hook) { m_localRefusedHook = std::move(hook); }
    // Scripts (by text) that timed out or were stopped by the time limit: their handlers are
    // asked last until they answer in time again. The hook hears each change, by script index.
    void setSlowScripts(const QStringList &texts);
    QStringList slowScripts() const { return QStringList(m_slowScripts.begin(), m_slowScripts.end()); }
    void setSlowScriptHook(std::function<void(int script, bool slow)> hook) { m_slowHook = std::move(hook); }
    int pendingTimerCount() const { return int(m_timers.size()); }

    static constexpr std::chrono::milliseconds kRequestTimeout{60000};
    // What every request of the script context says it is, the built-in lyric handler's too.
    static constexpr char kUserAgent[] =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "lx-music-mobile/2.12.0 Mobile Safari/605.1.15";
    // Inside the player's deadline for one resolution step, so its walk reaches every script.
    static constexpr std::chrono::milliseconds kDefaultHandlerDeadline{15000};
    static constexpr std::chrono::milliseconds kDefaultExecutionTimeLimit{5000};
    static constexpr qint64 kDefaultResponseBodyLimit = 5 * 1024 * 1024;
    static constexpr int kMaxPendingTimers = 1000;
    // Sources one script may register; more are ignored.
    static constexpr int kMaxSourcesPerScript = 64;
    // Largest JSON text of one registered source; a larger one is ignored.
    static constexpr qsizetype kMaxSourceBytes = 4096;

    // Sources each script of the last load registered, by its index in that load.
    QList<int> sourceCountsByScript() const;
    // Counts registrations that changed the sources, and names the script of the last one.
    quint64 registrationGeneration() const { return m_registrationGeneration; }
    int lastRegistrar() const { return m_lastRegistrar; }
    int loadedScriptCount() const { return m_loadedScriptCount; }

    // Header metadata of a script: the first "@name" and "@description" values.
    static std::pair<QString, QString> extractUserscriptMeta(const QString &script);
    // Fills the id keys and "source" of a song description where they are absent.
    static QJsonObject normalizedMusicInfo(const QJsonObject &info, const QString &source);
    // One search item as a Song of the script source.
    static Song songFromSearchItem(const QJsonObject &item, const QString &source);

Q_SIGNALS:
    void lastResolvedScriptNameChanged();

private:
    struct Walk;
    struct RequestScope;
    struct Timer;
    class ActiveScript;
    using WalkCompletion = std::function<void(Result<QJsonValue>, int handlerIndex, const QString &scriptName)>;

    void setupContext();
    void warmUpContext();
    void installHostObject();
    void injectCurrentScriptInfo(const ScriptHeader &header, const QString &rawScript);
    void installTimers();
    int startTimer(const QList<js::Value> &args, bool repeat);
    void fireTimer(int id);
    void clearTimer(int id);
    void clearAllTimers();
    void setActiveScript(int script);
    void injectLyricScript();
    void watchHostObjectReads();
    void installCeruPluginAdapterIfPresent();
    // Loads the stored scripts; false when nothing is stored.
    bool loadSavedScript();

    void handleInited(const js::Value &data);
    void handleRequest(const QString &urlText, const js::Value &options, const js::Value &callback);

    void runWalk(const QString &event, const QJsonObject &request, bool recordNames,
                 int startIndex, WalkCompletion completion);
    void walkStep(const std::shared_ptr<Walk> &walk, int index);
    void finishWalk(const std::shared_ptr<Walk> &walk, Result<QJsonValue> result, int index);
    void performSearch(const QString &source, const QString &keyword, int page,
                       const QString &action, SongsCompletion completion);
    void setLastResolved(const QString &name, int index);
    void setSlow(int script, bool slow);

    SettingsStore *m_settings;
    UrlSession *m_session;
    Clock *m_clock;
    std::unique_ptr<js::Context> m_context;
    QHash<QString, QList<js::Value>> m_eventHandlers;
    QHash<QString, QStringList> m_handlerScriptNames;
    QHash<QString, QList<int>> m_handlerScripts;   // index of the registering script, -1: host
    QList<QVariantMap> m_registeredSources;
    QSet<QString> m_registeredIds;
    QHash<int, int> m_sourcesByScript;
    quint64 m_registrationGeneration = 0;
    int m_lastRegistrar = -1;
    int m_loadedScriptCount = 0;
    QString m_lastResolvedScriptName;
    int m_lastResolvedHandlerIndex = 0;
    std::optional<QString> m_lastRequestResolvedMusicURL;
    // The walk step whose script work is running now; lx.request inherits it.
    std::shared_ptr<RequestScope> m_currentScope;
    std::chrono::milliseconds m_handlerDeadline = kDefaultHandlerDeadline;
    std::chrono::milliseconds m_executionTimeLimit = kDefaultExecutionTimeLimit;
    qint64 m_responseBodyLimit = kDefaultResponseBodyLimit;
    std::map<int, std::shared_ptr<Timer>> m_timers;
    int m_nextTimerId = 1;
    int m_activeScript = -1;
    std::function<void(int)> m_activityHook;
    // Trial runs only: reads of the global lx while a script's own text runs are noted.
    bool m_watchHostObject = false;
    bool m_inScriptText = false;
    bool m_hostObjectRead = false;
    QList<bool> m_localNetworkAccess;
    QStringList m_loadedTexts;
    QSet<QString> m_slowScripts;
    quint64 m_terminations = 0;
    // Handler order of the last address walk from the first handler; a walk that goes on from
    // a later index (the player's next handler) keeps it.
    QList<int> m_urlWalkOrder;
    std::function<void(int, bool)> m_slowHook;
    std::function<void(int, const QString &)> m_localRefusedHook;
};
