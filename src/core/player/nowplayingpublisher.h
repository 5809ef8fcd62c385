#pragma once

#include "core/player/track.h"
#include "platform/files/filelocations.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <optional>

class Clock;
class UrlSession;

// What the desktop's media controls show for the current track: title, artist, times, rate, the
// lyric line (as the album title) and the cover with that line drawn on it. The entry is
// replaced whole; position updates are paced. Main thread only.
class NowPlayingPublisher : public QObject {
    Q_OBJECT
public:
    struct Info {
        QString trackId;             // the current track's id
        QString title;
        QString artist;
        QString albumTitle;          // the current lyric line when lock-screen lyrics are on
        double durationSeconds = 0;
        double elapsedSeconds = 0;
        double playbackRate = 0;     // 0 while paused
        double defaultPlaybackRate = 1.0;
        bool isLiveStream = false;
        QString artworkPath;         // a PNG in the cache folder, empty until the cover arrived
        friend bool operator==(const Info &, const Info &) = default;
    };
    static constexpr double kProgressUpdateIntervalSeconds = 0.5;
    // Loads a cover picture whole; done gets it (null when there is none) on a later turn, and is
    // not called once context is gone. The app's shares the screens' picture cache and downloads.
    using ArtworkLoader = std::function<void(const QUrl &url, QObject *context, std::function<void(QImage)> done)>;

    // No artwork loader: covers are downloaded over session.
    NowPlayingPublisher(Clock *clock, UrlSession *session, FileLocations files, ArtworkLoader artwork = {},
                        QObject *parent = nullptr);

    const std::optional<Info> &info() const { return m_info; }
    // The current cover without lyrics, once one has been loaded.
    const QImage &artwork() const { return m_artwork; }

    // No current track: the entry goes.
    void clear();
    // A new entry for the track; loadArtwork also loads its cover (artworkLoaded follows; the
    // cover already loaded is not loaded again).
    void publishEntry(const Track &track, const QString &lyricLine, double duration, double elapsed, double rate,
                      bool loadArtwork);
    // Times and rate of the present entry; unless forced, at most every 0.5 s.
    void updatePlayback(double duration, double elapsed, double rate, bool force);
    // The lyric line into the present entry, with the cover redrawn under it.
    void writeLyricLine(const QString &line);

Q_SIGNALS:
    void infoChanged();
    // A cover was decoded for the track (the player writes the line over it when still current).
    void artworkLoaded(const QUuid &trackId);

private:
    void publish(const std::optional<Info> &info);

    Clock *m_clock;
    UrlSession *m_session;
    FileLocations m_files;
    ArtworkLoader m_loadArtwork;
    QUrl m_artworkUrl;   // of m_artwork
    std::optional<Info> m_info;
    QImage m_artwork;
    quint64 m_artworkGeneration = 0;
    // The file written last: of which cover (its cache key) with which line.
    struct Written {
        quint64 generation = 0;
        qint64 cover = 0;
        QString line;
        QString path;
    } m_written;
    std::optional<qint64> m_lastUpdateMs;
};
