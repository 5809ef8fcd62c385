/*
 * Decodes the service's JSON bodies into the typed responses that the adapter maps. Each decode
 * hands decodeAnswer a lambda that walks down from the root and fills nested structures through
 * one StrictReader. Members read with requiredInteger are the ones the adapter uses without a
 * presence check; the rest stay optional, and the adapter decides what their absence means. Two
 * helpers read the item shapes that occur in more than one place.
 */
#include "qqmusicresponses.h"

#include "core/services/strictreader.h"
#include "platform/json/jsonnode.h"

namespace {

// Serves both playlist detail and song search, which is why the search response also carries
// QQPlaylistDetailResponse::SongItem and one mapSongItem handles both.
QQPlaylistDetailResponse::SongItem readSong(StrictReader &r, const JsonNode &n)
{
    using R = QQPlaylistDetailResponse;
    R::SongItem song;
    song.name = r.string(n["name"]);
    song.title = r.string(n["title"]);
    song.interval = r.integer(n["interval"]);
    song.mid = r.string(n["mid"]);
    // The media mid lies one level down, in "file", apart from the song's own mid; mapSongItem
    // copies both into rawJson.
    song.file = r.object(n["file"], [&](const JsonNode &f) { return R::FileInfo{r.string(f["media_mid"])}; });
    song.singer = r.records(n["singer"], [&](const JsonNode &s) {
        return R::Singer{r.string(s["name"]), r.string(s["mid"])};
    });
    song.album = r.object(n["album"], [&](const JsonNode &a) {
        return R::Album{r.string(a["name"]), r.string(a["mid"])};
    });
    return song;
}

// Reads a square playlist wherever it occurs: directly in v_playlist, or under "basic" in content.
// Both thus give the same type, and fetchPlaylists can put them into one list.
QQMusicuResponse::Item readSquareItem(StrictReader &r, const JsonNode &n)
{
    using R = QQMusicuResponse;
    // One reader for two members, since creator_info and creator have the same shape here;
    // mapSquareItem prefers the first.
    const auto creator = [&](const JsonNode &c) { return R::Creator{r.string(c["nick"])}; };
    R::Item item;
    item.tid = r.integer(n["tid"]);
    item.title = r.string(n["title"]);
    item.cover_url_medium = r.string(n["cover_url_medium"]);
    // Both counts are kept apart and optional, so that mapSquareItem can tell an access_num of 0
    // from a missing one.
    item.access_num = r.integer(n["access_num"]);
    item.play_cnt = r.integer(n["play_cnt"]);
    item.creator_info = r.object(n["creator_info"], creator);
    item.creator = r.object(n["creator"], creator);
    // mapSquareItem uses only the length of this list, as the playlist's total.
    item.song_ids = r.array(n["song_ids"], [&](const JsonNode &id) { return r.requiredInteger(id); });
    item.desc = r.string(n["desc"]);
    item.cover = r.object(n["cover"], [&](const JsonNode &c) {
        return R::Cover{r.string(c["medium_url"]), r.string(c["default_url"])};
    });
    return item;
}

} // namespace

Result<QQPlaylistDetailResponse> QQPlaylistDetailResponse::decode(const QByteArray &body)
{
    // Serves fetchPlaylistDetail alone. fetchPlaylistSummary parses the same body itself, so
    // members added here do not reach the summary.
    return decodeAnswer<QQPlaylistDetailResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQPlaylistDetailResponse out;
        out.cdlist = r.records(root["cdlist"], [&](const JsonNode &cd) {
            CDItem item;
            item.dissname = r.string(cd["dissname"]);
            item.songlist = r.records(cd["songlist"], [&](const JsonNode &s) { return readSong(r, s); });
            return item;
        });
        return out;
    });
}

Result<QQMusicuResponse> QQMusicuResponse::decode(const QByteArray &body)
{
    return decodeAnswer<QQMusicuResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicuResponse out;
        out.playlist = r.object(root["playlist"], [&](const JsonNode &p) {
            PlaylistWrapper wrapper;
            wrapper.data = r.object(p["data"], [&](const JsonNode &d) {
                PlaylistWrapper::Data data;
                // Both answer shapes are read independently, and either may be absent;
                // fetchPlaylists makes the choice between them.
                data.v_playlist = r.records(d["v_playlist"], [&](const JsonNode &i) { return readSquareItem(r, i); });
                data.content = r.object(d["content"], [&](const JsonNode &c) {
                    PlaylistWrapper::Content content;
                    content.v_item = r.records(c["v_item"], [&](const JsonNode &v) {
                        PlaylistWrapper::Content::VItem item;
                        // An entry without "basic" is still kept at this stage and is skipped
                        // later by fetchPlaylists.
                        item.basic = r.object(v["basic"], [&](const JsonNode &b) { return readSquareItem(r, b); });
                        return item;
                    });
                    content.total_cnt = r.integer(c["total_cnt"]);
                    return content;
                });
                return data;
            });
            return wrapper;
        });
        return out;
    });
}

Result<QQMusicTagsResponse> QQMusicTagsResponse::decode(const QByteArray &body)
{
    return decodeAnswer<QQMusicTagsResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicTagsResponse out;
        // "tags" is the name that fetchTags gives its call in the request, so the two have to
        // match.
        out.tags = r.object(root["tags"], [&](const JsonNode &t) {
            TagsWrapper wrapper;
            wrapper.data = r.object(t["data"], [&](const JsonNode &d) {
                DataWrapper data;
                data.v_group = r.records(d["v_group"], [&](const JsonNode &g) {
                    Group group;
                    group.group_id = r.integer(g["group_id"]);
                    group.group_name = r.string(g["group_name"]);
                    group.v_item = r.records(g["v_item"], [&](const JsonNode &i) {
                        // The id is required because it becomes the tag's identity and later the
                        // category number in a request; a missing name just turns into an empty
                        // string.
                        return TagItem{r.requiredInteger(i["id"]), r.string(i["name"])};
                    });
                    return group;
                });
                return data;
            });
            return wrapper;
        });
        return out;
    });
}

Result<QQMusicSearchResponse> QQMusicSearchResponse::decode(const QByteArray &body)
{
    return decodeAnswer<QQMusicSearchResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicSearchResponse out;
        // searchSongs compares this code with 0 before looking at the hits, so it is required,
        // while every level below "req" may be absent.
        out.code = r.requiredInteger(root["code"]);
        // "req" repeats the key used in songSearchDocument; renaming one without the other would
        // leave the search without hits.
        out.req = r.object(root["req"], [&](const JsonNode &q) {
            Req req;
            req.data = r.object(q["data"], [&](const JsonNode &d) {
                Data data;
                data.body = r.object(d["body"], [&](const JsonNode &b) {
                    return Body{r.records(b["item_song"], [&](const JsonNode &s) { return readSong(r, s); })};
                });
                return data;
            });
            return req;
        });
        return out;
    });
}

Result<QQMusicLegacyLyricResponse> QQMusicLegacyLyricResponse::decode(const QByteArray &body)
{
    return decodeAnswer<QQMusicLegacyLyricResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicLegacyLyricResponse out;
        out.code = r.requiredInteger(root["code"]);
        // The three texts are kept exactly as read, whether hex, Base64 or plain. fetchLyric tells
        // them apart, and its decoder needs them unprocessed.
        out.lyric = r.string(root["lyric"]);
        out.trans = r.string(root["trans"]);
        out.roma = r.string(root["roma"]);
        return out;
    });
}
