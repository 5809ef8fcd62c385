#pragma once

#include "core/engine/scriptengine.h"
#include "core/player/playerservices.h"
#include "core/player/track.h"
#include "platform/files/filelocations.h"
#include "platform/net/urlsession.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class AudioQualityManager;
class Clock;
class MediaEngine;
class SettingsStore;

// From a song to an address that can be opened: the address cleaning and request headers (the
// per-platform rules in core/services), the walk over the quality chain through the scripts with
// a deadline for each step, the FLAC playability probe, and the search for the same song on
// other sources. The player, the downloads and the source health centre all open addresses
// through it. Main thread only.
class SourceResolver : public QObject {
    Q_OBJECT
public:
    // Starts a playability probe of an address with its headers; done(playable) runs on the main
    // thread unless context is gone. Returns what cancels the probe (its reads stop soon).
    using PlayableProbe = std::function<std::function<void()>(const QUrl &url, const HttpHeaders &headers,
                                                              QObject *context, std::function<void(bool)> done)>;

    struct Dependencies {
        ScriptEngine *scripts = nullptr;
        AudioQualityManager *quality = nullptr;
        SettingsStore *settings = nullptr;   // null: the default deadline
        Clock *clock = nullptr;              // null: no deadlines and no probe timer
        MediaEngine *media = nullptr;        // null: no FLAC probe
        FileLocations files;                 // our own folders, the only local files allowed
        PlayableProbe probe;                 // empty: the media engine's check (not cancellable)
        AdapterLookup adapters;              // cover lookup ("kw", "kg"); empty: none
    };

    static constexpr int kResolutionTimeoutCode = -11;
    static constexpr int kAllQualitiesFailedCode = -10;

    explicit SourceResolver(const Dependencies &deps, QObject *parent = nullptr);

    // ---- Addresses and headers (no state) ----
    // The one way from an address text (a script's or the Orvek preview's answer, a saved
    // address) to an address the app opens: trimmed, cleaned, and allowed (isAllowedUrl).
    // Nothing when the text gives no such address.
    static std::optional<QUrl> playableAddress(const QString &text, const FileLocations &files);
    std::optional<QUrl> playableAddress(const QString &text) const { return playableAddress(text, m_files); }
    // The cleaning alone: scheme forcing, normal form and the "$" query repair.
    static std::optional<QUrl> cleanPlayableURL(const QString &text);
    static HttpHeaders requestHeaders(const QUrl &url);
    static const QByteArray &userAgent();
    // Only http(s) and files inside our own data and cache folders may be opened.
    static bool isAllowedUrl(const QUrl &url, const FileLocations &files);
    bool isAllowedPlaybackUrl(const QUrl &url) const { return isAllowedUrl(url, m_files); }

    // ---- Songs ----
    // The song description the scripts receive for an audio address.
    static QJsonObject musicInfo(const Track &track, const QString &source);
    QString preferredQualityKey() const;
    // The preferred quality's chain, high to low; fallbackKeys(key) starts at a given level.
    QStringList qualityFallbackKeys() const;
    QStringList qualityFallbackKeys(const QString &startKey) const;

    // ---- The quality walk ----
    struct WalkOptions {
        bool validate = true;   // clean, allow and (FLAC) probe each answer before taking it
        bool deadline = true;   // each step has its deadline (needs a clock)
    };
    using WalkCompletion =
        std::function<void(std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved)>;
    // Walks qualities[index..] asking the scripts from handler jsStartIndex on; completes once,
    // with the address as the script gave it and the quality that produced it, or with an error
    // (code kResolutionTimeoutCode when a step found no answer in time; a later answer is dropped).
    void resolve(const QString &source, const QJsonObject &musicInfo, const QStringList &qualities, int index,
                 int jsStartIndex, WalkCompletion completion, WalkOptions options);
    void resolve(const QString &source, const QJsonObject &musicInfo, const QStringList &qualities, int index,
                 int jsStartIndex, WalkCompletion completion)
    {
        resolve(source, musicInfo, qualities, index, jsStartIndex, std::move(completion), WalkOptions{});
    }
    double resolutionTimeoutSeconds() const;
    // A FLAC address is probed; a probe that has not answered within 1.2 s counts as playable.
    void validatePlayable(const QString &urlText, std::function<void(bool)> completion);

    // ---- Other sources ----
    // The announced script sources, then the five platforms, without failedSource.
    QStringList switchCandidates(const QString &failedSource) const;
    // Whether a search hit is the track's song (title without a bracketed suffix, an artist in
    // common).
    static bool isSameSong(const Song &hit, const Track &track);
    struct Switched {
        QString source;
        std::optional<QString> quality;
        ScriptEngine::ResolvedUrl resolved;
        QUrl url;                 // cleaned and allowed
        bool carried = true;      // false once a search failed: the caller's resume wish is dropped
    };
    struct SwitchHooks {
        std::function<bool()> stillWanted;             // checked at each answer; false ends silently
        std::function<void(int nextIndex)> stepFailed; // a hit did not resolve; the walk goes on
    };
    // Tries sources[index..] in turn: a search for the track, then the walk for the same song.
    // done gets the first that resolves, or nothing when every source failed (not called when
    // stillWanted said no).
    void switchWalk(const Track &track, const QStringList &sources, int index, SwitchHooks hooks,
                    std::function<void(std::optional<Switched>)> done, bool carried = true);

    // ---- Covers ----
    // Whether the track's platform ("kw", "kg") gave it no usable cover, so its own search is asked.
    static bool needsCoverLookup(const Track &track);
    // Looks the track's cover up on its platform (remembered by song id); found(songId, cover)
    // runs on the main thread (at once when remembered), and not at all when nothing was found.
    void lookUpCover(const Track &track, std::function<void(const QString &songId, const QString &cover)> found);

    // ---- Messages ----
    static QString qualityDisplayName(const QString &key);
    // The downgrade message when the quality that answered is not the one asked for.
    static std::optional<QString> qualityFallbackMessage(const QString &requested,
                                                         const std::optional<QString> &resolved,
                                                         const QString &scene);

Q_SIGNALS:
    // A step of a walk reached its deadline (emitted before that walk completes).
    void resolutionTimedOut();

private:
    void walkQualities(const QString &source, const QJsonObject &musicInfo, const QStringList &qualities, int index,
                       int jsStartIndex, bool validate, bool deadline, WalkCompletion completion);

    ScriptEngine *m_scripts;
    AudioQualityManager *m_quality;
    SettingsStore *m_settings;
    Clock *m_clock;
    MediaEngine *m_media;
    FileLocations m_files;
    PlayableProbe m_probe;
    AdapterLookup m_adapters;
    QHash<QString, QString> m_kuwoCoverCache;
    QSet<QString> m_kuwoCoverLookupInFlight;
    QHash<QString, QString> m_kugouCoverCache;
    QSet<QString> m_kugouCoverLookupInFlight;
};
