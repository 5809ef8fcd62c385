/*
 * Holds the value structs for the parts of NetEase's JSON that are read, with a static decode on
 * each response struct. Small records nest inside larger ones, and NetEaseTrack is shared by
 * playlist detail, song details and search. The decoders build the nested records by position, so
 * reordering fields here means reordering the matching initialisers. A response's code is 0 only
 * until decode assigns it.
 */
#pragma once

#include "core/services/strictreader.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Typed NetEase answers. "code" and the ids are required; every other field is optional, and a
// value of another JSON type fails the whole answer.

struct NetEaseTagItem {
    std::optional<QString> name;
    // A number here but text in the categories keys: category 3 is looked up as "3".
    std::optional<qint64> category;
    std::optional<bool> hot;
};

struct NetEaseTagsResponse {
    qint64 code = 0;
    std::optional<QMap<QString, QString>> categories;   // category number as text -> name
    std::optional<QList<NetEaseTagItem>> sub;
    static Result<NetEaseTagsResponse> decode(const QByteArray &body);
};

struct NetEaseCreator {
    std::optional<QString> nickname;
};

struct NetEasePlaylistItem {
    qint64 id = 0;
    std::optional<QString> name;
    std::optional<QString> coverImgUrl;
    std::optional<qint64> playCount;
    std::optional<qint64> trackCount;
    std::optional<QString> description;
    std::optional<NetEaseCreator> creator;
};

struct NetEasePlaylistResponse {
    qint64 code = 0;
    std::optional<QList<NetEasePlaylistItem>> playlists;
    static Result<NetEasePlaylistResponse> decode(const QByteArray &body);
};

struct NetEaseArtist {
    std::optional<QString> name;
};

struct NetEaseAlbum {
    std::optional<QString> name;
    std::optional<QString> picUrl;
};

struct NetEaseTrack {
    qint64 id = 0;
    std::optional<QString> name;
    std::optional<QList<NetEaseArtist>> ar;
    std::optional<NetEaseAlbum> al;
    // For example, 215000 is 3 min 35 s.
    std::optional<qint64> dt;   // milliseconds
};

struct NetEaseTrackId {
    qint64 id = 0;
};

struct NetEaseDetailPlaylist {
    std::optional<QList<NetEaseTrack>> tracks;
    // These entries hold nothing but the id; names, artists and durations exist only in full track
    // records.
    std::optional<QList<NetEaseTrackId>> trackIds;
};

struct NetEaseDetailResponse {
    qint64 code = 0;
    std::optional<NetEaseDetailPlaylist> playlist;
    static Result<NetEaseDetailResponse> decode(const QByteArray &body);
};

struct NetEaseSongDetailResponse {
    qint64 code = 0;
    std::optional<QList<NetEaseTrack>> songs;
    static Result<NetEaseSongDetailResponse> decode(const QByteArray &body);
};

struct NetEaseSearchResult {
    std::optional<QList<NetEaseTrack>> songs;
    // Read as its own value from the answer, not derived from the length of songs.
    std::optional<qint64> songCount;
};

struct NetEaseSearchResponse {
    std::optional<NetEaseSearchResult> result;
    qint64 code = 0;
    static Result<NetEaseSearchResponse> decode(const QByteArray &body);
};
