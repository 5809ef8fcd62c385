#pragma once

#include "core/models/records.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class ScriptLibrary;

// What the rest of the app asks of the custom-source script engine. JSEngine implements it;
// tests of the player, downloads and search use fakes. Every call is made on the main thread
// and every completion runs on the main thread, exactly once.
class ScriptEngine : public QObject {
    Q_OBJECT
public:
    // The address a resolution found, with the script and handler that answered it. These belong
    // to this one resolution, so concurrent resolutions never mix them.
    struct ResolvedUrl {
        QString url;
        QString scriptName;
        int handlerIndex = 0;
    };

    using UrlCompletion = std::function<void(Result<ResolvedUrl>)>;
    using TextCompletion = std::function<void(Result<QString>)>;
    using SongsCompletion = std::function<void(Result<QList<Song>>)>;

    using QObject::QObject;

    // The errors of a call that no handler is registered for, and of one that every handler failed.
    static Error noHandlerError();
    static Error allHandlersFailedError();

    // Asks the "request" handlers, from startIndex on, for the song's address at quality.
    virtual void resolveMusicUrl(const QString &source, const QJsonObject &musicInfo,
                                 const QString &quality, int startIndex,
                                 UrlCompletion completion) = 0;
    // The built-in lyric handler ("request_lyric_custom"); source defaults to "tx" at callers.
    virtual void resolveCustomLyrics(const QString &songId, const QString &source,
                                     TextCompletion completion) = 0;
    // The scripts' own lyric handlers.
    virtual void resolveLyrics(const QString &source, const QJsonObject &musicInfo,
                               TextCompletion completion) = 0;
    virtual void searchSongs(const QString &source, const QString &keyword, int page,
                             SongsCompletion completion) = 0;

    // Sources announced by the loaded scripts ("id" is the code, "name" the label), in order.
    virtual QList<QVariantMap> getRegisteredSources() const = 0;
    virtual int getHandlerCount(const QString &event) const = 0;
    // The script and handler of the last successful resolution (reset by every load).
    virtual QString lastResolvedScriptName() const = 0;
    virtual int lastResolvedHandlerIndex() const = 0;

    // Replaces everything loaded by these scripts, evaluated in order. An engine may return
    // before the scripts ran; afterLoad() tells when they did.
    virtual void loadScripts(const QStringList &scripts) = 0;
    // Runs done on the main thread once every load asked for so far has finished (or failed),
    // never inside this call.
    virtual void afterLoad(std::function<void()> done);
    // What a script did when it was run alone, cut off from the network.
    struct TrialRun {
        int sources = 0;            // sources it announced while it loaded
        bool readHostObject = false;   // its own code read the lx object, under whatever spelling
        friend bool operator==(const TrialRun &, const TrialRun &) = default;
    };
    // Runs the script alone to see what it does while it loads; done gets nullopt when this
    // engine cannot tell. Nothing of it stays loaded.
    virtual void probeScript(const QString &script, std::function<void(std::optional<TrialRun>)> done);
    // True when no completion ever runs inside the call that asked or inside a script's code
    // (the answers are read from another process, each on a turn of its own): a caller may act
    // on an answer at once instead of on a later turn.
    virtual bool completesOnTurnsOfTheirOwn() const { return false; }
    // The library whose enabled scripts this engine loads by itself, or null when the engine
    // runs only what loadScripts() hands it.
    virtual ScriptLibrary *library() const { return nullptr; }

Q_SIGNALS:
    // Posted to the main thread after every load of scripts, once the load has returned.
    void didReloadScripts();
    // A script was disabled in the library because it took the script host down three times
    // in a row; name is its library name, for a toast.
    void scriptDisabled(const QString &name);
};
