// Lyrics of the current track and the lyric cursor.
#include "audioplayer.h"

#include <cmath>

void AudioPlayer::fetchLyrics(const Track &, bool clearFirst)
{
    if (clearFirst) {
        setLyrics({});
        setCurrentLyric(-1, std::nullopt);
    }
}

void AudioPlayer::fetchLyricsForCurrentTrack()
{
    if (m_currentTrack)
        fetchLyrics(*m_currentTrack, true);
}

void AudioPlayer::updateNowPlayingLyrics(double time)
{
    if (m_lyrics.isEmpty())
        return;
    const double t = std::isfinite(time) && time >= 0 ? time : 0.0;
    int index = 0;
    for (int i = 0; i < m_lyrics.size(); ++i) {
        if (m_lyrics.at(i).time <= t)
            index = i;
    }
    if (index != m_currentLyricIndex)
        setCurrentLyric(index, m_lyrics.at(index).id);
}
