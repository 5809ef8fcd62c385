#pragma once

#include "core/engine/scriptengine.h"
#include "core/player/playercontrol.h"
#include "core/player/lyricscontroller.h"
#include "core/player/nowplayingpublisher.h"
#include "core/player/playbackcontroller.h"
#include "core/player/playbacksession.h"
#include "core/player/playerservices.h"
#include "core/player/playqueue.h"
#include "core/player/sleeptimer.h"
#include "core/player/sourceresolver.h"
#include "core/player/track.h"
#include "platform/dispatch/clock.h"
#include "platform/files/filelocations.h"
#include "platform/media/mediaengine.h"
#include "platform/net/urlsession.h"
#include "platform/system/audiosession.h"

#include <QImage>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class AudioQualityManager;
class SettingsStore;

// The one player of the app. It owns the queue, the play modes, the sleep timer, the playback
// settings and the saved snapshot; it turns a queue entry into a cleaned, playable address with
// its request headers; and it runs the media engine for that address, with lyrics and Now
// Playing. Main thread only.
//
// The code is split by concern:
//   audioplayer.cpp             construction, state, queue, settings, sleep timer, seeking
//   audioplayer_snapshot.cpp    the snapshot of the last playback
//   audioplayer_resolution.cpp  starting a track, script resolution, source switching, address
//                               cleaning and headers, toasts, cover lookup, reload
//   audioplayer_playback.cpp    the media engine: start/stop, readiness, failures, pause/resume,
//                               the periodic tick, remote commands, Now Playing, life cycle
//   audioplayer_lyrics.cpp      lyric loading and the lyric cursor
class AudioPlayer : public PlayerControl {
    Q_OBJECT

    // --- Now playing ---

    // --- Queue and modes ---
    // Rows: {id, name, artist, coverUrl, source, duration}.
    Q_PROPERTY(QVariantList queue READ queueRows NOTIFY playlistChanged FINAL)
    // The raw value ("arrow.right", "repeat", "repeat.1", "shuffle"), also the icon name.

    // --- Lyrics ---
    // Rows: {id, time, content, translation}.
    Q_PROPERTY(QVariantList lyrics READ lyricRows NOTIFY lyricsChanged FINAL)

    // --- Settings ---
    Q_PROPERTY(double remoteSkipInterval READ remoteSkipInterval NOTIFY remoteSkipIntervalChanged FINAL)
    Q_PROPERTY(bool lockScreenLyricsEnabled READ lockScreenLyricsEnabled NOTIFY lockScreenLyricsEnabledChanged FINAL)
    // "openScriptLibrary": the toast can offer a button that opens the script library.
    Q_PROPERTY(QString toastAction READ toastAction NOTIFY toastMessageChanged FINAL)

    // --- Resolution state and messages (empty text: none) ---

    // --- Sleep timer (-1: none) ---

public:
    // Everything the player uses; shared() picks the production parts.
    struct Dependencies {
        MediaEngine *media = nullptr;
        SettingsStore *settings = nullptr;
        Clock *clock = nullptr;
        ScriptEngine *scripts = nullptr;
        AudioQualityManager *quality = nullptr;
        UrlSession *session = nullptr;            // seek-cache downloads
        FileLocations files;                      // seek cache; the folders of our own files
        AdapterLookup adapters;                   // cover lookup ("kw", "kg")
        OrvekPreviewLookup orvekPreview;          // preview links of the "ov" source
        LocalTrackLookup *localTracks = nullptr;  // null: no downloads
        PlayHistoryRecorder *history = nullptr;   // null: nothing recorded
        bool restoreLastPlayback = true;          // schedule the restore 0.35 s after construction
        // --- Playback engine and lyrics ---
        AudioSession *audioSession = nullptr;     // null: a private desktop session
        SourceResolver::PlayableProbe playableProbe;   // empty: the media engine's check
        AppLifecycle *lifecycle = nullptr;        // null: no life-cycle reactions
        // Looks for a downloaded lyric file's text for a track (asked first); answers the text or
        // nothing on the main thread, unless the context given is gone by then.
        using LocalLyricsAnswer = LyricsController::LocalLyricsAnswer;
        LyricsController::LocalLyricsLookup localLyrics;
        // Translates foreign lyrics (automatic translation); null: none.
        LyricTranslator *lyricTranslator = nullptr;
    };

    // Settings keys.
    static inline const QString kPlaybackRateKey = QStringLiteral("kPlaybackRate");
    static inline const QString kRemoteSkipIntervalKey = QStringLiteral("kRemoteSkipInterval");
    static inline const QString kLockScreenLyricsEnabledKey = QStringLiteral("kLockScreenLyricsEnabled");
    static inline const QString kPlaybackSnapshotKey = QStringLiteral("kLastPlaybackSnapshotV1");
    static inline const QString kPlayModeKey = PlayQueue::kPlayModeKey;
    static inline const QString kAutoSwitchSourceKey = QStringLiteral("kAutoSwitchSource");
    // Seconds a script resolution may stay unanswered before the song moves on.
    static inline const QString kResolutionTimeoutKey = SourceResolver::kResolutionTimeoutKey;
    static constexpr double kDefaultResolutionTimeoutSeconds = SourceResolver::kDefaultResolutionTimeoutSeconds;
    static constexpr int kResolutionTimeoutCode = SourceResolver::kResolutionTimeoutCode;

    static const QList<double> &supportedPlaybackRates();   // 0.75, 1.0, 1.25, 1.5, 2.0
    static constexpr double kProgressObserverIntervalSeconds = 0.2;
    static constexpr double kNowPlayingProgressUpdateIntervalSeconds = 0.5;

    explicit AudioPlayer(const Dependencies &deps, QObject *parent = nullptr);
    ~AudioPlayer() override;
    SourceResolver *sourceResolver() const { return m_resolver; }
    // The app's player, built on first use from productionDependencies().
    static AudioPlayer *shared();
    // The production parts (the mpv engine, the script engine, the adapters, downloads and
    // history); defined where those parts are wired together.
    static Dependencies productionDependencies();

    // ===== Published state =====
    bool isPlaying() const override { return m_isPlaying; }
    const std::optional<Track> &currentTrack() const override { return m_queue->current(); }
    bool hasCurrentTrack() const override { return m_queue->current().has_value(); }
    QString currentTrackId() const override;
    QString currentTrackName() const override;
    QString currentTrackArtist() const override;
    QString currentTrackCoverUrl() const override;
    QString currentTrackSource() const override;
    SongKey currentSongKey() const override { return m_queue->currentKey(); }
    double progress() const override { return m_progress; }
    double duration() const override { return m_duration; }
    bool showFullPlayer() const override { return m_showFullPlayer; }
    void setShowFullPlayer(bool show) override;

    const QList<Track> &playlist() const override { return m_queue->tracks(); }
    QVariantList queueRows() const;
    int currentIndex() const override { return m_queue->index(); }
    // The queue sheet plays a tapped entry and then points the index at it.
    void setCurrentIndex(int index) override;
    PlayMode playMode() const override { return m_queue->mode(); }
    QString playModeRaw() const override { return playmode::rawValue(m_queue->mode()); }

    const QList<LyricLine> &lyrics() const override { return m_lyricsController->lines(); }
    QVariantList lyricRows() const;
    bool isLyricsLoading() const override { return m_lyricsController->isLoading(); }
    int currentLyricIndex() const override { return m_lyricsController->cursorIndex(); }
    const std::optional<QUuid> &currentLyricLineId() const override { return m_lyricsController->cursorLineId(); }
    QString currentLyricLineIdText() const override;

    double playbackRate() const override { return m_playbackRate; }
    double remoteSkipInterval() const { return m_remoteSkipInterval; }
    bool lockScreenLyricsEnabled() const { return m_lockScreenLyricsEnabled; }

    const std::optional<QString> &toastMessage() const override { return m_toastMessage; }
    QString toastMessageText() const override { return m_toastMessage.value_or(QString()); }
    // Plain assignment (the download manager places and clears its own messages here).
    void setToastMessage(const std::optional<QString> &message);
    const std::optional<QString> &currentSourceScriptName() const override { return m_currentSourceScriptName; }
    QString currentSourceScriptNameText() const override { return m_currentSourceScriptName.value_or(QString()); }
    const std::optional<QString> &currentPlaybackQuality() const override { return m_currentPlaybackQuality; }
    QString currentPlaybackQualityText() const override { return m_currentPlaybackQuality.value_or(QString()); }

    const std::optional<int> &sleepTimerRemaining() const override { return m_sleepTimer->remaining(); }
    int sleepTimerRemainingOrMinusOne() const override { return m_sleepTimer->remaining().value_or(-1); }
    bool sleepTimerActive() const override { return m_sleepTimer->isActive(); }

    // ===== Queue, modes, sleep timer, settings, seeking (audioplayer.cpp) =====
    void setPlaylist(const QList<Track> &tracks, int startIndex) override;
    Q_INVOKABLE void playNext(bool automatic = false) override;
    Q_INVOKABLE void playPrevious() override;
    Q_INVOKABLE void togglePlayMode() override;
    Q_INVOKABLE void setSleepTimer(int seconds) override;
    Q_INVOKABLE void cancelSleepTimer() override;
    Q_INVOKABLE void setPlaybackRate(double rate) override;
    Q_INVOKABLE void cyclePlaybackRate() override;
    Q_INVOKABLE void setRemoteSkipInterval(double seconds);
    Q_INVOKABLE void setLockScreenLyricsEnabled(bool enabled);
    Q_INVOKABLE void seek(double seconds) override;
    static double normalizedPlaybackRate(double rate);
    static double normalizedSkipInterval(double seconds);

    // ===== Snapshot of the last playback (audioplayer_snapshot.cpp) =====
    void persistCurrentPlaybackState(bool force);
    void restoreLastPlaybackIfNeeded();

    // ===== Source resolution (audioplayer_resolution.cpp) =====
    void play(const Track &track) override;
    Q_INVOKABLE void playQueueEntry(int index) override;   // queue sheet: play(track:) then point the index at it
    void resolveViaJSEngine(const Track &track, const QString &source,
                            std::optional<double> resumeTime, std::optional<bool> autoPlay,
                            bool keepLyrics = false, bool forceAutoSwitch = false);
    Q_INVOKABLE void reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch = false) override;
    // Starts a new switching walk for the track (playback failure recovery).
    void tryAutoSwitch(const Track &track, const QString &failedSource,
                       std::optional<double> resumeTime, std::optional<bool> autoPlay);
    using WalkCompletion = SourceResolver::WalkCompletion;
    // Walks qualities[index..] asking the scripts from handler jsStartIndex on; the result is the
    // address as the script gave it (not cleaned), with the script and handler that answered it,
    // and the quality that produced it. A walk still unanswered after resolutionTimeoutSeconds()
    // fails (code kResolutionTimeoutCode); a later answer is dropped.
    double resolutionTimeoutSeconds() const;
    void resolveMusicUrlWithFallback(const QString &source, const QJsonObject &musicInfo,
                                     const QStringList &qualities, int index, int jsStartIndex,
                                     WalkCompletion completion);
    void validatePlayableRemoteURLIfNeeded(const QString &urlText, std::function<void(bool)> completion);
    static QJsonObject buildMusicInfo(const Track &track, const QString &source);
    QStringList qualityFallbackKeys() const;     // of the preferred quality, high to low
    QString preferredQualityKey() const;

    static std::optional<QUrl> cleanPlayableURL(const QString &text);
    static HttpHeaders playbackHTTPHeaders(const QUrl &url);
    static const QByteArray &userAgent();
    // Only http(s) and files inside our own data and cache folders go to the media engine.
    bool isAllowedPlaybackUrl(const QUrl &url) const;

    void showToast(const QString &message) override;
    // What the toast offers besides its text.
    enum class ToastAction { None, OpenScriptLibrary };
    void showToast(const QString &message, ToastAction action);
    // "openScriptLibrary" while the toast says that a custom-source script is needed; else empty.
    QString toastAction() const;
    static inline const QString kSourceScriptNeededMessage =
        QStringLiteral("播放需要自定义音源脚本，请先在脚本库中导入一个");
    void showQualityFallbackToastIfNeeded(const QString &requested, const std::optional<QString> &resolved,
                                          const QString &scene);

    // The kw and kg platforms' own search finds covers their songs lack.
    void lookUpCoverIfNeeded(const Track &track);
    void applyResolvedCoverIfCurrent(const QString &songId, const QString &coverUrl);

    // Resolution sessions: only the newest resolution may start playback. Starting a track, a
    // script resolution, a new switching walk and a retry with the next handler each take a new
    // session and check it (with the track id) before they call startPlayback.
    quint64 beginResolution() { return ++m_resolutionSession; }
    bool isCurrentResolution(quint64 session, const QUuid &trackId) const;

    // ===== Playback engine (PlaybackController; audioplayer_playback.cpp) =====
    void startPlayback(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay)
    {
        m_engine->start(url, resumeTime, autoPlay);
    }
    void stopCurrentPlayback() { m_engine->stop(); }
    Q_INVOKABLE void togglePlayPause() override;
    double rawPlaybackTime() const override { return m_engine->rawTime(); }
    bool hasActivePlayer() const { return m_engine->hasActivePlayer(); }
    const std::optional<int> &playingHandlerIndex() const { return m_playingHandlerIndex; }
    MediaEngine *mediaEngine() const { return m_media; }
    PlaybackController *playbackController() const { return m_engine; }
    // The current start of the media engine; none after a stop.
    const PlaybackSession *playbackSession() const { return m_engine->session(); }
    bool pendingColdResumeAlignment() const { return m_engine->pendingColdResumeAlignment(); }
    bool shouldCacheForSeeking(const QUrl &url) const { return m_engine->shouldCacheForSeeking(url); }
    // Publishes the entry of the current track; loadArtwork also downloads its cover (the entry
    // is replaced whole, so the artwork comes back with that download).
    void setupNowPlayingInfo(bool loadArtwork = true);
    void updateNowPlayingPlaybackInfo(bool force);
    // Empties the lyric line (album title) of the Now Playing entry, keeping the rest.
    void clearNowPlayingLyricLine();
    // Application life cycle.
    void handleDidBecomeActive();
    void handleWillEnterForeground();
    void handleDidEnterBackground();
    void handleWillTerminate();

    // ===== Lyrics (audioplayer_lyrics.cpp) =====
    void fetchLyrics(const Track &track, bool clearFirst);
    Q_INVOKABLE void fetchLyricsForCurrentTrack() override;
    void updateNowPlayingLyrics(double time);

    // ===== Playback engine additions (audioplayer_playback.cpp) =====
    // What the desktop's media controls show; absent with no current track.
    using NowPlayingInfo = NowPlayingPublisher::Info;
    const std::optional<NowPlayingInfo> &nowPlayingInfo() const { return m_nowPlaying->info(); }
    bool remoteCommandsConfigured() const { return m_engine->remoteCommandsConfigured(); }
    // Remote commands (media keys, desktop controls). Each answers at once whether it was
    // accepted; the action runs on a later main-thread turn.
    bool remotePlay();
    bool remotePause();
    bool remoteTogglePlayPause();
    bool remoteNextTrack();
    bool remotePreviousTrack();
    bool remoteChangePlaybackPosition(double seconds);
    bool remoteChangePlaybackRate(double rate);
    // endsItem false: the item only stalled and may recover by itself, so without a recovery
    // to run it is left alone.
    void handlePlaybackFailure(const std::optional<Error> &error, bool endsItem = true);
    void retryWithNextHandler(const Track &track, const QString &source, int startIndex);
    bool holdsAutoNextBackgroundTask() const { return m_engine->holdsAutoNextBackgroundTask(); }
    static double lyricAutoLeadSeconds() { return 0; }
    static double lyricTimelineTime(double time);
    std::optional<double> sanitizedPlayableDuration(double reported) const
    {
        return m_engine->sanitizedPlayableDuration(reported);
    }
    static QString cacheKey(const QUrl &url);
    // The current cover without lyrics, once one has been loaded.
    const QImage &currentArtworkImage() const { return m_nowPlaying->artwork(); }

    // ===== Lyric additions (audioplayer_lyrics.cpp) =====
    static QList<LyricLine> parseLRC(const QString &text);
    static QList<LyricLine> parseBilingualLRC(const QString &primary, const QString &translation);
    double lyricReferenceTime() const override;
    std::optional<QString> getCurrentLyric(double time) const;
    // The line under the lyric cursor (what the lyric view highlights), or empty.
    QString cursorLyricLine() const;

    // ===== Reactions to scripts and appearance =====
    // The lyric timing offset changed (wired by the app to the appearance settings).
    void onLyricSyncOffsetChanged();
    // Readies the media engine ahead of the first item (the app calls it after its first frame).
    void prepareMediaEngine();

Q_SIGNALS:
    void remoteSkipIntervalChanged();
    void lockScreenLyricsEnabledChanged();
    // Playback engine additions.
    void nowPlayingInfoChanged();
    // The position moved other than by playing on (a seek, a restart at a position); seconds
    // is where it stands now.
    void positionJumped(double seconds);
    void remoteCommandsConfiguredChanged();   // once, at the first start of an item
    // A play failed because no custom-source script is loaded (the toast says so too).
    void sourceScriptNeeded();

protected:
    // ===== State setters (emit only on change) =====
    void setIsPlaying(bool playing);
    void setCurrentTrack(const std::optional<Track> &track);
    void setProgress(double seconds);
    void setDuration(double seconds);
    void setPlaylistInternal(const QList<Track> &tracks);
    void setCurrentIndexInternal(int index);
    void setLyrics(const QList<LyricLine> &lines) { m_lyricsController->replaceLines(lines); }
    void setCurrentSourceScriptName(const std::optional<QString> &name);
    void setCurrentPlaybackQuality(const std::optional<QString> &quality);

private:
    void setupJSObservers();
    void onSleepTimerExpired();
    bool autoSwitchSettingOn() const;
    void recordPlay(const Track &track);
    // Every source was tried for the track and none played (rescue: after its address failed).
    void onSourcesExhausted(const Track &track, bool rescue);
    void showSourceScriptNeeded();
    // Rescue of a song whose address could not be opened.
    void rescue(const Track &track, const QString &source, bool autoSwitch);
    void retryAtLowerQuality(const Track &track, const QString &source, int handler, int qualityIndex, bool autoSwitch);
    void switchAfterFailure(const Track &track, const QString &source, bool autoSwitch);
    // Stops, shows paused and says that the song could not be played.
    void onNothingLeftToPlay(const Track &track, bool scriptInUseFailed);
    void searchAndPlay(quint64 session, const Track &track, const QStringList &sources, int index,
                       std::optional<double> resumeTime, std::optional<bool> autoPlay, bool rescue);
    void startAutoSwitchWalk(quint64 session, const Track &track, const QString &failedSource,
                             std::optional<double> resumeTime, std::optional<bool> autoPlay, bool rescue = false);
    // Side work of starting a track (snapshot, history, lyrics, cover) waits until the media load
    // has been issued, or the resolution ended without one, so it never delays the first sound.
    // A newer start drops what is still waiting, except work marked evenIfSuperseded.
    void deferStartWork(std::function<void()> work, bool evenIfSuperseded = false);
    void dropStartWork();
    void runStartWork();
    void applyResolution(quint64 session, const Track &track, const QString &source,
                         std::optional<double> resumeTime, std::optional<bool> autoPlay,
                         bool forceAutoSwitch, const QString &requestedQuality,
                         const std::optional<QString> &quality,
                         const Result<ScriptEngine::ResolvedUrl> &resolved);

    // ----- Dependencies -----
    MediaEngine *m_media;
    SettingsStore *m_settings;
    Clock *m_clock;
    ScriptEngine *m_scripts;
    AudioQualityManager *m_quality;
    UrlSession *m_session;
    FileLocations m_files;
    OrvekPreviewLookup m_orvekPreview;
    LocalTrackLookup *m_localTracks;
    PlayHistoryRecorder *m_history;

    // ----- Published state -----
    bool m_isPlaying = false;
    double m_progress = 0;
    double m_duration = 0;
    bool m_showFullPlayer = false;
    double m_playbackRate = 1.0;
    double m_remoteSkipInterval = 15.0;
    bool m_lockScreenLyricsEnabled = true;
    std::optional<QString> m_toastMessage;
    ToastAction m_toastAction = ToastAction::None;
    std::optional<QString> m_currentSourceScriptName;
    std::optional<QString> m_currentPlaybackQuality;

    // ----- Resolution state -----
    quint64 m_resolutionSession = 0;
    // The script handler whose address is playing (none: no script produced it); a retry after
    // a failure goes on from the next one.
    std::optional<int> m_playingHandlerIndex;
    std::optional<QString> m_playingQuality;   // the quality key of the playing address
    std::optional<QString> m_playingSource;    // the source it was resolved against
    bool m_slowSourceNotice = false;           // the last walk ended at its deadline
    bool m_failureExplained = false;           // the failing item showed its own message
    QSet<QString> m_autoSwitchAttemptedKeys;
    struct StartWork {
        std::function<void()> run;
        bool evenIfSuperseded = false;
    };
    QList<StartWork> m_startWork;

    // ----- Snapshot -----
    bool m_hasRestoredLastPlayback = false;
    std::optional<qint64> m_lastPlaybackPersistMs;

    // ----- Parts -----
    PlayQueue *m_queue;
    SleepTimer *m_sleepTimer;
    SourceResolver *m_resolver;
    LyricsController *m_lyricsController;
    NowPlayingPublisher *m_nowPlaying;
    class EngineHost;
    friend class EngineHost;
    std::unique_ptr<EngineHost> m_engineHost;
    PlaybackController *m_engine;

    // ----- Playback engine additions (audioplayer_playback.cpp) -----
    void setupLifecycle(AppLifecycle *lifecycle);
    void applyArtwork(const QUuid &trackId);
    void writeLockScreenLyric(const QString &line);

    AppLifecycle *m_lifecycle = nullptr;

    // ----- Lyric additions (audioplayer_lyrics.cpp) -----
};
