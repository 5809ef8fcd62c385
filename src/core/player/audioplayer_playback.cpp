// The player's playback settings, remote commands, Now Playing, lyric following and life cycle.
#include "audioplayer.h"

#include "core/player/lyricparser.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <cmath>

// ===== Playback settings =====

double AudioPlayer::normalizedPlaybackRate(double rate)
{
    const double clamped = std::isnan(rate) ? 2.0 : std::max(0.5, std::min(2.0, rate));
    const auto &rates = supportedPlaybackRates();
    double nearest = rates.first();
    for (double r : rates) {
        if (std::abs(r - clamped) < std::abs(nearest - clamped))
            nearest = r;
    }
    if (std::abs(nearest - clamped) <= 0.051)
        return nearest;
    return std::round(clamped * 100.0) / 100.0;
}

double AudioPlayer::normalizedSkipInterval(double seconds)
{
    if (std::isnan(seconds))
        return 60.0;
    return std::max(5.0, std::min(60.0, std::round(seconds)));
}

void AudioPlayer::setPlaybackRate(double rate)
{
    const double r = normalizedPlaybackRate(rate);
    if (m_playbackRate != r) {
        m_playbackRate = r;
        Q_EMIT playbackRateChanged();
    }
    m_settings->setReal(kPlaybackRateKey, r);
    if (m_isPlaying)
        m_engine->applyRate();
    else
        updateNowPlayingPlaybackInfo(true);
}

void AudioPlayer::cyclePlaybackRate()
{
    QList<double> sorted = supportedPlaybackRates();
    std::sort(sorted.begin(), sorted.end());
    if (sorted.isEmpty()) {
        setPlaybackRate(1.0);
        return;
    }
    const double current = normalizedPlaybackRate(m_playbackRate);
    double next = sorted.first();
    for (double r : sorted) {
        if (r > current + 0.001) {
            next = r;
            break;
        }
    }
    setPlaybackRate(next);
}

void AudioPlayer::setRemoteSkipInterval(double seconds)
{
    const double v = normalizedSkipInterval(seconds);
    if (m_remoteSkipInterval != v) {
        m_remoteSkipInterval = v;
        Q_EMIT remoteSkipIntervalChanged();
    }
    m_settings->setReal(kRemoteSkipIntervalKey, v);
}

void AudioPlayer::setLockScreenLyricsEnabled(bool enabled)
{
    if (m_lockScreenLyricsEnabled != enabled) {
        m_lockScreenLyricsEnabled = enabled;
        Q_EMIT lockScreenLyricsEnabledChanged();
    }
    m_settings->setBoolean(kLockScreenLyricsEnabledKey, enabled);
    if (enabled)
        updateNowPlayingLyrics(rawPlaybackTime());
    else if (m_nowPlaying->info() && !m_nowPlaying->info()->albumTitle.isEmpty())
        writeLockScreenLyric(QString());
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

// ===== Now Playing and lyrics =====

void AudioPlayer::setupNowPlayingInfo(bool loadArtwork)
{
    if (!m_queue->current()) {
        m_nowPlaying->clear();
        return;
    }
    m_nowPlaying->publishEntry(*m_queue->current(), lockScreenLine(), m_duration, m_progress,
                               m_isPlaying ? m_playbackRate : 0.0, loadArtwork);
}

void AudioPlayer::updateNowPlayingPlaybackInfo(bool force)
{
    if (!m_queue->current())
        return;
    m_nowPlaying->updatePlayback(m_duration, m_progress, m_isPlaying ? m_playbackRate : 0.0, force);
}

void AudioPlayer::updateNowPlayingLyrics(double time)
{
    if (!m_lyrics->follow(lyricTimelineTime(time)))
        return;
    if (m_lockScreenLyricsEnabled)
        writeLockScreenLyric(m_lyrics->cursorLine());
}

void AudioPlayer::fetchLyricsForCurrentTrack()
{
    if (m_queue->current())
        fetchLyrics(*m_queue->current(), true);
}

QList<LyricLine> AudioPlayer::parseLRC(const QString &text)
{
    return lrc::parse(text);
}

double AudioPlayer::lyricTimelineTime(double time)
{
    return std::isfinite(time) && time > 0 ? time : 0.0;
}

void AudioPlayer::onLyricSyncOffsetChanged()
{
    dispatch::main(this, [this] {
        m_lyrics->resetCursor();
        updateNowPlayingLyrics(rawPlaybackTime());
    });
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
