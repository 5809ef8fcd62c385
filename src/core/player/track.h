#pragma once

#include "core/models/records.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One queue entry and the now-playing item. Made only from a Song; tracks are equal exactly when
// their ids are. The album is not kept: it is read from rawInfo ("album" or "albumName").
class Track {
public:
    Track() = default;   // an empty track, only for containers
    explicit Track(const Song &song, std::optional<QString> audioUrl = std::nullopt);

    const QUuid &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &artist() const { return m_artist; }
    double duration() const { return m_duration; }
    const std::optional<QString> &coverUrl() const { return m_coverUrl; }
    const std::optional<QString> &audioUrl() const { return m_audioUrl; }
    const std::optional<QString> &source() const { return m_source; }
    const std::optional<QString> &customId() const { return m_customId; }
    const std::optional<QJsonObject> &rawInfo() const { return m_rawInfo; }

    // The song this track stands for, without album and rawJson (callers add what they need).
    Song toSong() const;

    // The rawInfo fields "album" or "albumName" as text, else empty.
    QString albumFromRawInfo() const;

    friend bool operator==(const Track &a, const Track &b) { return a.m_id == b.m_id; }

    // Compact JSON text of a platform-fields dictionary; absent for an absent dictionary.
    static std::optional<QString> encodeRawInfoToJSONString(const std::optional<QJsonObject> &rawInfo);

private:
    QUuid m_id;
    QString m_name;
    QString m_artist;
    double m_duration = 0;
    std::optional<QString> m_coverUrl;
    std::optional<QString> m_audioUrl;
    std::optional<QString> m_source;
    std::optional<QString> m_customId;
    std::optional<QJsonObject> m_rawInfo;
};

struct SongKey;
// The track's song key (SongKey::of(track)): its source and platform id, else an id of its
// platform fields, else its UUID.
SongKey songKeyOf(const Track &track);

// One timed lyric line; each line gets a fresh id when made and is identified by it alone.
struct LyricLine {
    LyricLine(double time, QString content, std::optional<QString> translation)
        : time(time), content(std::move(content)), translation(std::move(translation)) {}
    QUuid id = QUuid::createUuid();
    double time = 0;          // seconds
    QString content;
    std::optional<QString> translation;
};

// Play modes; the raw value is both the stored "kPlayMode" text and the icon name.
enum class PlayMode { sequence, loop, single, random };

namespace playmode {
QString rawValue(PlayMode mode);
std::optional<PlayMode> fromRawValue(const QString &raw);
const QList<PlayMode> &allCases();
} // namespace playmode
