#pragma once

#include "core/player/track.h"

#include <QList>
#include <QString>

#include <optional>

class Clock;
class PlayQueue;
class SettingsStore;

// The snapshot of the last playback: the current track, the queue and the position, written as
// one JSON record into the settings store and read back once shortly after launch. Main thread
// only.
class PlayerSnapshot {
public:
    PlayerSnapshot(SettingsStore *settings, Clock *clock) : m_settings(settings), m_clock(clock) {}

    // Whether a write is due now: always when forced, else at most every 1.2 s. A due write is
    // counted as written.
    bool due(bool force);
    // Writes the queue (with its current track), the position and whether it played.
    void write(const PlayQueue &queue, double position, double shownDuration, bool playing);
    void clear();

    struct Restored {
        QList<Track> queue;   // never empty
        int index = 0;        // of the current track
        double position = 0;  // finite, not negative
        double duration = 0;  // the stored length (0: none)
    };
    // True only the first time: the snapshot is restored at most once.
    bool claimRestore() { return !std::exchange(m_claimed, true); }
    // The stored record; nothing when it is missing or any part of it is malformed.
    std::optional<Restored> read() const;

private:
    SettingsStore *m_settings;
    Clock *m_clock;
    bool m_claimed = false;
    std::optional<qint64> m_lastWriteMs;
    // The queue as last encoded, with the list it came from. Holding a copy of the list means any
    // change to the queue's list detaches it, so the same data means the same entries.
    QList<Track> m_encodedTracks;
    QByteArray m_encodedQueue;
};
