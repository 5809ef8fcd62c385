#pragma once

#include "core/models/songkey.h"
#include "core/player/track.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// What the screens ask of the player: now playing, the queue, lyrics, modes and commands.
// AudioPlayer implements it; view-model tests use a fake. Main thread only.
class PlayerControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged FINAL)
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY currentTrackChanged FINAL)
    Q_PROPERTY(QString currentTrackId READ currentTrackId NOTIFY currentTrackChanged FINAL)
    Q_PROPERTY(QString currentTrackName READ currentTrackName NOTIFY currentTrackChanged FINAL)
    Q_PROPERTY(QString currentTrackArtist READ currentTrackArtist NOTIFY currentTrackChanged FINAL)
    Q_PROPERTY(QString currentTrackCoverUrl READ currentTrackCoverUrl NOTIFY currentTrackChanged FINAL)
    Q_PROPERTY(QString currentTrackSource READ currentTrackSource NOTIFY currentTrackChanged FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged FINAL)
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer WRITE setShowFullPlayer NOTIFY showFullPlayerChanged FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged FINAL)
    // The raw value ("arrow.right", "repeat", "repeat.1", "shuffle"), also the icon name.
    Q_PROPERTY(QString playMode READ playModeRaw NOTIFY playModeChanged FINAL)
    Q_PROPERTY(bool isLyricsLoading READ isLyricsLoading NOTIFY isLyricsLoadingChanged FINAL)
    Q_PROPERTY(int currentLyricIndex READ currentLyricIndex NOTIFY currentLyricChanged FINAL)
    Q_PROPERTY(QString currentLyricLineId READ currentLyricLineIdText NOTIFY currentLyricChanged FINAL)
    Q_PROPERTY(double playbackRate READ playbackRate NOTIFY playbackRateChanged FINAL)
    Q_PROPERTY(QString toastMessage READ toastMessageText NOTIFY toastMessageChanged FINAL)
    Q_PROPERTY(QString currentSourceScriptName READ currentSourceScriptNameText NOTIFY currentSourceScriptNameChanged FINAL)
    Q_PROPERTY(QString currentPlaybackQuality READ currentPlaybackQualityText NOTIFY currentPlaybackQualityChanged FINAL)
    // -1: no sleep timer.
    Q_PROPERTY(int sleepTimerRemaining READ sleepTimerRemainingOrMinusOne NOTIFY sleepTimerRemainingChanged FINAL)
    Q_PROPERTY(bool sleepTimerActive READ sleepTimerActive NOTIFY sleepTimerRemainingChanged FINAL)

public:
    using QObject::QObject;

    // ---- Now playing ----
    virtual bool isPlaying() const = 0;
    virtual const std::optional<Track> &currentTrack() const = 0;
    virtual bool hasCurrentTrack() const = 0;
    virtual QString currentTrackId() const = 0;
    virtual QString currentTrackName() const = 0;
    virtual QString currentTrackArtist() const = 0;
    virtual QString currentTrackCoverUrl() const = 0;
    virtual QString currentTrackSource() const = 0;
    // The current track's key; invalid with no current track. Changes only with the song.
    virtual SongKey currentSongKey() const = 0;
    virtual double progress() const = 0;          // seconds
    virtual double duration() const = 0;          // seconds
    // The engine's own position, between the progress ticks.
    virtual double rawPlaybackTime() const = 0;
    // The time the lyric cursor follows (playback time with the sync offset).
    virtual double lyricReferenceTime() const = 0;
    virtual bool showFullPlayer() const = 0;
    virtual void setShowFullPlayer(bool show) = 0;

    // ---- Queue and modes ----
    virtual const QList<Track> &playlist() const = 0;
    virtual int currentIndex() const = 0;
    virtual void setCurrentIndex(int index) = 0;
    virtual PlayMode playMode() const = 0;
    virtual QString playModeRaw() const = 0;

    // ---- Lyrics ----
    virtual const QList<LyricLine> &lyrics() const = 0;
    virtual bool isLyricsLoading() const = 0;
    virtual int currentLyricIndex() const = 0;
    virtual const std::optional<QUuid> &currentLyricLineId() const = 0;
    virtual QString currentLyricLineIdText() const = 0;

    // ---- Settings and messages ----
    virtual double playbackRate() const = 0;
    virtual const std::optional<QString> &toastMessage() const = 0;
    virtual QString toastMessageText() const = 0;
    virtual const std::optional<QString> &currentSourceScriptName() const = 0;
    virtual QString currentSourceScriptNameText() const = 0;
    virtual const std::optional<QString> &currentPlaybackQuality() const = 0;
    virtual QString currentPlaybackQualityText() const = 0;
    virtual const std::optional<int> &sleepTimerRemaining() const = 0;
    virtual int sleepTimerRemainingOrMinusOne() const = 0;
    virtual bool sleepTimerActive() const = 0;

    // ---- Commands ----
    virtual void play(const Track &track) = 0;
    virtual void setPlaylist(const QList<Track> &tracks, int startIndex) = 0;
    virtual void playQueueEntry(int index) = 0;
    virtual void playNext(bool automatic = false) = 0;
    virtual void playPrevious() = 0;
    virtual void togglePlayPause() = 0;
    virtual void togglePlayMode() = 0;
    virtual void seek(double seconds) = 0;
    virtual void setSleepTimer(int seconds) = 0;
    virtual void cancelSleepTimer() = 0;
    virtual void setPlaybackRate(double rate) = 0;
    virtual void cyclePlaybackRate() = 0;
    virtual void reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch = false) = 0;
    virtual void fetchLyricsForCurrentTrack() = 0;
    // Shows a short message as the player's toast.
    virtual void showToast(const QString &message) = 0;
    // What the current toast offers to do ("openScriptLibrary"), or empty.
    virtual QString toastAction() const { return {}; }

Q_SIGNALS:
    void isPlayingChanged();
    void currentTrackChanged();
    // The current song's key changed (not on a mere refresh of the same song's fields).
    void currentSongKeyChanged();
    void progressChanged();
    void durationChanged();
    void showFullPlayerChanged();
    void playlistChanged();
    void currentIndexChanged();
    void playModeChanged();
    void lyricsChanged();
    void isLyricsLoadingChanged();
    void currentLyricChanged();
    void playbackRateChanged();
    void toastMessageChanged();
    void currentSourceScriptNameChanged();
    void currentPlaybackQualityChanged();
    void sleepTimerRemainingChanged();
    // A short message for the shell's one toast.
    void toastRequested(const QString &text);
};
