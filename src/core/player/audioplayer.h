#pragma once

#include "core/engine/scriptengine.h"
#include "core/player/lyricscontroller.h"
#include "core/player/nowplayingpublisher.h"
#include "core/player/playbackcontroller.h"
#include "core/player/playercontrol.h"
#include "core/player/playerservices.h"
#include "core/player/playersettings.h"
#include "core/player/playersnapshot.h"
#include "core/player/playqueue.h"
#include "core/player/sleeptimer.h"
#include "core/player/sourceresolver.h"
#include "core/player/trackstarter.h"
#include "platform/dispatch/clock.h"
#include "platform/files/filelocations.h"
#include "platform/media/mediaengine.h"
#include "platform/net/urlsession.h"
#include "platform/system/audiosession.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class AudioQualityManager;
class PlaybackRescue;
class SettingsStore;

// The one player of the app, a facade over its parts: the queue (PlayQueue), starting a track
// (TrackStarter, through SourceResolver), the media engine (PlaybackController), the rescue of a
// failed address (PlaybackRescue), lyrics, Now Playing, the sleep timer and the snapshot. It owns
// what the screens see (playing, position, playback settings) and asks the shell for toasts.
// Main thread only.
class AudioPlayer : public PlayerControl {
    Q_OBJECT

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
        AudioSession *audioSession = nullptr;     // null: a private desktop session
        SourceResolver::PlayableProbe playableProbe;   // empty: the media engine's check
        AppLifecycle *lifecycle = nullptr;        // null: no life-cycle reactions
        // Looks for a downloaded lyric file's text for a track (asked first).
        using LocalLyricsAnswer = LyricsController::LocalLyricsAnswer;
        LyricsController::LocalLyricsLookup localLyrics;
        LyricTranslator *lyricTranslator = nullptr;   // null: no automatic translation
        PlayerSettings *playerSettings = nullptr;     // null: the player's own, on settings
        // The media controls' cover, whole; empty: downloaded over session on its own.
        NowPlayingPublisher::ArtworkLoader artwork;
    };

    static constexpr double kProgressObserverIntervalSeconds = PlaybackController::kProgressObserverIntervalSeconds;
    static inline const QString kSourceScriptNeededMessage =
        QStringLiteral("播放需要自定义音源脚本，请先在脚本库中导入一个");

    explicit AudioPlayer(const Dependencies &deps, QObject *parent = nullptr);
    ~AudioPlayer() override;
    // The app's player, built on first use from productionDependencies().
    static AudioPlayer *shared();
    // The production parts; defined where those parts are wired together.
    static Dependencies productionDependencies();

    // The parts (for tests and the wiring).
    SourceResolver *sourceResolver() const { return m_resolver; }
    TrackStarter *trackStarter() const { return m_starter; }
    PlaybackController *playbackController() const { return m_engine; }
    // The settings the player follows (lyric offset and translation, lock screen, skip interval).
    PlayerSettings *playerSettings() const { return m_playerSettings; }
    // The current start of the media engine; none after a stop.
    const PlaybackSession *playbackSession() const { return m_engine->session(); }

    // ===== PlayerControl =====
    bool isPlaying() const override { return m_isPlaying; }
    const std::optional<Track> &currentTrack() const override { return m_queue->current(); }
    bool hasCurrentTrack() const override { return m_queue->current().has_value(); }
    QString currentTrackId() const override;
    QString currentTrackName() const override { return m_queue->current() ? m_queue->current()->name() : QString(); }
    QString currentTrackArtist() const override { return m_queue->current() ? m_queue->current()->artist() : QString(); }
    QString currentTrackCoverUrl() const override;
    QString currentTrackSource() const override;
    SongKey currentSongKey() const override { return m_queue->currentKey(); }
    double progress() const override { return m_progress; }
    double duration() const override { return m_duration; }
    double rawPlaybackTime() const override { return m_engine->rawTime(); }
    double lyricReferenceTime() const override { return lyricTimelineTime(rawPlaybackTime()); }

    const QList<Track> &playlist() const override { return m_queue->tracks(); }
    int currentIndex() const override { return m_queue->index(); }
    void setCurrentIndex(int index) override { m_queue->setIndex(index); }
    PlayMode playMode() const override { return m_queue->mode(); }
    QString playModeRaw() const override { return playmode::rawValue(m_queue->mode()); }

    const QList<LyricLine> &lyrics() const override { return m_lyrics->lines(); }
    bool isLyricsLoading() const override { return m_lyrics->isLoading(); }
    int currentLyricIndex() const override { return m_lyrics->cursorIndex(); }
    const std::optional<QUuid> &currentLyricLineId() const override { return m_lyrics->cursorLineId(); }
    QString currentLyricLineIdText() const override;

    double playbackRate() const override { return m_playbackRate; }
    const std::optional<QString> &currentSourceScriptName() const override { return m_scriptName; }
    QString currentSourceScriptNameText() const override { return m_scriptName.value_or(QString()); }
    const std::optional<QString> &currentPlaybackQuality() const override { return m_quality; }
    QString currentPlaybackQualityText() const override { return m_quality.value_or(QString()); }
    const std::optional<int> &sleepTimerRemaining() const override { return m_sleepTimer->remaining(); }
    int sleepTimerRemainingOrMinusOne() const override { return m_sleepTimer->remaining().value_or(-1); }
    bool sleepTimerActive() const override { return m_sleepTimer->isActive(); }

    void play(const Track &track) override;
    void setPlaylist(const QList<Track> &tracks, int startIndex) override;
    // Queue sheet: play(track:) then point the index at it.
    Q_INVOKABLE void playQueueEntry(int index) override;
    Q_INVOKABLE void playNext(bool automatic = false) override;
    Q_INVOKABLE void playPrevious() override;
    Q_INVOKABLE void togglePlayPause() override;
    Q_INVOKABLE void togglePlayMode() override { m_queue->cycleMode(); }
    Q_INVOKABLE void seek(double seconds) override { m_engine->seek(seconds); }
    Q_INVOKABLE void setSleepTimer(int seconds) override { m_sleepTimer->start(seconds); }
    Q_INVOKABLE void cancelSleepTimer() override { m_sleepTimer->cancel(); }
    Q_INVOKABLE void setPlaybackRate(double rate) override;
    Q_INVOKABLE void cyclePlaybackRate() override;
    Q_INVOKABLE void reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch = false) override;
    Q_INVOKABLE void fetchLyricsForCurrentTrack() override;
    void showToast(const QString &message) override { showToast(message, ToastAction::None); }

    // ===== Beyond PlayerControl =====
    enum class ToastAction { None, OpenScriptLibrary };
    void showToast(const QString &message, ToastAction action);
    void showQualityFallbackToastIfNeeded(const QString &requested, const std::optional<QString> &resolved,
                                          const QString &scene);
    void stopCurrentPlayback() { m_engine->stop(); }
    void fetchLyrics(const Track &track, bool clearFirst) { m_lyrics->fetch(track, clearFirst); }
    static QList<LyricLine> parseLRC(const QString &text);
    static double lyricTimelineTime(double time);
    std::optional<QString> getCurrentLyric(double time) const { return m_lyrics->lineAt(lyricTimelineTime(time)); }

    void persistCurrentPlaybackState(bool force);
    void restoreLastPlaybackIfNeeded();

    // What the desktop's media controls show; absent with no current track.
    using NowPlayingInfo = NowPlayingPublisher::Info;
    const std::optional<NowPlayingInfo> &nowPlayingInfo() const { return m_nowPlaying->info(); }
    // The current cover without lyrics, once one has been loaded.
    const QImage &currentArtworkImage() const { return m_nowPlaying->artwork(); }
    bool remoteCommandsConfigured() const { return m_engine->remoteCommandsConfigured(); }
    // Remote commands (media keys, desktop controls). Each answers at once whether it was
    // accepted; the action runs on a later main-thread turn.
    bool remotePlay() { return later([this] { if (!m_isPlaying) togglePlayPause(); }); }
    bool remotePause() { return later([this] { if (m_isPlaying) togglePlayPause(); }); }
    bool remoteTogglePlayPause() { return later([this] { togglePlayPause(); }); }
    bool remoteNextTrack() { return later([this] { playNext(false); }); }
    bool remotePreviousTrack() { return later([this] { playPrevious(); }); }
    bool remoteChangePlaybackPosition(double seconds);
    bool remoteChangePlaybackRate(double rate);

    // Application life cycle.
    void handleDidBecomeActive();
    void handleWillEnterForeground();
    void handleDidEnterBackground() { persistCurrentPlaybackState(true); }
    void handleWillTerminate() { persistCurrentPlaybackState(true); }
    // Readies the media engine ahead of the first item (the app calls it after its first frame).
    void prepareMediaEngine() { m_media->prepare(); }

Q_SIGNALS:
    void nowPlayingInfoChanged();
    // The position moved other than by playing on (a seek, a restart at a position); seconds
    // is where it stands now.
    void positionJumped(double seconds);
    void remoteCommandsConfiguredChanged();   // once, at the first start of an item
    // A play failed because no custom-source script is loaded (the toast says so too).
    void sourceScriptNeeded();

protected:
    // State setters (emit only on change).
    void setIsPlaying(bool playing);
    void setProgress(double seconds);
    void setDuration(double seconds);
    void setLyrics(const QList<LyricLine> &lines) { m_lyrics->replaceLines(lines); }
    void setCurrentSourceScriptName(const std::optional<QString> &name);
    void setCurrentPlaybackQuality(const std::optional<QString> &quality);

private:
    // Makes entry index current and starts it.
    void moveTo(int index);
    class PartsHost;
    friend class PartsHost;
    void onSleepTimerExpired();
    // Runs fn on a later main-thread turn (unless the player is gone); true.
    bool later(std::function<void()> fn);
    // Publishes the entry of the current track; loadArtwork also downloads its cover.
    void setupNowPlayingInfo(bool loadArtwork = true);
    void updateNowPlayingPlaybackInfo(bool force);
    void updateNowPlayingLyrics(double time);
    void writeLockScreenLyric(const QString &line) { m_nowPlaying->writeLyricLine(line); }
    QString lockScreenLine() const;
    void onLyricSyncOffsetChanged();
    void onLockScreenLyricsChanged();

    MediaEngine *m_media;
    SettingsStore *m_settings;
    Clock *m_clock;
    PlayHistoryRecorder *m_history;
    PlayerSettings *m_playerSettings;

    bool m_isPlaying = false;
    double m_progress = 0;
    double m_duration = 0;
    double m_playbackRate = 1.0;
    std::optional<QString> m_scriptName;   // the script whose address plays
    std::optional<QString> m_quality;      // the quality key of the playing address

    std::unique_ptr<PartsHost> m_host;
    PlayQueue *m_queue;
    SleepTimer *m_sleepTimer;
    SourceResolver *m_resolver;
    LyricsController *m_lyrics;
    NowPlayingPublisher *m_nowPlaying;
    PlayerSnapshot m_snapshot;
    PlaybackController *m_engine;
    TrackStarter *m_starter;
    PlaybackRescue *m_rescue;
};
