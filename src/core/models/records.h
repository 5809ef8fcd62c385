#pragma once

#include "core/models/musicsource.h"
#include "platform/error.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class JsonNode;

// One playable song of a platform or of another source. Every field is fixed at construction;
// a changed song is built anew with the other fields copied. A song of a source that is not one
// of the five platforms carries kuwo in source and its real code in customSourceId.
struct Song {
    QUuid id = QUuid::createUuid();
    QString name;
    QString artist;
    QString album;
    std::optional<QString> coverURL;
    double duration = 0;        // seconds
    MusicSource source = MusicSource::kuwo;
    QString sourceId;           // the platform's song id
    std::optional<QString> customSourceId;
    std::optional<QString> rawJson;   // the platform's song row as the text of one JSON object

    // customSourceId when present, else the platform's raw value.
    QString sourceCode() const;

    // The stored JSON form (field names as keys; optional keys left out when absent).
    QJsonObject toJson() const;
    // Fails as a whole (domain "JSON", code -1) on a missing required key, a wrong type, a bad
    // UUID or an unknown platform code.
    static Result<Song> fromJson(const JsonNode &node);

    friend bool operator==(const Song &, const Song &) = default;
};
size_t qHash(const Song &song, size_t seed = 0);

// One platform playlist as a list entry.
struct Playlist {
    QUuid id = QUuid::createUuid();
    QString sourceId;
    QString title;
    QString coverURL;           // empty when the platform has none
    QString playCount;          // display text, formatted by the adapter
    std::optional<QString> description;
    QString author = QStringLiteral("未知");
    int total = 0;
    MusicSource source = MusicSource::kuwo;

    friend bool operator==(const Playlist &, const Playlist &) = default;
};
size_t qHash(const Playlist &playlist, size_t seed = 0);

// The header of one playlist.
struct PlaylistSummary {
    QString title;
    QString coverURL;
    QString author;
    int total = 0;
    QString playCount;
    std::optional<QString> description;
};

// One playlist tag of a platform; digest is a second key only KuWo needs.
struct Tag {
    QString id;
    QString name;
    std::optional<QString> digest;

    friend bool operator==(const Tag &, const Tag &) = default;
};
size_t qHash(const Tag &tag, size_t seed = 0);

// A named group of tags: one section of the tag picker. The id is made fresh on construction.
struct TagCategory {
    TagCategory(QString name, QList<Tag> tags)
        : name(std::move(name)), tags(std::move(tags)) {}
    QUuid id = QUuid::createUuid();
    QString name;
    QList<Tag> tags;
};

// One fetched lyric, all texts in LRC form.
struct Lyric {
    QString lyric;
    std::optional<QString> trans;
    std::optional<QString> roma;
    std::optional<QString> chase;
};

// An adapter's sort option: name is shown and passed back as sort; id is the option's key.
struct SortOption {
    QString name;
    QString id;
    friend bool operator==(const SortOption &, const SortOption &) = default;
};
