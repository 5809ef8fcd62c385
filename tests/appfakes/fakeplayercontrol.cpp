/*
 * Carries out the fake player's commands on its own members and emits the matching signals, with
 * no sound and no clock. Commands first write a line to calls and then, where they change state,
 * go through the same setters a test uses, so both routes publish alike. Setters store a value
 * before they emit its signal, since a directly connected slot reads the getters at once. Nothing
 * advances by itself: progress, lyrics and the sleep timer stay where they were last put.
 */
#include "fakeplayercontrol.h"

void FakePlayerControl::setCurrent(const std::optional<Track> &track)
{
    m_track = track;
    // No track gives a default key, so going from a song to nothing counts as a key change too.
    const SongKey key = track ? SongKey::of(*track) : SongKey();
    const bool keyChanged = key != m_key;
    m_key = key;
    // Track and key are both stored by now, so a slot sees a matching pair. This signal goes out
    // even for the same track again, while the key signal needs a different key.
    Q_EMIT currentTrackChanged();
    if (keyChanged)
        Q_EMIT currentSongKeyChanged();
}

void FakePlayerControl::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT isPlayingChanged();
}

void FakePlayerControl::setProgress(double seconds, double duration)
{
    // Duration goes first, so a slot on progressChanged already reads the new length. From 0 of 0,
    // setProgress(30, 200) emits durationChanged and then progressChanged; a repeat of the call
    // emits nothing.
    if (m_duration != duration) {
        m_duration = duration;
        Q_EMIT durationChanged();
    }
    if (m_progress != seconds) {
        m_progress = seconds;
        Q_EMIT progressChanged();
    }
}

void FakePlayerControl::setLyricLines(const QList<LyricLine> &lines, int currentIndex)
{
    m_lyrics = lines;
    Q_EMIT lyricsChanged();
    // Must follow the assignment of m_lyrics, because the line id is looked up in the new lines.
    setCurrentLyricIndex(currentIndex);
}

void FakePlayerControl::setCurrentLyricIndex(int index)
{
    m_lyricIndex = index;
    // An index outside the lines, such as the default -1, clears the id but is still kept as the
    // index itself.
    m_lyricLineId = index >= 0 && index < m_lyrics.size() ? std::optional<QUuid>(m_lyrics.at(index).id) : std::nullopt;
    Q_EMIT currentLyricChanged();
}

void FakePlayerControl::setQueue(const QList<Track> &tracks, int currentIndex)
{
    m_queue = tracks;
    Q_EMIT playlistChanged();
    // Silent when the index is unchanged: a new queue that starts at 0 again emits just
    // playlistChanged.
    setCurrentIndex(currentIndex);
}

QString FakePlayerControl::currentTrackId() const
{
    return m_track ? m_track->id().toString(QUuid::WithoutBraces).toUpper() : QString();
}

QString FakePlayerControl::currentLyricLineIdText() const
{
    return m_lyricLineId ? m_lyricLineId->toString(QUuid::WithoutBraces).toUpper() : QString();
}

void FakePlayerControl::setCurrentIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    Q_EMIT currentIndexChanged();
}

void FakePlayerControl::play(const Track &track)
{
    calls << QStringLiteral("play ") + track.name();
    setCurrent(track);
    setPlaying(true);
}

void FakePlayerControl::setPlaylist(const QList<Track> &tracks, int startIndex)
{
    calls << QStringLiteral("setPlaylist %1 %2").arg(tracks.size()).arg(startIndex);
    setQueue(tracks, startIndex);
    // play() adds its own entry, so a valid start leaves two lines in calls, "setPlaylist 2 0" and
    // then "play <name>". With an index out of range the queue is replaced but the current track
    // stays.
    if (startIndex >= 0 && startIndex < tracks.size())
        play(tracks.at(startIndex));
}

void FakePlayerControl::playQueueEntry(int index)
{
    calls << QStringLiteral("playQueueEntry %1").arg(index);
    if (index >= 0 && index < m_queue.size()) {
        // The track changes before the index, so a slot on currentTrackChanged still reads the old
        // index. The playing flag is left as it was.
        setCurrent(m_queue.at(index));
        setCurrentIndex(index);
    }
}

void FakePlayerControl::playNext(bool automatic)
{
    // Recorded without moving the queue; a test that needs the next song sets it itself.
    calls << (automatic ? QStringLiteral("playNext auto") : QStringLiteral("playNext"));
}

void FakePlayerControl::playPrevious() { calls << QStringLiteral("playPrevious"); }

void FakePlayerControl::togglePlayPause()
{
    calls << QStringLiteral("togglePlayPause");
    setPlaying(!m_playing);
}

void FakePlayerControl::togglePlayMode()
{
    calls << QStringLiteral("togglePlayMode");
    const auto &all = playmode::allCases();
    // Steps to the next mode and wraps: from the last of n modes, (n - 1 + 1) % n gives 0, the
    // first.
    m_mode = all.at((all.indexOf(m_mode) + 1) % all.size());
    Q_EMIT playModeChanged();
}

void FakePlayerControl::seek(double seconds)
{
    calls << QStringLiteral("seek %1").arg(seconds);
    // Passes the present duration back, so a seek can emit progressChanged but not
    // durationChanged.
    setProgress(seconds, m_duration);
}

void FakePlayerControl::setSleepTimer(int seconds)
{
    calls << QStringLiteral("setSleepTimer %1").arg(seconds);
    // Stored once and not counted down; it keeps this value until it is set again or cancelled.
    m_sleep = seconds;
    Q_EMIT sleepTimerRemainingChanged();
}

void FakePlayerControl::cancelSleepTimer()
{
    calls << QStringLiteral("cancelSleepTimer");
    m_sleep.reset();
    Q_EMIT sleepTimerRemainingChanged();
}

void FakePlayerControl::setPlaybackRate(double rate)
{
    calls << QStringLiteral("setPlaybackRate %1").arg(rate);
    m_rate = rate;
    Q_EMIT playbackRateChanged();
}

void FakePlayerControl::cyclePlaybackRate() { calls << QStringLiteral("cyclePlaybackRate"); }

void FakePlayerControl::reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch)
{
    calls << (forceAutoSwitch ? QStringLiteral("reload autoSwitch") : QStringLiteral("reload"));
}

void FakePlayerControl::fetchLyricsForCurrentTrack() { calls << QStringLiteral("fetchLyrics"); }
void FakePlayerControl::showToast(const QString &message) { calls << QStringLiteral("toast:") + message; }
