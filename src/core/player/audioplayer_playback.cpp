// The player's side of the media engine: failure recovery, pause and resume, remote commands,
// Now Playing and life cycle. The engine's state machine itself is PlaybackController.
#include "audioplayer.h"

#include "core/engine/scriptengine.h"
#include "core/models/audioquality.h"
#include "core/player/seekcache.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"
#include "platform/system/applifecycle.h"

#include <QPointer>

#include <cmath>

namespace {
bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0; }
} // namespace

void AudioPlayer::setupLifecycle(AppLifecycle *lifecycle)
{
    m_lifecycle = lifecycle;
    if (m_lifecycle) {
        connect(m_lifecycle, &AppLifecycle::didBecomeActive, this, &AudioPlayer::handleDidBecomeActive);
        connect(m_lifecycle, &AppLifecycle::willEnterForeground, this, &AudioPlayer::handleWillEnterForeground);
        connect(m_lifecycle, &AppLifecycle::didEnterBackground, this, &AudioPlayer::handleDidEnterBackground);
        connect(m_lifecycle, &AppLifecycle::willTerminate, this, &AudioPlayer::handleWillTerminate);
    }
}

void AudioPlayer::prepareMediaEngine()
{
    m_media->prepare();
}

// ===== Failure recovery =====

void AudioPlayer::handlePlaybackFailure(const std::optional<Error> &, bool endsItem)
{
    // A failed item plays no more, so the state never keeps showing "playing", whatever the
    // recovery below decides; a stalled one is left to recover by itself.
    auto stopFailingStream = [this] {
        m_engine->hold(true);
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
    const PlaybackSession *failed = m_engine->session();
    m_failureExplained = failed && failed->start().url.isLocalFile() && !failed->statusHandled();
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
    startAutoSwitchWalk(beginResolution(), track, source, m_progress, m_engine->desiredPlaying(), true);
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
    const bool wantsSound = m_engine->desiredPlaying();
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
    if (!m_engine->hasActivePlayer()) {
        if (m_queue->current())
            play(*m_queue->current());
        return;
    }
    m_engine->togglePause();
}

// ===== Time =====

double AudioPlayer::lyricTimelineTime(double time)
{
    const double base = finiteNonNegative(time) ? time : 0.0;
    return std::max(0.0, base + lyricAutoLeadSeconds());
}

QString AudioPlayer::cacheKey(const QUrl &url)
{
    return seekcache::cacheKey(url);
}

// ===== Remote commands =====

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

// ===== Life cycle =====

void AudioPlayer::handleDidBecomeActive()
{
    if (!m_isPlaying)
        return;
    m_engine->activateAudioSession();
    m_engine->startAtConfiguredRate();
}

void AudioPlayer::handleWillEnterForeground()
{
    if (m_isPlaying)
        m_engine->activateAudioSession();
}

void AudioPlayer::handleDidEnterBackground()
{
    persistCurrentPlaybackState(true);
}

void AudioPlayer::handleWillTerminate()
{
    persistCurrentPlaybackState(true);
}

