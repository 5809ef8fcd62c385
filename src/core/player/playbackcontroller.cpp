/*
 * Runs one media item at a time: loads it, waits for readiness, lands on the resume position,
 * ticks while it plays and signals its end or failure. start opens a PlaybackSession and stop ends
 * it; the engine's ticket and the session pointer tell a late callback whether its item is still
 * the present one. m_desiredIsPlaying holds the wish for sound, while the host shows what really
 * plays. When a remote stream misses its position or cannot seek, it is downloaded and start is
 * called again with the local copy.
 */
#include "playbackcontroller.h"

#include "core/player/playqueue.h"
#include "core/player/seekcache.h"
#include "core/player/sourceresolver.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr auto kReadinessTimeout = 15s;
constexpr auto kResumeSeekWatchdog = 2s;
constexpr auto kAlignmentSeekFallback = 1s;
// Pause between a finished alignment seek and reading the position back, so the engine can report
// where it landed.
constexpr auto kAlignmentSettle = 120ms;
constexpr auto kAutoNextDeadline = 18s;
// Longest time progress may stay suppressed before tick lifts it, so a seek whose end is never
// reported cannot freeze the shown position.
constexpr qint64 kSuppressionLimitMs = 2500;
// Seconds by which the position at readiness may differ from the resume target and still count as
// opened there.
constexpr double kOpenedAtTargetTolerance = 0.5;

bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0; }
} // namespace

PlaybackController::PlaybackController(const Dependencies &deps, Host *host, QObject *parent)
    : QObject(parent),
      m_media(deps.media),
      m_clock(deps.clock),
      m_settings(deps.settings),
      m_session(deps.session),
      m_files(deps.files),
      m_resolver(deps.resolver),
      m_audioSession(deps.audioSession ? deps.audioSession : new AudioSession(this)),
      m_queue(deps.queue),
      m_host(host)
{
    connect(m_media, &MediaEngine::readyToPlay, this, &PlaybackController::onMediaReady);
    connect(m_media, &MediaEngine::ended, this, &PlaybackController::onMediaEnded);
    connect(m_media, &MediaEngine::seekFinished, this, &PlaybackController::onSeekFinished);
    connect(m_media, &MediaEngine::durationChanged, this, &PlaybackController::onMediaDuration);
    connect(m_media, &MediaEngine::stalled, this, &PlaybackController::onMediaStalled);
    // This is the second slot on seekFinished. Qt calls slots in the order they were connected, so
    // onSeekFinished has already lifted the suppression when this one runs.
    connect(m_media, &MediaEngine::seekFinished, this, &PlaybackController::onResumeSeekFinished);
    connect(m_media, &MediaEngine::positionStarted, this, [this](MediaEngine::Ticket ticket) {
        if (ticket == currentTicket() && m_tickWork && m_tickSession == m_playback)
            publishPosition();
    });
    connect(m_audioSession, &AudioSession::interruptionBegan, this, [this] { handleAudioSessionInterruption(true); });
    connect(m_audioSession, &AudioSession::interruptionEnded, this, [this] { handleAudioSessionInterruption(false); });
}

PlaybackController::~PlaybackController() = default;

// ===== Starting and stopping =====

void PlaybackController::start(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay)
{
    // Nothing but http(s) and our own files ever reaches the media engine.
    if (!m_resolver->isAllowedPlaybackUrl(url)) {
        // Refused before stop(), so the item that is playing stays as it is; the signal is sent
        // all the same.
        Q_EMIT loadIssued();
        return;
    }
    stop();
    m_itemAtEnd = false;
    m_currentPlaybackURL = url;
    activateAudioSession();
    // Without autoPlay the present wish carries over from the item before.
    if (autoPlay)
        m_desiredIsPlaying = *autoPlay;

    std::optional<double> target;
    // A resume time of 0.2 s or less, or one that is not finite, starts from the top and skips the
    // whole resume check.
    if (resumeTime && std::isfinite(*resumeTime) && *resumeTime > 0.2)
        target = *resumeTime;
    if (target) {
        m_host->showProgress(*target);
        // Until the resume is settled, the tick must not replace the shown target with the
        // engine's early positions.
        setProgressSuppressed(true);
        Q_EMIT positionJumped(*target);
    } else {
        m_host->showProgress(0);
        setProgressSuppressed(false);
    }

    MediaEngine::LoadOptions options;
    for (const auto &[name, value] : SourceResolver::requestHeaders(url)) {
        // Header names are compared without case. These two have options of their own in the
        // engine; the others go into the general list.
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
    // Each load returns a new ticket. Handlers compare it with the one a signal carries, so a late
    // signal of the previous item is ignored.
    m_playback->setTicket(m_media->load(url, options));
    m_hasActivePlayer = true;
    ++m_loadsIssued;

    m_host->publishEntry(true);
    if (!m_remoteCommandsConfigured) {
        // Only the first load raises this signal.
        m_remoteCommandsConfigured = true;
        Q_EMIT remoteCommandsConfiguredChanged();
    }

    // The watchdog belongs to this item: a stop or a newer start ends the session and with it
    // the watchdog, so it never reports a timeout against whatever is started next.
    QPointer<PlaybackController> self(this);
    const MediaEngine::Ticket ticket = session->ticket();
    session->armWatchdog(kReadinessTimeout, [self, session, ticket] {
        if (!self || self->m_playback != session)
            return;
        // Readiness counts only for this ticket; the engine being ready with another item would
        // say nothing about this one.
        const bool ready = self->m_hasActivePlayer && self->m_media->currentTicket() == ticket
            && self->m_media->isReady();
        if (!ready)
            Q_EMIT self->itemFailed(Error{QStringLiteral("AudioPlayer"), -20, QStringLiteral("播放超时")}, true);
    });

    if (shouldCacheForSeeking(url)) {
        const QString key = url.toString(QUrl::FullyEncoded);
        // The stream plays on while its copy is downloaded. The key keeps a second start of the
        // same address from downloading it again at the same time.
        if (!m_preCacheInProgressKeys.contains(key)) {
            m_preCacheInProgressKeys.insert(key);
            downloadToLocalCache(url, [self, session, key](std::optional<QUrl> local) {
                dispatch::main(self, [self, session, key, local] {
                    // Removed before the checks below, or an early return would block this address
                    // from then on.
                    self->m_preCacheInProgressKeys.remove(key);
                    if (self->m_playback != session)
                        return;
                    if (!local || !self->m_currentPlaybackURL
                        || self->m_currentPlaybackURL->toString(QUrl::FullyEncoded) != key)
                        return;
                    const double shown = self->m_host->shownProgress();
                    // The move to the local copy keeps the place reached by now, not the one at
                    // which the download began. A position that is not finite gives way to the
                    // shown one.
                    const double t = self->m_hasActivePlayer ? self->m_media->position() : shown;
                    self->start(*local, std::isfinite(t) ? t : shown, self->m_desiredIsPlaying);
                });
            });
        }
    }
    Q_EMIT loadIssued();
}

// The session ends before the engine is stopped, so signals the engine sends while stopping no
// longer match a ticket. m_desiredIsPlaying is left alone, which lets start call this and still
// know whether sound is wanted.
void PlaybackController::stop()
{
    removeObserver();
    endSession();
    if (m_hasActivePlayer)
        m_media->stop();
    m_hasActivePlayer = false;
    m_currentPlaybackURL.reset();
}

void PlaybackController::endSession()
{
    if (!m_playback)
        return;
    PlaybackSession *old = m_playback;
    // Cleared before end(), so code that runs during it already sees no session. deleteLater keeps
    // the object alive until control returns to the event loop, as the caller may be inside one of
    // its callbacks.
    m_playback = nullptr;
    old->end();
    old->deleteLater();
}

MediaEngine::Ticket PlaybackController::currentTicket() const
{
    // 0 stands for no session.
    return m_playback ? m_playback->ticket() : 0;
}

// ===== Readiness and resume verification =====

void PlaybackController::onMediaReady(MediaEngine::Ticket ticket)
{
    if (!m_playback || ticket != m_playback->ticket() || !m_hasActivePlayer)
        return;
    const QPointer<PlaybackSession> session = m_playback;
    // From here on a failure is no longer one of opening; onMediaEnded and failureExplained make
    // that distinction for local files.
    session->setStatusHandled();
    // Ready: the watchdog has nothing left to watch.
    session->cancelWatchdog();
    if (!session->start().resumeTarget) {
        setProgressSuppressed(false);
        setupObserver(session);
        startOrHold();
        m_host->publishEntry(true);
        return;
    }
    const double target = *session->start().resumeTarget;
    // The engine opened the item at the target (an exact start): that was the seek.
    const double opened = m_media->position();
    // With a target of 60, a position of 59.8 counts as arrived and no seek is made, while 58.9
    // leads to the exact seek below.
    if (std::isfinite(opened) && std::abs(opened - target) <= kOpenedAtTargetTolerance) {
        finishResumeSeek(session, target, false);
        return;
    }
    // Set before the seek, so that an answer arriving at once is recognised by
    // onResumeSeekFinished.
    session->setResumeSeekPending(true);
    m_media->seek(target);
    QPointer<PlaybackController> self(this);
    // If the seek does not report its end in time, the resume is finished from wherever the engine
    // stands.
    session->schedule(kResumeSeekWatchdog, [self, session, target] {
        dispatch::main(self, [self, session, target] { self->finishResumeSeek(session, target, true); });
    });
}

void PlaybackController::onResumeSeekFinished(MediaEngine::Ticket ticket)
{
    if (!m_playback || ticket != m_playback->ticket() || !m_playback->resumeSeekPending()
        || !m_playback->start().resumeTarget)
        return;
    // Cleared at the first answer, so a later seek of the user in the same item does not finish
    // the resume a second time.
    m_playback->setResumeSeekPending(false);
    const QPointer<PlaybackSession> session = m_playback;
    const double target = *session->start().resumeTarget;
    dispatch::main(this, [this, session, target] { finishResumeSeek(session, target, false); });
}

// Common end of a resume, reached from onMediaReady when the item opened at the target, from the
// finished seek, or from the watchdog. It shows where the engine landed, lets verifyResume judge
// the distance, lifts the suppression and then starts or holds the item.
void PlaybackController::finishResumeSeek(const QPointer<PlaybackSession> &session, double target, bool fromWatchdog)
{
    if (!session || session != m_playback)
        return;
    if (fromWatchdog && !m_suppressTimeObserverProgress)
        return;   // the seek completed in time
    const double position = m_hasActivePlayer ? m_media->position() : (fromWatchdog ? 0.0 : target);
    if (fromWatchdog) {
        // A position that is not finite is passed as 0 so that it counts as a miss. verifyResume
        // would let NaN through, since a comparison with NaN is false.
        verifyResume(session, target, std::isfinite(position) ? position : 0.0);
        if (finiteNonNegative(position))
            m_host->showProgress(position);
    } else {
        m_host->showProgress(finiteNonNegative(position) ? position : target);
        verifyResume(session, target, position);
    }
    Q_EMIT positionJumped(m_host->shownProgress());
    setProgressSuppressed(false);
    setupObserver(session);
    startOrHold();
    if (!fromWatchdog)
        m_host->publishEntry(true);
}

// Settles an item that is ready according to the wish, which may have changed while it was
// opening.
void PlaybackController::startOrHold()
{
    if (m_desiredIsPlaying) {
        activateAudioSession();
        startAtConfiguredRate();
    } else {
        if (m_hasActivePlayer)
            m_media->pause();
        m_host->showPlaying(false);
        // Nothing moves while held: no tick until sound starts.
        removeObserver();
    }
}

void PlaybackController::verifyResume(const QPointer<PlaybackSession> &session, double target, double reached)
{
    if (!session || session != m_playback)
        return;
    // With a target of 90, landing at 89 is accepted and landing at 0 leads to recovery. Targets
    // up to 1 s are not worth a download.
    if (!(target > 1.0 && std::abs(reached - target) > 1.5))
        return;
    const QUrl url = session->start().url;
    // A local file is what the recovery would produce, so trying again would only repeat the same
    // start.
    if (url.isLocalFile())
        return;
    // The prefixes resume:, cold: and play: share one set, so each kind of recovery is guarded
    // separately for an address.
    const QString key = QStringLiteral("resume:") + url.toString(QUrl::FullyEncoded);
    if (m_resumeRecoveryInProgressKeys.contains(key))
        return;
    m_resumeRecoveryInProgressKeys.insert(key);
    const std::optional<bool> autoPlay = session->start().autoPlay;
    QPointer<PlaybackController> self(this);
    downloadToLocalCache(url, [self, session, key, target, reached, autoPlay](std::optional<QUrl> local) {
        dispatch::main(self, [self, session, key, target, reached, autoPlay, local] {
            self->m_resumeRecoveryInProgressKeys.remove(key);
            if (!session || self->m_playback != session)
                return;
            if (!local) {
                // Without a copy the item plays on where it landed, and the display has to say so.
                if (finiteNonNegative(reached))
                    self->m_host->showProgress(reached);
                return;
            }
            // The session's own autoPlay is passed on; if it was not given, start keeps the
            // present wish.
            self->start(*local, target, autoPlay);
        });
    });
}

void PlaybackController::onMediaDuration(MediaEngine::Ticket ticket, double seconds)
{
    if (ticket != currentTicket())
        return;
    // Only a plausible length is shown; a refused one leaves the display as it was.
    if (const auto value = sanitizedPlayableDuration(seconds)) {
        m_host->showDuration(*value);
        m_host->publishPlayback(true);
    }
}

void PlaybackController::onMediaEnded(MediaEngine::Ticket ticket, MediaEngine::EndReason reason, const QString &message)
{
    if (ticket != currentTicket() || !m_hasActivePlayer)
        return;
    if (reason == MediaEngine::EndReason::Eof) {
        // Remembered because the position after the end may not tell; standsAtEnd uses it to play
        // from the top next time.
        m_itemAtEnd = true;
        // Begun before itemFinished, so the task already covers whatever the listener does to
        // start the next item. startAtConfiguredRate ends it, or the deadline does.
        beginAutoNextBackgroundTask();
        // The next item is meant to sound, even if its start is given no autoPlay.
        m_desiredIsPlaying = true;
        activateAudioSession();
        Q_EMIT itemFinished();
        return;
    }
    // An item that never became ready failed to open; a local file says why. Certificate
    // failures are not retried over plain http: they go to the recovery like any failure.
    if (m_playback && !m_playback->statusHandled() && m_playback->start().url.isLocalFile())
        m_host->toast(message.isEmpty() ? QStringLiteral("本地文件无法播放，请检查格式或文件完整性") : message);
    Q_EMIT itemFailed(Error{QStringLiteral("MediaEngine"), -1, message}, true);
}

void PlaybackController::onMediaStalled(MediaEngine::Ticket ticket)
{
    // A stall is not an end: the item goes on once data arrives, unless a recovery takes over.
    if (ticket == currentTicket() && m_hasActivePlayer)
        Q_EMIT itemFailed(std::nullopt, false);
}

// ===== Pause and resume =====

void PlaybackController::togglePause()
{
    if (m_media->hasItem() && !m_media->isReady()) {
        // Still opening: only the wish changes; readiness starts the sound or holds it.
        m_desiredIsPlaying = !m_desiredIsPlaying;
        if (!m_desiredIsPlaying)
            m_media->pause();
        closingStep();
        return;
    }
    if (m_host->shownPlaying()) {
        m_media->pause();
        m_host->showPlaying(false);
        m_desiredIsPlaying = false;
        // Paused: no timer runs (the position is read again when sound starts).
        removeObserver();
        closingStep();
        return;
    }
    m_desiredIsPlaying = true;
    // An item that stands at its end (played there, the bar dragged there, a session restored
    // there) would only show playing with nothing to play: it starts again from the top.
    if (standsAtEnd()) {
        // seek also clears m_itemAtEnd. The alignment is left out, since the top is exactly where
        // the item should start.
        seek(0);
        playAfterAlignment();
        closingStep();
        return;
    }
    resumeWithAlignment();
}

bool PlaybackController::standsAtEnd() const
{
    if (!m_hasActivePlayer || !m_media->hasItem())
        return false;
    if (m_itemAtEnd)
        return true;
    const double duration = m_media->duration();
    const double position = m_media->position();
    // Covers an item that was moved to its end without playing there: with a duration of 200,
    // position 199.8 counts and 199.5 does not.
    return std::isfinite(duration) && duration > 0 && std::isfinite(position) && position >= duration - 0.25;
}

// Pauses and stops the tick but keeps item and session. With wantSound the wish is left as it was,
// so a recovery can still go on to play.
void PlaybackController::hold(bool wantSound)
{
    if (m_hasActivePlayer)
        m_media->pause();
    m_host->showPlaying(false);
    if (!wantSound)
        m_desiredIsPlaying = false;
    removeObserver();
}

void PlaybackController::holdFailedItem()
{
    hold(true);
    m_host->publishEntry(true);
}

// Unlike holdFailedItem this gives up the item: session, address and active state go, so later
// calls such as seek do nothing until a new start.
void PlaybackController::stopFailedItem()
{
    stop();
    m_host->showPlaying(false);
    m_host->publishEntry(true);
}

bool PlaybackController::failureExplained() const
{
    // A local file that failed to open has said why already.
    return m_playback && m_playback->start().url.isLocalFile() && !m_playback->statusHandled();
}

// Plays the loaded item again from the top. Session and ticket stay, so no new load and no
// readiness step take place.
void PlaybackController::restart()
{
    if (m_hasActivePlayer) {
        m_itemAtEnd = false;
        m_media->seek(0);
        Q_EMIT positionJumped(0);
    }
    startAtConfiguredRate();
}

void PlaybackController::closingStep()
{
    m_host->persist(true);
    m_host->publishEntry(true);
}

void PlaybackController::playAfterAlignment()
{
    activateAudioSession();
    startAtConfiguredRate();
}

// Resumes at the shown position in one of three ways. A restored remote item is started again,
// from a local copy if one can be had; an engine already close to the shown position plays at
// once; otherwise it seeks first and verify checks the result before sound starts.
void PlaybackController::resumeWithAlignment()
{
    QPointer<PlaybackController> self(this);
    const double progress = m_host->shownProgress();
    // A restored session: re-align a remote stream through a local copy first.
    if (m_pendingColdResumeAlignment && std::isfinite(progress) && progress > 1 && m_currentPlaybackURL
        && !m_currentPlaybackURL->isLocalFile()) {
        // Cleared before the download, so a restored session goes this way only once.
        m_pendingColdResumeAlignment = false;
        const double target = progress;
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
                    // Without a copy the remote address is started at the same target.
                    self->start(local ? *local : url, target, true);
                });
            });
            return;
        }
    }

    const double shown = progress;
    const double actual = m_hasActivePlayer ? m_media->position() : 0.0;
    // Shown 42 with the engine at 0 is drift; 42 against 41.7 is not. A shown position of up to 1
    // s plays without a seek.
    const bool drift = std::isfinite(shown) && shown > 1 && std::isfinite(actual) && std::abs(actual - shown) > 0.5;
    if (!drift) {
        playAfterAlignment();
        closingStep();
        return;
    }
    m_itemAtEnd = false;
    m_media->seek(shown);
    Q_EMIT positionJumped(shown);
    // Shared by the copies of verify held by the signal and the fallback timer; whichever comes
    // first sets it and the other does nothing.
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
            // A remote item still more than 1.5 s off is replaced by a local copy started at the
            // shown position. If that copy is already being fetched, or the file is local, it
            // plays from where it is.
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
                                self->start(*local, shown, true);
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
    // Held by pointer because the slot has to disconnect itself, and the handle exists only once
    // connect has returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_media, &MediaEngine::seekFinished, this, [connection, ticket, verify](MediaEngine::Ticket t) {
        // The end of another item's seek; the slot stays connected and waits for its own.
        if (t != ticket)
            return;
        QObject::disconnect(*connection);
        verify();
    });
    if (session) {
        // Also removes the connection, so that a seek much later does not reach this slot.
        session->schedule(kAlignmentSeekFallback, [connection, verify] {
            QObject::disconnect(*connection);
            verify();
        });
    }
    closingStep();
}

// ===== Rate, background task and time =====

void PlaybackController::startAtConfiguredRate()
{
    if (!m_hasActivePlayer)
        return;
    // The rate goes first, so sound does not begin at an earlier one.
    m_media->setRate(m_host->playbackRate());
    m_media->play();
    // "Playing" means sound: an item still opening plays once ready, and readiness (or the
    // rescue after a failure) sets the state.
    m_host->showPlaying(m_media->isReady());
    // A tick that already runs is kept, since setting it up again would restart its interval.
    if (m_host->shownPlaying() && !m_tickWork)
        setupObserver(m_playback);
    endAutoNextBackgroundTask();
}

// A paused item is not touched: startAtConfiguredRate reads the host's rate when sound starts
// again.
void PlaybackController::applyRate()
{
    if (!m_hasActivePlayer || !m_host->shownPlaying())
        return;
    const double rate = m_host->playbackRate();
    m_media->setRate(rate);
    // The engine reports its rate asynchronously; the rate asked for is what it plays at.
    if (float(rate) > 0.01f)
        endAutoNextBackgroundTask();
}

void PlaybackController::beginAutoNextBackgroundTask()
{
    // A task still held is ended first, so its handle is not overwritten and lost.
    endAutoNextBackgroundTask();
    m_autoNextTask = m_backgroundTasks.begin(QStringLiteral("VeltuneAutoNext"));
    QPointer<PlaybackController> self(this);
    m_clock->schedule(kAutoNextDeadline, [self] {
        if (self)
            self->endAutoNextBackgroundTask();
    });
}

void PlaybackController::endAutoNextBackgroundTask()
{
    if (m_autoNextTask == BackgroundTasks::kInvalid)
        return;
    m_backgroundTasks.end(m_autoNextTask);
    m_autoNextTask = BackgroundTasks::kInvalid;
}

// Takes the engine's position if it is usable, then the shown progress, then 0, so callers get a
// finite time that is not negative.
double PlaybackController::rawTime() const
{
    const double progress = m_host->shownProgress();
    const double t = m_hasActivePlayer ? m_media->position() : progress;
    if (finiteNonNegative(t))
        return t;
    return finiteNonNegative(progress) ? progress : 0.0;
}

std::optional<double> PlaybackController::sanitizedPlayableDuration(double reported) const
{
    if (!std::isfinite(reported) || reported <= 0)
        return std::nullopt;
    const double expected = m_queue && m_queue->current() ? m_queue->current()->duration() : 0.0;
    // The track's own length wins over a report that is far off. With 200 expected, 650 is above
    // 600 and 40 is below 50, so both give 200, while 230 is kept.
    if (std::isfinite(expected) && expected > 0 && (3 * expected < reported || reported < 0.25 * expected))
        return expected;
    // Twelve hours. A longer report is refused even when it is close to the expected length.
    if (reported > 43200)
        return std::nullopt;
    return reported;
}

void PlaybackController::setProgressSuppressed(bool suppressed)
{
    m_suppressTimeObserverProgress = suppressed;
    // The start time lets tick measure how long the suppression has lasted.
    if (suppressed)
        m_suppressProgressSinceMs = m_clock->monotonicMs();
    else
        m_suppressProgressSinceMs.reset();
}

// ===== Periodic tick =====

void PlaybackController::removeObserver()
{
    if (m_tickWork)
        m_tickWork->stop();
    m_tickWork.reset();
}

void PlaybackController::setupObserver(const QPointer<PlaybackSession> &session)
{
    // The old tick goes even when the checks below refuse a new one, so at most one runs and none
    // outlives its item.
    removeObserver();
    if (!session || m_playback != session || !m_hasActivePlayer)
        return;
    // Compared in the positionStarted handler, which publishes only for a tick of the present
    // session.
    m_tickSession = session;
    m_tickWork = std::make_unique<RepeatingWork>(m_clock);
    QPointer<PlaybackController> self(this);
    m_tickWork->start(std::chrono::milliseconds(qint64(kProgressObserverIntervalSeconds * 1000)), [self, session] {
        if (self)
            self->tick(session);
    });
    // The first tick is an interval away: show a position the engine already has now.
    publishPosition();
}

// The engine's position on the screen at once, outside the tick (which also counts listening
// time, so it must not run more often).
void PlaybackController::publishPosition()
{
    if (!m_hasActivePlayer || m_suppressTimeObserverProgress)
        return;
    const double t = m_media->position();
    if (std::isfinite(t) && t >= 0)
        m_host->showProgress(t);
}

void PlaybackController::tick(const QPointer<PlaybackSession> &session)
{
    if (!session || m_playback != session)
        return;
    if (m_suppressTimeObserverProgress && m_suppressProgressSinceMs
        && m_clock->monotonicMs() - *m_suppressProgressSinceMs > kSuppressionLimitMs)
        setProgressSuppressed(false);
    // NaN stands for no position; the isfinite checks below then leave the display alone.
    const double t = m_hasActivePlayer ? m_media->position() : std::nan("");
    const bool playing = m_hasActivePlayer && !m_media->isPaused() && float(m_media->rate()) > 0.01f;
    if (!m_suppressTimeObserverProgress) {
        if (playing) {
            if (std::isfinite(t))
                m_host->showProgress(t);
            const double duration = m_host->shownDuration();
            const double progress = m_host->shownProgress();
            // An item that plays past its stated length corrects it: at 181 with a duration of
            // 180, 181 > 180.8 and the duration becomes 181. The 0.8 s margin ignores small
            // overruns.
            if (std::isfinite(duration) && duration > 0 && std::isfinite(progress) && progress > duration + 0.8)
                m_host->showDuration(progress);
            // One interval is counted for each tick with sound; suppressed ticks add nothing.
            Q_EMIT listened(kProgressObserverIntervalSeconds);
        } else if (std::isfinite(t) && std::abs(m_host->shownProgress() - t) > 1.5) {
            // Not playing, yet the engine stands more than 1.5 s from what is shown, so the change
            // is announced as a jump. Smaller differences are left.
            m_host->showProgress(t);
            Q_EMIT positionJumped(t);
        }
    }
    // Only a playing item ticks, so a pause writes once and then nothing until play.
    m_host->persist(false);
    m_host->publishPlayback(false);
    if (m_hasActivePlayer && m_media->hasItem() && m_host->shownDuration() == 0) {
        // No length was shown yet, so the engine is asked directly instead of waiting for
        // durationChanged.
        if (const auto value = sanitizedPlayableDuration(m_media->duration())) {
            m_host->showDuration(*value);
            m_host->publishEntry(true);
        }
    }
    Q_EMIT ticked(m_host->shownProgress());
}

// ===== Seeking =====

void PlaybackController::seek(double seconds)
{
    if (!m_hasActivePlayer || !std::isfinite(seconds))
        return;
    m_itemAtEnd = false;

    // The shown duration is preferred as upper limit and the engine's is used without it. With a
    // limit of 240, a request for 300 becomes 240 and one for -5 becomes 0; if no length is known,
    // only the lower limit applies.
    std::optional<double> upper;
    const double duration = m_host->shownDuration();
    if (std::isfinite(duration) && duration > 0) {
        upper = duration;
    } else if (m_media->hasItem()) {
        const double itemDuration = m_media->duration();
        if (std::isfinite(itemDuration) && itemDuration > 0)
            upper = itemDuration;
    }
    double target = std::max(0.0, seconds);
    if (upper)
        target = std::min(target, *upper);

    // An item without a finite length counts as one that cannot seek, even if the engine calls it
    // seekable.
    const bool cannotSeek = m_media->hasItem()
        && (!m_media->isSeekable() || !std::isfinite(m_media->duration()));
    if (cannotSeek && m_currentPlaybackURL && shouldCacheForSeeking(*m_currentPlaybackURL)) {
        // A flag left by a download of an older session no longer blocks.
        if (!m_playback || m_playback->seekWorkInProgress())
            return;
        const QPointer<PlaybackSession> session = m_playback;
        // Kept in the session, so further drags during the download are ignored while a new item
        // begins with a clear flag.
        session->setSeekWorkInProgress(true);
        m_host->toast(QStringLiteral("正在缓存以支持拖动进度…"));
        QPointer<PlaybackController> self(this);
        downloadToLocalCache(*m_currentPlaybackURL, [self, session, target](std::optional<QUrl> local) {
            dispatch::main(self, [self, session, target, local] {
                if (!session || self->m_playback != session)
                    return;
                session->setSeekWorkInProgress(false);
                if (!local) {
                    self->m_host->toast(QStringLiteral("缓存失败，暂不支持拖动"));
                    return;
                }
                // Uses the wish as it is now, so a pause made during the download is kept.
                self->start(*local, target, self->m_desiredIsPlaying);
            });
        });
        m_host->showProgress(target);
        m_host->publishPlayback(true);
        Q_EMIT positionJumped(target);
        return;
    }

    // Set before the seek, or a tick could put the old position back on the bar; onSeekFinished
    // lifts it.
    setProgressSuppressed(true);
    m_media->seek(target);
    m_host->showProgress(target);
    m_host->persist(true);
    m_host->publishPlayback(true);
    Q_EMIT positionJumped(target);
}

void PlaybackController::onSeekFinished(MediaEngine::Ticket ticket)
{
    if (ticket != currentTicket())
        return;
    setProgressSuppressed(false);
    const double position = m_media->position();
    // The engine may land beside the requested target, so the shown target is replaced by the real
    // position.
    if (std::isfinite(position) && position >= 0)
        m_host->showProgress(position);
    m_host->publishPlayback(true);
}

bool PlaybackController::shouldCacheForSeeking(const QUrl &url) const
{
    return seekcache::shouldCacheForSeeking(url, seekcache::proxyHost(*m_settings));
}

// Fetches with the same headers as playback would use. Time passes before completion runs, so
// callers go back to the main thread and compare the session before they use the copy.
void PlaybackController::downloadToLocalCache(const QUrl &remoteUrl,
                                              std::function<void(std::optional<QUrl>)> completion)
{
    seekcache::download(m_session, m_files, remoteUrl, SourceResolver::requestHeaders(remoteUrl), this,
                        std::move(completion));
}

// ===== Audio session =====

void PlaybackController::activateAudioSession()
{
    // Failures are not fatal: playback is tried regardless.
    if (m_audioSession->configureForPlayback())
        m_audioSession->activate();
}

// The beginning only notes whether sound was on, and the engine is not paused here. At the end
// playback resumes only if it was on, so an item the user had paused stays silent.
void PlaybackController::handleAudioSessionInterruption(bool began)
{
    if (began) {
        m_shouldResumeAfterInterruption = m_host->shownPlaying();
        return;
    }
    if (m_shouldResumeAfterInterruption) {
        activateAudioSession();
        startAtConfiguredRate();
        m_host->publishEntry(true);
    }
    // Cleared after use, so another end without a new beginning starts nothing.
    m_shouldResumeAfterInterruption = false;
}
