/*
 * Fetches playlists, tags, songs and lyrics from NetEase and maps them to the application's own
 * models. Requests take one of two routes: the square, the catalogue and lyrics are plain GET
 * requests, while playlist detail, song details, the summary and both searches go through
 * forward(), which wraps a JSON call in an envelope, encrypts it and posts it as a form. Results
 * and errors alike reach the caller through the completion. It runs before the method returns when
 * the id, address or encryption is refused, and otherwise from the callback given to send.
 */
#include "neteaseapiservice.h"

#include "core/services/adapterrequest.h"
#include "core/services/netease/neteasehosts.h"
#include "platform/crypto/crypto.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/urlsession.h"

using namespace adapterrequest;

namespace {

const QByteArray kShortUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";
const QByteArray kSquareUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/96.0.4664.110 Safari/537.36";
const QByteArray kForwardUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/60.0.3112.90 Safari/537.36";
// Shared by the square and both searches. Pages count from 1, so page 3 starts at offset (3 - 1) *
// 30 = 60.
constexpr int kPageSize = 30;

Error invalid(adaptererror::Code code) { return adaptererror::make(code); }

QByteArray webReferer() { return QStringLiteral("https://%1/").arg(neteasehosts::kWebApi).toUtf8(); }

// Common mapping for playlist detail, batched song details and song search, so a changed fallback
// shows in all three.
QList<Song> mapTracksToSongs(const QList<NetEaseTrack> &tracks)
{
    QList<Song> songs;
    songs.reserve(tracks.size());
    for (const NetEaseTrack &track : tracks) {
        Song song;
        song.name = track.name.value_or(QStringLiteral("未知歌曲"));
        // Only a missing artist list gives the "unknown singer" text; a list that is present but
        // empty gives an empty artist.
        if (track.ar) {
            QStringList names;
            for (const NetEaseArtist &artist : *track.ar)
                names.append(artist.name.value_or(QString()));
            song.artist = names.join(QStringLiteral(", "));
        } else {
            song.artist = QStringLiteral("未知歌手");
        }
        song.album = track.al ? track.al->name.value_or(QString()) : QString();
        song.coverURL = track.al ? track.al->picUrl : std::nullopt;
        // The division is done on whole numbers before the conversion, so 245900 milliseconds
        // become 245.0 seconds and the fraction is dropped.
        song.duration = double(track.dt.value_or(0) / 1000);
        song.source = MusicSource::netease;
        song.sourceId = QString::number(track.id);
        songs.append(song);
    }
    return songs;
}

// The cloud search call: type 1 finds songs, 1000 playlists.
QString searchParams(const QString &keyword, int page, int type)
{
    // one substitution pass, so that a "%1" in the keyword stays text
    return QStringLiteral("{\"s\":%1,\"type\":%2,\"limit\":%3,\"offset\":%4,\"total\":%5}")
        .arg(NetEaseAPIService::jsonText(keyword), QString::number(type), QString::number(kPageSize),
             QString::number(qint64(page - 1) * kPageSize), page == 1 ? QStringLiteral("true") : QStringLiteral("false"));
}

// Writes the ids as JSON array text, putting each one into the given format: 5 and 7 with
// {"id":%1} give [{"id":5},{"id":7}], and with a bare %1 they give [5,7]. An empty list gives [].
QString numberList(const QList<qint64> &ids, const QString &format)
{
    QStringList items;
    for (qint64 id : ids)
        items.append(format.arg(id));
    return QStringLiteral("[") + items.join(u',') + QStringLiteral("]");
}

} // namespace

NetEaseAPIService::NetEaseAPIService(UrlSession *session, SettingsStore *settings, QObject *parent)
    : QObject(parent), m_session(session), m_settings(settings)
{
}

NetEaseAPIService *NetEaseAPIService::shared()
{
    // Initialised once, on the first call. The object is created with new and never deleted here,
    // so its destructor does not run among the static ones at exit.
    static NetEaseAPIService *service = new NetEaseAPIService(UrlSession::shared(), SettingsStore::shared());
    return service;
}

QList<SortOption> NetEaseAPIService::sortOptions() const
{
    // fetchPlaylists compares its sort argument with the text 最新, so that text must be changed in
    // both places together.
    return {{QStringLiteral("最热"), QStringLiteral("hot")}, {QStringLiteral("最新"), QStringLiteral("new")}};
}

// forward() calls this for every request instead of keeping a copy from construction.
QString NetEaseAPIService::forwardKey() const
{
    // A setting so that a changed platform needs no new build.
    return settingkeys::read(*m_settings, settingkeys::kNeteaseForwardKey);
}

// ---- square and catalogue

void NetEaseAPIService::fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                                       Completion<QList<Playlist>> completion)
{
    const QString all = QStringLiteral("全部");
    // No tag, or the tag whose id is 全部, asks for every category. For other tags the name is sent,
    // not the id.
    const QString category = (!tag || tag->id == all) ? all : tag->name;
    const QUrl url = makeUrl(QStringLiteral("https"), neteasehosts::kWebApi, QStringLiteral("/api/playlist/list"),
                             {{QStringLiteral("cat"), category},
                              {QStringLiteral("order"), sort == QStringLiteral("最新") ? QStringLiteral("new") : QStringLiteral("hot")},
                              {QStringLiteral("offset"), QString::number(qint64(page - 1) * kPageSize)},
                              {QStringLiteral("limit"), QString::number(kPageSize)},
                              {QStringLiteral("total"), QStringLiteral("true")}});
    if (url.isEmpty())
        return completion(invalid(adaptererror::InvalidURL));
    const HttpHeaders headers{{"User-Agent", kSquareUserAgent}, {"Referer", webReferer()}};
    // The callback holds its own copy of completion because it can run after this method has
    // returned.
    send(m_session, this, makeGet(url, headers), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto response = NetEasePlaylistResponse::decode(*body);
        if (!response)
            return completion(response.error());
        // The answer carries its own status code in the body, so a delivered body is not yet a
        // success. A list that is present but empty passes and completes with no playlists.
        if (response->code != 200 || !response->playlists)
            return completion(invalid(adaptererror::InvalidResponse));
        QList<Playlist> playlists;
        for (const NetEasePlaylistItem &item : std::as_const(*response->playlists)) {
            Playlist p;
            p.sourceId = QString::number(item.id);
            p.title = item.name.value_or(QStringLiteral("未知歌单"));
            p.coverURL = item.coverImgUrl.value_or(QString());
            p.playCount = formatPlayCount(item.playCount.value_or(0));
            p.description = item.description.value_or(QString());
            // The creator is tested before its nickname, since both may be missing and reading an
            // empty optional is undefined.
            p.author = (item.creator && item.creator->nickname) ? *item.creator->nickname : QStringLiteral("未知");
            p.total = int(item.trackCount.value_or(0));
            p.source = MusicSource::netease;
            playlists.append(p);
        }
        completion(playlists);
    });
}

void NetEaseAPIService::fetchTags(Completion<QList<TagCategory>> completion)
{
    const QUrl url = makeUrl(QStringLiteral("http"), neteasehosts::kWebApi, QStringLiteral("/api/playlist/catalogue"));
    if (url.isEmpty())
        return completion(invalid(adaptererror::InvalidURL));
    send(m_session, this, makeGet(url, {{"User-Agent", kShortUserAgent}}), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto response = NetEaseTagsResponse::decode(*body);
        if (!response)
            return completion(response.error());
        if (response->code != 200)
            return completion(invalid(adaptererror::InvalidResponse));
        QList<TagCategory> categories;
        // Maps the category number, as text, to its title. If it is missing, the loop does not run
        // and the result is an empty list without an error.
        const auto names = response->categories.value_or(QMap<QString, QString>{});
        // Keys are compared as text, so a key "10" would come before "2".
        for (auto it = names.cbegin(); it != names.cend(); ++it) {   // QMap: ascending text order
            QList<Tag> tags;
            // The whole list is scanned once per category, which keeps the tags of a category in
            // the order of the answer.
            for (const NetEaseTagItem &item : response->sub.value_or(QList<NetEaseTagItem>{})) {
                // The item holds a number and the map key is text, so the number is converted
                // first: 3 matches the key "3". An item without a category is compared as "-1".
                if (QString::number(item.category.value_or(-1)) == it.key()) {
                    const QString name = item.name.value_or(QString());
                    // The name serves as id too, because the name is what fetchPlaylists sends as
                    // the category.
                    tags.append(Tag{name, name, std::nullopt});
                }
            }
            // A category is added even when no tag matched it.
            categories.append(TagCategory(it.value(), tags));
        }
        completion(categories);
    });
}

// ---- forward request

QString NetEaseAPIService::jsonText(const QString &text)
{
    // Writes the text as a complete JSON string with its quotes, so a"b becomes "a\"b". Callers
    // insert the result directly into JSON and must not add quotes of their own.
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// Wraps the real call for the forward address. params is inserted as it stands and must already be
// valid JSON. Joining the parts with + instead of arg() keeps a "%1" inside params as plain text.
QString NetEaseAPIService::envelope(const QString &apiPath, const QString &params)
{
    return QStringLiteral("{\"method\":\"POST\",\"url\":\"https://") + neteasehosts::kWebApi + apiPath
        + QStringLiteral("\",\"params\":") + params + u'}';
}

std::optional<QString> NetEaseAPIService::encryptAES128ECB(const QString &text, const QString &key)
{
    // AES-128: the key must be sixteen single-byte characters
    const QByteArray keyBytes = key.toUtf8();
    // The count is in bytes, not characters: a sixteen-character key with one é takes 17 bytes in
    // UTF-8 and is refused.
    if (keyBytes.size() != 16)
        return std::nullopt;
    const auto cipherText = crypto::aesEcbEncrypt(text.toUtf8(), keyBytes);
    if (!cipherText)
        return std::nullopt;
    // Each encrypted byte becomes two lower-case hexadecimal digits; forward() turns them into
    // upper case for the form.
    return QString::fromLatin1(cipherText->toHex());
}

// Encrypts and posts one call. A false result means that nothing was sent and done will not be
// called, so the caller has to complete with an error itself; after true the caller must leave
// completing to done.
bool NetEaseAPIService::forward(const QString &apiPath, const QString &params,
                                std::function<void(Result<QByteArray>)> done)
{
    const auto cipherText = encryptAES128ECB(envelope(apiPath, params), forwardKey());
    if (!cipherText)
        return false;
    UrlRequest request = makeGet(makeUrl(QStringLiteral("https"), neteasehosts::kWebApi, QStringLiteral("/api/linux/forward")),
                                 {{"User-Agent", kForwardUserAgent}, {"Content-Type", "application/x-www-form-urlencoded"}});
    // makeGet prepares the address and headers; the method and body then turn it into a form post.
    request.method = "POST";
    // The value holds only digits and the letters A to F, so it needs no percent-encoding in the
    // form body.
    request.body = "eparams=" + cipherText->toUpper().toLatin1();
    send(m_session, this, request, std::move(done));
    return true;
}

// ---- playlist detail, song details, summary

void NetEaseAPIService::fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion)
{
    // The id goes into the JSON as a bare number, so it must parse as one first; other text ends
    // here without a request.
    const auto number = parseDecimal(id);
    if (!number)
        return completion(invalid(adaptererror::InvalidURL));
    const QString params = QStringLiteral("{\"id\":%1,\"n\":1000,\"s\":8}").arg(*number);
    // Unlike the summary callback, this one captures this, because it may have to start
    // fetchSongDetails.
    const bool sent = forward(QStringLiteral("/api/v3/playlist/detail"), params, [this, completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto response = NetEaseDetailResponse::decode(*body);
        if (!response)
            return completion(response.error());
        if (response->code != 200 || !response->playlist)
            return completion(invalid(adaptererror::InvalidResponse));
        QList<qint64> ids;
        for (const NetEaseTrackId &trackId : response->playlist->trackIds.value_or(QList<NetEaseTrackId>{}))
            ids.append(trackId.id);
        const QList<NetEaseTrack> tracks = response->playlist->tracks.value_or(QList<NetEaseTrack>{});
        // The answer can list more ids than full tracks. With 1200 ids and 1000 tracks, all 1200
        // songs are asked for again by id and the 1000 are not used. This branch needs at least
        // one id, so the first batch is never empty.
        if (tracks.size() < ids.size())
            return fetchSongDetails(ids, {}, completion);
        completion(mapTracksToSongs(tracks));
    });
    // Reached only when encryption was refused; the callback above will not run, so the completion
    // is still owed.
    if (!sent)
        completion(invalid(adaptererror::EncryptionFailed));
}

// Asks for the songs batch by batch, so that a playlist longer than one batch arrives whole.
void NetEaseAPIService::fetchSongDetails(QList<qint64> ids, QList<Song> gathered, Completion<QList<Song>> completion)
{
    // mid() stops at the end of the list, so the last batch may be shorter. Were the batch size
    // 500, 1200 ids would go out as 500, 500 and 200.
    const QList<qint64> batch = ids.mid(0, kSongDetailBatch);
    const QList<qint64> rest = ids.mid(batch.size());
    // Both values are arrays sent as JSON strings, not as nested arrays, which is why jsonText
    // wraps them: id 5 gives "c":"[{\"id\":5}]" and "ids":"[5]".
    const QString params = QStringLiteral("{\"c\":") + jsonText(numberList(batch, QStringLiteral("{\"id\":%1}")))
        + QStringLiteral(",\"ids\":") + jsonText(numberList(batch, QStringLiteral("%1"))) + u'}';
    const bool sent = forward(QStringLiteral("/api/v3/song/detail"), params,
                              [this, rest, gathered, completion](Result<QByteArray> body) mutable {
        if (!body)
            return completion(body.error());
        auto response = NetEaseSongDetailResponse::decode(*body);
        if (!response)
            return completion(response.error());
        // One refused batch ends the whole fetch with an error; songs gathered from earlier
        // batches are not delivered.
        if (response->code != 200 || !response->songs)
            return completion(invalid(adaptererror::InvalidResponse));
        // Changes the callback's own copy of the list, which is possible because the lambda is
        // mutable.
        gathered += mapTracksToSongs(*response->songs);
        if (rest.isEmpty())
            return completion(gathered);
        // The next batch is requested only after this one has been answered, so the songs are
        // joined in batch order and one request runs at a time.
        fetchSongDetails(rest, gathered, completion);
    });
    if (!sent)
        completion(invalid(adaptererror::EncryptionFailed));
}

void NetEaseAPIService::fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion)
{
    const auto number = parseDecimal(id);
    if (!number)
        return completion(invalid(adaptererror::InvalidURL));
    // Same call as the playlist detail but with smaller n and s, since only the header fields are
    // read from the answer.
    const QString params = QStringLiteral("{\"id\":%1,\"n\":1,\"s\":0}").arg(*number);
    const bool sent = forward(QStringLiteral("/api/v3/playlist/detail"), params, [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        // Reads single fields from the JSON tree instead of decoding a typed answer, so the song
        // entries in it are not examined.
        auto root = JsonNode::parse(*body);
        if (!root)
            return completion(root.error());
        const JsonNode playlist = (*root)["playlist"];
        if (!root->isObject() || looseInteger((*root)["code"]) != 200 || !playlist.isObject())
            return completion(invalid(adaptererror::InvalidResponse));
        PlaylistSummary summary;
        summary.title = textOr(playlist["name"], QString());
        summary.coverURL = textOr(playlist["coverImgUrl"], QString());
        summary.author = textOr(playlist["creator"]["nickname"], QString());
        summary.total = int(looseInteger(playlist["trackCount"]));
        summary.playCount = formatPlayCount(looseInteger(playlist["playCount"]));
        // Stays optional, unlike the texts above, which fall back to an empty string.
        summary.description = playlist["description"].string();
        completion(summary);
    });
    if (!sent)
        completion(invalid(adaptererror::EncryptionFailed));
}

// ---- search

void NetEaseAPIService::searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion)
{
    const bool sent = forward(QStringLiteral("/api/cloudsearch/pc"), searchParams(keyword, page, 1), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto response = NetEaseSearchResponse::decode(*body);
        if (!response)
            return completion(response.error());
        // Another status code or a missing song list counts as "nothing found" and gives an empty
        // list. searchPlaylists treats a bad code or a missing result as an error instead.
        if (response->code != 200 || !response->result || !response->result->songs)
            return completion(QList<Song>{});
        completion(mapTracksToSongs(*response->result->songs));
    });
    if (!sent)
        completion(invalid(adaptererror::EncryptionFailed));
}

void NetEaseAPIService::searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion)
{
    const bool sent = forward(QStringLiteral("/api/cloudsearch/pc"), searchParams(keyword, page, 1000), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto root = JsonNode::parse(*body);
        if (!root)
            return completion(root.error());
        const JsonNode result = (*root)["result"];
        if (!root->isObject() || (*root)["code"].integer() != 200 || !result.isObject())
            return completion(invalid(adaptererror::InvalidResponse));
        const QList<JsonNode> entries = result["playlists"].elements();
        // One entry that is not an object makes the whole list count as empty; the entries are not
        // filtered one by one.
        const bool allObjects = std::all_of(entries.cbegin(), entries.cend(), [](const JsonNode &e) { return e.isObject(); });
        QList<Playlist> playlists;
        for (const JsonNode &entry : allObjects ? entries : QList<JsonNode>{}) {
            const JsonNode id = entry["id"];
            // Without an id the playlist could not be opened later, so the entry is left out while
            // the others are kept.
            if (id.isAbsent())
                continue;
            Playlist p;
            // Takes the id whether it was sent as a number or as text, since the model stores
            // text.
            p.sourceId = id.stringOrNumberText().value_or(QString());
            p.title = textOr(entry["name"], QStringLiteral("未知歌单"));
            p.coverURL = textOr(entry["coverImgUrl"], QString());
            p.playCount = formatPlayCount(looseInteger(entry["playCount"]));
            p.description = entry["description"].string();
            p.author = textOr(entry["creator"]["nickname"], QStringLiteral("未知"));
            p.total = int(looseInteger(entry["trackCount"]));
            p.source = MusicSource::netease;
            playlists.append(p);
        }
        completion(playlists);
    });
    if (!sent)
        completion(invalid(adaptererror::EncryptionFailed));
}

// ---- lyrics

void NetEaseAPIService::fetchLyric(const QString &songId, Completion<Lyric> completion)
{
    const QUrl url = makeUrl(QStringLiteral("https"), neteasehosts::kWebApi, QStringLiteral("/api/song/lyric"),
                             {{QStringLiteral("id"), songId}, {QStringLiteral("lv"), QStringLiteral("1")},
                              {QStringLiteral("kv"), QStringLiteral("1")}, {QStringLiteral("tv"), QStringLiteral("-1")}});
    if (url.isEmpty())
        return completion(invalid(adaptererror::InvalidURL));
    const HttpHeaders headers{{"User-Agent", kShortUserAgent}, {"Referer", webReferer()}};
    send(m_session, this, makeGet(url, headers), [completion](Result<QByteArray> body) {
        if (!body)
            return completion(body.error());
        auto root = JsonNode::parse(*body);
        if (!root)
            return completion(root.error());
        // The status code is not checked here; a JSON object is enough to go on.
        if (!root->isObject())
            return completion(invalid(adaptererror::InvalidResponse));
        // A song without a lyric completes with an empty text and not with an error. The tlyric
        // text stays optional, so its absence remains visible to the caller.
        completion(Lyric{textOr((*root)["lrc"]["lyric"], QString()), (*root)["tlyric"]["lyric"].string(),
                         std::nullopt, std::nullopt});
    });
}
