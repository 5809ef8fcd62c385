/*
 * Turns tag, playlist, song search and lyric calls into GET requests to the KuWo hosts and maps
 * the JSON answers onto the shared model types. Apart from fetchTags, the fetch and search methods
 * build an address, give webapi::fetchJson a test for a good answer, and map the accepted JSON in
 * a lambda. fetchTags sends two requests itself and joins them in a shared Pending object. The
 * test depends on the service: code 200 for the web API, result ok for playlists, status 200 for
 * lyrics, and the mere presence of the result list for searches. The mapping helpers keep no state
 * between calls, so requests may overlap.
 */
#include "kuwoapiservice.h"

#include "kuwohosts.h"
#include "core/services/webapi.h"
#include "platform/json/jsonnode.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <memory>

namespace {

const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
const QByteArray kReferer = "https://www.kuwo.cn/";
// Goes at the end or in the middle of web API queries, so it carries no separator of its own; the
// text before it must end in "?" or "&".
const QString kGuest = QStringLiteral("loginUid=0&loginSid=0&appUid=76039576");

std::optional<QUrl> address(const char *host, const QString &scheme, const QString &pathAndQuery)
{
    return webapi::address(scheme + QStringLiteral("://") + QString::fromLatin1(host) + pathAndQuery);
}

Error invalidResponse() { return adaptererror::make(adaptererror::InvalidResponse); }

// "MUSIC_123" becomes "123", 6 being the length of the prefix. An id without the prefix passes
// through unchanged, so both song mappers can use this whichever form their service writes.
QString withoutMusicPrefix(QString id)
{
    return id.startsWith(QLatin1String("MUSIC_")) ? id.mid(6) : id;
}

// The search service writes names percent-encoded.
QString percentDecoded(const std::optional<QString> &text, const QString &fallback)
{
    // The fallback is returned as it stands, without decoding, for missing or empty text.
    // "%E4%BD%A0" decodes to one Chinese character, since the bytes are read as UTF-8.
    if (!text || text->isEmpty())
        return fallback;
    return QUrl::fromPercentEncoding(text->toUtf8());
}

// "120/s4s/12/123.jpg" names the 120 pixel picture; the same path serves 500 pixels.
std::optional<QString> albumCover(const std::optional<QString> &shortPath)
{
    if (!shortPath || shortPath->isEmpty())
        return std::nullopt;
    static const QRegularExpression size(QStringLiteral("^\\d+/"));
    // The leading size is cut and 500 put in its place: "120/s4s/12/123.jpg" ends up as
    // "/star/albumcover/500/s4s/12/123.jpg". A path with no leading number is kept whole behind
    // the 500. remove() edits in place, hence the copy of the caller's text.
    return QStringLiteral("https://") + QString::fromLatin1(kuwohosts::kAlbumCover)
        + QStringLiteral("/star/albumcover/500/") + QString(*shortPath).remove(size);
}

// Reads a row of the song search, whose keys are mostly upper case and whose names need
// percent-decoding. Playlist rows go through playlistSong instead, which takes names as they are;
// decoding those would damage a title that contains a literal percent sequence.
Song searchSong(const JsonNode &item)
{
    Song song;
    song.name = percentDecoded(webapi::text(item["SONGNAME"]), QStringLiteral("未知歌曲"));
    song.artist = percentDecoded(webapi::text(item["ARTIST"]), QStringLiteral("未知歌手"));
    song.album = percentDecoded(webapi::text(item["ALBUM"]), QString());
    song.coverURL = albumCover(webapi::text(item["web_albumpic_short"]));
    song.duration = double(webapi::toInt64(item["DURATION"]));
    song.source = MusicSource::kuwo;
    song.sourceId = withoutMusicPrefix(webapi::text(item["MUSICRID"]).value_or(QString()));
    song.rawJson = webapi::rawJsonOf(item);
    return song;
}

Song playlistSong(const JsonNode &item)
{
    Song song;
    song.name = webapi::nonEmptyOr(webapi::text(item["name"]), QStringLiteral("未知歌曲"));
    song.artist = webapi::nonEmptyOr(webapi::text(item["artist"]), QStringLiteral("未知歌手"));
    song.album = webapi::text(item["album"]).value_or(QString());
    song.coverURL = albumCover(webapi::text(item["web_albumpic_short"]));
    song.duration = double(webapi::toInt64(item["duration"]));
    song.source = MusicSource::kuwo;
    song.sourceId = withoutMusicPrefix(webapi::text(item["id"]).value_or(QString()));
    song.rawJson = webapi::rawJsonOf(item);
    return song;
}

// Square rows and search rows name the same things with different keys.
std::optional<Playlist> playlistOf(const JsonNode &item)
{
    // The second key is tried only when "id" is absent or null. An "id" that is present but empty
    // does not fall through, and the row then gives no playlist, because a playlist cannot be
    // fetched later without its id.
    const auto id = webapi::text(item["id"].isAbsentOrNull() ? item["playlistid"] : item["id"]);
    if (!id || id->isEmpty())
        return std::nullopt;
    // Picks between the two key spellings by presence, not by content: an empty "uname" is still
    // chosen over "nickname", and the author then becomes the default text.
    const auto first = [&item](const char *a, const char *b) {
        return webapi::text(item[a].isAbsentOrNull() ? item[b] : item[a]);
    };
    Playlist p;
    p.sourceId = *id;
    p.title = webapi::nonEmptyOr(webapi::text(item["name"]), QStringLiteral("未知歌单"));
    p.coverURL = first("img", "pic").value_or(QString());
    p.playCount = adapterrequest::formatPlayCount(webapi::toInt64(item["listencnt"].isAbsentOrNull() ? item["playcnt"]
                                                                                            : item["listencnt"]));
    p.description = first("desc", "intro").value_or(QString());
    p.author = webapi::nonEmptyOr(first("uname", "nickname"), QStringLiteral("未知"));
    p.total = webapi::toInt(item["total"].isAbsentOrNull() ? item["songnum"] : item["total"]);
    p.source = MusicSource::kuwo;
    return p;
}

QList<Tag> tagsOf(const JsonNode &rows)
{
    return webapi::mapRows<Tag>(rows, [](const JsonNode &tag) {
        return Tag{webapi::text(tag["id"]).value_or(QString()), webapi::text(tag["name"]).value_or(QString()),
                   webapi::text(tag["digest"])};
    });
}

// The answer's status member holds okValue (as text or number).
webapi::Accepts statusIs(const char *key, const QString &okValue)
{
    // The lambda keeps the key as a bare pointer and runs when the answer arrives, so the key must
    // outlive the request. String literals do; a temporary buffer would not. okValue is captured
    // by copy.
    return [key, okValue](const JsonNode &root) { return webapi::text(root[key]) == okValue; };
}

QString lrcLine(double seconds, const QString &text)
{
    // Rounds to whole centiseconds before splitting, so a carry reaches the minutes: 83.456 gives
    // 8346 and "[01:23.46]", and 59.999 gives 6000 and "[01:00.00]" rather than a 60 in the
    // seconds place.
    const qint64 cs = qint64(seconds * 100 + 0.5);
    // The lyric text is appended after formatting, not passed through the format string, so a
    // percent sign in a lyric stays an ordinary character.
    return QString::asprintf("[%02lld:%02lld.%02lld]", cs / 6000, (cs % 6000) / 100, cs % 100) + text;
}

} // namespace

KuWoAPIService::KuWoAPIService(UrlSession *session) : m_session(session) {}

QList<SortOption> KuWoAPIService::sortOptions() const
{
    // fetchPlaylists compares its sort argument with 最新, the first text of the second option.
    // Changing that text here without changing it there would make the option sort by hot.
    return {{QStringLiteral("最热"), QStringLiteral("hot")}, {QStringLiteral("最新"), QStringLiteral("new")}};
}

void KuWoAPIService::fetchTags(Completion<QList<TagCategory>> completion)
{
    const auto catalogueUrl = address(kuwohosts::kWebApi, QStringLiteral("https"),
        QStringLiteral("/api/pc/classify/playlist/getTagList?cmd=rcm_keyword_playlist&user=0"
                       "&prod=kwplayer_pc_9.0.5.0&vipver=9.0.5.0&source=kwplayer_pc_9.0.5.0&")
            + kGuest);
    const auto hotUrl = address(kuwohosts::kWebApi, QStringLiteral("https"),
                                QStringLiteral("/api/pc/classify/playlist/getRcmTagList?") + kGuest);
    // Both addresses are checked before anything is sent, so a bad one ends the call with a single
    // completion and no request left running.
    if (!catalogueUrl || !hotUrl)
        return completion(adaptererror::make(adaptererror::InvalidURL));

    // Joins the two answers. Each callback stores its own result and calls finishIfDone, which
    // does nothing until both slots are filled; the later answer, whichever it is, therefore
    // completes the fetch, and does so once. The callbacks share ownership, so the object lives
    // until the last of them is gone.
    struct Pending {
        std::optional<Result<JsonNode>> catalogue;
        std::optional<Result<JsonNode>> hot;
        Completion<QList<TagCategory>> completion;
        void finishIfDone()
        {
            if (!catalogue || !hot)
                return;
            // The optional tells whether an answer has come, the Result inside it whether that
            // answer is good; hence one star to test for failure and two to reach the JSON.
            if (!*catalogue)
                return completion(catalogue->error());
            if (!(**catalogue)["data"].isArray())
                return completion(invalidResponse());
            QList<TagCategory> categories;
            // A failed hot request is passed over without an error, leaving the catalogue to stand
            // alone.
            if (*hot) {
                QList<Tag> hotTags;
                // The hot answer comes in groups too, but their tags are run together into one
                // category and the group names are not used.
                for (const JsonNode &group : (**hot)["data"].elements())
                    hotTags.append(tagsOf(group["data"]));
                if (!hotTags.isEmpty())
                    categories.append(TagCategory(QStringLiteral("热门"), hotTags));
            }
            for (const JsonNode &group : (**catalogue)["data"].elements()) {
                if (group.isObject())
                    categories.append(TagCategory(webapi::text(group["name"]).value_or(QStringLiteral("其他")),
                                                  tagsOf(group["data"])));
            }
            completion(categories);
        }
    };
    auto pending = std::make_shared<Pending>();
    // The completion must be in place before the first send, since finishIfDone calls it from
    // whichever callback runs last.
    pending->completion = std::move(completion);
    webapi::send(m_session, &m_context, webapi::get(*catalogueUrl, kUserAgent, kReferer),
                 [pending](Result<QByteArray> body) {
                     pending->catalogue = webapi::acceptedJson(body, statusIs("code", QStringLiteral("200")));
                     pending->finishIfDone();
                 });
    webapi::send(m_session, &m_context, webapi::get(*hotUrl, kUserAgent, kReferer),
                 [pending](Result<QByteArray> body) {
                     pending->hot = webapi::acceptedJson(body, statusIs("code", QStringLiteral("200")));
                     pending->finishIfDone();
                 });
}

namespace {

// The search service has no status member: an answer without its result list is refused.
template <typename T, typename Map>
void search(UrlSession *session, QObject *context, const std::optional<QUrl> &url,
            MusicSourceProtocol::Completion<QList<T>> completion, Map map)
{
    // Serves both song and playlist searches, which differ in the row type and the map function.
    // The test guarantees that "abslist" is an array, so the mapping step need not check it again;
    // an empty array is a valid search with no hits.
    webapi::fetchJson<QList<T>>(session, context, url, kUserAgent, kReferer,
        [](const JsonNode &root) { return root["abslist"].isArray(); }, std::move(completion),
        [map](const JsonNode &answer, const MusicSourceProtocol::Completion<QList<T>> &done) {
            done(webapi::mapRows<T>(answer["abslist"], map));
        });
}

QString playlistInfoPath(const QString &id, int rows)
{
    // Songs and header come from this one request. fetchPlaylistDetail asks for 1000 rows, while
    // fetchPlaylistSummary asks for 1 because it reads only the fields beside the song list.
    return QStringLiteral("/pl.svc?op=getlistinfo&pid=") + webapi::encoded(id) + QStringLiteral("&pn=0&rn=")
        + QString::number(rows)
        + QStringLiteral("&encode=utf8&keyset=pl2012&identity=kuwo&pcmp4=1&vipver=MUSIC_9.0.5.0_W1&newver=1");
}

} // namespace

void KuWoAPIService::fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                                    Completion<QList<Playlist>> completion)
{
    // Tags with the id "hot" or "new" are not sent as filters. They lead to the recommended list,
    // where the sort argument alone picks the order.
    const bool filtered = tag && tag->id != QLatin1String("hot") && tag->id != QLatin1String("new");
    // The page goes out unchanged here, whereas the searches below send page - 1. A tag list takes
    // no order, so sort has no effect once a tag filters.
    const QString path = filtered
        ? QString(QStringLiteral("/api/pc/classify/playlist/getTagPlayList?") + kGuest + QStringLiteral("&pn=")
                  + QString::number(page) + QStringLiteral("&id=") + webapi::encoded(tag->id) + QStringLiteral("&rn=36"))
        : QStringLiteral("/api/pc/classify/playlist/getRcmPlayList?") + kGuest + QStringLiteral("&pn=")
            + QString::number(page) + QStringLiteral("&rn=36&order=")
            + (sort == QStringLiteral("最新") ? QStringLiteral("new") : QStringLiteral("hot"));
    webapi::fetchJson<QList<Playlist>>(m_session, &m_context, address(kuwohosts::kWebApi, QStringLiteral("https"), path),
        kUserAgent, kReferer, statusIs("code", QStringLiteral("200")), std::move(completion),
        [](const JsonNode &answer, const Completion<QList<Playlist>> &done) {
            // The rows sit one level deeper than in the tag answers. A code of 200 without that
            // array is reported as an error, while an empty array gives an empty list.
            const JsonNode rows = answer["data"]["data"];
            if (!rows.isArray())
                return done(invalidResponse());
            done(webapi::mapRows<Playlist>(rows, playlistOf));
        });
}

void KuWoAPIService::fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion)
{
    webapi::fetchJson<QList<Song>>(m_session, &m_context,
        address(kuwohosts::kPlaylist, QStringLiteral("http"), playlistInfoPath(id, 1000)), kUserAgent, kReferer,
        statusIs("result", QStringLiteral("ok")), std::move(completion),
        [](const JsonNode &answer, const Completion<QList<Song>> &done) {
            if (!answer["musiclist"].isArray())
                return done(invalidResponse());
            done(webapi::mapRows<Song>(answer["musiclist"], playlistSong));
        });
}

void KuWoAPIService::fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion)
{
    webapi::fetchJson<PlaylistSummary>(m_session, &m_context,
        address(kuwohosts::kPlaylist, QStringLiteral("http"), playlistInfoPath(id, 1)), kUserAgent, kReferer,
        statusIs("result", QStringLiteral("ok")), std::move(completion),
        [](const JsonNode &answer, const Completion<PlaylistSummary> &done) {
            // Missing texts become empty, except the description, which stays unset so that a
            // caller can tell an absent one from an empty one.
            PlaylistSummary summary;
            summary.title = webapi::text(answer["title"]).value_or(QString());
            summary.coverURL = webapi::text(answer["pic"]).value_or(QString());
            summary.author = webapi::text(answer["uname"]).value_or(QString());
            summary.total = webapi::toInt(answer["total"]);
            summary.playCount = adapterrequest::formatPlayCount(webapi::toInt64(answer["playnum"]));
            summary.description = webapi::text(answer["info"]);
            done(summary);
        });
}

void KuWoAPIService::searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion)
{
    // Callers count pages from 1 and this query from 0, so page 1 is sent as pn=0 and page 3 as
    // pn=2.
    const auto url = address(kuwohosts::kSearch, QStringLiteral("http"),
        QStringLiteral("/r.s?client=kt&all=") + webapi::encoded(keyword) + QStringLiteral("&pn=")
            + QString::number(page - 1)
            + QStringLiteral("&rn=30&uid=0&ver=kwplayer_ar_9.2.2.1&vipver=1&show_copyright_off=1&newver=1"
                             "&ft=music&cluster=0&strategy=2012&encoding=utf8&rformat=json&vermerge=1&mobi=1"
                             "&issubtitle=1"));
    search<Song>(m_session, &m_context, url, std::move(completion), searchSong);
}

void KuWoAPIService::searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion)
{
    // Uses the same path as the song search; "ft=playlist" makes it return playlists. playlistOf
    // copes with the key names of these rows as well as those of the square.
    const auto url = address(kuwohosts::kSearch, QStringLiteral("http"),
        QStringLiteral("/r.s?all=") + webapi::encoded(keyword) + QStringLiteral("&pn=") + QString::number(page - 1)
            + QStringLiteral("&rn=30&rformat=json&encoding=utf8&ver=mbox&vipver=MUSIC_8.7.7.0_BCS37&plat=pc"
                             "&devid=0&ft=playlist&pay=0&needliveshow=0"));
    search<Playlist>(m_session, &m_context, url, std::move(completion), playlistOf);
}

void KuWoAPIService::fetchLyric(const QString &songId, Completion<Lyric> completion)
{
    webapi::fetchJson<Lyric>(m_session, &m_context,
        address(kuwohosts::kMobile, QStringLiteral("https"),
                QStringLiteral("/newh5/singles/songinfoandlrc?musicId=") + webapi::encoded(songId)
                    + QStringLiteral("&httpsStatus=1")),
        kUserAgent, kReferer, statusIs("status", QStringLiteral("200")), std::move(completion),
        [](const JsonNode &answer, const Completion<Lyric> &done) {
            QStringList lines;
            // The time may arrive as a number or as numeric text. Rows keep the order of the
            // answer and are not sorted by time.
            for (const JsonNode &line : answer["data"]["lrclist"].elements()) {
                const auto time = line["time"].numberOrNumericText();
                const auto text = webapi::text(line["lineLyric"]);
                if (time && text && *time >= 0)   // a line without a usable time cannot be placed
                    lines.append(lrcLine(*time, *text));
            }
            // Joining no lines yields an empty string, so a song without usable lines completes
            // with an empty lyric and not with an error.
            done(Lyric{lines.join(QLatin1Char('\n')), std::nullopt, std::nullopt, std::nullopt});
        });
}
