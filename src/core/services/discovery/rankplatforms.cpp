/*
 * Builds the rank-list requests of the platforms and decodes their answers into RankListItem and
 * Song lists. A request builder returns nullopt when it can't form a request, which the service
 * reports as InvalidURL. A decoder reads fields through a StrictReader inside decodeAnswer, and it
 * signals a bad answer by calling fail() on that reader, returning an empty list beside it. Rows
 * for boards go through board(), which drops cover addresses that aren't web addresses. The code
 * keeps no state between calls, and NetEase has no song functions here because its rank lists are
 * read as playlists by the adapter.
 */
#include "rankplatforms.h"

#include "core/services/adapterrequest.h"
#include "core/services/discovery/ranklistservice.h"
#include "core/services/discovery/rankhosts.h"
#include "core/services/strictreader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace rankplatforms {

namespace {

using adapterrequest::parseDecimal;
using adapterrequest::Query;

// An empty address becomes nullopt here, so RankListService::run() completes with InvalidURL and
// sends nothing.
std::optional<UrlRequest> get(const QUrl &url, const HttpHeaders &headers)
{
    if (url.isEmpty())
        return std::nullopt;
    return adapterrequest::makeGet(url, headers);
}

// Ends in a slash, so the Referer names the root page of the site and not a bare host.
QByteArray rootOf(const QString &scheme, const QString &host)
{
    return (scheme + QStringLiteral("://") + host + u'/').toUtf8();
}

// The Referer names the web host, while the requests themselves go to the tree and song hosts.
HttpHeaders kuwoHeaders()
{
    return {{"User-Agent", kDesktopAgent}, {"Referer", rootOf(QStringLiteral("http"), rankhosts::kKuWoWeb)}};
}

// Shared by the GET for boards and the POST for songs; both go to other hosts than the one named
// in the Referer.
HttpHeaders qqHeaders()
{
    return {{"User-Agent", kMobileAgent}, {"Referer", rootOf(QStringLiteral("https"), rankhosts::kQQWeb)}};
}

// Returns a fresh list per call, so miguBoardsRequest() can append its extra header without
// changing what the songs request sends.
HttpHeaders miguHeaders()
{
    return {{"User-Agent", kMobileAgent}, {"Referer", rootOf(QStringLiteral("https"), rankhosts::kMiguRank)}};
}

// The boards decoders all build their rows here, so the cover check holds for the five platforms
// alike. A refused cover leaves the row in place without a picture.
RankListItem board(MusicSource source, const QString &boardId, const QString &name,
                   const std::optional<QString> &cover)
{
    return RankListItem{RankListItem::makeId(source, boardId), name, boardId, source, webAddress(cover)};
}

// The singers' names that are present, joined by "、"; "未知" when that gives nothing.
QString joinedArtists(const QList<std::optional<QString>> &names)
{
    // Absent names are skipped before joining, so "A", absent, "B" gives "A、B" with no doubled
    // separator. A singer list that is empty, or holds just one empty name, joins to nothing and
    // gets the fallback.
    QStringList present;
    for (const auto &name : names) {
        if (name)
            present.append(*name);
    }
    const QString joined = present.join(u'、');
    return joined.isEmpty() ? QStringLiteral("未知") : joined;
}

// Encodes reserved characters too: an id "a/b" becomes "a%2Fb" and stays one path segment in the
// picture address. The encoded bytes are ASCII, so fromLatin1 loses nothing.
QString pathValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Used for answers that could be read but whose status or expected list is wrong or absent.
Error invalidResponse()
{
    return ranklisterror::make(ranklisterror::InvalidResponse);
}

// Stands in for an absent title through value_or, so a title that is present but empty stays
// empty.
const QString kUnknownSong = QStringLiteral("未知歌曲");
// For platforms that send the singers as one text, KuWo and Migu; the others get the same word
// from joinedArtists().
const QString kUnknownArtist = QStringLiteral("未知");

} // namespace

// Filters an address without rewriting it: the caller gets back the very text it passed in, or
// nullopt.
std::optional<QString> webAddress(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return text;
}

// ---- KuWo ----

std::optional<UrlRequest> kuwoBoardsRequest()
{
    const Query query{{QStringLiteral("op"), QStringLiteral("query")}, {QStringLiteral("cont"), QStringLiteral("tree")},
                      {QStringLiteral("node"), QStringLiteral("2")},   {QStringLiteral("pn"), QStringLiteral("0")},
                      {QStringLiteral("rn"), QStringLiteral("1000")},  {QStringLiteral("fmt"), QStringLiteral("json")},
                      {QStringLiteral("level"), QStringLiteral("2")}};
    return get(adapterrequest::makeUrl(QStringLiteral("http"), rankhosts::kKuWoTree, QStringLiteral("/q.k"), query),
               kuwoHeaders());
}

// An answer without "child" gives an empty list and no error, unlike the other platforms' boards
// decoders, which fail when their list is absent.
Result<QList<RankListItem>> decodeKuWoBoards(const QByteArray &body)
{
    return decodeAnswer<QList<RankListItem>>(body, [](StrictReader &r, const JsonNode &root) {
        struct Entry {
            std::optional<QString> sourceid, name, pic;
        };
        const auto entries = r.records(root["child"], [&](const JsonNode &n) {
            // The value is dropped; the read can matter only through what it does to the reader.
            r.string(n["source"]);
            return Entry{r.string(n["sourceid"]), r.string(n["name"]), r.string(n["pic"])};
        });
        QList<RankListItem> boards;
        for (const Entry &e : entries.value_or(QList<Entry>())) {
            // An entry needs a non-empty id, because the songs request is built from it, and a
            // name, which may be empty. Other entries are skipped without failing the answer.
            if (e.sourceid && !e.sourceid->isEmpty() && e.name)
                boards.append(board(MusicSource::kuwo, *e.sourceid, *e.name, e.pic));
        }
        return boards;
    });
}

std::optional<UrlRequest> kuwoBoardSongsRequest(const QString &boardId, int page)
{
    // This interface counts pages from 0 while callers count from 1: page 1 sends pn=0 and page 3
    // sends pn=2. The max() keeps a page of 0 or less at pn=0 instead of sending a negative
    // number.
    const Query query{{QStringLiteral("from"), QStringLiteral("pc")},
                      {QStringLiteral("fmt"), QStringLiteral("json")},
                      {QStringLiteral("pn"), QString::number(std::max(page - 1, 0))},
                      {QStringLiteral("rn"), QString::number(kKuWoPageSize)},
                      {QStringLiteral("type"), QStringLiteral("bang")},
                      {QStringLiteral("data"), QStringLiteral("content")},
                      {QStringLiteral("id"), boardId},
                      {QStringLiteral("show_copyright_off"), QStringLiteral("0")},
                      {QStringLiteral("pcmp4"), QStringLiteral("1")},
                      {QStringLiteral("isbang"), QStringLiteral("1")}};
    return get(adapterrequest::makeUrl(QStringLiteral("http"), rankhosts::kKuWoSongs, QStringLiteral("/ksong.s"), query),
               kuwoHeaders());
}

// Reads the pictures of the list first, then the songs, and sets the covers in a second pass. An
// absent "musiclist" gives an empty list and no error.
Result<QList<Song>> decodeKuWoBoardSongs(const QByteArray &body)
{
    return decodeAnswer<QList<Song>>(body, [](StrictReader &r, const JsonNode &root) {
        r.string(root["name"]);
        const auto pic = r.string(root["pic"]);
        const auto v9pic = r.string(root["v9_pic2"]);
        QList<Song> songs;
        const auto list = r.records(root["musiclist"], [&](const JsonNode &n) {
            Song song;
            song.name = r.string(n["name"]).value_or(kUnknownSong);
            song.artist = r.string(n["artist"]).value_or(kUnknownArtist);
            song.album = r.string(n["album"]).value_or(QString());
            // Both durations are read as text before one is chosen, so the second read happens
            // even when its value isn't used.
            const auto songDuration = r.string(n["song_duration"]);
            const auto duration = r.string(n["duration"]);
            // The choice goes by presence: "song_duration" wins whenever it is there, and
            // "duration" is used when it is absent. With both absent the text is "0", and a text
            // that parseDecimal can't read also ends as 0 seconds.
            song.duration = double(parseDecimal(songDuration ? *songDuration : duration.value_or(QStringLiteral("0")))
                                       .value_or(0));
            song.source = MusicSource::kuwo;
            // A song without an id is kept, with an empty sourceId.
            song.sourceId = r.string(n["id"]).value_or(QString());
            return song;
        });
        // Every song of the page carries the rank list's picture; a non-web address counts as none.
        const auto cover = webAddress(v9pic) ? v9pic : webAddress(pic);
        // Takes copies, because the decoded list is const and the cover still has to be set.
        for (Song song : list.value_or(QList<Song>())) {
            song.coverURL = cover;
            songs.append(song);
        }
        return songs;
    });
}

// ---- KuGou ----

std::optional<UrlRequest> kugouBoardsRequest()
{
    const Query query{{QStringLiteral("version"), QStringLiteral("9108")}, {QStringLiteral("plat"), QStringLiteral("0")},
                      {QStringLiteral("showtype"), QStringLiteral("2")},   {QStringLiteral("parentid"), QStringLiteral("0")},
                      {QStringLiteral("apiver"), QStringLiteral("6")},     {QStringLiteral("area_code"), QStringLiteral("1")},
                      {QStringLiteral("withsong"), QStringLiteral("1")}};
    return get(adapterrequest::makeUrl(QStringLiteral("http"), rankhosts::kKuGouMobile,
                                       QStringLiteral("/api/v5/rank/list"), query),
               {{"User-Agent", kMobileAgent}});
}

// Reads the whole answer before judging it. A reader that has already failed returns first, so
// invalidResponse() is recorded only when reading itself went well.
Result<QList<RankListItem>> decodeKuGouBoards(const QByteArray &body)
{
    return decodeAnswer<QList<RankListItem>>(body, [](StrictReader &r, const JsonNode &root) {
        struct Info {
            std::optional<qint64> rankid;
            std::optional<QString> rankname, imgurl;
        };
        const auto status = r.integer(root["status"]);
        // Two optionals are nested here: the outer one is for "data", the inner one for its "info"
        // list. Both must hold a value before **data may be used.
        const auto data = r.object(root["data"], [&](const JsonNode &d) {
            return r.records(d["info"], [&](const JsonNode &n) {
                return Info{r.integer(n["rankid"]), r.string(n["rankname"]), r.string(n["imgurl"])};
            });
        });
        if (r.failed())
            return QList<RankListItem>();
        // An absent status also fails, since an empty optional compares unequal to 1. An "info"
        // list that is present but empty passes and gives no boards.
        if (status != 1 || !data || !*data) {
            r.fail(invalidResponse());
            return QList<RankListItem>();
        }
        QList<RankListItem> boards;
        for (const Info &info : **data) {
            // Skips the entry alone; the rest of the answer still counts.
            if (!info.rankid || !info.rankname)
                continue;
            // The address is a template: ".../{size}/x.jpg" becomes ".../400/x.jpg". This has to
            // happen before board() checks and stores it.
            std::optional<QString> cover = info.imgurl;
            if (cover)
                cover->replace(QStringLiteral("{size}"), QStringLiteral("400"));
            boards.append(board(MusicSource::kugou, QString::number(*info.rankid), *info.rankname, cover));
        }
        return boards;
    });
}

std::optional<UrlRequest> kugouBoardSongsRequest(const QString &boardId, int page)
{
    // The page is sent as given, counted from 1, without the shift or the lower bound that the
    // KuWo request applies.
    const Query query{{QStringLiteral("version"), QStringLiteral("9108")},
                      {QStringLiteral("ranktype"), QStringLiteral("1")},
                      {QStringLiteral("plat"), QStringLiteral("0")},
                      {QStringLiteral("pagesize"), QString::number(kKuGouPageSize)},
                      {QStringLiteral("area_code"), QStringLiteral("1")},
                      {QStringLiteral("page"), QString::number(page)},
                      {QStringLiteral("rankid"), boardId},
                      {QStringLiteral("with_res_tag"), QStringLiteral("0")},
                      {QStringLiteral("show_portrait_mv"), QStringLiteral("1")}};
    return get(adapterrequest::makeUrl(QStringLiteral("http"), rankhosts::kKuGouMobile,
                                       QStringLiteral("/api/v3/rank/song"), query),
               {{"User-Agent", kMobileAgent}});
}

// Here 0 in "errcode" means success, whereas the boards answer of the same platform needs a
// "status" of 1.
Result<QList<Song>> decodeKuGouBoardSongs(const QByteArray &body)
{
    return decodeAnswer<QList<Song>>(body, [](StrictReader &r, const JsonNode &root) {
        struct Author {
            std::optional<QString> name, avatar;
        };
        const auto errcode = r.integer(root["errcode"]);
        const auto data = r.object(root["data"], [&](const JsonNode &d) {
            // The total is read and dropped; the caller gets just the songs.
            r.integer(d["total"]);
            return r.records(d["info"], [&](const JsonNode &n) {
                Song song;
                song.name = r.string(n["songname"]).value_or(kUnknownSong);
                song.duration = double(r.integer(n["duration"]).value_or(0));
                // The song is identified by its "hash" field, which is left empty when absent.
                song.sourceId = r.string(n["hash"]).value_or(QString());
                const auto albumId = r.string(n["album_id"]);
                // The album title is taken from "remark"; the album id read above it serves the
                // fallback picture alone.
                song.album = r.string(n["remark"]).value_or(QString());
                const auto authors = r.records(n["authors"], [&](const JsonNode &a) {
                    return Author{r.string(a["author_name"]), r.string(a["sizable_avatar"])};
                });
                QList<std::optional<QString>> names;
                // Absent names go into the list as well; joinedArtists() sorts them out.
                for (const Author &a : authors.value_or(QList<Author>()))
                    names.append(a.name);
                song.artist = joinedArtists(names);
                song.source = MusicSource::kugou;
                // The first singer's picture, else the album picture; a non-web picture counts as none.
                std::optional<QString> avatar;
                // Looks at the first singer only. When that one has no picture, a second singer's
                // picture isn't tried, and the album picture is next.
                if (authors && !authors->isEmpty() && authors->first().avatar && !authors->first().avatar->isEmpty()) {
                    avatar = authors->first().avatar;
                    avatar->replace(QStringLiteral("{size}"), QStringLiteral("400"));
                    // Moves the picture to https. It runs before the address check below, so what
                    // is checked is the text that gets stored.
                    avatar->replace(QStringLiteral("http://"), QStringLiteral("https://"));
                }
                // An absent avatar fails this test as well, so one condition covers both "no
                // picture" and "not a web picture". The album id is percent-encoded since it comes
                // from the answer and becomes part of a path. With neither source, coverURL is
                // left unset.
                if (webAddress(avatar))
                    song.coverURL = avatar;
                else if (albumId && !albumId->isEmpty())
                    song.coverURL = QStringLiteral("https://") + rankhosts::kKuGouAlbumImage +
                                    QStringLiteral("/stdmusic/500/") + pathValue(*albumId) + QStringLiteral(".jpg");
                return song;
            });
        });
        // Covers an absent "errcode" too, because an empty optional is unequal to 0.
        if (!r.failed() && (errcode != 0 || !data || !*data))
            r.fail(invalidResponse());
        // Dereferencing twice relies on the check above: if either level were empty, the reader
        // would have been marked as failed.
        return r.failed() ? QList<Song>() : **data;
    });
}

// ---- NetEase ----

std::optional<UrlRequest> neteaseBoardsRequest()
{
    return get(adapterrequest::makeUrl(QStringLiteral("https"), rankhosts::kNetEaseWeb, QStringLiteral("/api/toplist/detail")),
               {{"User-Agent", kDesktopAgent}, {"Referer", rootOf(QStringLiteral("https"), rankhosts::kNetEaseWeb)}});
}

// Entries become optional rows first and are filtered afterwards, so an unusable entry can be
// dropped without failing the whole answer.
Result<QList<RankListItem>> decodeNetEaseBoards(const QByteArray &body)
{
    return decodeAnswer<QList<RankListItem>>(body, [](StrictReader &r, const JsonNode &root) {
        const auto code = r.integer(root["code"]);
        const auto list = r.records(root["list"], [&](const JsonNode &n) -> std::optional<RankListItem> {
            // The three fields are read before the test, so the reader sees the cover of a skipped
            // entry as well.
            const auto id = r.integer(n["id"]);
            const auto name = r.string(n["name"]);
            const auto cover = r.string(n["coverImgUrl"]);
            if (!id || !name)
                return std::nullopt;
            return board(MusicSource::netease, QString::number(*id), *name, cover);
        });
        QList<RankListItem> boards;
        // Success is 200 here. An absent code or an absent list fails, while an empty list passes
        // and gives no boards.
        if (!r.failed() && (code != 200 || !list))
            r.fail(invalidResponse());
        if (r.failed())
            return boards;
        // Safe to dereference only after the failed() return above, which also covers an absent
        // list.
        for (const auto &item : *list) {
            if (item)
                boards.append(*item);
        }
        return boards;
    });
}

// ---- Migu ----

std::optional<QString> normalizeMiguImageURL(const std::optional<QString> &url)
{
    // Treats an empty text like an absent one, so miguSong() and walkMigu() have a single "no
    // picture" case.
    if (!url || url->isEmpty())
        return std::nullopt;
    static const QString kWebp = QStringLiteral(".webp");
    // Cuts the suffix on the platform's own image host alone: there "x.jpg.webp" becomes "x.jpg".
    // An http address, another host or a query string after ".webp" leaves the text as it is.
    // Whether the result is a web address is checked by the callers' webAddress() step, not here.
    if (url->startsWith(QStringLiteral("https://") + rankhosts::kMiguImage + u'/') && url->endsWith(kWebp))
        return url->chopped(kWebp.size());
    return url;
}

std::optional<UrlRequest> miguBoardsRequest()
{
    HttpHeaders headers = miguHeaders();
    // Sent with the boards request only; the songs request uses the shared headers without it.
    headers.append(qMakePair(QByteArray("channel"), QByteArray("0146921")));
    return get(adapterrequest::makeUrl(QStringLiteral("https"), rankhosts::kMiguRank,
                                       QStringLiteral("/pc/bmw/rank/rank-index/v1.0")),
               headers);
}

namespace {

// One node of the answer's tree. A node may be a board, a group of others, or both, so its fields
// are optional.
struct MiguNode {
    std::optional<QString> rankId, rankName, rankImg;
    QList<MiguNode> children;   // "contents" first, then "itemList"
};

// Calls itself through decodeChild, going as deep as the answer nests. The same fields are read at
// every level, whatever kind of node it is.
MiguNode decodeMiguNode(StrictReader &r, const JsonNode &n)
{
    MiguNode node{r.string(n["rankId"]), r.string(n["rankName"]), r.string(n["rankImg"]), {}};
    const auto decodeChild = [&r](const JsonNode &c) { return decodeMiguNode(r, c); };
    // The order of these two lines decides the board order, and also which name wins when a rank
    // id occurs under both lists, because walkMigu() keeps the first.
    node.children += r.records(n["contents"], decodeChild).value_or(QList<MiguNode>());
    node.children += r.records(n["itemList"], decodeChild).value_or(QList<MiguNode>());
    return node;
}

// Depth first, a node before its children; the first node of a rank id names its board.
void walkMigu(const MiguNode &node, QSet<QString> &seen, QList<RankListItem> &boards)
{
    // A node that isn't a board is passed over, but its children are still walked. An id without a
    // name isn't marked as seen, so a later node with the same id can still supply the board.
    if (node.rankId && !node.rankId->isEmpty() && node.rankName && !seen.contains(*node.rankId)) {
        seen.insert(*node.rankId);
        // The suffix is cut before board() runs its web-address check on the picture.
        boards.append(board(MusicSource::migu, *node.rankId, *node.rankName, normalizeMiguImageURL(node.rankImg)));
    }
    for (const MiguNode &child : node.children)
        walkMigu(child, seen, boards);
}

} // namespace

Result<QList<RankListItem>> decodeMiguBoards(const QByteArray &body)
{
    return decodeAnswer<QList<RankListItem>>(body, [](StrictReader &r, const JsonNode &root) {
        // The code is a text of six zeros here, not a number, so it is read as a string and
        // compared as one.
        const auto code = r.string(root["code"]);
        const auto contents = r.object(root["data"], [&](const JsonNode &d) {
            return r.records(d["contents"], [&](const JsonNode &c) { return decodeMiguNode(r, c); });
        });
        QList<RankListItem> boards;
        // "data" and its "contents" must both be there; an empty "contents" passes and gives no
        // boards.
        if (!r.failed() && (code != QStringLiteral("000000") || !contents || !*contents))
            r.fail(invalidResponse());
        if (r.failed())
            return boards;
        // One set serves the whole walk, so a board repeated under different top-level nodes is
        // listed once.
        QSet<QString> seen;
        for (const MiguNode &node : **contents)
            walkMigu(node, seen, boards);
        return boards;
    });
}

std::optional<UrlRequest> miguBoardSongsRequest(const QString &boardId)
{
    // The board id goes out as the column id. No page is sent, in line with fetchBoardSongs(),
    // which passes none for this platform.
    const Query query{{QStringLiteral("columnId"), boardId}, {QStringLiteral("needAll"), QStringLiteral("0")}};
    return get(adapterrequest::makeUrl(QStringLiteral("https"), rankhosts::kMiguRank,
                                       QStringLiteral("/MIGUM2.0/v1.0/content/querycontentbyId.do"), query),
               miguHeaders());
}

namespace {

// Seconds as a plain decimal number; 0 for anything else (a "3:35" text included).
double miguSeconds(const std::optional<QString> &text)
{
    if (!text || text->trimmed() != *text)
        return 0;
    bool ok = false;
    const double value = text->toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

Song miguSong(StrictReader &r, const JsonNode &o)
{
    struct Img {
        std::optional<QString> sizeType, img, webp;
    };
    // Both ids are kept in locals because they are used twice: for sourceId and again in the JSON
    // stored with the song.
    const auto copyrightId = r.string(o["copyrightId"]);
    const auto songId = r.string(o["songId"]);
    Song song;
    song.name = r.string(o["songName"]).value_or(kUnknownSong);
    song.artist = r.string(o["singer"]).value_or(kUnknownArtist);
    song.album = r.string(o["album"]).value_or(QString());
    const auto imgs = r.records(o["albumImgs"], [&](const JsonNode &i) {
        return Img{r.string(i["imgSizeType"]), r.string(i["img"]), r.string(i["webpImg"])};
    }).value_or(QList<Img>());
    song.duration = miguSeconds(r.string(o["duration"]));
    const auto lrcUrl = r.string(o["lrcUrl"]);
    const auto mrcUrl = r.string(o["mrcUrl"]);

    std::optional<QString> cover;
    // Prefers the picture of size type "03" that has a webp address. Failing that, the first
    // picture is used, its webp address before its plain one. So with "01" having webp A and "03"
    // having none, the cover is A.
    for (const Img &img : imgs) {
        if (img.sizeType == QStringLiteral("03") && img.webp) {
            cover = img.webp;
            break;
        }
    }
    if (!cover && !imgs.isEmpty())
        cover = imgs.first().webp ? imgs.first().webp : imgs.first().img;
    // Cutting the suffix comes first, so the check sees the address that will be stored. A refused
    // address leaves the song without a cover.
    song.coverURL = webAddress(normalizeMiguImageURL(cover));
    song.source = MusicSource::migu;
    song.sourceId = copyrightId ? *copyrightId : songId.value_or(QString());
    // Lyric addresses go to the lyric loader: only web addresses are passed on.
    const QJsonObject fields{{QStringLiteral("copyrightId"), copyrightId.value_or(QString())},
                             {QStringLiteral("songId"), songId.value_or(QString())},
                             {QStringLiteral("lrcUrl"), webAddress(lrcUrl).value_or(QString())},
                             {QStringLiteral("mrcUrl"), webAddress(mrcUrl).value_or(QString())}};
    // This is not the platform's own object but a small one built from the four fields above, in
    // which absent values appear as empty strings.
    song.rawJson = QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    return song;
}

} // namespace

Result<QList<Song>> decodeMiguBoardSongs(const QByteArray &body)
{
    return decodeAnswer<QList<Song>>(body, [](StrictReader &r, const JsonNode &root) {
        const auto code = r.string(root["code"]);
        const auto contents = r.object(root["columnInfo"], [&](const JsonNode &c) {
            return r.records(c["contents"], [&](const JsonNode &entry) {
                // An entry without "objectInfo" gives an empty optional, which the last loop
                // drops; the other songs keep their order.
                return r.object(entry["objectInfo"], [&](const JsonNode &o) { return miguSong(r, o); });
            });
        });
        QList<Song> songs;
        // Tested as a whole before **contents is used: a wrong or absent code, no "columnInfo", or
        // no "contents" in it.
        if (!r.failed() && (code != QStringLiteral("000000") || !contents || !*contents))
            r.fail(invalidResponse());
        if (r.failed())
            return songs;
        for (const auto &song : **contents) {
            if (song)
                songs.append(*song);
        }
        return songs;
    });
}

// ---- QQMusic ----

std::optional<UrlRequest> qqBoardsRequest()
{
    const Query query{{QStringLiteral("g_tk"), QStringLiteral("6150273564")},
                      {QStringLiteral("inCharset"), QStringLiteral("utf-8")},
                      {QStringLiteral("outCharset"), QStringLiteral("utf-8")},
                      {QStringLiteral("notice"), QStringLiteral("0")},
                      {QStringLiteral("format"), QStringLiteral("json")},
                      {QStringLiteral("uin"), QStringLiteral("0")},
                      {QStringLiteral("needNewCode"), QStringLiteral("1")},
                      {QStringLiteral("platform"), QStringLiteral("h5")}};
    return get(adapterrequest::makeUrl(QStringLiteral("https"), rankhosts::kQQList,
                                       QStringLiteral("/v8/fcg-bin/fcg_myqq_toplist.fcg"), query),
               qqHeaders());
}

Result<QList<RankListItem>> decodeQQBoards(const QByteArray &body)
{
    return decodeAnswer<QList<RankListItem>>(body, [](StrictReader &r, const JsonNode &root) {
        const auto code = r.integer(root["code"]);
        const auto topList = r.object(root["data"], [&](const JsonNode &d) {
            return r.records(d["topList"], [&](const JsonNode &n) -> std::optional<RankListItem> {
                const auto id = r.integer(n["id"]);
                const auto title = r.string(n["topTitle"]);
                const auto pic = r.string(n["picUrl"]);
                // Only the id is required. A missing title doesn't drop the row, because a name
                // can be made from the id.
                if (!id)
                    return std::nullopt;
                const QString boardId = QString::number(*id);
                // The name is brought to one form: a leading "巅峰榜·" goes, and "榜" is added when
                // the name doesn't end in it. So "巅峰榜·热歌" becomes "热歌榜", "流行指数榜" stays as it is,
                // and id 62 without a title becomes "62榜".
                QString name = title.value_or(boardId);
                static const QString kPeak = QStringLiteral("巅峰榜·");
                if (name.startsWith(kPeak))
                    name.remove(0, kPeak.size());
                if (!name.endsWith(u'榜'))
                    name.append(u'榜');
                return board(MusicSource::qq, boardId, name, pic);
            });
        });
        QList<RankListItem> boards;
        // Success is 0 here, and an absent code is unequal to it. Both "data" and "topList" must
        // be present.
        if (!r.failed() && (code != 0 || !topList || !*topList))
            r.fail(invalidResponse());
        if (r.failed())
            return boards;
        for (const auto &item : **topList) {
            if (item)
                boards.append(*item);
        }
        return boards;
    });
}

std::optional<UrlRequest> qqBoardSongsRequest(const QString &boardId)
{
    // Asking for board 0 in place of an unreadable id would show another board's songs.
    const auto topId = parseDecimal(boardId);
    // The service turns this into InvalidURL, so an id that isn't a number never reaches the
    // network.
    if (!topId)
        return std::nullopt;
    // The id goes into the body as a number, not as text. One request asks for kQQSongCount songs,
    // and no page is sent.
    const QJsonObject body{
        {QStringLiteral("comm"), QJsonObject{{QStringLiteral("uin"), 0},
                                             {QStringLiteral("format"), QStringLiteral("json")},
                                             {QStringLiteral("ct"), 20},
                                             {QStringLiteral("cv"), 1859}}},
        {QStringLiteral("toplist"),
         QJsonObject{{QStringLiteral("module"), QStringLiteral("musicToplist.ToplistInfoServer")},
                     {QStringLiteral("method"), QStringLiteral("GetDetail")},
                     {QStringLiteral("param"), QJsonObject{{QStringLiteral("topid"), QJsonValue(*topId)},
                                                           {QStringLiteral("num"), kQQSongCount},
                                                           {QStringLiteral("period"), QString()}}}}}};
    // Filled in by hand because get() above makes GET requests, and this interface is asked with a
    // JSON body.
    UrlRequest request;
    request.url = adapterrequest::makeUrl(QStringLiteral("https"), rankhosts::kQQUnified, QStringLiteral("/cgi-bin/musicu.fcg"));
    request.method = "POST";
    request.headers = qqHeaders();
    // Placed in front of the shared headers; it describes the compact JSON body set below.
    request.headers.prepend({"Content-Type", "application/json"});
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

Result<QList<Song>> decodeQQBoardSongs(const QByteArray &body)
{
    return decodeAnswer<QList<Song>>(body, [](StrictReader &r, const JsonNode &root) {
        const auto code = r.integer(root["code"]);
        // Three optionals are nested, for "toplist", "data" and "songInfoList", and the final
        // check tests them from the outside in.
        const auto infos = r.object(root["toplist"], [&](const JsonNode &t) {
            return r.object(t["data"], [&](const JsonNode &d) {
                return r.records(d["songInfoList"], [&](const JsonNode &n) {
                    Song song;
                    song.name = r.string(n["title"]).value_or(kUnknownSong);
                    song.duration = double(r.integer(n["interval"]).value_or(0));
                    song.sourceId = r.string(n["mid"]).value_or(QString());
                    const auto singers = r.records(n["singer"], [&](const JsonNode &s) {
                        // Read and dropped; the name returned below is what joinedArtists() uses.
                        r.string(s["mid"]);
                        return r.string(s["name"]);
                    });
                    song.artist = joinedArtists(singers.value_or(QList<std::optional<QString>>()));
                    QString albumMid;
                    // The results leave through the captured song and albumMid, and the returned
                    // true is ignored. Without an "album" object, albumMid stays empty and no
                    // cover is built.
                    r.object(n["album"], [&](const JsonNode &a) {
                        song.album = r.string(a["name"]).value_or(QString());
                        albumMid = r.string(a["mid"]).value_or(QString());
                        return true;
                    });
                    // Neither this value nor the id below is stored; the song is identified by the
                    // "mid" read earlier.
                    r.object(n["file"], [&](const JsonNode &f) { return r.string(f["media_mid"]); });
                    r.integer(n["id"]);
                    // The cover address is made from the album's mid, percent-encoded because it
                    // comes from the answer. Without a mid, coverURL stays unset.
                    if (!albumMid.isEmpty())
                        song.coverURL = QStringLiteral("https://") + rankhosts::kQQImage +
                                        QStringLiteral("/music/photo_new/T002R500x500M000") + pathValue(albumMid) +
                                        QStringLiteral(".jpg");
                    song.source = MusicSource::qq;
                    return song;
                });
            });
        });
        QList<Song> songs;
        // The order of the tests matters: || stops at the first empty level, so no empty optional
        // is dereferenced.
        if (!r.failed() && (code != 0 || !infos || !*infos || !**infos))
            r.fail(invalidResponse());
        // Three dereferences, one per level; they are reached only when the check above found
        // every level filled.
        return r.failed() ? songs : ***infos;
    });
}

} // namespace rankplatforms
