// The media engine side of the player: starting and stopping items, readiness, end of item,
// pause and resume, rate, Now Playing and the application life cycle.
#include "audioplayer.h"

#include "platform/dispatch/dispatch.h"

#include <cmath>

namespace {
// The stream proxy whose streams cannot seek; they are downloaded whole into the seek cache.
const QString kStreamProxyHost = QStringLiteral("proxy.veltune.app");
} // namespace

void AudioPlayer::startPlayback(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay)
{
    // Nothing but http(s) and our own files ever reaches the media engine.
    if (!isAllowedPlaybackUrl(url))
        return;
    m_playbackSessionId = QUuid::createUuid();
    stopCurrentPlayback();
    m_currentPlaybackURL = url;
    if (autoPlay)
        m_desiredIsPlaying = *autoPlay;

    MediaEngine::LoadOptions options;
    if (resumeTime && std::isfinite(*resumeTime) && *resumeTime > 0.2) {
        setProgressSuppressed(true);
        setProgress(*resumeTime);
        options.startSeconds = *resumeTime;
    } else {
        setProgress(0);
    }
    for (const auto &[name, value] : playbackHTTPHeaders(url)) {
        if (name == "User-Agent")
            options.userAgent = value;
        else if (name == "Referer")
            options.referrer = value;
        else
            options.headers.append({name, value});
    }
    options.paused = true;
    m_ticket = m_media->load(url, options);
    m_hasActivePlayer = true;
    setupNowPlayingInfo();
}

void AudioPlayer::stopCurrentPlayback()
{
    if (m_hasActivePlayer)
        m_media->stop();
    m_hasActivePlayer = false;
    m_ticket = 0;
}

void AudioPlayer::onMediaReady(MediaEngine::Ticket ticket)
{
    if (ticket != m_ticket)
        return;
    setProgressSuppressed(false);
    if (m_desiredIsPlaying)
        startPlaybackAtConfiguredRate();
}

void AudioPlayer::onMediaEnded(MediaEngine::Ticket ticket, MediaEngine::EndReason reason, const QString &)
{
    if (ticket != m_ticket)
        return;
    if (reason == MediaEngine::EndReason::Eof) {
        m_desiredIsPlaying = true;
        playNext(true);
    } else {
        setIsPlaying(false);
    }
}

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
        persistCurrentPlaybackState(true);
        return;
    }
    m_desiredIsPlaying = true;
    startPlaybackAtConfiguredRate();
    persistCurrentPlaybackState(true);
}

void AudioPlayer::startPlaybackAtConfiguredRate()
{
    if (!m_hasActivePlayer)
        return;
    m_media->setRate(m_playbackRate);
    m_media->play();
    setIsPlaying(true);
}

void AudioPlayer::applyPlaybackRateToActivePlayer()
{
    if (m_hasActivePlayer && m_isPlaying)
        m_media->setRate(m_playbackRate);
}

double AudioPlayer::rawPlaybackTime() const
{
    const double t = m_hasActivePlayer ? m_media->position() : m_progress;
    if (std::isfinite(t) && t >= 0)
        return t;
    return std::isfinite(m_progress) && m_progress >= 0 ? m_progress : 0.0;
}

void AudioPlayer::setProgressSuppressed(bool suppressed)
{
    m_suppressTimeObserverProgress = suppressed;
    if (suppressed)
        m_suppressProgressSinceMs = m_clock->monotonicMs();
    else
        m_suppressProgressSinceMs.reset();
}

bool AudioPlayer::shouldCacheForSeeking(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && url.host().toLower() == kStreamProxyHost
        && url.path().startsWith(u"/cache/");
}

void AudioPlayer::downloadToLocalCache(const QUrl &, std::function<void(std::optional<QUrl>)> completion)
{
    dispatch::main(this, [completion] { completion(std::nullopt); });
}

void AudioPlayer::setupNowPlayingInfo() {}

void AudioPlayer::updateNowPlayingPlaybackInfo(bool) {}

void AudioPlayer::clearNowPlayingLyricLine() {}

void AudioPlayer::handleDidBecomeActive() {}

void AudioPlayer::handleWillEnterForeground() {}

void AudioPlayer::handleDidEnterBackground()
{
    persistCurrentPlaybackState(true);
}

void AudioPlayer::handleWillTerminate()
{
    persistCurrentPlaybackState(true);
}
