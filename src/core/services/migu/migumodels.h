/*
 * Plain data holders that mirror the JSON nesting of four Migu answers: playlists, tags, playlist
 * songs and search. Each answer struct has a static decode that takes the body and returns either
 * the filled struct or an error. The smaller structs hold nothing but values, so a missing field
 * stays visible as an empty optional and the fallback is chosen by whoever reads it.
 */
#pragma once

#include "core/services/strictreader.h"

#include <QList>
#include <QString>

#include <optional>

// Typed Migu answers. Every field is optional except MiguSearchResponse::code; a value of another
// JSON type fails the whole answer.

// A song length sent as a JSON integer or as text.
struct DurationUnion {
    // Tells which of the two value fields counts; the other keeps its default.
    enum class Kind { String, Int };
    Kind kind = Kind::String;
    QString string;
    qint64 integer = 0;

    // Gives one text form for both kinds: integer 245 becomes "245", while a text such as "04:05"
    // is returned as sent.
    QString asString() const { return kind == Kind::Int ? QString::number(integer) : string; }
    // Compares the kind as well, so integer 245 and text "245" are unequal although asString()
    // gives the same for both.
    friend bool operator==(const DurationUnion &, const DurationUnion &) = default;
};

struct MiguLogEvent {
    std::optional<QString> contentId;
};

struct MiguBarItem {
    std::optional<QString> title;
};

// Field order matters: the decoder fills this struct by position, so a field added or moved here
// needs the same change there.
struct MiguPlaylistItem {
    std::optional<QString> id;
    std::optional<QString> resId;
    std::optional<QString> title;
    std::optional<QString> txt;
    std::optional<QString> imageUrl;
    std::optional<QString> img;
    std::optional<QString> playNum;
    std::optional<QString> txt2;
    std::optional<MiguLogEvent> logEvent;
    std::optional<QList<MiguBarItem>> barList;
};

// An item may hold further items of its own type, so code that looks for entries has to descend
// through contents.
struct MiguContentItem {
    std::optional<QString> resType;
    std::optional<QString> resId;
    std::optional<QString> txt;
    std::optional<QString> txt2;
    std::optional<QString> img;
    // A list of the enclosing type works because QList keeps its elements on the heap.
    std::optional<QList<MiguContentItem>> contents;
};

struct MiguContentItemList {
    std::optional<QList<MiguPlaylistItem>> itemList;
};

struct MiguDataWrapper {
    std::optional<QList<MiguContentItemList>> contentItemList;
    std::optional<QList<MiguContentItem>> contents;
};

struct MiguPlaylistResponse {
    std::optional<QString> code;
    std::optional<MiguDataWrapper> data;
    static Result<MiguPlaylistResponse> decode(const QByteArray &body);
};

struct MiguTagsResponse {
    // One group of tags: the title sits in header, the tag texts in the entries of content.
    struct TagItemWrapper {
        struct Header {
            std::optional<QString> title;
        };
        struct Content {
            std::optional<QStringList> texts;
        };
        std::optional<Header> header;
        std::optional<QList<Content>> content;
    };
    std::optional<QString> code;
    std::optional<QList<TagItemWrapper>> data;
    static Result<MiguTagsResponse> decode(const QByteArray &body);
};

struct MiguArtist {
    std::optional<QString> name;
};

// An id and name pair, used for the singers of both playlist songs and search songs.
struct MiguLink {
    std::optional<QString> id;
    std::optional<QString> name;
};

struct MiguAlbumImg {
    std::optional<QString> img;
};

struct MiguSongItem {
    std::optional<QString> songId;
    std::optional<QString> songName;
    std::optional<QString> singerName;
    std::optional<QList<MiguArtist>> artists;
    std::optional<QList<MiguLink>> singerList;
    std::optional<QString> album;
    std::optional<QList<MiguAlbumImg>> albumImgs;
    // May be integer or text, so read it through asString() when the form does not matter.
    std::optional<DurationUnion> duration;
    std::optional<QString> img1;
    std::optional<QString> img2;
    std::optional<QString> img3;
};

struct MiguDetailData {
    std::optional<QList<MiguSongItem>> songList;
};

struct MiguDetailResponse {
    std::optional<QString> code;
    std::optional<MiguDetailData> data;
    static Result<MiguDetailResponse> decode(const QByteArray &body);
};

struct MiguSearchSongItem {
    std::optional<QString> songId;
    std::optional<QString> copyrightId;
    std::optional<QString> name;
    std::optional<QList<MiguLink>> singerList;
    std::optional<QString> album;
    std::optional<QString> albumId;
    std::optional<DurationUnion> duration;
    std::optional<QString> img1;
    std::optional<QString> img2;
    std::optional<QString> img3;
};

struct MiguSearchSongData {
    // A list of groups, each a list of songs: [[a, b], [c]] holds three songs in two groups.
    std::optional<QList<QList<MiguSearchSongItem>>> resultList;
    std::optional<QString> totalCount;
};

struct MiguSearchResponse {
    // The decoder demands this text, so a successfully decoded answer carries the platform's own
    // value and not the default.
    QString code;
    std::optional<MiguSearchSongData> songResultData;
    static Result<MiguSearchResponse> decode(const QByteArray &body);
};
