/*
 * Fetches Migu playlists, tags, songs and search results over HTTP and maps them onto the shared
 * model types. The fetch methods build a URL, send a GET with this object as context, decode the
 * body and complete with a result or an error. Playlist songs are the exception in needing several
 * requests, chained through a shared DetailPaging. Both searches go through sendSearch, which
 * signs the keyword with values from the settings, the device id and the clock. Lyrics are
 * answered locally without a request.
 */
#include "miguapiservice.h"

#include "core/services/adapterrequest.h"
#include "core/services/migu/miguhosts.h"
#include "platform/crypto/crypto.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/urlsession.h"

#include <QRegularExpression>
#include <QSet>

using namespace adapterrequest;

namespace {

const QByteArray kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 13_2_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/13.0.3 Mobile/15E148 Safari/604.1";
const QByteArray kSearchUserAgent =
    "Mozilla/5.0 (Linux; U; Android 11.0.0; zh-cn; MI 11 Build/OPR1.170623.032) AppleWebKit/534.30 "
    "(KHTML, like Gecko) Version/4.0 Mobile Safari/534.30";
// Compared as text: read as a number, the code would lose its zeros and no longer match.
const QString kSuccessCode = QStringLiteral("000000");

HttpHeaders mobileWebHeaders()
{
    return {{"User-Agent", kMobileUserAgent},
            {"Referer", QStringLiteral("https://%1/").arg(miguhosts::kMobileWeb).toUtf8()}};
}

Error invalid(adaptererror::Code code) { return adaptererror::make(code); }

// A decimal number read from the whole text, with no trimming.
std::optional<double> readNumber(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

QString joinNames(const auto &list)
{
    // Entries without a name are left out along with their separator: A, unnamed, B gives "A, B".
    // If no entry has a name the result is empty, not a default text.
    QStringList names;
    for (const auto &entry : list) {
        if (entry.name)
            names.append(*entry.name);
    }
    return names.join(QStringLiteral(", "));
}

template <typename T>
std::optional<T> firstPresent(std::initializer_list<std::optional<T>> values)
{
    // Presence decides, not content: an empty string that is present wins over a filled one after
    // it. The order of the arguments is therefore the order of preference.
    for (const auto &v : values) {
        if (v)
            return v;
    }
    return std::nullopt;
}

} // namespace

MiguAPIService::MiguAPIService(UrlSession *session, SettingsStore *settings, Clock *clock, QString deviceId,
                               QObject *parent)
    : QObject(parent), m_session(session), m_settings(settings), m_clock(clock), m_deviceId(std::move(deviceId))
{
}

MiguAPIService *MiguAPIService::shared()
{
    // Only three arguments are given, so the device id and the parent take the defaults of the
    // constructor's declaration. The instance is created on first use and kept from then on.
    static MiguAPIService *service =
        new MiguAPIService(UrlSession::shared(), SettingsStore::shared(), Clock::system());
    return service;
}

QList<SortOption> MiguAPIService::sortOptions() const
{
    // There is one order only, which is why fetchPlaylists leaves its sort argument unnamed and
    // unread.
    return {{QStringLiteral("推荐"), QStringLiteral("recommend")}};
}

// ---- playlist square

void MiguAPIService::fetchPlaylists(const std::optional<Tag> &tag, const QString &, int page,
                                    Completion<QList<Playlist>> completion)
{
    const QString all = QStringLiteral("全部");
    // No tag, the 全部 tag (by id or by name) and the id "hot" all mean the unfiltered square. Past
    // this test a tag is sure to be present, so the filtered request always has an id to send.
    const bool recommended = !tag || tag->id == all || tag->name == all || tag->id == QLatin1String("hot");
    const QString pageText = QString::number(page);
    // The two endpoints name the page differently, "pageNo" for the recommended list and
    // "pageNumber" for the list by tag; the names cannot be shared between the branches.
    const QUrl url = recommended
        ? makeUrl(QStringLiteral("https"), miguhosts::kAppApi, QStringLiteral("/pc/bmw/page-data/playlist-square-recommend/v1.0"),
                  {{QStringLiteral("templateVersion"), QStringLiteral("2")}, {QStringLiteral("pageNo"), pageText}})
        : makeUrl(QStringLiteral("https"), miguhosts::kAppApi, QStringLiteral("/pc/v1.0/template/musiclistplaza-listbytag/release"),
                  {{QStringLiteral("templateVersion"), QStringLiteral("2")}, {QStringLiteral("pageNumber"), pageText},
                   {QStringLiteral("tagId"), tag ? tag->id : QString()}});
    if (url.isEmpty())
        return completion(invalid(adaptererror::InvalidURL));
    send(m_session, this, makeGet(url, mobileWebHeaders()), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto response = MiguPlaylistResponse::decode(*body);
        if (!response)
            return completion(response.error());
        QList<MiguPlaylistItem> entries;
        // An answer may hold its playlists as a nested tree or as flat item lists. The tree is
        // tried first and the flat lists only if it yields nothing, so an answer with both does
        // not give its playlists twice.
        if (response->data && response->data->contents)
            entries = extractItems(*response->data->contents);
        if (entries.isEmpty() && response->data && response->data->contentItemList) {
            for (const MiguContentItemList &list : *response->data->contentItemList) {
                if (list.itemList)
                    entries += *list.itemList;
            }
        }
        QList<Playlist> playlists;
        for (const MiguPlaylistItem &entry : std::as_const(entries)) {
            // Entries without a usable id are dropped here, so a page may show fewer playlists
            // than the answer had entries.
            if (auto playlist = toPlaylist(entry))
                playlists.append(*playlist);
        }
        completion(playlists);
    });
}

QList<MiguPlaylistItem> MiguAPIService::extractItems(const QList<MiguContentItem> &items)
{
    QList<MiguPlaylistItem> out;
    for (const MiguContentItem &item : items) {
        // Walks the tree depth first and keeps the order of the answer. A node with children
        // counts only as a container and its own fields are ignored; a leaf is taken only when its
        // resType is "2021", which leaves out other kinds of content.
        if (item.contents && !item.contents->isEmpty()) {
            out += extractItems(*item.contents);
        } else if (item.resType == QLatin1String("2021")) {
            // Only these four fields are carried over. toPlaylist reads resId, txt and img as the
            // second choice after id, title and imageUrl, so tree leaves and flat items can share
            // that one mapping.
            MiguPlaylistItem entry;
            entry.resId = item.resId;
            entry.txt = item.txt;
            entry.img = item.img;
            entry.txt2 = item.txt2;
            out.append(entry);
        }
    }
    return out;
}

std::optional<Playlist> MiguAPIService::toPlaylist(const MiguPlaylistItem &item)
{
    Playlist p;
    // Three places may hold the id, tried in this order. Without one the playlist could not be
    // opened, so the entry gives nothing.
    p.sourceId = firstPresent<QString>({item.id, item.resId, item.logEvent ? item.logEvent->contentId : std::nullopt})
                     .value_or(QString());
    if (p.sourceId.isEmpty())
        return std::nullopt;
    p.coverURL = firstPresent<QString>({item.imageUrl, item.img}).value_or(QString());
    if (!p.coverURL.isEmpty() && !p.coverURL.startsWith(QLatin1String("http")))
        p.coverURL.prepend(QStringLiteral("https:"));
    // The count is passed on as the text the platform wrote, with no formatting. The first bar
    // title stands in when there is no playNum.
    if (item.playNum)
        p.playCount = *item.playNum;
    else if (item.barList && !item.barList->isEmpty())
        p.playCount = item.barList->first().title.value_or(QString());
    p.title = firstPresent<QString>({item.title, item.txt}).value_or(QStringLiteral("未知歌单"));
    p.description = item.txt2.value_or(QString());
    // The author and the song count are not read from these entries, so fixed values fill them;
    // fetchPlaylistSummary is where the real ones are read.
    p.author = QStringLiteral("咪咕");
    p.total = 0;
    p.source = MusicSource::migu;
    return p;
}

// ---- tags

void MiguAPIService::fetchTags(Completion<QList<TagCategory>> completion)
{
    const QUrl url = makeUrl(QStringLiteral("https"), miguhosts::kAppApi, QStringLiteral("/pc/bmw/page-data/playlist-square/v1.0"),
                             {{QStringLiteral("templateVersion"), QStringLiteral("1")}});
    if (url.isEmpty())
        return completion(invalid(adaptererror::InvalidURL));
    send(m_session, this, makeGet(url, {{"User-Agent", kMobileUserAgent}}), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto response = MiguTagsResponse::decode(*body);
        if (!response)
            return completion(response.error());
        if (response->code != kSuccessCode || !response->data)
            return completion(invalid(adaptererror::InvalidResponse));
        QList<TagCategory> categories;
        for (const auto &wrapper : std::as_const(*response->data)) {
            QList<Tag> tags;
            for (const auto &content : wrapper.content.value_or(QList<MiguTagsResponse::TagItemWrapper::Content>{})) {
                // A tag is a list of texts with the name first and the id second, while Tag takes
                // the id first: the pair "流行", "1001" gives id "1001" and name "流行". Lists shorter
                // than two are skipped, which also keeps the index in range.
                if (content.texts && content.texts->size() >= 2)
                    tags.append(Tag{content.texts->at(1), content.texts->at(0), std::nullopt});
            }
            // A group left with no tags is dropped, so the caller gets no empty category.
            if (tags.isEmpty())
                continue;
            const QString name = wrapper.header ? wrapper.header->title.value_or(QStringLiteral("未知")) : QStringLiteral("未知");
            categories.append(TagCategory(name, tags));
        }
        completion(categories);
    });
}

// ---- playlist songs and header

namespace {

Song toSong(const MiguSongItem &item)
{
    Song song;
    song.name = item.songName.value_or(QStringLiteral("未知歌曲"));
    // Singers are looked for in three places, and an empty list counts as a missing one. The plain
    // singerName is used only when neither list has entries.
    if (item.singerList && !item.singerList->isEmpty())
        song.artist = joinNames(*item.singerList);
    else if (item.artists && !item.artists->isEmpty())
        song.artist = joinNames(*item.artists);
    else
        song.artist = item.singerName.value_or(QStringLiteral("未知歌手"));
    song.album = item.album.value_or(QString());
    std::optional<QString> albumImg;
    if (item.albumImgs && !item.albumImgs->isEmpty())
        albumImg = item.albumImgs->first().img;
    // The album picture is preferred, then img3, img2 and img1. normalizeImageUrl completes the
    // address and turns a blank one into no cover at all.
    song.coverURL = MiguAPIService::normalizeImageUrl(firstPresent<QString>({albumImg, item.img3, item.img2, item.img1}));
    // The node is turned into text first, so a duration written as a number and one written as
    // "m:s" take the same route through parseDuration.
    song.duration = MiguAPIService::parseDuration(item.duration ? std::optional(item.duration->asString()) : std::nullopt);
    song.source = MusicSource::migu;
    song.sourceId = item.songId.value_or(QString());
    return song;
}

} // namespace

// Pages are fetched one after another until a short page, so long playlists arrive whole.
struct MiguAPIService::DetailPaging {
    QString playlistId;
    Completion<QList<Song>> completion;
    int page = 1;
    QList<Song> songs;
    QSet<QString> firstIds;   // a server that ignores the page number repeats its first page
};

void MiguAPIService::fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion)
{
    auto paging = std::make_shared<DetailPaging>();
    paging->playlistId = id;
    paging->completion = std::move(completion);
    fetchDetailPage(paging);
}

void MiguAPIService::fetchDetailPage(std::shared_ptr<DetailPaging> paging)
{
    const QUrl url = makeUrl(QStringLiteral("https"), miguhosts::kAppApi, QStringLiteral("/MIGUM3.0/resource/playlist/song/v2.0"),
                             {{QStringLiteral("pageNo"), QString::number(paging->page)},
                              {QStringLiteral("pageSize"), QString::number(kDetailPageSize)},
                              {QStringLiteral("playlistId"), paging->playlistId}});
    if (url.isEmpty())
        return paging->completion(invalid(adaptererror::InvalidURL));
    send(m_session, this, makeGet(url, mobileWebHeaders()), [this, paging](Result<QByteArray> body) {
        // An error on any page fails the whole fetch and the songs gathered so far are discarded;
        // the caller never takes a partial list for a full one because of a failed request.
        if (!body)
            return paging->completion(body.error());
        auto response = MiguDetailResponse::decode(*body);
        if (!response)
            return paging->completion(response.error());
        // A missing song list is an error, but an empty one is a short page and ends the fetch
        // normally.
        if (!response->data || !response->data->songList)
            return paging->completion(invalid(adaptererror::InvalidResponse));
        const QList<MiguSongItem> &list = *response->data->songList;
        if (!list.isEmpty()) {
            const QString firstId = list.first().songId.value_or(QString());
            // The check comes before the songs are appended, so a repeated page adds no
            // duplicates. It compares with the first id of every earlier page, not just the last
            // one. A first song without an id counts as the empty id, so a second page that starts
            // that way also ends the fetch.
            if (paging->page > 1 && paging->firstIds.contains(firstId))
                return paging->completion(paging->songs);
            paging->firstIds.insert(firstId);
        }
        for (const MiguSongItem &item : list)
            paging->songs.append(toSong(item));
        // A short page is the last one. When the length is an exact multiple of the page size, one
        // more request is needed, whose empty list ends the fetch. The page limit bounds the
        // number of requests if full pages keep coming.
        if (list.size() < kDetailPageSize || paging->page >= kDetailMaxPages)
            return paging->completion(paging->songs);
        // The number must go up before the next call, which builds its address from it.
        ++paging->page;
        fetchDetailPage(paging);
    });
}

void MiguAPIService::fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion)
{
    const QUrl url = makeUrl(QStringLiteral("https"), miguhosts::kAppContent, QStringLiteral("/MIGUM3.0/resource/playlist/v2.0"),
                             {{QStringLiteral("playlistId"), id}});
    if (url.isEmpty())
        return completion(invalid(adaptererror::InvalidURL));
    send(m_session, this, makeGet(url, mobileWebHeaders()), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto root = JsonNode::parse(*body);
        if (!root)
            return completion(root.error());
        const JsonNode data = (*root)["data"];
        // All three conditions must hold before any field is read. A failure code inside a
        // well-formed answer is thus an error and not a summary full of empty values.
        if (!root->isObject() || (*root)["code"].string() != kSuccessCode || !data.isObject())
            return completion(invalid(adaptererror::InvalidResponse));
        PlaylistSummary summary;
        summary.title = textOr(data["title"], QString());
        summary.coverURL = textOr(data["imgItem"]["img"], QString());
        summary.author = textOr(data["ownerName"], QString());
        summary.total = int(looseInteger(data["musicNum"]));
        summary.playCount = QString::number(looseInteger(data["opNumItem"]["playNum"]));
        // Left unset when the answer has no summary text, unlike the title and author, which fall
        // back to empty text.
        summary.description = data["summary"].string();
        completion(summary);
    });
}

std::optional<QString> MiguAPIService::normalizeImageUrl(const std::optional<QString> &url)
{
    // Missing or blank input gives no address, and other text is returned trimmed. "//host/a.jpg"
    // gains "https:", and "/a.jpg" gains the scheme and the image host.
    if (!url)
        return std::nullopt;
    const QString text = url->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return text;
    // Must be tested before the single slash, which would match too and put the image host in
    // front of an address that already names one.
    if (text.startsWith(QLatin1String("//")))
        return QStringLiteral("https:") + text;
    if (text.startsWith(u'/'))
        return QStringLiteral("https://") + miguhosts::kImage + text;
    // Text of any other shape, such as a relative path without a slash, is handed back without a
    // guess at its host.
    return text;
}

double MiguAPIService::parseDuration(const std::optional<QString> &text)
{
    if (!text)
        return 0;
    const QStringList parts = text->split(u':');
    // m:s and h:m:s; each part on its own, an unreadable part counting as 0
    if (parts.size() == 2 || parts.size() == 3) {
        double seconds = 0;
        // Each step shifts the sum by 60, so both forms share one loop: "03:45" gives 3 * 60 + 45
        // = 225, and "1:02:03" gives 1, then 62, then 3723. "x:30" gives 30.
        for (const QString &part : parts)
            seconds = seconds * 60 + readNumber(part).value_or(0);
        return seconds;
    }
    // Text without a colon is taken as a plain number and returned unscaled. Empty text also lands
    // here, as one empty part, and gives 0.
    if (parts.size() == 1)
        return readNumber(*text).value_or(0);
    return 0;
}

// ---- signed search

QString MiguAPIService::md5(const QString &text)
{
    return crypto::md5Hex(text.toUtf8());
}

// The order of the parts belongs to the signature, and changing it changes the hash. The keyword
// goes in as typed, not in its percent-encoded form. The settings are read on each call.
QString MiguAPIService::signedText(const QString &keyword, const QString &timestamp) const
{
    // The search signature's parts are settings, so that a changed platform needs no new build.
    return keyword + settingkeys::read(*m_settings, settingkeys::kMiguSignConstant)
        + settingkeys::read(*m_settings, settingkeys::kMiguAppTag) + settingkeys::read(*m_settings, settingkeys::kMiguSignSalt)
        + m_deviceId + timestamp;
}

QString MiguAPIService::encodeKeyword(const QString &keyword)
{
    QString out;
    // Goes through whole code points, so a character outside the basic plane is not split into
    // surrogates. Letters, digits and marks of any script stay as they are; the rest is written
    // byte by byte in UTF-8: "a b" becomes "a%20b" and "&" becomes "%26", which keeps it from
    // ending the parameter.
    for (char32_t c : keyword.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        // The cast to uchar keeps bytes from 0x80 up from turning negative where char is signed.
        // In the pattern the first percent sign is literal and "%1" is the placeholder.
        for (char byte : QString::fromUcs4(&c, 1).toUtf8())
            out += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// Returns false, without calling done, when no valid address can be formed. The caller must then
// complete the request itself; after true, it must leave that to the callback.
bool MiguAPIService::sendSearch(const QString &keyword, int page, bool playlists,
                                std::function<void(Result<QByteArray>)> done)
{
    // Read once and used for both the signature and the header. Two readings could differ by a
    // millisecond, and the signature would no longer match the timestamp sent with it.
    const QString timestamp = QString::number(m_clock->now().toMSecsSinceEpoch());
    const QString sign = md5(signedText(keyword, timestamp));
    // The switches are JSON, already percent-encoded. A playlist search turns on "songlist" alone;
    // a song search turns on "song", "tagSong" and "bestShow".
    const QString start = playlists
        ? QStringLiteral("isCorrect=1&isCopyright=1&searchSwitch=%7B%22song%22%3A0%2C%22album%22%3A0%2C%22singer%22%3A0%2C%22tagSong%22%3A0%2C%22mvSong%22%3A0%2C%22bestShow%22%3A0%2C%22songlist%22%3A1%2C%22lyricSong%22%3A0%7D&pageSize=")
        : QStringLiteral("isCorrect=0&isCopyright=1&searchSwitch=%7B%22song%22%3A1%2C%22album%22%3A0%2C%22singer%22%3A0%2C%22tagSong%22%3A1%2C%22mvSong%22%3A0%2C%22bestShow%22%3A1%2C%22songlist%22%3A0%2C%22lyricSong%22%3A0%7D&pageSize=");
    // Put together as text because its parts are already encoded; encoding them again would turn
    // "%7B" into "%257B". The page size is 30 for playlists and 20 for songs.
    const QString text = QStringLiteral("https://") + miguhosts::kSearch + QStringLiteral("/music_search/v3/search/searchAll?")
        + start + QString::number(playlists ? 30 : 20) + QStringLiteral("&text=") + encodeKeyword(keyword)
        + QStringLiteral("&pageNo=") + QString::number(page) + QStringLiteral("&sort=0&sid=USS");
    const QUrl url(text);
    if (!url.isValid())
        return false;
    // The device id and timestamp repeat the values inside the signed text, so the three headers
    // must change together.
    const HttpHeaders headers{{"uiVersion", "A_music_3.6.1"},
                              {"deviceId", m_deviceId.toUtf8()},
                              {"timestamp", timestamp.toUtf8()},
                              {"sign", sign.toUtf8()},
                              {"channel", "0146921"},
                              {"User-Agent", kSearchUserAgent}};
    send(m_session, this, makeGet(url, headers), std::move(done));
    return true;
}

void MiguAPIService::searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion)
{
    // The completion is copied into the callback, not moved, because the failure branch below
    // still needs it when nothing was sent.
    const bool sent = sendSearch(keyword, page, false, [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto response = MiguSearchResponse::decode(*body);
        if (!response)
            return completion(response.error());
        QList<Song> songs;
        // An answer with another code, or without a result list, counts as no hits and completes
        // with an empty list. searchPlaylists differs: it reports an error when its result object
        // is missing.
        if (response->code != kSuccessCode || !response->songResultData || !response->songResultData->resultList)
            return completion(songs);
        // The results are a list of groups, which are flattened in order. Songs without an id are
        // skipped.
        for (const auto &group : std::as_const(*response->songResultData->resultList)) {
            for (const MiguSearchSongItem &item : group) {
                if (!item.songId)
                    continue;
                Song song;
                song.name = item.name.value_or(QStringLiteral("未知歌曲"));
                song.artist = item.singerList ? joinNames(*item.singerList) : QStringLiteral("未知歌手");
                song.album = item.album.value_or(QString());
                song.coverURL = firstPresent<QString>({item.img3, item.img2, item.img1});
                // Handles addresses on its own terms instead of through normalizeImageUrl: a path
                // such as "/a.jpg" gets the image host over http here, and over https there.
                if (song.coverURL && song.coverURL->startsWith(QLatin1String("//")))
                    song.coverURL->prepend(QStringLiteral("https:"));
                else if (song.coverURL && !song.coverURL->startsWith(QLatin1String("http")))
                    song.coverURL->prepend(QStringLiteral("http://") + miguhosts::kImage);
                song.duration = parseDuration(item.duration ? std::optional(item.duration->asString()) : std::nullopt);
                song.source = MusicSource::migu;
                song.sourceId = *item.songId;
                songs.append(song);
            }
        }
        completion(songs);
    });
    if (!sent)
        completion(invalid(adaptererror::InvalidURL));
}

void MiguAPIService::searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion)
{
    const bool sent = sendSearch(keyword, page, true, [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto root = JsonNode::parse(*body);
        if (!root)
            return completion(root.error());
        // The answer's code is not looked at; the presence of the result object decides whether
        // the search succeeded.
        const JsonNode data = (*root)["songListResultData"];
        if (!root->isObject() || !data.isObject())
            return completion(invalid(adaptererror::InvalidResponse));
        QList<Playlist> playlists;
        const QList<JsonNode> entries = data["result"].elements();
        // The entries are taken all together or not at all: one that is not an object makes the
        // whole list count as empty. An empty list passes the test and gives no playlists.
        const bool allObjects = std::all_of(entries.cbegin(), entries.cend(), [](const JsonNode &e) { return e.isObject(); });
        for (const JsonNode &entry : allObjects ? entries : QList<JsonNode>{}) {
            Playlist p;
            // "contentId" stands in only when "id" is not a string. An entry left with an empty id
            // is skipped.
            p.sourceId = entry["id"].string().value_or(textOr(entry["contentId"], QString()));
            if (p.sourceId.isEmpty())
                continue;
            p.title = textOr(entry["name"], QStringLiteral("未知歌单"));
            p.coverURL = textOr(entry["musicListPicUrl"], QString());
            p.playCount = QString::number(looseInteger(entry["playCount"]));
            p.description = std::nullopt;
            p.author = textOr(entry["userName"], QStringLiteral("未知"));
            p.total = int(looseInteger(entry["musicNum"]));
            p.source = MusicSource::migu;
            playlists.append(p);
        }
        completion(playlists);
    });
    if (!sent)
        completion(invalid(adaptererror::InvalidURL));
}

void MiguAPIService::fetchLyric(const QString &, Completion<Lyric> completion)
{
    // Completes before the call returns, so a caller must be ready for the result by then. The
    // text is one LRC line stamped at zero, which a player can show like any other lyric.
    completion(Lyric{QStringLiteral("[00:00.00] 咪咕歌词暂不支持"), std::nullopt, std::nullopt, std::nullopt});
}
