// The media engine side of the player: starting and stopping items, readiness and resume
// verification, failure recovery, pause and resume with alignment, the periodic tick, remote
// commands, Now Playing, the audio session and life cycle, rate and the seek cache.
#include "audioplayer.h"

#include "core/engine/scriptengine.h"
#include "core/models/audioquality.h"
#include "core/player/lyricartwork.h"
#include "core/player/seekcache.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"
#include "platform/system/applifecycle.h"

#include <QDir>
#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr auto kReadinessTimeout = 15s;
constexpr auto kResumeSeekWatchdog = 2s;
constexpr auto kAlignmentSeekFallback = 1s;
constexpr auto kAlignmentSettle = 120ms;
constexpr auto kAutoNextDeadline = 18s;
constexpr qint64 kSuppressionLimitMs = 2500;
constexpr double kOpenedAtTargetTolerance = 0.5;

bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0; }
} // namespace

void AudioPlayer::setupPlaybackEngine(const Dependencies &deps)
{
    m_audioSession = deps.audioSession ? deps.audioSession : new AudioSession(this);
    m_lifecycle = deps.lifecycle;
    m_localLyrics = deps.localLyrics;
    connect(m_media, &MediaEngine::durationChanged, this, &AudioPlayer::onMediaDuration);
    connect(m_media, &MediaEngine::stalled, this, &AudioPlayer::onMediaStalled);
    connect(m_media, &MediaEngine::seekFinished, this, &AudioPlayer::onResumeSeekFinished);
    connect(m_media, &MediaEngine::positionStarted, this, [this](MediaEngine::Ticket ticket) {
        if (ticket == m_ticket && m_tickWork && m_tickSessionId == m_playbackSessionId)
            publishPosition();
    });
    connect(m_audioSession, &AudioSession::interruptionBegan, this, [this] { handleAudioSessionInterruption(true); });
    connect(m_audioSession, &AudioSession::interruptionEnded, this, [this] { handleAudioSessionInterruption(false); });
    if (m_lifecycle) {
        connect(m_lifecycle, &AppLifecycle::didBecomeActive, this, &AudioPlayer::handleDidBecomeActive);
        connect(m_lifecycle, &AppLifecycle::willEnterForeground, this, &AudioPlayer::handleWillEnterForeground);
        connect(m_lifecycle, &AppLifecycle::didEnterBackground, this, &AudioPlayer::handleDidEnterBackground);
        connect(m_lifecycle, &AppLifecycle::willTerminate, this, &AudioPlayer::handleWillTerminate);
    }
}

// ===== Starting and stopping =====

void AudioPlayer::prepareMediaEngine()
{
    m_media->prepare();
}

void AudioPlayer::startPlayback(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay)
{
    // Nothing but http(s) and our own files ever reaches the media engine.
    if (!isAllowedPlaybackUrl(url)) {
        runStartWork();
        return;
    }
    const QUuid session = QUuid::createUuid();
    m_playbackSessionId = session;
    stopCurrentPlayback();
    m_currentPlaybackURL = url;
    configureAudioSessionForPlayback();
    if (autoPlay)
        m_desiredIsPlaying = *autoPlay;

    std::optional<double> target;
    if (resumeTime && std::isfinite(*resumeTime) && *resumeTime > 0.2)
        target = *resumeTime;
    if (target) {
        setProgress(*target);
        setProgressSuppressed(true);
        Q_EMIT positionJumped(*target);
    } else {
        setProgress(0);
        setProgressSuppressed(false);
    }

    MediaEngine::LoadOptions options;
    for (const auto &[name, value] : playbackHTTPHeaders(url)) {
        if (name.compare("User-Agent", Qt::CaseInsensitive) == 0)
            options.userAgent = value;
        else if (name.compare("Referer", Qt::CaseInsensitive) == 0)
            options.referrer = value;
        else
            options.headers.append({name, value});
    }
    // Sound wanted and nothing to seek to first: the engine starts playing as soon as it can
    // (readiness still pauses it when a pause came meanwhile). Otherwise readiness decides.
    options.paused = target.has_value() || !m_desiredIsPlaying;
    // The engine opens the item at the target already; readiness still seeks exactly and
    // verifies where it landed.
    options.startSeconds = target.value_or(0.0);
    m_itemStart = ItemStart{session, url, autoPlay, resumeTime, target, false};
    m_resumeSeekPending = false;
    m_ticket = m_media->load(url, options);
    m_hasActivePlayer = true;
    ++m_loadsIssued;

    setupNowPlayingInfo();
    setupRemoteCommands();

    // The watchdog belongs to this item: a stop or a newer start cancels it, so it never
    // reports a timeout against whatever is started next.
    QPointer<AudioPlayer> self(this);
    const MediaEngine::Ticket ticket = m_ticket;
    m_readinessWatchdog = m_clock->schedule(kReadinessTimeout, [self, session, ticket] {
        if (!self || self->m_playbackSessionId != session || self->m_ticket != ticket)
            return;
        self->m_readinessWatchdog = 0;
        const bool ready = self->m_hasActivePlayer && self->m_media->currentTicket() == ticket
            && self->m_media->isReady();
        if (!ready)
            self->handlePlaybackFailure(Error{QStringLiteral("AudioPlayer"), -20, QStringLiteral("播放超时")});
    });

    if (shouldCacheForSeeking(url)) {
        const QString key = url.toString(QUrl::FullyEncoded);
        if (!m_preCacheInProgressKeys.contains(key)) {
            m_preCacheInProgressKeys.insert(key);
            downloadToLocalCache(url, [self, session, key](std::optional<QUrl> local) {
                dispatch::main(self, [self, session, key, local] {
                    if (self->m_playbackSessionId != session)
                        return;
                    self->m_preCacheInProgressKeys.remove(key);
                    if (!local || !self->m_currentPlaybackURL
                        || self->m_currentPlaybackURL->toString(QUrl::FullyEncoded) != key)
                        return;
                    const double t = self->m_hasActivePlayer ? self->m_media->position() : self->m_progress;
                    self->startPlayback(*local, std::isfinite(t) ? t : self->m_progress, self->m_desiredIsPlaying);
                });
            });
        }
    }
    runStartWork();
}

void AudioPlayer::stopCurrentPlayback()
{
    removeObserver();
    if (m_readinessWatchdog) {
        m_clock->cancel(m_readinessWatchdog);
        m_readinessWatchdog = 0;
    }
    if (m_hasActivePlayer)
        m_media->stop();
    m_hasActivePlayer = false;
    m_ticket = 0;
    m_currentPlaybackURL.reset();
    m_resumeSeekPending = false;
}

// ===== Readiness and resume verification =====

void AudioPlayer::onMediaReady(MediaEngine::Ticket ticket)
{
    if (ticket != m_ticket || !m_hasActivePlayer || m_itemStart.session != m_playbackSessionId)
        return;
    m_itemStart.statusHandled = true;
    const QUuid session = m_playbackSessionId;
    if (!m_itemStart.resumeTarget) {
        setProgressSuppressed(false);
        setupObserver(session);
        startOrHold();
        setupNowPlayingInfo();
        return;
    }
    const double target = *m_itemStart.resumeTarget;
    // The engine opened the item at the target (an exact start): that was the seek.
    const double opened = m_media->position();
    if (std::isfinite(opened) && std::abs(opened - target) <= kOpenedAtTargetTolerance) {
        finishResumeSeek(session, target, false);
        return;
    }
    m_resumeSeekPending = true;
    m_media->seek(target);
    QPointer<AudioPlayer> self(this);
    m_clock->schedule(kResumeSeekWatchdog, [self, session, target] {
        dispatch::main(self, [self, session, target] { self->finishResumeSeek(session, target, true); });
    });
}

void AudioPlayer::onResumeSeekFinished(MediaEngine::Ticket ticket)
{
    if (ticket != m_ticket || !m_resumeSeekPending || !m_itemStart.resumeTarget)
        return;
    m_resumeSeekPending = false;
    const QUuid session = m_playbackSessionId;
    const double target = *m_itemStart.resumeTarget;
    dispatch::main(this, [this, session, target] { finishResumeSeek(session, target, false); });
}

void AudioPlayer::finishResumeSeek(const QUuid &session, double target, bool fromWatchdog)
{
    if (session != m_playbackSessionId)
        return;
    if (fromWatchdog && !m_suppressTimeObserverProgress)
        return;   // the seek completed in time
    const double position = m_hasActivePlayer ? m_media->position() : (fromWatchdog ? 0.0 : target);
    if (fromWatchdog) {
        verifyResume(session, target, std::isfinite(position) ? position : 0.0);
        if (finiteNonNegative(position))
            setProgress(position);
    } else {
        setProgress(finiteNonNegative(position) ? position : target);
        verifyResume(session, target, position);
    }
    Q_EMIT positionJumped(m_progress);
    setProgressSuppressed(false);
    setupObserver(session);
    startOrHold();
    if (!fromWatchdog)
        setupNowPlayingInfo();
}

void AudioPlayer::startOrHold()
{
    if (m_desiredIsPlaying) {
        activateAudioSessionIfNeeded();
        startPlaybackAtConfiguredRate();
    } else {
        if (m_hasActivePlayer)
            m_media->pause();
        setIsPlaying(false);
    }
}

void AudioPlayer::verifyResume(const QUuid &session, double target, double reached)
{
    if (session != m_playbackSessionId)
        return;
    if (!(target > 1.0 && std::abs(reached - target) > 1.5))
        return;
    const QUrl url = m_itemStart.url;
    if (url.isLocalFile())
        return;
    const QString key = QStringLiteral("resume:") + url.toString(QUrl::FullyEncoded);
    if (m_resumeRecoveryInProgressKeys.contains(key))
        return;
    m_resumeRecoveryInProgressKeys.insert(key);
    const std::optional<bool> autoPlay = m_itemStart.autoPlay;
    QPointer<AudioPlayer> self(this);
    downloadToLocalCache(url, [self, session, key, target, reached, autoPlay](std::optional<QUrl> local) {
        dispatch::main(self, [self, session, key, target, reached, autoPlay, local] {
            if (self->m_playbackSessionId != session)
                return;
            self->m_resumeRecoveryInProgressKeys.remove(key);
            if (!local) {
                if (finiteNonNegative(reached))
                    self->setProgress(reached);
                return;
            }
            self->startPlayback(*local, target, autoPlay);
        });
    });
}

void AudioPlayer::onMediaDuration(MediaEngine::Ticket ticket, double seconds)
{
    if (ticket != m_ticket)
        return;
    if (const auto value = sanitizedPlayableDuration(seconds)) {
        setDuration(*value);
        updateNowPlayingPlaybackInfo(true);
    }
}

void AudioPlayer::onMediaEnded(MediaEngine::Ticket ticket, MediaEngine::EndReason reason, const QString &message)
{
    if (ticket != m_ticket || !m_hasActivePlayer)
        return;
    if (reason == MediaEngine::EndReason::Eof) {
        beginAutoNextBackgroundTask();
        m_desiredIsPlaying = true;
        activateAudioSessionIfNeeded();
        playNext(true);
        return;
    }
    // An item that never became ready failed to open; a local file says why. Certificate
    // failures are not retried over plain http: they go to the recovery like any failure.
    if (!m_itemStart.statusHandled && m_itemStart.url.isLocalFile())
        showToast(message.isEmpty() ? QStringLiteral("本地文件无法播放，请检查格式或文件完整性") : message);
    handlePlaybackFailure(Error{QStringLiteral("MediaEngine"), -1, message});
}

void AudioPlayer::onMediaStalled(MediaEngine::Ticket ticket)
{
    // A stall is not an end: the item goes on once data arrives, unless a recovery takes over.
    if (ticket == m_ticket && m_hasActivePlayer)
        handlePlaybackFailure(std::nullopt, false);
}

// ===== Failure recovery =====

void AudioPlayer::handlePlaybackFailure(const std::optional<Error> &, bool endsItem)
{
    // A failed item plays no more, so the state never keeps showing "playing", whatever the
    // recovery below decides; a stalled one is left to recover by itself.
    const bool wasShownPlaying = m_isPlaying;
    auto stopFailingStream = [this] {
        if (m_hasActivePlayer)
            m_media->pause();
        setIsPlaying(false);
        setupNowPlayingInfo();
    };
    const auto track = m_currentTrack;
    const auto source = track ? track->source() : std::nullopt;
    const bool recover = autoSwitchSettingOn() && source && !source->trimmed().isEmpty()
        && !musicsource::fromRawValue(*source);
    if (!recover) {
        if (wasShownPlaying && endsItem)
            stopFailingStream();
        return;
    }
    stopFailingStream();
    // The handler after the one that produced this item's address, not after whatever the
    // engine resolved last (downloads and other resolutions run through it too). An address no
    // handler produced (a download, a stored link) goes straight to switching.
    const int count = m_scripts->getHandlerCount(QStringLiteral("request"));
    const int next = m_playingHandlerIndex ? *m_playingHandlerIndex + 1 : count;
    if (next < count) {
        retryWithNextHandler(*track, *source, next);
        return;
    }
    const QString key = track->id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + *source;
    if (m_autoSwitchAttemptedKeys.contains(key))
        return;
    m_autoSwitchAttemptedKeys.insert(key);
    tryAutoSwitch(*track, *source, m_progress, m_desiredIsPlaying);
}

void AudioPlayer::retryWithNextHandler(const Track &track, const QString &source, int startIndex)
{
    const QJsonObject musicInfo = buildMusicInfo(track, source);
    const QStringList qualities = qualityFallbackKeys();
    const QString requested = preferredQualityKey();
    QPointer<AudioPlayer> self(this);
    const QUuid trackId = track.id();
    // The song goes on where it failed.
    const std::optional<double> resumeAt = finiteNonNegative(m_progress) ? std::optional<double>(m_progress) : std::nullopt;
    // A retry is a resolution of its own: a newer start or resolution wins over it.
    const quint64 session = beginResolution();
    resolveMusicUrlWithFallback(source, musicInfo, qualities, 0, startIndex,
        [self, track, source, trackId, requested, session, resumeAt](std::optional<QString> quality,
                                                                     Result<ScriptEngine::ResolvedUrl> resolved) {
            dispatch::main(self, [self, track, source, trackId, requested, quality, resolved, session, resumeAt] {
                if (!self->isCurrentResolution(session, trackId))
                    return;
                const auto url = resolved ? cleanPlayableURL(resolved->url) : std::nullopt;
                if (!url) {
                    self->tryAutoSwitch(track, source, std::nullopt, std::nullopt);
                    return;
                }
                const QString scriptName = resolved->scriptName;
                self->setCurrentSourceScriptName(scriptName.isEmpty() ? std::nullopt : std::optional<QString>(scriptName));
                self->setCurrentPlaybackQuality(quality);
                self->showQualityFallbackToastIfNeeded(requested, quality, QStringLiteral("播放"));
                self->showToast(QStringLiteral("已切换至: ") + (scriptName.isEmpty() ? QStringLiteral("其他脚本") : scriptName));
                self->m_playingHandlerIndex = resolved->handlerIndex;
                self->startPlayback(*url, resumeAt, true);
            });
        });
}

// ===== Pause and resume =====

void AudioPlayer::togglePlayPause()
{
    if (!m_hasActivePlayer) {
        if (m_currentTrack)
            play(*m_currentTrack);
        return;
    }
    if (m_isPlaying) {
        m_media->pause();
        setIsPlaying(false);
        m_desiredIsPlaying = false;
        closingStep();
        return;
    }
    m_desiredIsPlaying = true;
    resumeWithAlignment();
}

void AudioPlayer::closingStep()
{
    persistCurrentPlaybackState(true);
    setupNowPlayingInfo();
}

void AudioPlayer::playAfterAlignment()
{
    activateAudioSessionIfNeeded();
    startPlaybackAtConfiguredRate();
}

void AudioPlayer::resumeWithAlignment()
{
    QPointer<AudioPlayer> self(this);
    // A restored session: re-align a remote stream through a local copy first.
    if (m_pendingColdResumeAlignment && std::isfinite(m_progress) && m_progress > 1 && m_currentPlaybackURL
        && !m_currentPlaybackURL->isLocalFile()) {
        m_pendingColdResumeAlignment = false;
        const double target = m_progress;
        const QUrl url = *m_currentPlaybackURL;
        const QString key = QStringLiteral("cold:") + url.toString(QUrl::FullyEncoded);
        if (!m_resumeRecoveryInProgressKeys.contains(key)) {
            m_resumeRecoveryInProgressKeys.insert(key);
            const QUuid session = m_playbackSessionId;
            downloadToLocalCache(url, [self, key, url, target, session](std::optional<QUrl> local) {
                dispatch::main(self, [self, key, url, target, session, local] {
                    self->m_resumeRecoveryInProgressKeys.remove(key);
                    // Another item started meanwhile: this copy belongs to a track no longer
                    // playing.
                    if (self->m_playbackSessionId != session)
                        return;
                    self->startPlayback(local ? *local : url, target, true);
                });
            });
            return;
        }
    }

    const double shown = m_progress;
    const double actual = m_hasActivePlayer ? m_media->position() : 0.0;
    const bool drift = std::isfinite(shown) && shown > 1 && std::isfinite(actual) && std::abs(actual - shown) > 0.5;
    if (!drift) {
        playAfterAlignment();
        closingStep();
        return;
    }
    m_media->seek(shown);
    Q_EMIT positionJumped(shown);
    auto continued = std::make_shared<bool>(false);
    const MediaEngine::Ticket ticket = m_ticket;
    const QUuid session = m_playbackSessionId;
    auto verify = [self, continued, shown, session] {
        if (!self || *continued)
            return;
        *continued = true;
        self->m_clock->schedule(kAlignmentSettle, [self, shown, session] {
            if (!self || self->m_playbackSessionId != session)
                return;
            const double post = self->m_hasActivePlayer ? self->m_media->position() : 0.0;
            const auto url = self->m_currentPlaybackURL;
            if (std::isfinite(post) && std::abs(post - shown) > 1.5 && url && !url->isLocalFile()) {
                const QString key = QStringLiteral("play:") + url->toString(QUrl::FullyEncoded);
                if (!self->m_resumeRecoveryInProgressKeys.contains(key)) {
                    self->m_resumeRecoveryInProgressKeys.insert(key);
                    self->downloadToLocalCache(*url, [self, key, shown, session](std::optional<QUrl> local) {
                        dispatch::main(self, [self, key, shown, session, local] {
                            self->m_resumeRecoveryInProgressKeys.remove(key);
                            if (self->m_playbackSessionId != session)
                                return;
                            if (local)
                                self->startPlayback(*local, shown, true);
                            else
                                self->playAfterAlignment();
                        });
                    });
                    return;
                }
            }
            self->playAfterAlignment();
        });
    };
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_media, &MediaEngine::seekFinished, this, [connection, ticket, verify](MediaEngine::Ticket t) {
        if (t != ticket)
            return;
        QObject::disconnect(*connection);
        verify();
    });
    m_clock->schedule(kAlignmentSeekFallback, [connection, verify] {
        QObject::disconnect(*connection);
        verify();
    });
    closingStep();
}

// ===== Rate, background task and time =====

void AudioPlayer::startPlaybackAtConfiguredRate()
{
    if (!m_hasActivePlayer)
        return;
    m_media->setRate(m_playbackRate);
    m_media->play();
    setIsPlaying(true);
    endAutoNextBackgroundTask();
}

void AudioPlayer::applyPlaybackRateToActivePlayer()
{
    if (!m_hasActivePlayer || !m_isPlaying)
        return;
    m_media->setRate(m_playbackRate);
    // The engine reports its rate asynchronously; the rate asked for is what it plays at.
    if (float(m_playbackRate) > 0.01f)
        endAutoNextBackgroundTask();
}

void AudioPlayer::beginAutoNextBackgroundTask()
{
    endAutoNextBackgroundTask();
    m_autoNextTask = m_backgroundTasks.begin(QStringLiteral("VeltuneAutoNext"));
    QPointer<AudioPlayer> self(this);
    m_clock->schedule(kAutoNextDeadline, [self] {
        if (self)
            self->endAutoNextBackgroundTask();
    });
}

void AudioPlayer::endAutoNextBackgroundTask()
{
    if (m_autoNextTask == BackgroundTasks::kInvalid)
        return;
    m_backgroundTasks.end(m_autoNextTask);
    m_autoNextTask = BackgroundTasks::kInvalid;
}

double AudioPlayer::rawPlaybackTime() const
{
    const double t = m_hasActivePlayer ? m_media->position() : m_progress;
    if (finiteNonNegative(t))
        return t;
    return finiteNonNegative(m_progress) ? m_progress : 0.0;
}

double AudioPlayer::lyricTimelineTime(double time)
{
    const double base = finiteNonNegative(time) ? time : 0.0;
    return std::max(0.0, base + lyricAutoLeadSeconds());
}

std::optional<double> AudioPlayer::sanitizedPlayableDuration(double reported) const
{
    if (!std::isfinite(reported) || reported <= 0)
        return std::nullopt;
    const double expected = m_currentTrack ? m_currentTrack->duration() : 0.0;
    if (std::isfinite(expected) && expected > 0 && (3 * expected < reported || reported < 0.25 * expected))
        return expected;
    if (reported > 43200)
        return std::nullopt;
    return reported;
}

void AudioPlayer::setProgressSuppressed(bool suppressed)
{
    m_suppressTimeObserverProgress = suppressed;
    if (suppressed)
        m_suppressProgressSinceMs = m_clock->monotonicMs();
    else
        m_suppressProgressSinceMs.reset();
}

// ===== Periodic tick =====

void AudioPlayer::removeObserver()
{
    if (m_tickWork)
        m_tickWork->stop();
    m_tickWork.reset();
}

void AudioPlayer::setupObserver(const QUuid &sessionId)
{
    removeObserver();
    if (m_playbackSessionId != sessionId || !m_hasActivePlayer)
        return;
    m_tickSessionId = sessionId;
    m_tickWork = std::make_unique<RepeatingWork>(m_clock);
    QPointer<AudioPlayer> self(this);
    m_tickWork->start(std::chrono::milliseconds(qint64(kProgressObserverIntervalSeconds * 1000)), [self, sessionId] {
        if (self)
            self->tick(sessionId);
    });
    // The first tick is an interval away: show a position the engine already has now.
    publishPosition();
}

// The engine's position on the screen at once, outside the tick (which also counts listening
// time, so it must not run more often).
void AudioPlayer::publishPosition()
{
    if (!m_hasActivePlayer || m_suppressTimeObserverProgress)
        return;
    const double t = m_media->position();
    if (std::isfinite(t) && t >= 0)
        setProgress(t);
}

std::optional<Song> AudioPlayer::songForStats() const
{
    if (!m_currentTrack)
        return std::nullopt;
    return m_currentTrack->toSong();
}

void AudioPlayer::tick(const QUuid &sessionId)
{
    if (m_playbackSessionId != sessionId)
        return;
    if (m_suppressTimeObserverProgress && m_suppressProgressSinceMs
        && m_clock->monotonicMs() - *m_suppressProgressSinceMs > kSuppressionLimitMs)
        setProgressSuppressed(false);
    const double t = m_hasActivePlayer ? m_media->position() : std::nan("");
    const bool playing = m_hasActivePlayer && !m_media->isPaused() && float(m_media->rate()) > 0.01f;
    if (!m_suppressTimeObserverProgress) {
        if (playing) {
            if (std::isfinite(t))
                setProgress(t);
            if (std::isfinite(m_duration) && m_duration > 0 && std::isfinite(m_progress) && m_progress > m_duration + 0.8)
                setDuration(m_progress);
            const auto song = songForStats();
            dispatch::main(this, [this, song] { m_history->recordPlayback(kProgressObserverIntervalSeconds, song); });
        } else if (std::isfinite(t) && std::abs(m_progress - t) > 1.5) {
            setProgress(t);
            Q_EMIT positionJumped(t);
        }
    }
    persistCurrentPlaybackState(false);
    updateNowPlayingPlaybackInfo(false);
    if (m_hasActivePlayer && m_media->hasItem() && m_duration == 0) {
        if (const auto value = sanitizedPlayableDuration(m_media->duration())) {
            setDuration(*value);
            setupNowPlayingInfo();
        }
    }
    updateNowPlayingLyrics(m_progress);
}

// ===== Remote commands =====

void AudioPlayer::setupRemoteCommands()
{
    if (m_remoteCommandsConfigured)
        return;
    m_remoteCommandsConfigured = true;
    Q_EMIT remoteCommandsConfiguredChanged();
}

bool AudioPlayer::remotePlay()
{
    dispatch::main(this, [this] {
        if (!m_isPlaying)
            togglePlayPause();
    });
    return true;
}

bool AudioPlayer::remotePause()
{
    dispatch::main(this, [this] {
        if (m_isPlaying)
            togglePlayPause();
    });
    return true;
}

bool AudioPlayer::remoteTogglePlayPause()
{
    dispatch::main(this, [this] { togglePlayPause(); });
    return true;
}

bool AudioPlayer::remoteNextTrack()
{
    dispatch::main(this, [this] { playNext(false); });
    return true;
}

bool AudioPlayer::remotePreviousTrack()
{
    dispatch::main(this, [this] { playPrevious(); });
    return true;
}

bool AudioPlayer::remoteChangePlaybackPosition(double seconds)
{
    if (!std::isfinite(seconds))
        return false;
    dispatch::main(this, [this, seconds] { seek(seconds); });
    return true;
}

bool AudioPlayer::remoteChangePlaybackRate(double rate)
{
    if (!std::isfinite(rate))
        return false;
    dispatch::main(this, [this, rate] { setPlaybackRate(rate); });
    return true;
}

// ===== Now Playing =====

void AudioPlayer::publishNowPlaying(const std::optional<NowPlayingInfo> &info)
{
    if (info == m_nowPlaying)
        return;
    m_nowPlaying = info;
    Q_EMIT nowPlayingInfoChanged();
}

void AudioPlayer::setupNowPlayingInfo(bool loadArtwork)
{
    if (!m_currentTrack) {
        m_currentArtworkImage = QImage();
        publishNowPlaying(std::nullopt);
        return;
    }
    const Track track = *m_currentTrack;
    NowPlayingInfo info;
    info.trackId = track.id().toString(QUuid::WithoutBraces).toUpper();
    info.title = track.name();
    info.artist = track.artist();
    if (m_lockScreenLyricsEnabled)
        info.albumTitle = getCurrentLyric(m_progress).value_or(QString());
    info.durationSeconds = m_duration;
    info.elapsedSeconds = m_progress;
    info.playbackRate = m_isPlaying ? m_playbackRate : 0.0;
    // The whole entry is replaced: the artwork comes back with the cover download.
    publishNowPlaying(info);
    if (!loadArtwork)
        return;

    const QUrl cover = track.coverUrl() ? QUrl(*track.coverUrl()) : QUrl();
    const QString scheme = cover.scheme().toLower();
    if (!cover.isValid() || (scheme != u"http" && scheme != u"https") || !m_session) {
        m_currentArtworkImage = QImage();
        return;
    }
    UrlRequest request;
    request.url = cover;
    request.timeout = 30s;
    QPointer<AudioPlayer> self(this);
    const QUuid trackId = track.id();
    m_session->dataTask(request, this, [self, trackId](Result<UrlResponse> response) {
        if (!self || !response || !response->body || response->body->isEmpty())
            return;
        const QByteArray bytes = *response->body;
        // Decoding a large cover stays off the main thread.
        dispatch::globalThenMain<QImage>(self, [bytes] { return QImage::fromData(bytes); },
                                         [self, trackId](QImage image) {
                                             if (!image.isNull())
                                                 self->applyArtwork(trackId, image);
                                         });
    });
}

void AudioPlayer::applyArtwork(const QUuid &trackId, const QImage &cover)
{
    m_currentArtworkImage = cover;
    if (!m_currentTrack || m_currentTrack->id() != trackId)
        return;
    const auto line = m_lockScreenLyricsEnabled ? getCurrentLyric(m_progress) : std::nullopt;
    writeLockScreenLyric(line.value_or(QString()));
}

void AudioPlayer::writeLockScreenLyric(const QString &line)
{
    if (!m_nowPlaying)
        return;
    NowPlayingInfo info = *m_nowPlaying;
    info.albumTitle = line;
    const QImage cover = m_currentArtworkImage;
    if (cover.isNull() || m_files.cacheDir.isEmpty()) {
        publishNowPlaying(info);
        return;
    }
    // Draw and save off the main thread; two alternating names, so that clients which cache
    // art by address see each new picture.
    const quint64 generation = ++m_artworkGeneration;
    const QString path = QDir(m_files.cacheDir).filePath(QStringLiteral("nowplaying-artwork-%1.png").arg(generation % 2));
    const QString trackId = info.trackId;
    dispatch::globalThenMain<bool>(this, [cover, line, path] {
        const QImage shown = line.isEmpty() ? cover : imageWithLyrics(cover, line).value_or(cover);
        return shown.save(path, "PNG");
    }, [this, generation, path, trackId, line](bool saved) {
        if (generation != m_artworkGeneration || !m_nowPlaying || m_nowPlaying->trackId != trackId)
            return;
        NowPlayingInfo current = *m_nowPlaying;
        current.albumTitle = line;
        current.artworkPath = saved ? path : QString();
        publishNowPlaying(current);
    });
}

void AudioPlayer::updateNowPlayingPlaybackInfo(bool force)
{
    if (!m_currentTrack)
        return;
    const qint64 now = m_clock->monotonicMs();
    if (!force && m_lastNowPlayingUpdateMs
        && now - *m_lastNowPlayingUpdateMs < qint64(kNowPlayingProgressUpdateIntervalSeconds * 1000))
        return;
    m_lastNowPlayingUpdateMs = now;
    NowPlayingInfo info = m_nowPlaying.value_or(NowPlayingInfo{});
    info.durationSeconds = finiteNonNegative(m_duration) ? m_duration : 0.0;
    info.elapsedSeconds = finiteNonNegative(m_progress) ? m_progress : 0.0;
    info.playbackRate = m_isPlaying ? m_playbackRate : 0.0;
    info.defaultPlaybackRate = 1.0;
    info.isLiveStream = false;
    publishNowPlaying(info);
}

void AudioPlayer::clearNowPlayingLyricLine()
{
    if (m_nowPlaying && !m_nowPlaying->albumTitle.isEmpty())
        writeLockScreenLyric(QString());
}

// ===== Audio session and life cycle =====

void AudioPlayer::configureAudioSessionForPlayback()
{
    // Failures are not fatal: playback is tried regardless.
    if (m_audioSession->configureForPlayback())
        m_audioSession->activate();
}

void AudioPlayer::activateAudioSessionIfNeeded()
{
    configureAudioSessionForPlayback();
}

void AudioPlayer::handleDidBecomeActive()
{
    if (!m_isPlaying)
        return;
    activateAudioSessionIfNeeded();
    startPlaybackAtConfiguredRate();
}

void AudioPlayer::handleWillEnterForeground()
{
    if (m_isPlaying)
        activateAudioSessionIfNeeded();
}

void AudioPlayer::handleDidEnterBackground()
{
    persistCurrentPlaybackState(true);
}

void AudioPlayer::handleWillTerminate()
{
    persistCurrentPlaybackState(true);
}

void AudioPlayer::handleAudioSessionInterruption(bool began)
{
    if (began) {
        m_shouldResumeAfterInterruption = m_isPlaying;
        return;
    }
    if (m_shouldResumeAfterInterruption) {
        activateAudioSessionIfNeeded();
        startPlaybackAtConfiguredRate();
        setupNowPlayingInfo();
    }
    m_shouldResumeAfterInterruption = false;
}

// ===== Seek cache =====

bool AudioPlayer::shouldCacheForSeeking(const QUrl &url) const
{
    return seekcache::shouldCacheForSeeking(url, seekcache::proxyHost(*m_settings));
}

QString AudioPlayer::cacheKey(const QUrl &url)
{
    return seekcache::cacheKey(url);
}

void AudioPlayer::downloadToLocalCache(const QUrl &remoteUrl, std::function<void(std::optional<QUrl>)> completion)
{
    seekcache::download(m_session, m_files, remoteUrl, playbackHTTPHeaders(remoteUrl), this, std::move(completion));
}
