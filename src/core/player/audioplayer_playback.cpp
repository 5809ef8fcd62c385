// The media engine side of the player: starting and stopping items, readiness and resume
// verification, failure recovery, pause and resume with alignment, the periodic tick, remote
// commands, Now Playing, the audio session and life cycle, rate and the seek cache.
#include "audioplayer.h"

#include "core/engine/scriptengine.h"
#include "core/models/audioquality.h"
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
    connect(m_media, &MediaEngine::durationChanged, this, &AudioPlayer::onMediaDuration);
    connect(m_media, &MediaEngine::stalled, this, &AudioPlayer::onMediaStalled);
    connect(m_media, &MediaEngine::seekFinished, this, &AudioPlayer::onResumeSeekFinished);
    connect(m_media, &MediaEngine::positionStarted, this, [this](MediaEngine::Ticket ticket) {
        if (ticket == currentTicket() && m_tickWork && m_tickSession == m_playback)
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
    // Everything that waits on this item belongs to its session; a newer start or a stop ends it.
    const QPointer<PlaybackSession> session =
        new PlaybackSession(m_clock, PlaybackSession::Start{url, autoPlay, resumeTime, target}, this);
    m_playback = session;
    m_playback->setTicket(m_media->load(url, options));
    m_hasActivePlayer = true;
    ++m_loadsIssued;

    setupNowPlayingInfo();
    setupRemoteCommands();

    // The watchdog belongs to this item: a stop or a newer start ends the session and with it
    // the watchdog, so it never reports a timeout against whatever is started next.
    QPointer<AudioPlayer> self(this);
    const MediaEngine::Ticket ticket = session->ticket();
    session->armWatchdog(kReadinessTimeout, [self, session, ticket] {
        if (!self || self->m_playback != session)
            return;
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
                    self->m_preCacheInProgressKeys.remove(key);
                    if (self->m_playback != session)
                        return;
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
    endPlaybackSession();
    if (m_hasActivePlayer)
        m_media->stop();
    m_hasActivePlayer = false;
    m_currentPlaybackURL.reset();
}

void AudioPlayer::endPlaybackSession()
{
    if (!m_playback)
        return;
    PlaybackSession *old = m_playback;
    m_playback = nullptr;
    old->end();
    old->deleteLater();
}

MediaEngine::Ticket AudioPlayer::currentTicket() const
{
    return m_playback ? m_playback->ticket() : 0;
}

// ===== Readiness and resume verification =====

void AudioPlayer::onMediaReady(MediaEngine::Ticket ticket)
{
    if (!m_playback || ticket != m_playback->ticket() || !m_hasActivePlayer)
        return;
    const QPointer<PlaybackSession> session = m_playback;
    session->setStatusHandled();
    // Ready: the watchdog has nothing left to watch.
    session->cancelWatchdog();
    if (!session->start().resumeTarget) {
        setProgressSuppressed(false);
        setupObserver(session);
        startOrHold();
        setupNowPlayingInfo();
        return;
    }
    const double target = *session->start().resumeTarget;
    // The engine opened the item at the target (an exact start): that was the seek.
    const double opened = m_media->position();
    if (std::isfinite(opened) && std::abs(opened - target) <= kOpenedAtTargetTolerance) {
        finishResumeSeek(session, target, false);
        return;
    }
    session->setResumeSeekPending(true);
    m_media->seek(target);
    QPointer<AudioPlayer> self(this);
    session->schedule(kResumeSeekWatchdog, [self, session, target] {
        dispatch::main(self, [self, session, target] { self->finishResumeSeek(session, target, true); });
    });
}

void AudioPlayer::onResumeSeekFinished(MediaEngine::Ticket ticket)
{
    if (!m_playback || ticket != m_playback->ticket() || !m_playback->resumeSeekPending()
        || !m_playback->start().resumeTarget)
        return;
    m_playback->setResumeSeekPending(false);
    const QPointer<PlaybackSession> session = m_playback;
    const double target = *session->start().resumeTarget;
    dispatch::main(this, [this, session, target] { finishResumeSeek(session, target, false); });
}

void AudioPlayer::finishResumeSeek(const QPointer<PlaybackSession> &session, double target, bool fromWatchdog)
{
    if (!session || session != m_playback)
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
        // Nothing moves while held: no tick until sound starts.
        removeObserver();
    }
}

void AudioPlayer::verifyResume(const QPointer<PlaybackSession> &session, double target, double reached)
{
    if (!session || session != m_playback)
        return;
    if (!(target > 1.0 && std::abs(reached - target) > 1.5))
        return;
    const QUrl url = session->start().url;
    if (url.isLocalFile())
        return;
    const QString key = QStringLiteral("resume:") + url.toString(QUrl::FullyEncoded);
    if (m_resumeRecoveryInProgressKeys.contains(key))
        return;
    m_resumeRecoveryInProgressKeys.insert(key);
    const std::optional<bool> autoPlay = session->start().autoPlay;
    QPointer<AudioPlayer> self(this);
    downloadToLocalCache(url, [self, session, key, target, reached, autoPlay](std::optional<QUrl> local) {
        dispatch::main(self, [self, session, key, target, reached, autoPlay, local] {
            self->m_resumeRecoveryInProgressKeys.remove(key);
            if (!session || self->m_playback != session)
                return;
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
    if (ticket != currentTicket())
        return;
    if (const auto value = sanitizedPlayableDuration(seconds)) {
        setDuration(*value);
        updateNowPlayingPlaybackInfo(true);
    }
}

void AudioPlayer::onMediaEnded(MediaEngine::Ticket ticket, MediaEngine::EndReason reason, const QString &message)
{
    if (ticket != currentTicket() || !m_hasActivePlayer)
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
    if (m_playback && !m_playback->statusHandled() && m_playback->start().url.isLocalFile())
        showToast(message.isEmpty() ? QStringLiteral("本地文件无法播放，请检查格式或文件完整性") : message);
    handlePlaybackFailure(Error{QStringLiteral("MediaEngine"), -1, message});
}

void AudioPlayer::onMediaStalled(MediaEngine::Ticket ticket)
{
    // A stall is not an end: the item goes on once data arrives, unless a recovery takes over.
    if (ticket == currentTicket() && m_hasActivePlayer)
        handlePlaybackFailure(std::nullopt, false);
}

// ===== Failure recovery =====

void AudioPlayer::handlePlaybackFailure(const std::optional<Error> &, bool endsItem)
{
    // A failed item plays no more, so the state never keeps showing "playing", whatever the
    // recovery below decides; a stalled one is left to recover by itself.
    auto stopFailingStream = [this] {
        if (m_hasActivePlayer)
            m_media->pause();
        setIsPlaying(false);
        removeObserver();
        setupNowPlayingInfo();
    };
    const auto track = m_queue->current();
    const auto source = track ? track->source() : std::nullopt;
    const bool hasSource = source && !source->trimmed().isEmpty();
    const bool platform = hasSource && musicsource::fromRawValue(*source).has_value();
    const bool autoSwitch = autoSwitchSettingOn();
    if (!endsItem) {
        // A stall may end by itself: only a script source with auto-switch on moves on.
        if (!autoSwitch || !hasSource || platform)
            return;
    }
    stopFailingStream();
    if (!track)
        return;
    // A local file that failed to open has said why already.
    m_failureExplained = m_playback && m_playback->start().url.isLocalFile() && !m_playback->statusHandled();
    if (!hasSource)
        onNothingLeftToPlay(*track, false);
    else
        rescue(*track, *source, autoSwitch);
    m_failureExplained = false;
}

// The address that was opened cannot be played. The song goes on through, in turn: the next
// script handler, a lower quality, and (with auto-switch) the other sources. Songs of the five
// platforms are rescued too: their addresses come from the scripts like any other.
void AudioPlayer::rescue(const Track &track, const QString &source, bool autoSwitch)
{
    const std::optional<int> handler = m_playingHandlerIndex;
    const int count = m_scripts->getHandlerCount(QStringLiteral("request"));
    // The address came from a script of the track's own source (not a switch, a download or a
    // stored link).
    const bool fromScript = handler && m_playingSource.value_or(source) == source;
    if (fromScript && autoSwitch && *handler + 1 < count) {
        retryWithNextHandler(track, source, *handler + 1);
        return;
    }
    if (fromScript && m_playingQuality) {
        const QStringList qualities = qualityFallbackKeys();
        const qsizetype at = qualities.indexOf(*m_playingQuality);
        if (at >= 0 && at + 1 < qualities.size()) {
            retryAtLowerQuality(track, source, *handler, int(at + 1), autoSwitch);
            return;
        }
    }
    switchAfterFailure(track, source, autoSwitch);
}

void AudioPlayer::switchAfterFailure(const Track &track, const QString &source, bool autoSwitch)
{
    if (!autoSwitch) {
        onNothingLeftToPlay(track, true);
        return;
    }
    const QString key = track.id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + source;
    if (m_autoSwitchAttemptedKeys.contains(key)) {
        onNothingLeftToPlay(track, false);
        return;
    }
    m_autoSwitchAttemptedKeys.insert(key);
    startAutoSwitchWalk(beginResolution(), track, source, m_progress, m_desiredIsPlaying, true);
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
    const std::optional<int> failedHandler = m_playingHandlerIndex;
    const std::optional<QString> failedQuality = m_playingQuality;
    resolveMusicUrlWithFallback(source, musicInfo, qualities, 0, startIndex,
        [self, track, source, trackId, requested, session, resumeAt, failedHandler, failedQuality](
            std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
            dispatch::main(self, [=] {
                if (!self->isCurrentResolution(session, trackId))
                    return;
                const auto url = resolved ? cleanPlayableURL(resolved->url) : std::nullopt;
                if (!url || !self->isAllowedPlaybackUrl(*url)) {
                    // The handler that failed may still play at a lower quality.
                    if (failedHandler && failedQuality) {
                        const QStringList qualities = self->qualityFallbackKeys();
                        const qsizetype at = qualities.indexOf(*failedQuality);
                        if (at >= 0 && at + 1 < qualities.size()) {
                            self->retryAtLowerQuality(track, source, *failedHandler, int(at + 1), true);
                            return;
                        }
                    }
                    self->switchAfterFailure(track, source, true);
                    return;
                }
                const QString scriptName = resolved->scriptName;
                self->setCurrentSourceScriptName(scriptName.isEmpty() ? std::nullopt : std::optional<QString>(scriptName));
                self->setCurrentPlaybackQuality(quality);
                self->showQualityFallbackToastIfNeeded(requested, quality, QStringLiteral("播放"));
                self->showToast(QStringLiteral("已切换至: ") + (scriptName.isEmpty() ? QStringLiteral("其他脚本") : scriptName));
                self->m_playingHandlerIndex = resolved->handlerIndex;
                self->m_playingQuality = quality;
                self->m_playingSource = source;
                self->startPlayback(*url, resumeAt, true);
            });
        });
}

// The script whose address failed, asked again from the quality below the failed one. Without
// auto-switch only the script in use may answer.
void AudioPlayer::retryAtLowerQuality(const Track &track, const QString &source, int handler, int qualityIndex,
                                      bool autoSwitch)
{
    const QJsonObject musicInfo = buildMusicInfo(track, source);
    const QStringList qualities = qualityFallbackKeys();
    const QString requested = preferredQualityKey();
    QPointer<AudioPlayer> self(this);
    const QUuid trackId = track.id();
    const std::optional<double> resumeAt = finiteNonNegative(m_progress) ? std::optional<double>(m_progress) : std::nullopt;
    const bool wantsSound = m_desiredIsPlaying;
    const quint64 session = beginResolution();
    resolveMusicUrlWithFallback(source, musicInfo, qualities, qualityIndex, handler,
        [=](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
            dispatch::main(self, [=] {
                if (!self->isCurrentResolution(session, trackId))
                    return;
                const bool sameScript = resolved && (autoSwitch || resolved->handlerIndex == handler);
                const auto url = resolved && sameScript ? cleanPlayableURL(resolved->url) : std::nullopt;
                if (!url || !self->isAllowedPlaybackUrl(*url)) {
                    self->switchAfterFailure(track, source, autoSwitch);
                    return;
                }
                self->setCurrentPlaybackQuality(quality);
                self->showQualityFallbackToastIfNeeded(requested, quality, QStringLiteral("播放"));
                self->m_playingHandlerIndex = resolved->handlerIndex;
                self->m_playingQuality = quality;
                self->m_playingSource = source;
                self->startPlayback(*url, resumeAt, wantsSound);
            });
        });
}

void AudioPlayer::onNothingLeftToPlay(const Track &track, bool scriptInUseFailed)
{
    if (!m_queue->current() || m_queue->current()->id() != track.id())
        return;
    stopCurrentPlayback();
    setIsPlaying(false);
    setupNowPlayingInfo();
    if (m_failureExplained)
        return;
    const QString script = m_currentSourceScriptName.value_or(QString());
    if (scriptInUseFailed && !script.isEmpty()) {
        showToast(QStringLiteral("音源脚本“%1”无法播放这首歌，开启自动切换音源或换用其他脚本也许可以解决").arg(script));
        return;
    }
    showToast(QStringLiteral("这首歌无法播放，可用的音源都已尝试"));
}

// ===== Pause and resume =====

void AudioPlayer::togglePlayPause()
{
    if (!m_hasActivePlayer) {
        if (m_queue->current())
            play(*m_queue->current());
        return;
    }
    if (m_media->hasItem() && !m_media->isReady()) {
        // Still opening: only the wish changes; readiness starts the sound or holds it.
        m_desiredIsPlaying = !m_desiredIsPlaying;
        if (!m_desiredIsPlaying)
            m_media->pause();
        closingStep();
        return;
    }
    if (m_isPlaying) {
        m_media->pause();
        setIsPlaying(false);
        m_desiredIsPlaying = false;
        // Paused: no timer runs (the position is read again when sound starts).
        removeObserver();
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
            const QPointer<PlaybackSession> session = m_playback;
            downloadToLocalCache(url, [self, key, url, target, session](std::optional<QUrl> local) {
                dispatch::main(self, [self, key, url, target, session, local] {
                    self->m_resumeRecoveryInProgressKeys.remove(key);
                    // Another item started meanwhile: this copy belongs to a track no longer
                    // playing.
                    if (!session || self->m_playback != session)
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
    const MediaEngine::Ticket ticket = currentTicket();
    const QPointer<PlaybackSession> session = m_playback;
    auto verify = [self, continued, shown, session] {
        if (!self || !session || *continued)
            return;
        *continued = true;
        session->schedule(kAlignmentSettle, [self, shown, session] {
            if (!self || self->m_playback != session)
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
                            if (!session || self->m_playback != session)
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
    if (session) {
        session->schedule(kAlignmentSeekFallback, [connection, verify] {
            QObject::disconnect(*connection);
            verify();
        });
    }
    closingStep();
}

// ===== Rate, background task and time =====

void AudioPlayer::startPlaybackAtConfiguredRate()
{
    if (!m_hasActivePlayer)
        return;
    m_media->setRate(m_playbackRate);
    m_media->play();
    // "Playing" means sound: an item still opening plays once ready, and readiness (or the
    // rescue after a failure) sets the state.
    setIsPlaying(m_media->isReady());
    if (m_isPlaying && !m_tickWork)
        setupObserver(m_playback);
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
    const double expected = m_queue->current() ? m_queue->current()->duration() : 0.0;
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

void AudioPlayer::setupObserver(const QPointer<PlaybackSession> &session)
{
    removeObserver();
    if (!session || m_playback != session || !m_hasActivePlayer)
        return;
    m_tickSession = session;
    m_tickWork = std::make_unique<RepeatingWork>(m_clock);
    QPointer<AudioPlayer> self(this);
    m_tickWork->start(std::chrono::milliseconds(qint64(kProgressObserverIntervalSeconds * 1000)), [self, session] {
        if (self)
            self->tick(session);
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
    if (!m_queue->current())
        return std::nullopt;
    return m_queue->current()->toSong();
}

void AudioPlayer::tick(const QPointer<PlaybackSession> &session)
{
    if (!session || m_playback != session)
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
    // The snapshot is written on pause, play, seek and track changes, not by the tick.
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

void AudioPlayer::setupNowPlayingInfo(bool loadArtwork)
{
    if (!m_queue->current()) {
        m_nowPlaying->clear();
        return;
    }
    m_nowPlaying->publishEntry(*m_queue->current(), m_lockScreenLyricsEnabled ? cursorLyricLine() : QString(),
                               m_duration, m_progress, m_isPlaying ? m_playbackRate : 0.0, loadArtwork);
}

void AudioPlayer::applyArtwork(const QUuid &trackId)
{
    if (!m_queue->current() || m_queue->current()->id() != trackId)
        return;
    writeLockScreenLyric(m_lockScreenLyricsEnabled ? cursorLyricLine() : QString());
}

void AudioPlayer::writeLockScreenLyric(const QString &line)
{
    m_nowPlaying->writeLyricLine(line);
}

void AudioPlayer::updateNowPlayingPlaybackInfo(bool force)
{
    if (!m_queue->current())
        return;
    m_nowPlaying->updatePlayback(m_duration, m_progress, m_isPlaying ? m_playbackRate : 0.0, force);
}

void AudioPlayer::clearNowPlayingLyricLine()
{
    if (m_nowPlaying->info() && !m_nowPlaying->info()->albumTitle.isEmpty())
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
