/*
 * Turns raw NetEase answer bodies into typed structs, one static decode for each kind of answer. A
 * decode hands decodeAnswer a lambda that walks the JSON root with a StrictReader and fills the
 * response; nested objects and arrays are read by inner lambdas that share that same reader by
 * reference. Playlist detail, song details and search read their tracks through one common helper,
 * so a change to it affects all three. No state outlives a call.
 */
#include "neteasemodels.h"

namespace {

NetEaseTrack readTrack(StrictReader &r, const JsonNode &n)
{
    // Values are matched to fields by position, so this order must follow NetEaseTrack's
    // declaration. In the album, name and picUrl are both strings: swapping them would still
    // compile and put the title where the cover belongs.
    return NetEaseTrack{
        r.requiredInteger(n["id"]),
        r.string(n["name"]),
        r.records(n["ar"], [&](const JsonNode &a) { return NetEaseArtist{r.string(a["name"])}; }),
        r.object(n["al"], [&](const JsonNode &a) { return NetEaseAlbum{r.string(a["name"]), r.string(a["picUrl"])}; }),
        r.integer(n["dt"]),
    };
}

std::optional<QList<NetEaseTrack>> readTracks(StrictReader &r, const JsonNode &n)
{
    return r.records(n, [&](const JsonNode &t) { return readTrack(r, t); });
}

} // namespace

Result<NetEaseTagsResponse> NetEaseTagsResponse::decode(const QByteArray &body)
{
    return decodeAnswer<NetEaseTagsResponse>(body, [](StrictReader &r, const JsonNode &root) {
        NetEaseTagsResponse response;
        response.code = r.requiredInteger(root["code"]);
        // The keys are category numbers not known in advance, so they are taken from the object
        // itself. The map sorts them as text: "10" comes before "2".
        response.categories = r.object(root["categories"], [&](const JsonNode &o) {
            QMap<QString, QString> names;
            for (const QString &key : o.keys())
                names.insert(key, r.requiredString(o[key]));
            return names;
        });
        response.sub = r.records(root["sub"], [&](const JsonNode &t) {
            return NetEaseTagItem{r.string(t["name"]), r.integer(t["category"]), r.boolean(t["hot"])};
        });
        return response;
    });
}

Result<NetEasePlaylistResponse> NetEasePlaylistResponse::decode(const QByteArray &body)
{
    return decodeAnswer<NetEasePlaylistResponse>(body, [](StrictReader &r, const JsonNode &root) {
        NetEasePlaylistResponse response;
        response.code = r.requiredInteger(root["code"]);
        response.playlists = r.records(root["playlists"], [&](const JsonNode &p) {
            // Positional again: playCount and trackCount have the same type, as do name and
            // coverImgUrl, so the compiler cannot catch a swapped pair.
            return NetEasePlaylistItem{
                r.requiredInteger(p["id"]), r.string(p["name"]), r.string(p["coverImgUrl"]),
                r.integer(p["playCount"]), r.integer(p["trackCount"]), r.string(p["description"]),
                r.object(p["creator"], [&](const JsonNode &c) { return NetEaseCreator{r.string(c["nickname"])}; }),
            };
        });
        return response;
    });
}

Result<NetEaseDetailResponse> NetEaseDetailResponse::decode(const QByteArray &body)
{
    return decodeAnswer<NetEaseDetailResponse>(body, [](StrictReader &r, const JsonNode &root) {
        NetEaseDetailResponse response;
        response.code = r.requiredInteger(root["code"]);
        response.playlist = r.object(root["playlist"], [&](const JsonNode &p) {
            return NetEaseDetailPlaylist{
                readTracks(r, p["tracks"]),
                r.records(p["trackIds"], [&](const JsonNode &t) { return NetEaseTrackId{r.requiredInteger(t["id"])}; }),
            };
        });
        return response;
    });
}

Result<NetEaseSongDetailResponse> NetEaseSongDetailResponse::decode(const QByteArray &body)
{
    return decodeAnswer<NetEaseSongDetailResponse>(body, [](StrictReader &r, const JsonNode &root) {
        NetEaseSongDetailResponse response;
        response.code = r.requiredInteger(root["code"]);
        response.songs = readTracks(r, root["songs"]);
        return response;
    });
}

Result<NetEaseSearchResponse> NetEaseSearchResponse::decode(const QByteArray &body)
{
    return decodeAnswer<NetEaseSearchResponse>(body, [](StrictReader &r, const JsonNode &root) {
        NetEaseSearchResponse response;
        // Search nests its songs and their count under "result", whereas a song detail answer has
        // "songs" at the root.
        response.result = r.object(root["result"], [&](const JsonNode &o) {
            return NetEaseSearchResult{readTracks(r, o["songs"]), r.integer(o["songCount"])};
        });
        response.code = r.requiredInteger(root["code"]);
        return response;
    });
}
