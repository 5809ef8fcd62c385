// Lyrics of the current track, the lyric cursor and the lock-screen lyric line.
#include "audioplayer.h"

#include "core/player/lyricparser.h"
#include <cmath>

// Parsing needs no player state, so it can be called without a player instance.
QList<LyricLine> AudioPlayer::parseLRC(const QString &text)
{
    return lrc::parse(text);
}

QList<LyricLine> AudioPlayer::parseBilingualLRC(const QString &primary, const QString &translation)
{
    return lrc::parseBilingual(primary, translation);
}

void AudioPlayer::fetchLyricsForCurrentTrack()
{
    // With no current track nothing happens. The true argument asks the fetch to clear the old
    // lines first.
    if (m_queue->current())
        fetchLyrics(*m_queue->current(), true);
}

void AudioPlayer::fetchLyrics(const Track &track, bool clearFirst)
{
    m_lyricsController->fetch(track, clearFirst);
}

QString AudioPlayer::cursorLyricLine() const
{
    return m_lyricsController->cursorLine();
}

double AudioPlayer::lyricReferenceTime() const
{
    return lyricTimelineTime(rawPlaybackTime());
}

std::optional<QString> AudioPlayer::getCurrentLyric(double time) const
{
    return m_lyricsController->lineAt(lyricTimelineTime(time));
}

void AudioPlayer::updateNowPlayingLyrics(double time)
{
    // The cursor is moved before the lock-screen setting is looked at, so it follows playback even
    // with that setting off. When follow() answers false, the published line is left alone.
    if (!m_lyricsController->follow(lyricTimelineTime(time)))
        return;
    if (m_lockScreenLyricsEnabled)
        writeLockScreenLyric(m_lyricsController->cursorLine());
}
