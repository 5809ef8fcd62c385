/*
 * Fetches KuGou's playlists, songs, tags and lyrics and turns the JSON answers into the
 * application's models. Each public fetch builds an address and passes it to webapi::fetchJson
 * with a status check and a decoder; the list decoders first check that the rows have the expected
 * container, answer InvalidResponse if not, and then map them through the row helpers at the top.
 * A lyric takes two requests in a row: a search by song hash gives an id and an access key, and
 * the download made with them gives base64 content that decodeKrc turns into LRC text.
 */
#include "kugouapiservice.h"

#include "kugouhosts.h"
#include "core/services/webapi.h"
#include "platform/compression/compression.h"
#include "platform/json/jsonnode.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

const QByteArray kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
const QByteArray kReferer = "https://www.kugou.com/";

// The most a KRC lyric may decode to, as for any lyric the player takes: a small crafted
// download must not grow into a huge text.
constexpr qint64 kMaxKrcBytes = 4 * 1024 * 1024;

// The fixed XOR mask of the KRC lyric file format.
constexpr unsigned char kKrcMask[16] = {0x40, 0x47, 0x61, 0x77, 0x5e, 0x32, 0x74, 0x47,
                                        0x51, 0x36, 0x31, 0x2d, 0xce, 0xd2, 0x6e, 0x69};

// Joins the parts without escaping anything, so callers pass ids, keywords and keys through
// webapi::encoded before they reach the query.
QString address(const char *host, const QString &scheme, const QString &pathAndQuery)
{
    return scheme + QStringLiteral("://") + QString::fromLatin1(host) + pathAndQuery;
}

Error invalidResponse() { return adaptererror::make(adaptererror::InvalidResponse); }

// The platform's status member says ok, and no error code stands beside it.
webapi::Accepts statusIs(qint64 okStatus)
{
    // The lyric host reports success as 200, the other endpoints as 1. okStatus is captured by
    // value because the returned check outlives this call.
    return [okStatus](const JsonNode &root) {
        return webapi::toInt64(root["status"]) == okStatus && webapi::toInt64(root["errcode"]) == 0
            && webapi::toInt64(root["error_code"]) == 0;
    };
}

// Song search wraps the matched words in em tags: "<em>Love</em> Song" becomes "Love Song". The
// parameter is a copy, so the caller's text is untouched.
QString withoutHighlight(QString text)
{
    return text.remove(QStringLiteral("<em>")).remove(QStringLiteral("</em>"));
}

// The answer's image template at 400 pixels, else the album picture by album id.
std::optional<QString> coverFor(const std::optional<QString> &imageTemplate, const std::optional<QString> &albumId)
{
    if (imageTemplate && !imageTemplate->isEmpty()) {
        QString cover = *imageTemplate;
        cover.replace(QStringLiteral("{size}"), QStringLiteral("400"));
        cover.replace(QStringLiteral("http://"), QStringLiteral("https://"));
        return cover;
    }
    // An album id of "0" counts as no album. The path /stdmusic/500/ must stay in step with
    // kugouAddressPolicy, which recognises it as a placeholder whose real cover is still to be
    // looked up.
    if (albumId && !albumId->isEmpty() && *albumId != QLatin1String("0"))
        return address(kugouhosts::kAlbumImage, QStringLiteral("https"),
                       QStringLiteral("/stdmusic/500/") + *albumId + QStringLiteral(".jpg"));
    return std::nullopt;
}

Song searchSong(const JsonNode &item)
{
    Song song;
    song.name = withoutHighlight(webapi::nonEmptyOr(webapi::text(item["SongName"]), QStringLiteral("未知歌曲")));
    song.artist = withoutHighlight(webapi::nonEmptyOr(webapi::text(item["SingerName"]), QStringLiteral("未知歌手")));
    song.album = withoutHighlight(webapi::text(item["AlbumName"]).value_or(QString()));
    song.coverURL = coverFor(webapi::text(item["Image"]), webapi::text(item["AlbumID"]));
    song.duration = double(webapi::toInt64(item["Duration"]));
    song.source = MusicSource::kugou;
    // The file hash serves as the song's id, since fetchLyric sends its songId as the hash
    // parameter.
    song.sourceId = webapi::text(item["FileHash"]).value_or(QString());
    song.rawJson = webapi::rawJsonOf(item);
    return song;
}

// A playlist song: its file name is "artist - title" when the answer has no separate fields.
Song playlistSong(const JsonNode &item)
{
    const QString fileName = webapi::text(item["filename"]).value_or(QString());
    // The first separator splits the name, and 3 is its length: "A - B - C" gives artist "A" and
    // title "B - C". Without a separator the whole name is the title and the artist stays empty.
    const qsizetype dash = fileName.indexOf(QStringLiteral(" - "));
    const QString nameFromFile = dash >= 0 ? fileName.mid(dash + 3) : fileName;
    const QString artistFromFile = dash >= 0 ? fileName.left(dash) : QString();
    Song song;
    // The separate field wins, then the part taken from the file name, then the placeholder text.
    song.name = webapi::nonEmptyOr(webapi::text(item["songname"]), webapi::nonEmptyOr(nameFromFile, QStringLiteral("未知歌曲")));
    song.artist = webapi::nonEmptyOr(webapi::text(item["singername"]), webapi::nonEmptyOr(artistFromFile, QStringLiteral("未知歌手")));
    song.album = webapi::text(item["album_name"]).value_or(QString());
    song.coverURL = coverFor(webapi::text(item["trans_param"]["union_cover"]), webapi::text(item["album_id"]));
    song.duration = double(webapi::toInt64(item["duration"]));
    song.source = MusicSource::kugou;
    song.sourceId = webapi::text(item["hash"]).value_or(QString());
    song.rawJson = webapi::rawJsonOf(item);
    return song;
}

// Square rows and playlist search rows name the same things with slightly different keys.
std::optional<Playlist> playlistOf(const JsonNode &item)
{
    // The id is what the detail and summary requests need, so a row without one gives no playlist.
    const auto id = webapi::text(item["specialid"]);
    if (!id || id->isEmpty())
        return std::nullopt;
    Playlist p;
    p.sourceId = *id;
    p.title = webapi::nonEmptyOr(webapi::text(item["specialname"]), QStringLiteral("未知歌单"));
    QString cover = webapi::text(item["img"]).value_or(webapi::text(item["imgurl"]).value_or(QString()));
    p.coverURL = cover.replace(QStringLiteral("{size}"), QStringLiteral("400"));
    // total_play_count is preferred even when it is 0; playcount is read only if the other is
    // absent or null.
    const JsonNode plays = item["total_play_count"].isAbsentOrNull() ? item["playcount"] : item["total_play_count"];
    p.playCount = adapterrequest::formatPlayCount(webapi::toInt64(plays));
    p.description = webapi::text(item["intro"]).value_or(QString());
    p.author = webapi::nonEmptyOr(webapi::text(item["nickname"]), QStringLiteral("未知"));
    p.total = webapi::toInt(item["songcount"]);
    p.source = MusicSource::kugou;
    return p;
}

// Formats milliseconds as an LRC time tag, cutting to hundredths rather than rounding: 83456 gives
// [01:23.45]. Minutes are not carried into hours, so 3600000 gives [60:00.00].
QString lrcTime(qint64 ms)
{
    return QString::asprintf("[%02lld:%02lld.%02lld]", ms / 60000, (ms % 60000) / 1000, (ms % 1000) / 10);
}

// Rewrites KRC lines, which carry a start, a duration and a timing for each word, as LRC lines
// with a start time only. "[1500,2000]<0,500,0>He<500,500,0>llo" becomes "[00:01.50]Hello". Lines
// that are neither timed nor one of the kept header tags are dropped.
QString krcToLrc(const QString &krc)
{
    static const QRegularExpression line(QStringLiteral(R"(^\[(\d+),(\d+)\](.*)$)"));
    static const QRegularExpression wordTiming(QStringLiteral(R"(<\d+,\d+,\d+>)"));
    static const QRegularExpression keptTag(QStringLiteral(R"(^\[(ti|ar|al|by|offset):.*\]$)"));
    QStringList out;
    for (QString text : krc.split(QLatin1Char('\n'))) {
        // Splitting at the line feed leaves the carriage return of a CRLF ending on the text, and
        // it would be carried into the output.
        text.remove(QLatin1Char('\r'));
        const QRegularExpressionMatch m = line.match(text);
        // Group 1 is the start time and group 3 the words; the duration in group 2 has no place in
        // LRC. A start too large for 64 bits converts to 0.
        if (m.hasMatch())
            out.append(lrcTime(m.captured(1).toLongLong()) + m.captured(3).remove(wordTiming));
        else if (keptTag.match(text).hasMatch())
            out.append(text);
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

KuGouAPIService::KuGouAPIService(UrlSession *session) : m_session(session) {}

// SourceManager selects the first option after a switch. The numbers must agree with those
// fetchPlaylists chooses, because it is given the option's name and not its number.
QList<SortOption> KuGouAPIService::sortOptions() const
{
    return {{QStringLiteral("推荐"), QStringLiteral("5")},
            {QStringLiteral("最热"), QStringLiteral("6")},
            {QStringLiteral("最新"), QStringLiteral("7")}};
}

void KuGouAPIService::fetchTags(Completion<QList<TagCategory>> completion)
{
    const auto url = webapi::address(address(kugouhosts::kSquare, QStringLiteral("https"),
                                             QStringLiteral("/yueku/v9/special/getSpecial?is_smarty=1")));
    webapi::fetchJson<QList<TagCategory>>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(1), std::move(completion),
        [](const JsonNode &answer, const Completion<QList<TagCategory>> &done) {
            // The groups form an object keyed by the category's display name, so each key becomes
            // the category name and the tags sit in that group's own data member.
            const JsonNode groups = answer["data"]["tagids"];
            if (!groups.isObject())
                return done(invalidResponse());
            QList<TagCategory> categories;
            for (const QString &groupName : groups.keys()) {
                const QList<Tag> tags = webapi::mapRows<Tag>(groups[groupName]["data"], [](const JsonNode &tag) {
                    return Tag{webapi::text(tag["id"]).value_or(QString()),
                               webapi::text(tag["name"]).value_or(QString()), std::nullopt};
                });
                categories.append(TagCategory(groupName, tags));
            }
            done(categories);
        });
}

void KuGouAPIService::fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                                     Completion<QList<Playlist>> completion)
{
    // A name other than these two, including one from another platform, falls back to the
    // recommended order, 5.
    const QString order = sort == QStringLiteral("最热") ? QStringLiteral("6")
        : sort == QStringLiteral("最新")                  ? QStringLiteral("7")
                                                          : QStringLiteral("5");
    // The ids "hot" and "new" are not sent as categories; the c parameter then stays empty, just
    // as it does without a tag.
    const bool filtered = tag && tag->id != QLatin1String("hot") && tag->id != QLatin1String("new");
    const auto url = webapi::address(address(kugouhosts::kSquare, QStringLiteral("https"),
        QStringLiteral("/yueku/v9/special/getSpecial?is_ajax=1&cdn=cdn&t=") + order + QStringLiteral("&c=")
            + (filtered ? webapi::encoded(tag->id) : QString()) + QStringLiteral("&p=") + QString::number(page)));
    webapi::fetchJson<QList<Playlist>>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(1), std::move(completion),
        [](const JsonNode &answer, const Completion<QList<Playlist>> &done) {
            // This answer keeps its rows at the root, not under data as the other lists do.
            if (!answer["special_db"].isArray())
                return done(invalidResponse());
            done(webapi::mapRows<Playlist>(answer["special_db"], playlistOf));
        });
}

void KuGouAPIService::fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion)
{
    // Asks for a single page of 300, and no further page is requested, so that is the most songs
    // this call seeks for a playlist.
    const auto url = webapi::address(address(kugouhosts::kMobile, QStringLiteral("http"),
        QStringLiteral("/api/v3/special/song?specialid=") + webapi::encoded(id)
            + QStringLiteral("&page=1&pagesize=300&version=9108&area_code=1&plat=0")));
    webapi::fetchJson<QList<Song>>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(1), std::move(completion),
        [](const JsonNode &answer, const Completion<QList<Song>> &done) {
            const JsonNode rows = answer["data"]["info"];
            // An empty array passes and gives an empty list; a missing or differently typed member
            // is an error.
            if (!rows.isArray())
                return done(invalidResponse());
            done(webapi::mapRows<Song>(rows, playlistSong));
        });
}

void KuGouAPIService::fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion)
{
    const auto url = webapi::address(address(kugouhosts::kMobile, QStringLiteral("http"),
        QStringLiteral("/api/v3/special/info?specialid=") + webapi::encoded(id)));
    webapi::fetchJson<PlaylistSummary>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(1), std::move(completion),
        [](const JsonNode &answer, const Completion<PlaylistSummary> &done) {
            const JsonNode data = answer["data"];
            if (!data.isObject())
                return done(invalidResponse());
            // Unlike playlistOf, missing texts stay empty here instead of getting a placeholder,
            // and a missing intro leaves the description absent.
            PlaylistSummary summary;
            summary.title = webapi::text(data["specialname"]).value_or(QString());
            summary.coverURL = webapi::text(data["imgurl"]).value_or(QString()).replace(QStringLiteral("{size}"),
                                                                                       QStringLiteral("400"));
            summary.author = webapi::text(data["nickname"]).value_or(QString());
            summary.total = webapi::toInt(data["songcount"]);
            summary.playCount = adapterrequest::formatPlayCount(webapi::toInt64(data["playcount"]));
            summary.description = webapi::text(data["intro"]);
            done(summary);
        });
}

void KuGouAPIService::searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion)
{
    // The keyword is free text from the caller; unencoded, a character such as & or # would end
    // the parameter early.
    const auto url = webapi::address(address(kugouhosts::kSongSearch, QStringLiteral("https"),
        QStringLiteral("/song_search_v2?keyword=") + webapi::encoded(keyword) + QStringLiteral("&page=")
            + QString::number(page)
            + QStringLiteral("&pagesize=30&userid=0&clientver=&platform=WebFilter&filter=2&iscorrection=1"
                             "&privilege_filter=0")));
    webapi::fetchJson<QList<Song>>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(1), std::move(completion),
        [](const JsonNode &answer, const Completion<QList<Song>> &done) {
            const JsonNode rows = answer["data"]["lists"];
            if (!rows.isArray())
                return done(invalidResponse());
            done(webapi::mapRows<Song>(rows, searchSong));
        });
}

void KuGouAPIService::searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion)
{
    const auto url = webapi::address(address(kugouhosts::kMobile, QStringLiteral("http"),
        QStringLiteral("/api/v3/search/special?keyword=") + webapi::encoded(keyword) + QStringLiteral("&page=")
            + QString::number(page) + QStringLiteral("&pagesize=30&showtype=10&filter=0&version=7910&sver=2")));
    webapi::fetchJson<QList<Playlist>>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(1), std::move(completion),
        [](const JsonNode &answer, const Completion<QList<Playlist>> &done) {
            const JsonNode rows = answer["data"]["info"];
            if (!rows.isArray())
                return done(invalidResponse());
            // playlistOf serves these rows too, since it accepts the key variants of both answers.
            done(webapi::mapRows<Playlist>(rows, playlistOf));
        });
}

void KuGouAPIService::fetchLyric(const QString &songId, Completion<Lyric> completion)
{
    const auto url = webapi::address(address(kugouhosts::kLyrics, QStringLiteral("http"),
        QStringLiteral("/search?ver=1&man=yes&client=pc&keyword=&duration=&hash=") + webapi::encoded(songId)));
    webapi::fetchJson<Lyric>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(200), std::move(completion),
        [this](const JsonNode &answer, const Completion<Lyric> &done) {
            // Only the first candidate is used. An empty list leaves both texts missing, which
            // ends in a successful, empty lyric rather than an error.
            const JsonNode candidate = answer["candidates"].at(0);
            const auto lyricId = webapi::text(candidate["id"]);
            const auto accessKey = webapi::text(candidate["accesskey"]);
            if (!lyricId || !accessKey)
                return done(Lyric{});   // the song has no lyric
            // The caller's completion is handed on, so the download's outcome, good or bad, is
            // what answers fetchLyric.
            downloadLyric(*lyricId, *accessKey, done);
        });
}

// Second half of fetchLyric. KRC is requested, but the format named in the answer decides how the
// content is decoded; without a name it is treated as KRC. Content that cannot be decoded gives an
// empty lyric, not an error.
void KuGouAPIService::downloadLyric(const QString &lyricId, const QString &accessKey, Completion<Lyric> completion)
{
    const auto url = webapi::address(address(kugouhosts::kLyrics, QStringLiteral("http"),
        QStringLiteral("/download?ver=1&client=pc&id=") + webapi::encoded(lyricId) + QStringLiteral("&accesskey=")
            + webapi::encoded(accessKey) + QStringLiteral("&fmt=krc&charset=utf8")));
    webapi::fetchJson<Lyric>(m_session, &m_context, url, kUserAgent, kReferer, statusIs(200), std::move(completion),
        [](const JsonNode &answer, const Completion<Lyric> &done) {
            const QByteArray content = answer["content"].string().value_or(QString()).toLatin1();
            Lyric lyric;
            if (answer["fmt"].string() == QStringLiteral("lrc")) {
                // Plain LRC needs only the base64 step. The strict option rejects damaged input,
                // where the default would skip the bad characters and decode the rest into wrong
                // bytes.
                const auto bytes = QByteArray::fromBase64Encoding(content, QByteArray::AbortOnBase64DecodingErrors);
                lyric.lyric = bytes ? webapi::strictUtf8(*bytes).value_or(QString()) : QString();
            } else {
                lyric.lyric = decodeKrc(content);
            }
            done(lyric);
        });
}

// Undoes the layers of a KRC file from the outside in: base64, the "krc1" marker, the XOR mask,
// zlib, UTF-8, and finally the KRC line format. A failure at any layer returns an empty string.
QString KuGouAPIService::decodeKrc(const QByteArray &base64Content)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64Content, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.startsWith("krc1"))
        return {};
    // The marker itself is not masked, so it is cut off first and the mask starts at the byte
    // after it.
    QByteArray stream = decoded.decoded.mid(4);
    // XOR is its own inverse, so the masking step also unmasks: a stored 0x38 with the first mask
    // byte 0x40 gives 0x78, the zlib header byte expected below. The mask repeats every 16 bytes,
    // so byte 16 uses entry 0 again.
    for (qsizetype i = 0; i < stream.size(); ++i)
        stream[i] = char(uchar(stream[i]) ^ kKrcMask[i % 16]);
    // A zlib stream: two header bytes, raw DEFLATE, four checksum bytes.
    if (stream.size() < 6 || uchar(stream[0]) != 0x78)
        return {};
    // The size check above keeps this length from going negative. A stream of 100 bytes passes on
    // the 94 that start at offset 2, leaving out the header and the checksum.
    const Result<QByteArray> inflated = compression::inflateRaw(stream.mid(2, stream.size() - 6), kMaxKrcBytes);
    if (!inflated)
        return {};
    auto text = webapi::strictUtf8(*inflated);
    if (!text)
        return {};
    // A leading byte order mark would stand before the first bracket, and the line patterns,
    // anchored at the start, would then drop the first line.
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    return krcToLrc(*text);
}
