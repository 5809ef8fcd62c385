#include "qqmusicresponses.h"

#include "platform/json/jsonnode.h"

namespace {

// Reads a tree strictly and keeps the first failure; once failed, every read gives nothing.
class StrictReader {
public:
    std::optional<Error> error;

    std::optional<QString> text(const JsonNode &node)
    {
        if (!present(node))
            return std::nullopt;
        if (auto value = node.string())
            return value;
        fail(node.typeError("string"));
        return std::nullopt;
    }

    std::optional<qint64> integer(const JsonNode &node)
    {
        if (!present(node))
            return std::nullopt;
        if (auto value = node.integer())
            return value;
        fail(node.typeError("integer"));
        return std::nullopt;
    }

    qint64 requiredInteger(const JsonNode &node)
    {
        if (error)
            return 0;
        const Result<qint64> value = node.requireInteger();
        if (!value) {
            fail(value.error());
            return 0;
        }
        return *value;
    }

    template <typename Read>
    auto object(const JsonNode &node, Read read) -> std::optional<decltype(read(node))>
    {
        if (!present(node))
            return std::nullopt;
        if (!node.isObject()) {
            fail(node.typeError("object"));
            return std::nullopt;
        }
        return read(node);
    }

    // Each element must read as the element type: read gets a present element node.
    template <typename Read>
    auto array(const JsonNode &node, Read readElement) -> std::optional<QList<decltype(readElement(node))>>
    {
        using T = decltype(readElement(node));
        if (!present(node))
            return std::nullopt;
        if (!node.isArray()) {
            fail(node.typeError("array"));
            return std::nullopt;
        }
        QList<T> out;
        for (const JsonNode &element : node.elements()) {
            out.append(readElement(element));
            if (error)
                return std::nullopt;
        }
        return out;
    }

    // An array of records: every element must be an object.
    template <typename Read>
    auto records(const JsonNode &node, Read read)
    {
        return array(node, [this, read](const JsonNode &element) {
            if (!element.isObject()) {
                fail(element.typeError("object"));
                return decltype(read(element)){};
            }
            return read(element);
        });
    }

    template <typename T>
    Result<T> finish(T value) const
    {
        if (error)
            return *error;
        return value;
    }

private:
    bool present(const JsonNode &node) const { return !error && !node.isAbsentOrNull(); }
    void fail(Error e)
    {
        if (!error)
            error = std::move(e);
    }
};

template <typename T, typename Read>
Result<T> decodeObject(const QByteArray &body, Read read)
{
    const Result<JsonNode> root = JsonNode::parse(body);
    if (!root)
        return root.error();
    const Status isObject = root->requireObject();
    if (!isObject)
        return isObject.error();
    StrictReader reader;
    T value = read(reader, *root);
    return reader.finish(std::move(value));
}

QQPlaylistDetailResponse::SongItem readSong(StrictReader &r, const JsonNode &n)
{
    using R = QQPlaylistDetailResponse;
    R::SongItem song;
    song.name = r.text(n["name"]);
    song.title = r.text(n["title"]);
    song.interval = r.integer(n["interval"]);
    song.mid = r.text(n["mid"]);
    song.file = r.object(n["file"], [&](const JsonNode &f) { return R::FileInfo{r.text(f["media_mid"])}; });
    song.singer = r.records(n["singer"], [&](const JsonNode &s) {
        return R::Singer{r.text(s["name"]), r.text(s["mid"])};
    });
    song.album = r.object(n["album"], [&](const JsonNode &a) {
        return R::Album{r.text(a["name"]), r.text(a["mid"])};
    });
    return song;
}

QQMusicuResponse::Item readSquareItem(StrictReader &r, const JsonNode &n)
{
    using R = QQMusicuResponse;
    const auto creator = [&](const JsonNode &c) { return R::Creator{r.text(c["nick"])}; };
    R::Item item;
    item.tid = r.integer(n["tid"]);
    item.title = r.text(n["title"]);
    item.cover_url_medium = r.text(n["cover_url_medium"]);
    item.access_num = r.integer(n["access_num"]);
    item.play_cnt = r.integer(n["play_cnt"]);
    item.creator_info = r.object(n["creator_info"], creator);
    item.creator = r.object(n["creator"], creator);
    item.song_ids = r.array(n["song_ids"], [&](const JsonNode &id) { return r.requiredInteger(id); });
    item.desc = r.text(n["desc"]);
    item.cover = r.object(n["cover"], [&](const JsonNode &c) {
        return R::Cover{r.text(c["medium_url"]), r.text(c["default_url"])};
    });
    return item;
}

} // namespace

Result<QQPlaylistDetailResponse> QQPlaylistDetailResponse::decode(const QByteArray &body)
{
    return decodeObject<QQPlaylistDetailResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQPlaylistDetailResponse out;
        out.cdlist = r.records(root["cdlist"], [&](const JsonNode &cd) {
            CDItem item;
            item.dissname = r.text(cd["dissname"]);
            item.songlist = r.records(cd["songlist"], [&](const JsonNode &s) { return readSong(r, s); });
            return item;
        });
        return out;
    });
}

Result<QQMusicuResponse> QQMusicuResponse::decode(const QByteArray &body)
{
    return decodeObject<QQMusicuResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicuResponse out;
        out.playlist = r.object(root["playlist"], [&](const JsonNode &p) {
            PlaylistWrapper wrapper;
            wrapper.data = r.object(p["data"], [&](const JsonNode &d) {
                PlaylistWrapper::Data data;
                data.v_playlist = r.records(d["v_playlist"], [&](const JsonNode &i) { return readSquareItem(r, i); });
                data.content = r.object(d["content"], [&](const JsonNode &c) {
                    PlaylistWrapper::Content content;
                    content.v_item = r.records(c["v_item"], [&](const JsonNode &v) {
                        PlaylistWrapper::Content::VItem item;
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
    return decodeObject<QQMusicTagsResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicTagsResponse out;
        out.tags = r.object(root["tags"], [&](const JsonNode &t) {
            TagsWrapper wrapper;
            wrapper.data = r.object(t["data"], [&](const JsonNode &d) {
                DataWrapper data;
                data.v_group = r.records(d["v_group"], [&](const JsonNode &g) {
                    Group group;
                    group.group_id = r.integer(g["group_id"]);
                    group.group_name = r.text(g["group_name"]);
                    group.v_item = r.records(g["v_item"], [&](const JsonNode &i) {
                        return TagItem{r.requiredInteger(i["id"]), r.text(i["name"])};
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
    return decodeObject<QQMusicSearchResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicSearchResponse out;
        out.code = r.requiredInteger(root["code"]);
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
    return decodeObject<QQMusicLegacyLyricResponse>(body, [](StrictReader &r, const JsonNode &root) {
        QQMusicLegacyLyricResponse out;
        out.code = r.requiredInteger(root["code"]);
        out.lyric = r.text(root["lyric"]);
        out.trans = r.text(root["trans"]);
        out.roma = r.text(root["roma"]);
        return out;
    });
}
