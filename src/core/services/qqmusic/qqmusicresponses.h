/*
 * Holds the records that QQMusic answer bodies are decoded into. Each outer struct has a static
 * decode that takes the raw body and gives back either the filled record or an error. The optional
 * wrappers follow the nesting of the JSON, so code that walks down must test each one before it
 * reads the value inside. The fields marked required are plain integers, and their initial 0 looks
 * the same as a 0 that was sent.
 */
#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class JsonNode;

// Decode-only records of QQMusic answers. A field is read from the key spelled like it; a
// missing key or null gives an absent field, any other type mismatch fails the whole answer.

struct QQPlaylistDetailResponse {
    struct FileInfo {
        std::optional<QString> media_mid;
    };
    struct Singer {
        std::optional<QString> name;
        std::optional<QString> mid;
    };
    struct Album {
        std::optional<QString> name;
        std::optional<QString> mid;
    };
    // Search results use this record too, so making a field required here would also fail search
    // answers that lack it.
    struct SongItem {
        std::optional<QString> name;
        std::optional<QString> title;
        std::optional<qint64> interval;
        std::optional<QString> mid;
        std::optional<FileInfo> file;
        std::optional<QList<Singer>> singer;
        std::optional<Album> album;
    };
    struct CDItem {
        std::optional<QString> dissname;
        std::optional<QList<SongItem>> songlist;
    };
    // Absent and empty differ: a missing key leaves no value, while [] gives a list of size 0.
    // Check both before taking the first element.
    std::optional<QList<CDItem>> cdlist;

    static Result<QQPlaylistDetailResponse> decode(const QByteArray &body);
};

struct QQMusicuResponse {
    struct Creator {
        std::optional<QString> nick;
    };
    struct Cover {
        std::optional<QString> medium_url;
        std::optional<QString> default_url;
    };
    struct Item {
        std::optional<qint64> tid;
        std::optional<QString> title;
        std::optional<QString> cover_url_medium;
        std::optional<qint64> access_num;
        std::optional<qint64> play_cnt;
        std::optional<Creator> creator_info;
        // Kept apart from creator_info although both have the same type; either may be absent, and
        // choosing between them is left to the caller.
        std::optional<Creator> creator;
        std::optional<QList<qint64>> song_ids;
        std::optional<QString> desc;
        std::optional<Cover> cover;
    };
    struct PlaylistWrapper {
        struct Content {
            struct VItem {
                std::optional<Item> basic;
            };
            std::optional<QList<VItem>> v_item;
            std::optional<qint64> total_cnt;
        };
        // Two routes lead to an Item: v_playlist holds them directly, while content wraps each in
        // the basic field of a v_item entry.
        struct Data {
            std::optional<QList<Item>> v_playlist;
            std::optional<Content> content;
        };
        std::optional<Data> data;
    };
    std::optional<PlaylistWrapper> playlist;

    static Result<QQMusicuResponse> decode(const QByteArray &body);
};

struct QQMusicTagsResponse {
    struct TagItem {
        // One tag without this number fails the whole answer, not just its own group.
        qint64 id = 0;   // required
        std::optional<QString> name;
    };
    struct Group {
        std::optional<qint64> group_id;
        std::optional<QString> group_name;
        std::optional<QList<TagItem>> v_item;
    };
    struct DataWrapper {
        std::optional<QList<Group>> v_group;
    };
    struct TagsWrapper {
        std::optional<DataWrapper> data;
    };
    std::optional<TagsWrapper> tags;

    static Result<QQMusicTagsResponse> decode(const QByteArray &body);
};

struct QQMusicSearchResponse {
    struct Body {
        std::optional<QList<QQPlaylistDetailResponse::SongItem>> item_song;
    };
    struct Data {
        std::optional<Body> body;
    };
    struct Req {
        std::optional<Data> data;
    };
    qint64 code = 0;   // required
    // The songs lie at req, data, body, item_song, and each of the four can be absent.
    std::optional<Req> req;

    static Result<QQMusicSearchResponse> decode(const QByteArray &body);
};

// The lyric service's answer.
struct QQMusicLegacyLyricResponse {
    qint64 code = 0;   // required
    std::optional<QString> lyric;
    std::optional<QString> trans;
    std::optional<QString> roma;

    static Result<QQMusicLegacyLyricResponse> decode(const QByteArray &body);
};
