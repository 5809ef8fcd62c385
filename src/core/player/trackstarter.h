#pragma once

#include "core/engine/scriptengine.h"
#include "core/player/playbackdriver.h"
#include "core/player/playerservices.h"
#include "core/player/track.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class PlayQueue;
class SettingsStore;
class SourceResolver;

// One resolution of a track's address: a start, a reload, a retry or a switching walk. Only the
// newest one may start playback; a newer one ends it, and whatever answers it afterwards is
// dropped. An ended resolution deletes itself on a later turn.
class TrackResolution : public QObject {
    Q_OBJECT
public:
    TrackResolution(const QUuid &trackId, QObject *parent) : QObject(parent), m_trackId(trackId) {}
    const QUuid &trackId() const { return m_trackId; }
    bool isEnded() const { return m_ended; }
    void end();

private:
    QUuid m_trackId;
    bool m_ended = false;
};

// Turns a queue entry into sound: the downloaded copy, the stored address, the Orvek preview or
// the scripts over the quality chain, then (with auto-switch) the same song on other sources.
// Side work of a start (snapshot, history, lyrics, cover) waits until the media load has been
// issued, so it never delays the first sound. Main thread only.
class TrackStarter : public QObject {
    Q_OBJECT
public:
    // The player's published state, as a start shows it.
    class Host {
    public:
        virtual ~Host() = default;
        virtual double shownProgress() const = 0;
        virtual void publishEntry(bool loadArtwork) = 0;
        virtual void persist(bool force) = 0;
        virtual void showScriptName(const std::optional<QString> &name) = 0;
        virtual void showQuality(const std::optional<QString> &quality) = 0;
        virtual void toast(const QString &message) = 0;
    };

    struct Dependencies {
        ScriptEngine *scripts = nullptr;
        SettingsStore *settings = nullptr;
        SourceResolver *resolver = nullptr;
        PlaybackDriver *playback = nullptr;        // the media engine side
        PlayQueue *queue = nullptr;                // its current track is the one being started
        OrvekPreviewLookup orvekPreview;           // empty: no preview
        LocalTrackLookup *localTracks = nullptr;   // null: no downloads
        PlayHistoryRecorder *history = nullptr;    // null: nothing recorded
    };

    // Where the playing address came from: the script handler (none: no script produced it), its
    // quality and the source it was resolved against. A retry after a failure goes on from it.
    struct Origin {
        std::optional<int> handler;
        std::optional<QString> quality;
        std::optional<QString> source;
    };

    TrackStarter(const Dependencies &deps, Host *host, QObject *parent = nullptr);

    // Drops the side work still waiting for the previous start (work marked evenIfSuperseded
    // runs now); called before a new track becomes current.
    void dropStartWork();
    // Starts the track. afterRequest (the caller's own part of the start, such as making the
    // track current) runs once the address has been asked for, before the rest; without it the
    // track must be the queue's current one already.
    void start(const Track &track, const std::function<void()> &afterRequest = {});
    // Resolves the track through the scripts; without an address, auto-switch (forced, or the
    // setting) walks other sources.
    void resolve(const Track &track, const QString &source, std::optional<double> resumeTime,
                 std::optional<bool> autoPlay, bool keepLyrics, bool forceAutoSwitch);
    // Opens a restored track paused at position: its stored address, else through the scripts.
    void resume(const Track &track, double position);
    // The media load was issued (or the start ended without one): side work runs now.
    void runStartWork();

    // ---- Resolutions (also used by the rescue) ----
    // A new resolution for the track; it ends the one before.
    QPointer<TrackResolution> begin(const Track &track);
    // The newest resolution (none before the first start).
    const TrackResolution *current() const { return m_current; }
    // Whether r is the newest resolution and its track is still current.
    bool isCurrent(const TrackResolution *r) const;
    const Origin &origin() const { return m_origin; }
    void setOrigin(Origin origin) { m_origin = std::move(origin); }
    bool autoSwitchOn() const;
    // Records that a rescue switched the track away from source; false when it already did.
    bool markSwitchedAway(const Track &track, const QString &source);
    // Searches sources other than failedSource for the same song and plays the first that
    // resolves. exhausted runs when none did (empty: a toast says so).
    void switchWalk(const QPointer<TrackResolution> &r, const Track &track, const QString &failedSource,
                    std::optional<double> resumeTime, std::optional<bool> autoPlay,
                    std::function<void()> exhausted = {});
    void showQualityFallback(const QString &requested, const std::optional<QString> &resolved);

Q_SIGNALS:
    // The track's lyrics are wanted (clearFirst: the old lines go at once).
    void lyricsWanted(const Track &track, bool clearFirst);
    // The old lines go now; the new ones are fetched once the load has been issued.
    void lyricsCleared();
    // No custom-source script is loaded, so nothing can be resolved.
    void scriptNeeded();

private:
    void deferStartWork(std::function<void()> work, bool evenIfSuperseded = false);
    // The two halves of resolve: the request to the scripts, then what the start does meanwhile.
    void request(const QPointer<TrackResolution> &resolution, const Track &track, const QString &source,
                 std::optional<double> resumeTime, std::optional<bool> autoPlay, bool forceAutoSwitch);
    void afterResolveRequest(const Track &track, bool keepLyrics);
    void applyResolution(const QPointer<TrackResolution> &r, const Track &track, const QString &source,
                         std::optional<double> resumeTime, std::optional<bool> autoPlay, bool forceAutoSwitch,
                         const QString &requestedQuality, const std::optional<QString> &quality,
                         const Result<ScriptEngine::ResolvedUrl> &resolved);
    void searchAndPlay(const QPointer<TrackResolution> &r, const Track &track, const QStringList &sources,
                       std::optional<double> resumeTime, std::optional<bool> autoPlay,
                       std::function<void()> exhausted);
    void recordPlay(const Track &track);
    // The kw and kg platforms' own search finds covers their songs lack.
    void lookUpCover(const Track &track);
    void applyCover(const QString &songId, const QString &coverUrl);

    ScriptEngine *m_scripts;
    SettingsStore *m_settings;
    SourceResolver *m_resolver;
    PlaybackDriver *m_playback;
    PlayQueue *m_queue;
    OrvekPreviewLookup m_orvekPreview;
    LocalTrackLookup *m_localTracks;
    PlayHistoryRecorder *m_history;
    Host *m_host;

    QPointer<TrackResolution> m_current;
    Origin m_origin;
    bool m_slowSourceNotice = false;   // the last walk ended at its deadline
    QSet<QString> m_switchedAway;
    struct StartWork {
        std::function<void()> run;
        bool evenIfSuperseded = false;
    };
    QList<StartWork> m_startWork;
};
