#pragma once

#include "core/models/records.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class Clock;
class DelayedWork;
class SettingsStore;

// Listening statistics: all-time totals, one entry per song and one per local calendar day,
// kept in the settings store under "veltune_play_stats_v1". Each change is published at once
// and written by one delayed write that every later change replaces (0.4 s after a track start,
// 3 s after listened time); flush() writes a pending change at once (the app calls it on quit).
// Main thread only.
class PlayStatsManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double totalListenSeconds READ totalListenSeconds NOTIFY totalListenSecondsChanged FINAL)
    Q_PROPERTY(qint64 totalPlayStarts READ totalPlayStarts NOTIFY totalPlayStartsChanged FINAL)
public:
    static constexpr int kMaxSongs = 500;
    static constexpr int kMaxDays = 90;

    struct SongStat {
        QString id;               // lower-cased name, "|", lower-cased artist
        QString name;             // as first recorded
        QString artist;           // as first recorded
        qint64 playCount = 0;
        double listenedSeconds = 0;
        friend bool operator==(const SongStat &, const SongStat &) = default;
    };

    struct DayStat {
        QString id;               // "yyyy-MM-dd", local time
        double listenedSeconds = 0;
        qint64 playStarts = 0;
        friend bool operator==(const DayStat &, const DayStat &) = default;
    };

    struct ArtistStat {
        QString artist;
        qint64 listens = 0;       // sum of play counts
        double seconds = 0;       // sum of listened seconds
        friend bool operator==(const ArtistStat &, const ArtistStat &) = default;
    };

    // Loads the stored record. The clock gives "today" and runs the delayed write.
    PlayStatsManager(SettingsStore *settings, Clock *clock, QObject *parent = nullptr);
    ~PlayStatsManager() override;

    // The app's instance over the production settings store and system clock, made on first use.
    static PlayStatsManager *shared();

    double totalListenSeconds() const { return m_totalListenSeconds; }
    qint64 totalPlayStarts() const { return m_totalPlayStarts; }
    const QList<SongStat> &songStats() const { return m_songStats; }
    const QList<DayStat> &dayStats() const { return m_dayStats; }

    // Counts one start of song for the totals, the song and today; written 0.4 s later.
    void recordTrackStart(const Song &song);
    // Adds listened seconds (ignored unless finite and > 0) to the totals, today and, when given,
    // the song; written 3 s later.
    void recordPlayback(double seconds, const std::optional<Song> &currentSong);

    // Song entries by listened seconds, then play count (both most first); ties keep their order.
    QList<SongStat> topSongs(int limit = 10) const;
    // Entries grouped by exact artist text, by seconds then listens (most first); ties keep the
    // order in which the artists first appear in the song entries.
    QList<ArtistStat> topArtists(int limit = 10) const;

    // Writes a pending change now (nothing when none is pending).
    void flush();
    // Reads the store again; an absent or wholly unreadable record leaves the values as they are.
    void reloadFromStorage();

    bool hasPendingSave() const;

Q_SIGNALS:
    void totalListenSecondsChanged();
    void totalPlayStartsChanged();
    void songStatsChanged();
    void dayStatsChanged();

private:
    void load();
    QString dayKey() const;
    bool updateDay(qint64 playStartIncrement, double listenedSecondsIncrement);
    void trimIfNeeded(const QString &keepSongKey = QString());
    void scheduleSave(std::chrono::milliseconds delay);
    void saveNow();

    SettingsStore *m_settings;
    Clock *m_clock;
    std::unique_ptr<DelayedWork> m_pendingSave;
    double m_totalListenSeconds = 0;
    qint64 m_totalPlayStarts = 0;
    QList<SongStat> m_songStats;
    QList<DayStat> m_dayStats;
};
