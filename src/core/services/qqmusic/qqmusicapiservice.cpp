/*
 * Turns the music-source operations into web requests to the QQMusic hosts and maps the answers to
 * the app's tags, playlists, songs and lyrics. Each fetch or search forms an address or a POST
 * body, sends it through webapi::send, decodes the returned body and hands its completion either
 * an error or the mapped value. The free functions do the work that needs no session: lyric
 * decoding, request documents and item mapping. Playlist detail and summary share one request,
 * while playlist detail and song search share one song mapping. No operation needs another to run
 * first, but the decoder set on the adapter changes how lyrics are read.
 */
#include "qqmusicapiservice.h"

#include "qqmusichosts.h"
#include "core/services/adapterrequest.h"
#include "core/services/webapi.h"
#include "platform/json/jsonnode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// User agents are chosen per request: tags and lyrics send this one, the playlist square Chrome,
// playlist info Safari, playlist search MSIE and song search Android.
const QByteArray kMacUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";
const QByteArray kChromeUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/96.0.4664.110 Safari/537.36";
const QByteArray kSafariUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/15.0 Safari/605.1.15";
const QByteArray kMsieUserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const QByteArray kAndroidUserAgent = "QQMusic 14090508(android 12)";

// Ends in an open "data=" parameter, so callers must append their JSON document directly after it,
// already percent-encoded.
const QString kModuleQuery = QStringLiteral(
    "loginUin=0&hostUin=0&format=json&inCharset=utf-8&outCharset=utf-8&notice=0"
    "&platform=wk_v15.json&needNewCode=0&data=");

QString host(const char *name) { return QString::fromLatin1(name); }

// Joins the parts without escaping, so pathAndQuery must begin with a slash, and free text in it
// has to be encoded beforehand.
QString https(const char *hostName, const QString &pathAndQuery)
{
    return QStringLiteral("https://") + host(hostName) + pathAndQuery;
}

QByteArray webReferer() { return https(qqmusichosts::kWeb, QStringLiteral("/")).toUtf8(); }

std::optional<QString> stringOf(const JsonNode &node) { return node.string(); }

QString replaceBreaks(QString text) { return text.replace(QStringLiteral("<br>"), QStringLiteral("\n")); }

// Judges by shape alone: after trimming, the text must be non-empty, of even length and made of
// hex digits. "4A6F" passes, "4A6" fails on its odd length, and "[00:01.00]" fails on its
// brackets. Absent text is not a payload.
bool isLikelyHexPayload(const std::optional<QString> &text)
{
    if (!text)
        return false;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || trimmed.size() % 2 != 0)
        return false;
    // Static, so the pattern is built once and reused for every lyric field.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    return hex.match(trimmed).hasMatch();
}

// Plain LRC, or Base64 of it; anything else is returned trimmed.
std::optional<QString> decodeQQLyricField(const std::optional<QString> &field)
{
    if (!field || field->isEmpty())
        return std::nullopt;
    const QString trimmed = field->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Neither "[" nor a line break belongs to the Base64 alphabet, so text holding one is taken as
    // a plain lyric before any decoding is tried.
    if (trimmed.contains(QLatin1Char('[')) || trimmed.contains(QLatin1Char('\n')))
        return trimmed;
    // Padded Base64 has a length divisible by four. "SGk=" has four characters and decodes to
    // "Hi"; a five-character text skips this block and is returned as it stands.
    if (trimmed.size() % 4 == 0) {
        const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // Latin-1 and UTF-8 bytes agree only for pure ASCII text, so this discards a decoding made
        // from characters that toLatin1 had to replace or that take several bytes in UTF-8.
        if (trimmed.toLatin1() == trimmed.toUtf8() && decoded) {
            // Short plain words can also be well-formed Base64. When the decoded bytes give no
            // text, or an empty one, control falls through and the trimmed original is returned
            // instead.
            if (auto text = webapi::strictUtf8(*decoded); text && !text->isEmpty())
                return text;
        }
    }
    return trimmed;
}

// Replaces just these two entities and leaves any other as it is. It has to run after Base64
// decoding, because the entities are not visible in the encoded form.
QString unescapeLyric(QString text)
{
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&#10;"), QStringLiteral("\n"));
    return text;
}

// A hexadecimal payload the decoder could not read is cipher text, not a lyric.
std::optional<QString> plainLyricField(const std::optional<QString> &field)
{
    // This test has to come before the decoding: hex digits are also Base64 characters, so cipher
    // text would otherwise be decoded to something meaningless or returned as if it were the
    // lyric.
    if (isLikelyHexPayload(field))
        return std::nullopt;
    return decodeQQLyricField(field);
}

// Builds the body that searchSongs posts: "comm" describes the client, and "req" names the module
// and method to run. Only the keyword and page vary between calls. The page goes out unchanged,
// with 50 songs per page, unlike the zero-based page of searchPlaylists.
QJsonObject songSearchDocument(const QString &keyword, int page)
{
    // The number in "cv" and "v" also stands in kAndroidUserAgent, which searchSongs sends along
    // with this document, so both describe the same client.
    const QJsonObject comm{
        {QStringLiteral("ct"), QStringLiteral("11")},
        {QStringLiteral("cv"), QStringLiteral("14090508")},
        {QStringLiteral("v"), QStringLiteral("14090508")},
        {QStringLiteral("tmeAppID"), QStringLiteral("qqmusic")},
        {QStringLiteral("phonetype"), QStringLiteral("EBG-AN10")},
        {QStringLiteral("deviceScore"), QStringLiteral("553.47")},
        {QStringLiteral("devicelevel"), QStringLiteral("50")},
        {QStringLiteral("newdevicelevel"), QStringLiteral("20")},
        {QStringLiteral("rom"), QStringLiteral("HuaWei/EMOTION/EmotionUI_14.2.0")},
        {QStringLiteral("os_ver"), QStringLiteral("12")},
        {QStringLiteral("OpenUDID"), QStringLiteral("0")},
        {QStringLiteral("OpenUDID2"), QStringLiteral("0")},
        {QStringLiteral("QIMEI36"), QStringLiteral("0")},
        {QStringLiteral("udid"), QStringLiteral("0")},
        {QStringLiteral("chid"), QStringLiteral("0")},
        {QStringLiteral("aid"), QStringLiteral("0")},
        {QStringLiteral("oaid"), QStringLiteral("0")},
        {QStringLiteral("taid"), QStringLiteral("0")},
        {QStringLiteral("tid"), QStringLiteral("0")},
        {QStringLiteral("wid"), QStringLiteral("0")},
        {QStringLiteral("uid"), QStringLiteral("0")},
        {QStringLiteral("sid"), QStringLiteral("0")},
        {QStringLiteral("modeSwitch"), QStringLiteral("6")},
        {QStringLiteral("teenMode"), QStringLiteral("0")},
        {QStringLiteral("ui_mode"), QStringLiteral("2")},
        {QStringLiteral("nettype"), QStringLiteral("1020")},
        {QStringLiteral("v4ip"), QString()},
    };
    const QJsonObject param{
        {QStringLiteral("search_type"), 0},
        {QStringLiteral("query"), keyword},
        {QStringLiteral("page_num"), page},
        {QStringLiteral("num_per_page"), 50},
        {QStringLiteral("highlight"), 0},
        {QStringLiteral("nqc_flag"), 0},
        {QStringLiteral("multi_zhida"), 0},
        {QStringLiteral("cat"), 2},
        {QStringLiteral("grp"), 1},
        {QStringLiteral("sin"), 0},
        {QStringLiteral("sem"), 0},
    };
    const QJsonObject req{
        {QStringLiteral("module"), QStringLiteral("music.search.SearchCgiService")},
        {QStringLiteral("method"), QStringLiteral("DoSearchForQQMusicMobile")},
        {QStringLiteral("param"), param},
    };
    return QJsonObject{{QStringLiteral("comm"), comm}, {QStringLiteral("req"), req}};
}

// Chooses between two modules. A tag with an id other than "hot" or "new" asks for that category's
// content; those two ids, or no tag, ask for the general square. The sort order matters only in
// the second case. Pages count from 1 in both.
QJsonObject squareDocument(const std::optional<Tag> &tag, const QString &sort, int page)
{
    const bool category = tag && tag->id != QLatin1String("hot") && tag->id != QLatin1String("new");
    QJsonObject playlist;
    if (category) {
        // Tag ids are text made from numbers by fetchTags, so "167" becomes 167 again here. An id
        // that does not parse as a decimal is sent as 0.
        const qint64 categoryId = adapterrequest::parseDecimal(tag->id).value_or(0);
        playlist[QStringLiteral("method")] = QStringLiteral("get_category_content");
        playlist[QStringLiteral("module")] = QStringLiteral("playlist.PlayListCategoryServer");
        // This module gets a zero-based page: page 1 is sent as 0.
        playlist[QStringLiteral("param")] = QJsonObject{
            {QStringLiteral("titleid"), categoryId},
            {QStringLiteral("caller"), QStringLiteral("0")},
            {QStringLiteral("category_id"), categoryId},
            {QStringLiteral("size"), 36},
            {QStringLiteral("page"), page - 1},
            {QStringLiteral("use_page"), 1},
        };
    } else {
        playlist[QStringLiteral("method")] = QStringLiteral("get_playlist_by_tag");
        playlist[QStringLiteral("module")] = QStringLiteral("playlist.PlayListPlazaServer");
        // This module gets both a start offset and the page itself. With 36 playlists per page,
        // page 1 starts at 0 and page 3 at 72. The sort text "最新" selects order 2, and every other
        // text selects 5.
        playlist[QStringLiteral("param")] = QJsonObject{
            {QStringLiteral("id"), 10000000},
            {QStringLiteral("sin"), 36 * (page - 1)},
            {QStringLiteral("size"), 36},
            {QStringLiteral("order"), sort == QStringLiteral("最新") ? 2 : 5},
            {QStringLiteral("cur_page"), page},
        };
    }
    // The key "playlist" names the call, and QQMusicuResponse::decode looks for the answer under
    // the same key, so the two must be changed together.
    return QJsonObject{
        {QStringLiteral("comm"), QJsonObject{{QStringLiteral("cv"), 1602}, {QStringLiteral("ct"), 20}}},
        {QStringLiteral("playlist"), playlist},
    };
}

// Maps one playlist of the square. Without an id or a title it yields nothing, and fetchPlaylists
// leaves the item out; every other member has a fallback.
std::optional<Playlist> mapSquareItem(const QQMusicuResponse::Item &item)
{
    if (!item.tid || !item.title)
        return std::nullopt;
    Playlist p;
    p.sourceId = QString::number(*item.tid);
    p.title = *item.title;
    // The first address present wins, in this order, even if it is an empty string.
    if (item.cover_url_medium)
        p.coverURL = *item.cover_url_medium;
    else if (item.cover && item.cover->medium_url)
        p.coverURL = *item.cover->medium_url;
    else if (item.cover && item.cover->default_url)
        p.coverURL = *item.cover->default_url;
    // A present access_num wins even when it is 0: with access_num 0 and play_cnt 900 the count
    // shown is that of 0. play_cnt is used only when access_num is absent.
    p.playCount = adapterrequest::formatPlayCount((item.access_num ? item.access_num : item.play_cnt).value_or(0));
    p.description = item.desc.value_or(QString());
    if (item.creator_info && item.creator_info->nick)
        p.author = *item.creator_info->nick;
    else if (item.creator && item.creator->nick)
        p.author = *item.creator->nick;
    else
        p.author = QStringLiteral("未知");
    // The total is the number of listed song ids, so it stays 0 when the answer carries no such
    // list.
    p.total = item.song_ids ? int(item.song_ids->size()) : 0;
    p.source = MusicSource::qq;
    return p;
}

// Maps one playlist search hit straight from the JSON, without a typed response. Missing texts get
// placeholders or stay empty, but a hit without an id is dropped.
std::optional<Playlist> mapSearchPlaylist(const JsonNode &item)
{
    // The id is accepted as a string or as a number, and both become text because sourceId is a
    // string. Any other JSON type leaves sourceId unset.
    const JsonNode dissid = item["dissid"];
    std::optional<QString> sourceId;
    if (dissid.isString())
        sourceId = dissid.string();
    else if (dissid.isNumber())
        sourceId = dissid.integer() ? QString::number(*dissid.integer()) : QString::number(dissid.value().toDouble());
    if (!sourceId)
        return std::nullopt;   // no usable id: nothing could open the playlist
    Playlist p;
    p.sourceId = *sourceId;
    p.title = stringOf(item["dissname"]).value_or(QStringLiteral("未知歌单"));
    p.coverURL = stringOf(item["imgurl"]).value_or(QString());
    p.playCount = adapterrequest::formatPlayCount(webapi::toInt64(item["listennum"]));
    p.description = replaceBreaks(stringOf(item["introduction"]).value_or(QString()));
    const JsonNode creator = item["creator"];
    // The name is read only when creator is an object; a creator of another type gets the same
    // placeholder as a missing name.
    p.author = creator.isObject() ? stringOf(creator["name"]).value_or(QStringLiteral("未知")) : QStringLiteral("未知");
    p.total = webapi::toInt(item["song_count"]);
    p.source = MusicSource::qq;
    return p;
}

} // namespace

// The session is not owned. m_session is a QPointer, so it becomes null if the session is
// destroyed before the adapter.
QQMusicAPIService::QQMusicAPIService(UrlSession *session) : m_session(session) {}

// squareDocument recognises the text "最新", not the value "2" paired with it here, so a change of
// that text has to be made in both places.
QList<SortOption> QQMusicAPIService::sortOptions() const
{
    return {{QStringLiteral("推荐"), QStringLiteral("5")},
            {QStringLiteral("最热"), QStringLiteral("5_hot")},
            {QStringLiteral("最新"), QStringLiteral("2")}};
}

// Used for playlist detail and for song search, so a change here affects both. It never rejects an
// item: a missing member becomes a placeholder, an empty string or 0.
Song QQMusicAPIService::mapSongItem(const QQPlaylistDetailResponse::SongItem &item)
{
    // A present name wins over title, even if it is empty; the placeholder needs both to be
    // absent.
    const QString songName = item.name ? *item.name : item.title.value_or(QStringLiteral("未知歌曲"));
    QString artist = QStringLiteral("未知歌手");
    // The placeholder stays only when the singer list is absent. Two singers "A" and "B" give "A,
    // B", an empty list gives an empty artist, and a singer without a name still takes a place in
    // the join.
    if (item.singer) {
        QStringList names;
        for (const auto &singer : *item.singer)
            names.append(singer.name.value_or(QString()));
        artist = names.join(QStringLiteral(", "));
    }
    const QString albumName = item.album ? item.album->name.value_or(QString()) : QString();
    const QString albumMid = item.album ? item.album->mid.value_or(QString()) : QString();
    // The picture path is derived from the album's mid: "001abc" ends in "M000001abc.jpg". Without
    // a mid the cover stays empty, so no address to a non-existent picture is made.
    const QString cover = albumMid.isEmpty()
        ? QString()
        : https(qqmusichosts::kImage, QStringLiteral("/music/photo_new/T002R500x500M000") + albumMid
                                          + QStringLiteral(".jpg"));
    const QString mid = item.mid.value_or(QString());
    const QString mediaMid = item.file ? item.file->media_mid.value_or(QString()) : QString();

    // The song's mid is stored under three keys and the media mid under two, so that a reader
    // finds each under whichever name it expects. Keep the copies equal.
    const QJsonObject raw{
        {QStringLiteral("id"), mid},
        {QStringLiteral("mid"), mid},
        {QStringLiteral("songmid"), mid},
        {QStringLiteral("strMediaMid"), mediaMid},
        {QStringLiteral("media_mid"), mediaMid},
        {QStringLiteral("name"), songName},
        {QStringLiteral("singer"), artist},
        {QStringLiteral("albumName"), albumName},
        {QStringLiteral("albumMid"), albumMid},
        {QStringLiteral("pic"), cover},
    };
    Song song;
    song.name = songName;
    song.artist = artist;
    song.album = albumName;
    song.coverURL = cover;
    song.duration = double(item.interval.value_or(0));
    song.source = MusicSource::qq;
    // A song without a mid is still returned, with an empty sourceId, whereas the playlist mappers
    // drop items that lack an id.
    song.sourceId = mid;
    song.rawJson = QString::fromUtf8(QJsonDocument(raw).toJson(QJsonDocument::Compact));
    return song;
}

void QQMusicAPIService::fetchTags(Completion<QList<TagCategory>> completion)
{
    // The document is written out already percent-encoded, since nothing in it varies. It names
    // its call "tags", the key under which QQMusicTagsResponse::decode looks for the answer.
    const auto url = webapi::address(https(qqmusichosts::kUnified, QStringLiteral("/cgi-bin/musicu.fcg?")) + kModuleQuery
        + QStringLiteral("%7B%22tags%22%3A%7B%22method%22%3A%22get_all_categories%22%2C%22param%22%3A%7B%22qq%22"
                         "%3A%22%22%7D%2C%22module%22%3A%22playlist.PlaylistAllCategoriesServer%22%7D%7D"));
    if (!url)
        return completion(adaptererror::make(adaptererror::InvalidURL));
    webapi::send(m_session, &m_context, webapi::get(*url, kMacUserAgent), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        const Result<QQMusicTagsResponse> response = QQMusicTagsResponse::decode(*body);
        if (!response)
            return completion(response.error());
        // Each level is optional after decoding, so all three are checked before the dereference
        // below. A missing level is an error here, not an empty list.
        if (!response->tags || !response->tags->data || !response->tags->data->v_group)
            return completion(adaptererror::make(adaptererror::InvalidResponse));
        QList<TagCategory> categories;
        for (const auto &group : *response->tags->data->v_group) {
            QList<Tag> tags;
            // A group without items becomes a category with no tags. Numeric ids are turned into
            // text here and parsed back by squareDocument when the tag is chosen.
            for (const auto &item : group.v_item.value_or(QList<QQMusicTagsResponse::TagItem>{}))
                tags.append(Tag{QString::number(item.id), item.name.value_or(QString()), std::nullopt});
            categories.append(TagCategory(group.group_name.value_or(QStringLiteral("其他")), tags));
        }
        completion(categories);
    });
}

void QQMusicAPIService::fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                                       Completion<QList<Playlist>> completion)
{
    const QByteArray json = QJsonDocument(squareDocument(tag, sort, page)).toJson(QJsonDocument::Compact);
    // Leaves "&" and "=" unescaped, which works because squareDocument puts no free text into the
    // document: the tag id is sent as a number and the sort text is only compared. Free text added
    // there could split the "data" parameter.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json),
                                                                        "!$&'()*+,;=:@/?"));
    const auto url = webapi::address(https(qqmusichosts::kUnified, QStringLiteral("/cgi-bin/musicu.fcg?")) + kModuleQuery
                                 + encoded);
    if (!url)
        return completion(adaptererror::make(adaptererror::InvalidURL));
    webapi::send(m_session, &m_context, webapi::get(*url, kChromeUserAgent, webReferer()), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        const Result<QQMusicuResponse> response = QQMusicuResponse::decode(*body);
        if (!response)
            return completion(response.error());
        QList<QQMusicuResponse::Item> items;
        // The conditional produces a temporary optional, and binding it to this const reference
        // keeps it alive until the end of the lambda.
        const auto &data = response->playlist ? response->playlist->data : std::nullopt;
        // The answer may hold the playlists directly in v_playlist or wrapped one level deeper in
        // content. v_playlist wins when present, even if empty. If neither is there, the result is
        // an empty list and not an error.
        if (data && data->v_playlist) {
            items = *data->v_playlist;
        } else if (data && data->content && data->content->v_item) {
            for (const auto &wrapped : *data->content->v_item) {
                if (wrapped.basic)
                    items.append(*wrapped.basic);
            }
        }
        QList<Playlist> playlists;
        for (const auto &item : items) {
            // Items that cannot be mapped are skipped, so a page may hold fewer than the 36
            // playlists asked for.
            if (auto playlist = mapSquareItem(item))
                playlists.append(*playlist);
        }
        completion(playlists);
    });
}

// Passes the undecoded body on, because the two callers read different members of it. If the
// address cannot be formed, done runs before this method returns.
void QQMusicAPIService::sendPlaylistInfo(const QString &id, std::function<void(Result<QByteArray>)> done)
{
    // Accepts ids with or without the "id_" prefix: "id_123" and "123" both ask for 123.
    const QString playlistId = id.startsWith(QLatin1String("id_")) ? id.mid(3) : id;
    const auto url = webapi::address(https(qqmusichosts::kClassic,
        QStringLiteral("/qzone/fcg-bin/fcg_ucc_getcdinfo_byids_cp.fcg?type=1&json=1&utf8=1&onlysong=0&new_format=1"
                       "&disstid=")
        + webapi::encoded(playlistId)
        + QStringLiteral("&g_tk=5381&loginUin=0&hostUin=0&format=json&inCharset=utf8&outCharset=utf-8&notice=0"
                         "&platform=yqq&needNewCode=0")));
    if (!url)
        return done(adaptererror::make(adaptererror::InvalidURL));
    // done is moved away here and must not be used afterwards; the failure path above has already
    // returned by then.
    webapi::send(m_session, &m_context, webapi::get(*url, kSafariUserAgent, webReferer()), std::move(done));
}

void QQMusicAPIService::fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion)
{
    sendPlaylistInfo(id, [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        const Result<QQPlaylistDetailResponse> response = QQPlaylistDetailResponse::decode(*body);
        if (!response)
            return completion(response.error());
        // One id is requested, so only the first entry is read. A missing songlist is an error,
        // while a present but empty one gives an empty list of songs.
        if (!response->cdlist || response->cdlist->isEmpty() || !response->cdlist->first().songlist)
            return completion(adaptererror::make(adaptererror::InvalidResponse));
        QList<Song> songs;
        for (const auto &item : *response->cdlist->first().songlist)
            songs.append(mapSongItem(item));
        completion(songs);
    });
}

// Reads the JSON by hand because dissname is the only one of its members besides songlist that the
// typed detail response also holds; logo, nickname, songnum, visitnum and desc are not decoded
// there.
void QQMusicAPIService::fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion)
{
    sendPlaylistInfo(id, [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        const Result<JsonNode> root = JsonNode::parse(*body);
        if (!root)
            return completion(root.error());
        const JsonNode cdlist = (*root)["cdlist"];
        if (!root->isObject() || !cdlist.isArray() || cdlist.size() == 0)
            return completion(adaptererror::make(adaptererror::InvalidResponse));
        // Every entry must be an object, although only the first is used afterwards: one entry of
        // another type fails the whole answer.
        for (const JsonNode &element : cdlist.elements()) {
            if (!element.isObject())
                return completion(adaptererror::make(adaptererror::InvalidResponse));
        }
        const JsonNode list = cdlist.at(0);
        PlaylistSummary summary;
        summary.title = stringOf(list["dissname"]).value_or(QString());
        summary.coverURL = stringOf(list["logo"]).value_or(QString());
        summary.author = stringOf(list["nickname"]).value_or(QString());
        summary.total = webapi::toInt(list["songnum"]);
        // When songnum is not positive, the songs are counted instead: songnum 0 with 12 song
        // objects gives 12. If songlist is not an array, or holds anything but objects, the total
        // is 0.
        if (summary.total <= 0) {
            const JsonNode songs = list["songlist"];
            // Kept in a variable so that both iterators below come from the same container.
            const auto elements = songs.elements();
            const bool allObjects = std::all_of(elements.cbegin(), elements.cend(),
                                                [](const JsonNode &n) { return n.isObject(); });
            summary.total = songs.isArray() && allObjects ? int(songs.size()) : 0;
        }
        summary.playCount = adapterrequest::formatPlayCount(webapi::toInt64(list["visitnum"]));
        // The description is set only when desc is a string, so a playlist without one stays
        // distinct from one whose text is empty.
        if (auto desc = stringOf(list["desc"]))
            summary.description = replaceBreaks(*desc);
        completion(summary);
    });
}

void QQMusicAPIService::searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion)
{
    UrlRequest request;
    // The address has no query, as the whole search document travels in the body. That is also why
    // the keyword needs no percent-encoding here, only the escaping done by the JSON writer.
    request.url = QUrl(https(qqmusichosts::kUnified, QStringLiteral("/cgi-bin/musicu.fcg")));
    request.method = "POST";
    request.setHeader("User-Agent", kAndroidUserAgent);
    // The platform's own client posts its document typed as a form.
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = QJsonDocument(songSearchDocument(keyword, page)).toJson(QJsonDocument::Compact);
    webapi::send(m_session, &m_context, request, [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        const Result<QQMusicSearchResponse> response = QQMusicSearchResponse::decode(*body);
        if (!response)
            return completion(response.error());
        // A refused search is an error, not an empty result.
        if (response->code != 0)
            return completion(adaptererror::make(adaptererror::InvalidResponse));
        QList<Song> songs;
        const auto &req = response->req;
        // Once the code is 0, a missing level on the way to item_song means no hits, and the
        // completion gets an empty list.
        if (req && req->data && req->data->body && req->data->body->item_song) {
            for (const auto &item : *req->data->body->item_song)
                songs.append(mapSongItem(item));
        }
        completion(songs);
    });
}

void QQMusicAPIService::searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion)
{
    // The service receives a zero-based page, so page 1 is sent as 0, with 30 playlists per page.
    // The keyword is free text inside a query and therefore goes through webapi::encoded.
    const auto url = webapi::address(QStringLiteral("http://") + host(qqmusichosts::kClassic)
        + QStringLiteral("/soso/fcgi-bin/client_music_search_songlist?page_no=") + QString::number(page - 1)
        + QStringLiteral("&num_per_page=30&format=json&query=") + webapi::encoded(keyword)
        + QStringLiteral("&remoteplace=txt.yqq.playlist&inCharset=utf8&outCharset=utf-8"));
    if (!url)
        return completion(adaptererror::make(adaptererror::InvalidURL));
    const QByteArray referer = (QStringLiteral("http://") + host(qqmusichosts::kWeb)
                                + QStringLiteral("/portal/search.html")).toUtf8();
    webapi::send(m_session, &m_context, webapi::get(*url, kMsieUserAgent, referer), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        const Result<JsonNode> root = JsonNode::parse(*body);
        if (!root)
            return completion(root.error());
        // The code and data are checked before the list is read, so a refused search reaches the
        // caller as an error.
        if (!root->isObject() || webapi::toInt64((*root)["code"]) != 0 || !(*root)["data"].isObject())
            return completion(adaptererror::make(adaptererror::InvalidResponse));
        const JsonNode list = (*root)["data"]["list"];
        QList<Playlist> playlists;
        const auto elements = list.elements();
        // One element that is not an object makes the whole result an empty list, not an error.
        // fetchPlaylistSummary treats the same case as an invalid response.
        if (!std::all_of(elements.cbegin(), elements.cend(), [](const JsonNode &n) { return n.isObject(); }))
            return completion(playlists);
        for (const JsonNode &item : elements) {
            if (auto playlist = mapSearchPlaylist(item))
                playlists.append(*playlist);
        }
        completion(playlists);
    });
}

// Tries the encrypted reading first and the plain one second. The romanised text in roma is passed
// only to the decoder; the plain path returns just the lyric and its translation.
void QQMusicAPIService::fetchLyric(const QString &songId, Completion<Lyric> completion)
{
    const auto url = webapi::address(https(qqmusichosts::kClassic, QStringLiteral("/lyric/fcgi-bin/fcg_query_lyric_new.fcg"
                                                                              "?songmid="))
                                 + webapi::encoded(songId) + QStringLiteral("&format=json&nobase64=1"));
    if (!url)
        return completion(adaptererror::make(adaptererror::InvalidURL));
    // Captures this, unlike the other requests, because the decoder is a member. m_context ties
    // the callback to the adapter's lifetime.
    webapi::send(m_session, &m_context, webapi::get(*url, kMacUserAgent, webReferer()), [this, completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        const Result<QQMusicLegacyLyricResponse> response = QQMusicLegacyLyricResponse::decode(*body);
        if (!response)
            return completion(response.error());
        if (response->code != 0)
            return completion(adaptererror::make(adaptererror::InvalidResponse));
        // The main lyric alone decides whether the decoder runs, but it receives all three fields
        // unprocessed. An empty decoded lyric falls through to the plain reading.
        if (isLikelyHexPayload(response->lyric) && m_decodeEncrypted) {
            Lyric decoded = m_decodeEncrypted(response->lyric, response->trans, response->roma);
            if (!decoded.lyric.isEmpty())
                return completion(decoded);
        }
        Lyric lyric;
        // A hex lyric that reaches this point is dropped by plainLyricField and ends as an empty
        // string, still reported as a success. A translation that is absent or hex leaves trans
        // unset.
        lyric.lyric = unescapeLyric(plainLyricField(response->lyric).value_or(QString()));
        if (auto trans = plainLyricField(response->trans))
            lyric.trans = unescapeLyric(*trans);
        completion(lyric);
    });
}
