#pragma once

#include "core/models/records.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class MusicSourceProtocol;

// Small seams between the player and parts that are built elsewhere. Each has a default that
// does nothing, so a player works (and is tested) without them.

// Downloaded copies of songs, by the id they were downloaded under.
class LocalTrackLookup {
public:
    struct LocalAudio {
        QUrl fileUrl;                       // an existing local file
        std::optional<QString> quality;     // the quality key recorded at download time
    };
    virtual ~LocalTrackLookup() = default;
    // The downloaded file for songId, when one is indexed and its file exists.
    virtual std::optional<LocalAudio> localAudio(const QString &songId) const = 0;

    // Knows no downloads.
    static LocalTrackLookup *none();
};

// Recent plays and listening statistics.
class PlayHistoryRecorder {
public:
    virtual ~PlayHistoryRecorder() = default;
    // A track became current: add it to the recent plays, then count a start.
    virtual void recordTrackStart(const Song &song) = 0;
    // Seconds listened, credited to the song when one is given.
    virtual void recordPlayback(double seconds, const std::optional<Song> &song) = 0;

    // Records nothing.
    static PlayHistoryRecorder *none();
};

// The platform adapter for a source code ("kw", "kg", ...), or null.
using AdapterLookup = std::function<MusicSourceProtocol *(const QString &sourceCode)>;

// Asks the built-in Orvek web source for a preview address; done receives the address text or
// nothing, on any thread.
using OrvekPreviewLookup =
    std::function<void(const QString &songId, std::function<void(std::optional<QString>)> done)>;
