#pragma once

#include "platform/error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class JsonNode;

// One entry of the download index: a downloaded or imported song and its audio file, a bare
// file name inside the download folder.
struct DownloadedSong {
    QString id;
    QString name;
    QString artist;
    std::optional<QString> coverUrl;
    std::optional<QString> source;
    std::optional<QString> quality;
    QString localPath;
    QDateTime downloadDate;

    // A downloaded song is the same song only under the same non-empty id from the same source:
    // ids of different platforms may coincide.
    bool isSameSong(const QString &songId, const std::optional<QString> &songSource) const
    {
        return !songId.isEmpty() && id == songId && source == songSource;
    }

    QJsonObject toJson() const;
    // Fails on a missing required key, a wrong type, or a file name that is not a plain name
    // inside the download folder.
    static Result<DownloadedSong> fromJson(const JsonNode &node);

    friend bool operator==(const DownloadedSong &, const DownloadedSong &) = default;
};

// One file of the download folder, as the files tab lists it.
struct DownloadFile {
    QString name;
    qint64 size = 0;
    QDateTime modificationDate;
    QUrl url;

    QString id() const { return name; }
    bool isAudio() const;
    bool isLyrics() const;

    friend bool operator==(const DownloadFile &, const DownloadFile &) = default;
};

// The order of the downloads list; the raw value is both the menu label and the stored value.
enum class DownloadSortOption { nameAsc, nameDesc, dateNewest, dateOldest, artistAsc };

namespace downloadsort {
QString rawValue(DownloadSortOption option);
std::optional<DownloadSortOption> fromRawValue(const QString &raw);
const QList<DownloadSortOption> &allCases();
} // namespace downloadsort

namespace downloadindex {
// The index file: a compact JSON array of entries.
QByteArray encode(const QList<DownloadedSong> &songs);

struct Decoded {
    QList<DownloadedSong> songs;
    int rejected = 0;   // entries that could not be read and were left out
};
// Fails only when the document is not a JSON array; a bad entry is left out and counted.
Result<Decoded> decode(const QByteArray &bytes);
} // namespace downloadindex

struct SongKey;
// The song key of the record (SongKey::of(record)).
SongKey songKeyOf(const DownloadedSong &song);
