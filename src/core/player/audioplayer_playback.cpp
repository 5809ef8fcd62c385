// The player's playback settings, remote commands, Now Playing, lyric following and life cycle.
#include "audioplayer.h"

#include "core/player/lyricparser.h"
#include "core/player/playbackrates.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <cmath>

// ===== Playback settings =====

void AudioPlayer::setPlaybackRate(double rate)
{
    // The normalized rate, not the caller's number, is what gets compared, stored and applied, so
    // the field, the setting and the engine agree.
    const double r = playbackrate::normalized(rate);
    if (std::exchange(m_playbackRate, r) != r)
        Q_EMIT playbackRateChanged();
    // Written even when the rate did not change; only the signal depends on a change.
    settingkeys::write(*m_settings, settingkeys::kPlaybackRate, r);
    // While paused the engine is not touched. Only the published entry is refreshed, by force.
    if (m_isPlaying)
        m_engine->applyRate();
    else
        updateNowPlayingPlaybackInfo(true);
}

void AudioPlayer::cyclePlaybackRate()
{
    setPlaybackRate(playbackrate::next(m_playbackRate));
}

void AudioPlayer::onLockScreenLyricsChanged()
{
    // Turning the setting on goes through the normal lyric update. Turning it off writes an empty
    // line only if an entry is published and its albumTitle holds text, so there is something to
    // blank.
    if (m_playerSettings->lockScreenLyricsEnabled())
        updateNowPlayingLyrics(rawPlaybackTime());
    else if (m_nowPlaying->info() && !m_nowPlaying->info()->albumTitle.isEmpty())
        m_nowPlaying->writeLyricLine(QString());
}

// ===== Remote commands: accepted at once, run on a later turn =====

bool AudioPlayer::later(std::function<void()> fn)
{
    dispatch::main(this, std::move(fn));
    return true;
}

bool AudioPlayer::remoteChangePlaybackPosition(double seconds)
{
    // The check comes first: NaN or infinity returns false and queues nothing, since && never
    // reaches later().
    return std::isfinite(seconds) && later([this, seconds] { seek(seconds); });
}

bool AudioPlayer::remoteChangePlaybackRate(double rate)
{
    return std::isfinite(rate) && later([this, rate] { setPlaybackRate(rate); });
}

// ===== Now Playing and lyrics =====

void AudioPlayer::setupNowPlayingInfo(bool loadArtwork)
{
    if (!m_queue->current()) {
        m_nowPlaying->clear();
        return;
    }
    // A pause is published as rate 0.0 while m_playbackRate keeps the chosen speed: at 1.5 the
    // entry shows 1.5 when playing and 0.0 when paused.
    m_nowPlaying->publishEntry(*m_queue->current(), lockScreenLine(), m_duration, m_progress,
                               m_isPlaying ? m_playbackRate : 0.0, loadArtwork);
}

void AudioPlayer::updateNowPlayingPlaybackInfo(bool force)
{
    if (m_queue->current())
        m_nowPlaying->updatePlayback(m_duration, m_progress, m_isPlaying ? m_playbackRate : 0.0, force);
}

void AudioPlayer::updateNowPlayingLyrics(double time)
{
    // follow() must stay on the left of &&, because it moves the cursor even when the lock screen
    // shows no lyrics.
    if (m_lyrics->follow(lyricTimelineTime(time)) && m_playerSettings->lockScreenLyricsEnabled())
        m_nowPlaying->writeLyricLine(m_lyrics->cursorLine());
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

QString AudioPlayer::lockScreenLine() const
{
    return m_playerSettings->lockScreenLyricsEnabled() ? m_lyrics->cursorLine() : QString();
}

double AudioPlayer::lyricTimelineTime(double time)
{
    // NaN, infinity and negative times all become 0.0, so the lyric lookups get a finite time from
    // 0 up: 12.5 stays 12.5, -3 becomes 0.
    return std::isfinite(time) && time > 0 ? time : 0.0;
}

void AudioPlayer::onLyricSyncOffsetChanged()
{
    // The cursor is reset before following, so the line is looked up afresh for the current
    // position.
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
    // Only the audio session is reactivated here; handleDidBecomeActive() also restarts playback
    // at the configured rate.
    if (m_isPlaying)
        m_engine->activateAudioSession();
}
