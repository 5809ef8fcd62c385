/*
 * Turns raw JSON bodies into the Migu answer structs. Each public decode gives decodeAnswer a
 * lambda that walks the tree from the root, and the lambda calls small record readers for the
 * nested objects. One StrictReader is passed by reference through the whole walk, so a wrong type
 * found deep inside a song or playlist marks the entire answer as failed. The readers therefore
 * return some value even after a failure; that value only fills the place.
 */
#include "migumodels.h"

namespace {

// Accepts both forms of a length: 245 becomes Kind::Int with integer 245, and "04:05" becomes
// Kind::String with the text unchanged. An absent or null node gives no value and is not an error.
std::optional<DurationUnion> readDuration(StrictReader &r, const JsonNode &n)
{
    // Once the answer has failed, this node is not examined, so it raises no further error.
    if (r.failed() || n.isAbsentOrNull())
        return std::nullopt;
    if (auto i = n.integer())
        return DurationUnion{DurationUnion::Kind::Int, {}, *i};
    if (auto s = n.string())
        return DurationUnion{DurationUnion::Kind::String, *s, 0};
    // The node is present but neither form fitted. Its path goes into the message so that the
    // offending field can be found in a large answer.
    r.fail(Error{QStringLiteral("JSON"), -1, n.path() + QStringLiteral(": Expected Int or String")});
    return std::nullopt;
}

std::optional<QStringList> readTexts(StrictReader &r, const JsonNode &n)
{
    // a null element is not a text: it fails like any other wrong type
    auto list = r.array(n, [&](const JsonNode &e) {
        // Recording the failure does not leave the lambda, which still has to return a text for
        // this element.
        if (!e.isString())
            r.fail(e.typeError("a string"));
        // The empty text is only a placeholder after the failure above.
        return e.string().value_or(QString());
    });
    // A missing list stays without a value, which keeps it distinct from a list that was sent
    // empty.
    return list ? std::optional<QStringList>(*list) : std::nullopt;
}

// The braces fill the struct by position. Nearly all fields share one type, so two swapped lines
// would still compile and put texts into the wrong fields.
MiguPlaylistItem readPlaylistItem(StrictReader &r, const JsonNode &n)
{
    return MiguPlaylistItem{
        r.string(n["id"]), r.string(n["resId"]), r.string(n["title"]), r.string(n["txt"]),
        r.string(n["imageUrl"]), r.string(n["img"]), r.string(n["playNum"]), r.string(n["txt2"]),
        r.object(n["logEvent"], [&](const JsonNode &o) { return MiguLogEvent{r.string(o["contentId"])}; }),
        r.records(n["barList"], [&](const JsonNode &o) { return MiguBarItem{r.string(o["title"])}; }),
    };
}

MiguContentItem readContentItem(StrictReader &r, const JsonNode &n)
{
    // The last value is a placeholder for contents, which the next statement fills.
    MiguContentItem item{r.string(n["resType"]), r.string(n["resId"]), r.string(n["txt"]),
                         r.string(n["txt2"]), r.string(n["img"]), std::nullopt};
    // The function calls itself for each nested record, so the struct tree is as deep as the
    // answer; an item that has no contents ends the descent.
    item.contents = r.records(n["contents"], [&](const JsonNode &e) { return readContentItem(r, e); });
    return item;
}

MiguLink readLink(StrictReader &r, const JsonNode &n)
{
    return MiguLink{r.string(n["id"]), r.string(n["name"])};
}

// Singer names can arrive in three places: singerName, artists and singerList. All are kept as
// sent, and choosing between them is left to the user of the struct.
MiguSongItem readSongItem(StrictReader &r, const JsonNode &n)
{
    return MiguSongItem{
        r.string(n["songId"]), r.string(n["songName"]), r.string(n["singerName"]),
        r.records(n["artists"], [&](const JsonNode &o) { return MiguArtist{r.string(o["name"])}; }),
        r.records(n["singerList"], [&](const JsonNode &o) { return readLink(r, o); }),
        r.string(n["album"]),
        r.records(n["albumImgs"], [&](const JsonNode &o) { return MiguAlbumImg{r.string(o["img"])}; }),
        readDuration(r, n["duration"]),
        r.string(n["img1"]), r.string(n["img2"]), r.string(n["img3"]),
    };
}

MiguSearchSongItem readSearchSongItem(StrictReader &r, const JsonNode &n)
{
    return MiguSearchSongItem{
        r.string(n["songId"]), r.string(n["copyrightId"]), r.string(n["name"]),
        r.records(n["singerList"], [&](const JsonNode &o) { return readLink(r, o); }),
        r.string(n["album"]), r.string(n["albumId"]), readDuration(r, n["duration"]),
        r.string(n["img1"]), r.string(n["img2"]), r.string(n["img3"]),
    };
}

} // namespace

// Reads both layouts of data side by side: playlists inside contentItemList groups, and the
// recursive contents tree. Neither has to be present.
Result<MiguPlaylistResponse> MiguPlaylistResponse::decode(const QByteArray &body)
{
    return decodeAnswer<MiguPlaylistResponse>(body, [](StrictReader &r, const JsonNode &root) {
        return MiguPlaylistResponse{
            r.string(root["code"]),
            r.object(root["data"], [&](const JsonNode &d) {
                return MiguDataWrapper{
                    r.records(d["contentItemList"], [&](const JsonNode &o) {
                        return MiguContentItemList{r.records(o["itemList"], [&](const JsonNode &i) {
                            return readPlaylistItem(r, i);
                        })};
                    }),
                    r.records(d["contents"], [&](const JsonNode &o) { return readContentItem(r, o); }),
                };
            }),
        };
    });
}

Result<MiguTagsResponse> MiguTagsResponse::decode(const QByteArray &body)
{
    using Wrapper = MiguTagsResponse::TagItemWrapper;
    return decodeAnswer<MiguTagsResponse>(body, [](StrictReader &r, const JsonNode &root) {
        return MiguTagsResponse{
            r.string(root["code"]),
            r.records(root["data"], [&](const JsonNode &w) {
                return Wrapper{
                    r.object(w["header"], [&](const JsonNode &h) { return Wrapper::Header{r.string(h["title"])}; }),
                    r.records(w["content"], [&](const JsonNode &c) { return Wrapper::Content{readTexts(r, c["texts"])}; }),
                };
            }),
        };
    });
}

Result<MiguDetailResponse> MiguDetailResponse::decode(const QByteArray &body)
{
    return decodeAnswer<MiguDetailResponse>(body, [](StrictReader &r, const JsonNode &root) {
        return MiguDetailResponse{
            r.string(root["code"]),
            r.object(root["data"], [&](const JsonNode &d) {
                return MiguDetailData{r.records(d["songList"], [&](const JsonNode &s) { return readSongItem(r, s); })};
            }),
        };
    });
}

Result<MiguSearchResponse> MiguSearchResponse::decode(const QByteArray &body)
{
    return decodeAnswer<MiguSearchResponse>(body, [](StrictReader &r, const JsonNode &root) {
        // Built by assignment because code is a plain QString, unlike the optional fields of the
        // other answers.
        MiguSearchResponse response;
        response.code = r.requiredString(root["code"]);
        response.songResultData = r.object(root["songResultData"], [&](const JsonNode &d) {
            return MiguSearchSongData{
                r.array(d["resultList"], [&](const JsonNode &group) {
                    // The outer list is read element by element with no type check of its own, so
                    // each group must be tested for being an array here.
                    if (!group.isArray()) {
                        r.fail(group.typeError("an array"));
                        return QList<MiguSearchSongItem>{};
                    }
                    // A group that yields no records becomes an empty group, so the outer list
                    // keeps its positions.
                    return r.records(group, [&](const JsonNode &s) { return readSearchSongItem(r, s); })
                        .value_or(QList<MiguSearchSongItem>{});
                }),
                r.string(d["totalCount"]),
            };
        });
        return response;
    });
}
