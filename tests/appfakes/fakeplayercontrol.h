/*
 * Gives tests a PlayerControl whose whole state sits in a few members and is read back through
 * one-line getters. The first group of setters is for the test itself; the overridden commands are
 * what the code under test calls, and they land in calls. Values this fake does not model, such as
 * toast text, script name and quality, come back empty. Signals are emitted inside the setters, so
 * connected code on the same thread has reacted by the time a setter returns.
 */
#pragma once

#include "core/player/playercontrol.h"

#include <QStringList>

// A player that only keeps state: setters publish like the real one, commands are recorded in
// calls ("play <name>", "togglePlayPause", ...). play() makes the track current at once.
class FakePlayerControl final : public PlayerControl {
    Q_OBJECT
public:
    using PlayerControl::PlayerControl;

    // Grows with each command and is not cleared by the setters; a test clears it to look at one
    // step alone.
    QStringList calls;

    // ---- State a test sets ----
    void setCurrent(const std::optional<Track> &track);
    void setPlaying(bool playing);
    void setProgress(double seconds, double duration);
    void setLyricLines(const QList<LyricLine> &lines, int currentIndex = -1);
    void setCurrentLyricIndex(int index);
    void setQueue(const QList<Track> &tracks, int currentIndex);
    void raiseToast(const QString &text, const QString &action = QString())
    {
        // Stored before the signal, so that a slot on toastRequested can ask toastAction() for the
        // matching action. A call without an action resets the former one to empty text.
        m_toastAction = action;
        Q_EMIT toastRequested(text);
    }
    QString toastAction() const override { return m_toastAction; }

    bool isPlaying() const override { return m_playing; }
    const std::optional<Track> &currentTrack() const override { return m_track; }
    bool hasCurrentTrack() const override { return m_track.has_value(); }
    QString currentTrackId() const override;
    QString currentTrackName() const override { return m_track ? m_track->name() : QString(); }
    QString currentTrackArtist() const override { return m_track ? m_track->artist() : QString(); }
    // Empty text covers both cases, no current track and a track without a cover; the source below
    // works the same way.
    QString currentTrackCoverUrl() const override { return m_track ? m_track->coverUrl().value_or(QString()) : QString(); }
    QString currentTrackSource() const override { return m_track ? m_track->source().value_or(QString()) : QString(); }
    SongKey currentSongKey() const override { return m_key; }
    double progress() const override { return m_progress; }
    double duration() const override { return m_duration; }
    // The same number as progress(), so the two cannot drift apart in a test as they might between
    // updates of a playing song.
    double rawPlaybackTime() const override { return m_progress; }
    bool showFullPlayer() const override { return m_showFullPlayer; }
    void setShowFullPlayer(bool show) override;

    const QList<Track> &playlist() const override { return m_queue; }
    int currentIndex() const override { return m_index; }
    void setCurrentIndex(int index) override;
    PlayMode playMode() const override { return m_mode; }
    QString playModeRaw() const override { return playmode::rawValue(m_mode); }

    const QList<LyricLine> &lyrics() const override { return m_lyrics; }
    bool isLyricsLoading() const override { return false; }
    int currentLyricIndex() const override { return m_lyricIndex; }
    // Hands out the member by reference, so it reflects the line chosen last and not the one at
    // the time of the call.
    const std::optional<QUuid> &currentLyricLineId() const override { return m_lyricLineId; }
    QString currentLyricLineIdText() const override;

    double playbackRate() const override { return m_rate; }
    // The interface wants a reference to an optional, so an empty member that outlives the call is
    // needed; returning a temporary here would leave the caller with a dangling reference.
    const std::optional<QString> &toastMessage() const override { return m_none; }
    QString toastMessageText() const override { return {}; }
    const std::optional<QString> &currentSourceScriptName() const override { return m_none; }
    QString currentSourceScriptNameText() const override { return {}; }
    const std::optional<QString> &currentPlaybackQuality() const override { return m_none; }
    QString currentPlaybackQualityText() const override { return {}; }
    const std::optional<int> &sleepTimerRemaining() const override { return m_sleep; }
    // -1 stands for no timer, which keeps it apart from a timer that has reached 0;
    // sleepTimerActive() is still true at 0.
    int sleepTimerRemainingOrMinusOne() const override { return m_sleep.value_or(-1); }
    bool sleepTimerActive() const override { return m_sleep.has_value(); }

    void play(const Track &track) override;
    void setPlaylist(const QList<Track> &tracks, int startIndex) override;
    void playQueueEntry(int index) override;
    void playNext(bool automatic = false) override;
    void playPrevious() override;
    void togglePlayPause() override;
    void togglePlayMode() override;
    void seek(double seconds) override;
    void setSleepTimer(int seconds) override;
    void cancelSleepTimer() override;
    void setPlaybackRate(double rate) override;
    void cyclePlaybackRate() override;
    void reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch = false) override;
    void fetchLyricsForCurrentTrack() override;
    void showToast(const QString &message) override;
    // Lyrics follow progress here, so setProgress() moves the lyric time as well, with no offset
    // added.
    double lyricReferenceTime() const override { return rawPlaybackTime(); }

private:
    QString m_toastAction;
    bool m_playing = false;
    std::optional<Track> m_track;
    // Kept beside the track so that setCurrent can compare old and new and emit
    // currentSongKeyChanged when the song differs.
    SongKey m_key;
    double m_progress = 0;
    double m_duration = 0;
    bool m_showFullPlayer = false;
    QList<Track> m_queue;
    // -1 is no entry. The index is not checked against m_queue, so it can lie outside the list if
    // a test sets it so.
    int m_index = -1;
    PlayMode m_mode = PlayMode::loop;
    QList<LyricLine> m_lyrics;
    int m_lyricIndex = -1;
    // Worked out from m_lyrics and m_lyricIndex in setCurrentLyricIndex; a change to the lines has
    // to be followed by that call, or the id names a line that is gone.
    std::optional<QUuid> m_lyricLineId;
    double m_rate = 1.0;
    std::optional<int> m_sleep;
    // Stays empty for the life of the object, because three getters share it and a value would
    // show up in each of them.
    std::optional<QString> m_none;
};
