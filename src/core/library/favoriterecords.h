#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class JsonNode;
struct RankListItem;
struct Playlist;

// One song of a favourites playlist. Fixed once built: a change builds a new value.
struct FavoritedSong {
    QString id;
    QString name;
    QString artist;
    std::optional<QString> coverUrl;
    std::optional<QString> source;
    std::optional<QByteArray> rawJson;   // the song's platform fields as UTF-8 JSON text
    QDateTime favoriteDate;

    // rawJson as text; absent when missing or not valid UTF-8.
    std::optional<QString> rawJsonString() const;

    QJsonObject toJson() const;
    static Result<FavoritedSong> fromJson(const JsonNode &node);

    friend bool operator==(const FavoritedSong &, const FavoritedSong &) = default;
};

// One user playlist. "liked" is the default playlist's id.
struct FavoritePlaylist {
    QString id;
    QString name;
    QDateTime createdAt;
    QList<FavoritedSong> songs;

    QJsonObject toJson() const;
    static Result<FavoritePlaylist> fromJson(const JsonNode &node);

    friend bool operator==(const FavoritePlaylist &, const FavoritePlaylist &) = default;
};

// One starred platform playlist or rank list.
struct StarredPlaylist {
    QString id;
    QString title;
    std::optional<QString> coverUrl;
    QString source;
    QString sourcePlaylistId;
    std::optional<QString> author;
    qint64 total = 0;
    QDateTime starredAt;
    std::optional<QString> type;   // "playlist" or "leaderboard"

    static QString playlistId(const Playlist &playlist);
    static QString rankListId(const RankListItem &item);
    static StarredPlaylist fromPlaylist(const Playlist &playlist, const QDateTime &now);
    static StarredPlaylist fromRankList(const RankListItem &item, qint64 total, const QDateTime &now);

    QJsonObject toJson() const;
    static Result<StarredPlaylist> fromJson(const JsonNode &node);

    friend bool operator==(const StarredPlaylist &, const StarredPlaylist &) = default;
};

// The order of the favourites lists; the label is both what the menu shows and what is stored.
enum class PlaylistSortOption { manual, nameAsc, nameDesc, dateNewest, dateOldest, songCountDesc };

namespace playlistsort {
QString rawValue(PlaylistSortOption option);
std::optional<PlaylistSortOption> fromRawValue(const QString &raw);
const QList<PlaylistSortOption> &allCases();
} // namespace playlistsort

// The stored files: compact JSON arrays of records. Reading fails as a whole on any bad record.
namespace favoritesfile {
QByteArray encodePlaylists(const QList<FavoritePlaylist> &playlists);
QByteArray encodeSongs(const QList<FavoritedSong> &songs);
QByteArray encodeStarred(const QList<StarredPlaylist> &starred);
Result<QList<FavoritePlaylist>> decodePlaylists(const QByteArray &bytes);
Result<QList<FavoritedSong>> decodeSongs(const QByteArray &bytes);
Result<QList<StarredPlaylist>> decodeStarred(const QByteArray &bytes);
} // namespace favoritesfile

struct SongKey;
// The song key of the record (SongKey::of(record)).
SongKey songKeyOf(const FavoritedSong &song);
