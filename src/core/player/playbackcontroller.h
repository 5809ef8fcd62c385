#pragma once

#include "core/player/playbackdriver.h"
#include "core/player/playbacksession.h"
#include "platform/error.h"
#include "platform/dispatch/clock.h"
#include "platform/files/filelocations.h"
#include "platform/media/mediaengine.h"
#include "platform/net/urlsession.h"
#include "platform/system/audiosession.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PlayQueue;
class SettingsStore;
class SourceResolver;

// The media engine side of the player: starting and stopping items (one PlaybackSession per
// start), readiness and the resume checks, pause and resume with alignment, the periodic tick,
// seeking through the seek cache, the playback rate and the audio session. What the user sees
// (position, length, playing, Now Playing) belongs to the player, reached through Host; what
// happened to the item (loaded, failed, finished) goes out as signals. Main thread only.
class PlaybackController : public QObject, public PlaybackDriver {
    Q_OBJECT
public:
    // The player's side of the state machine.
    class Host {
    public:
        virtual ~Host() = default;
        virtual double shownProgress() const = 0;
        virtual void showProgress(double seconds) = 0;
        virtual double shownDuration() const = 0;
        virtual void showDuration(double seconds) = 0;
        virtual bool shownPlaying() const = 0;
        virtual void showPlaying(bool playing) = 0;
        virtual double playbackRate() const = 0;
        virtual void publishEntry(bool loadArtwork) = 0;
        virtual void publishPlayback(bool force) = 0;
        // Writes the playback snapshot; unforced, at most every 1.2 s.
        virtual void persist(bool force) = 0;
        virtual void toast(const QString &message) = 0;
    };

    struct Dependencies {
        MediaEngine *media = nullptr;
        Clock *clock = nullptr;
        SettingsStore *settings = nullptr;
        UrlSession *session = nullptr;            // seek-cache downloads
        FileLocations files;
        SourceResolver *resolver = nullptr;       // allowed addresses and request headers
        AudioSession *audioSession = nullptr;     // null: a private desktop session
        PlayQueue *queue = nullptr;               // the listed length of its current track; null: none
    };

    static constexpr double kProgressObserverIntervalSeconds = 0.2;

    PlaybackController(const Dependencies &deps, Host *host, QObject *parent = nullptr);
    ~PlaybackController() override;

    // ---- Starting and stopping ----
    void start(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay) override;
    void stop();
    bool hasActivePlayer() const { return m_hasActivePlayer; }
    // The current start of the media engine; none after a stop.
    const QPointer<PlaybackSession> &session() const { return m_playback; }
    const std::optional<QUrl> &currentUrl() const { return m_currentPlaybackURL; }
    MediaEngine::Ticket currentTicket() const;
    quint64 loadsIssued() const override { return m_loadsIssued; }   // media loads started, ever
    // The user's wish for sound; readiness follows it.
    bool desiredPlaying() const override { return m_desiredIsPlaying; }
    void setDesiredPlaying(bool playing) { m_desiredIsPlaying = playing; }
    // A restored session: the first play re-aligns a remote stream through a local copy.
    bool pendingColdResumeAlignment() const { return m_pendingColdResumeAlignment; }
    void setPendingColdResumeAlignment(bool pending) { m_pendingColdResumeAlignment = pending; }
    void setProgressSuppressed(bool suppressed);

    // ---- Pause, resume, rate ----
    // Pause or resume of an item that was started.
    void togglePause();
    // Pauses and stops the tick (the wish for sound is kept unless wantSound is false).
    void hold(bool wantSound);
    void startAtConfiguredRate();
    void applyRate();
    // Plays the item from its start again.
    void restart();
    double rawTime() const;
    std::optional<double> sanitizedPlayableDuration(double reported) const;
    void removeObserver();

    // ---- Seeking ----
    void seek(double seconds);
    bool shouldCacheForSeeking(const QUrl &url) const;
    void downloadToLocalCache(const QUrl &remoteUrl, std::function<void(std::optional<QUrl>)> completion);

    // ---- Background task, audio session ----
    void beginAutoNextBackgroundTask();
    void endAutoNextBackgroundTask();
    bool holdsAutoNextBackgroundTask() const { return m_autoNextTask != BackgroundTasks::kInvalid; }
    void activateAudioSession();
    void handleAudioSessionInterruption(bool began);
    bool remoteCommandsConfigured() const { return m_remoteCommandsConfigured; }

    // ---- What a start and a rescue ask ----
    void prepareMedia() override { m_media->prepare(); }
    void holdFailedItem() override;
    void stopFailedItem() override;
    bool failureExplained() const override;

Q_SIGNALS:
    // A load was issued for the item (or refused): the start's side work may run.
    void loadIssued();
    // The item failed (endsItem false: it only stalled).
    void itemFailed(const std::optional<Error> &error, bool endsItem);
    // The item played to its end.
    void itemFinished();
    // Seconds of listening to the current song.
    void listened(double seconds);
    // The position moved other than by playing on; seconds is where it stands now.
    void positionJumped(double seconds);
    // A tick published the position (seconds, as shown).
    void ticked(double seconds);
    void remoteCommandsConfiguredChanged();   // once, at the first start of an item

private:
    void endSession();
    void onMediaReady(MediaEngine::Ticket ticket);
    void onMediaEnded(MediaEngine::Ticket ticket, MediaEngine::EndReason reason, const QString &message);
    void onMediaDuration(MediaEngine::Ticket ticket, double seconds);
    void onMediaStalled(MediaEngine::Ticket ticket);
    void onSeekFinished(MediaEngine::Ticket ticket);
    void onResumeSeekFinished(MediaEngine::Ticket ticket);
    void finishResumeSeek(const QPointer<PlaybackSession> &session, double target, bool fromWatchdog);
    void verifyResume(const QPointer<PlaybackSession> &session, double target, double reached);
    void startOrHold();
    void resumeWithAlignment();
    void playAfterAlignment();
    bool standsAtEnd() const;
    void closingStep();
    void setupObserver(const QPointer<PlaybackSession> &session);
    void tick(const QPointer<PlaybackSession> &session);
    void publishPosition();

    MediaEngine *m_media;
    Clock *m_clock;
    SettingsStore *m_settings;
    UrlSession *m_session;
    FileLocations m_files;
    SourceResolver *m_resolver;
    AudioSession *m_audioSession;
    PlayQueue *m_queue;
    Host *m_host;

    bool m_hasActivePlayer = false;            // a media item was started and not stopped
    QPointer<PlaybackSession> m_playback;      // the current start; ended by a stop or a newer start
    std::optional<QUrl> m_currentPlaybackURL;
    bool m_desiredIsPlaying = true;
    bool m_suppressTimeObserverProgress = false;
    std::optional<qint64> m_suppressProgressSinceMs;
    bool m_pendingColdResumeAlignment = false;
    bool m_itemAtEnd = false;   // the current item played to its end and stands there
    bool m_shouldResumeAfterInterruption = false;
    QSet<QString> m_preCacheInProgressKeys;
    QSet<QString> m_resumeRecoveryInProgressKeys;
    BackgroundTasks m_backgroundTasks;
    BackgroundTasks::Id m_autoNextTask = BackgroundTasks::kInvalid;
    std::unique_ptr<RepeatingWork> m_tickWork; // null while no observer is installed
    QPointer<PlaybackSession> m_tickSession;
    bool m_remoteCommandsConfigured = false;
    quint64 m_loadsIssued = 0;
};
