/*
 * Turns the favourites records into stored JSON and back, and builds the ids and values of starred
 * entries. Decoding goes from the bytes through decodeList to each record's fromJson, where a
 * FieldReader collects the fields and keeps the error, so one bad field fails the whole file.
 * Songs and starred entries are encoded through toJson, while playlists are written directly as
 * bytes for speed. Both ways of writing a playlist must give the same text, so a new field of a
 * song or playlist belongs in toJson, fromJson and encodePlaylists alike.
 */
#include "favoriterecords.h"

#include "core/models/songkey.h"

#include "core/models/ranklistitem.h"
#include "core/models/records.h"
#include "platform/json/jsonnode.h"

#include <QJsonDocument>
#include <QLocale>
#include <QStringDecoder>

#include <cmath>
#include <cstring>

namespace {

// Takes the Result of requireArray() as it is, so a value that is not an array hands its error on
// without a check by the caller. The first failing item ends the loop and the items decoded before
// it are dropped; an empty array is a success with an empty list.
template <typename T>
Result<QList<T>> decodeItems(const Result<QList<JsonNode>> &items)
{
    if (!items)
        return items.error();
    QList<T> out;
    out.reserve(items->size());
    for (const JsonNode &item : *items) {
        Result<T> r = T::fromJson(item);
        if (!r)
            return r.error();
        out.append(std::move(*r));
    }
    return out;
}

// Reads the fields of one record in order; the first failure sticks and later reads are skipped.
class FieldReader {
public:
    // The node's own type is checked before any field, so a record that is not an object already
    // carries an error and the reads that follow give empty values.
    explicit FieldReader(const JsonNode &node) : m_node(node)
    {
        if (auto st = node.requireObject(); !st)
            m_error = st.error();
    }

    // An empty result can be a stored empty string or a failed read; only error() tells them
    // apart, so a record may be used only after error() was checked.
    QString text(const char *key)
    {
        if (m_error)
            return {};
        auto v = m_node[key].requireString();
        if (!v) {
            m_error = v.error();
            return {};
        }
        return *v;
    }

    // A missing key and a JSON null both give nullopt without an error. A present value goes
    // through text(), so one of the wrong type still fails the record rather than passing as
    // absent.
    std::optional<QString> optionalText(const char *key)
    {
        const JsonNode v = m_node[key];
        if (m_error || v.isAbsentOrNull())
            return std::nullopt;
        return text(key);
    }

    // The 0 given on failure is a placeholder, not a default for a missing key: the error is set
    // and fromJson discards the record.
    qint64 integer(const char *key)
    {
        if (m_error)
            return 0;
        auto v = m_node[key].requireInteger();
        if (!v) {
            m_error = v.error();
            return 0;
        }
        return *v;
    }

    // Dates are stored as plain numbers; decodeDate undoes the encodeDate that the toJson methods
    // and encodePlaylists apply.
    QDateTime date(const char *key)
    {
        if (m_error)
            return {};
        auto v = m_node[key].requireNumber();
        if (!v) {
            m_error = v.error();
            return {};
        }
        return jsoncoding::decodeDate(*v);
    }

    // Two layers can fail here: the JSON value may not be a string, which optionalText reports, or
    // the string may not decode to bytes.
    std::optional<QByteArray> optionalData(const char *key)
    {
        const std::optional<QString> base64 = optionalText(key);
        if (!base64)
            return std::nullopt;
        std::optional<QByteArray> bytes = jsoncoding::decodeData(*base64);
        // The JSON itself was well formed at this point, so there is no node error to pass on; one
        // is made with the field's path to show which record is bad.
        if (!bytes)
            m_error = Error{QStringLiteral("JSON"), -1, m_node[key].path() + QStringLiteral(": not valid Base64")};
        return bytes;
    }

    // An error inside a nested item becomes this reader's own, so one bad song fails its playlist
    // and through decodeList the entire file.
    template <typename T>
    QList<T> list(const char *key)
    {
        if (m_error)
            return {};
        Result<QList<T>> out = decodeItems<T>(m_node[key].requireArray());
        if (!out) {
            m_error = out.error();
            return {};
        }
        return *out;
    }

    const std::optional<Error> &error() const { return m_error; }

private:
    JsonNode m_node;
    // Empty until a read fails; the fromJson methods test it once, after their last field.
    std::optional<Error> m_error;
};

// Leaves the key out instead of writing null, and optionalText reads a missing key back as
// nullopt. A present but empty string is still written, so the two stay distinct on a round trip.
void insertOptional(QJsonObject &o, QStringView key, const std::optional<QString> &value)
{
    if (value)
        o.insert(key, *value);
}

// An empty list gives "[]", which decodeList reads back as an empty list, not as an error.
template <typename T>
QByteArray encodeList(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Text that does not parse and a top-level value that is not an array both come back as errors,
// which the manager treats alike.
template <typename T>
Result<QList<T>> decodeList(const QByteArray &bytes)
{
    auto doc = JsonNode::parse(bytes);
    if (!doc)
        return doc.error();
    return decodeItems<T>(doc->requireArray());
}

} // namespace

std::optional<QString> FavoritedSong::rawJsonString() const
{
    if (!rawJson)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(*rawJson);
    // The decoder puts replacement characters in place of invalid bytes and carries on, so the
    // text alone would not show that something was lost.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// rawJson goes in as Base64 text, not as a nested object, so its bytes come back unchanged
// whatever they hold. The keys inserted here are the ones encodePlaylists writes by hand.
QJsonObject FavoritedSong::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    o.insert(u"name", name);
    o.insert(u"artist", artist);
    insertOptional(o, u"coverUrl", coverUrl);
    insertOptional(o, u"source", source);
    if (rawJson)
        o.insert(u"rawJson", jsoncoding::encodeData(*rawJson));
    o.insert(u"favoriteDate", jsoncoding::number(jsoncoding::encodeDate(favoriteDate)));
    return o;
}

// id, name, artist and favoriteDate have to be present; coverUrl, source and rawJson may be
// missing. The single check at the end is enough because a failed read only leaves empty values
// behind.
Result<FavoritedSong> FavoritedSong::fromJson(const JsonNode &node)
{
    FieldReader r(node);
    FavoritedSong s;
    s.id = r.text("id");
    s.name = r.text("name");
    s.artist = r.text("artist");
    s.coverUrl = r.optionalText("coverUrl");
    s.source = r.optionalText("source");
    s.rawJson = r.optionalData("rawJson");
    s.favoriteDate = r.date("favoriteDate");
    if (r.error())
        return *r.error();
    return s;
}

// The songs array is written even when the playlist is empty, since fromJson reads it as a list
// and not as an optional field.
QJsonObject FavoritePlaylist::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    o.insert(u"name", name);
    o.insert(u"createdAt", jsoncoding::number(jsoncoding::encodeDate(createdAt)));
    QJsonArray list;
    for (const FavoritedSong &song : songs)
        list.append(song.toJson());
    o.insert(u"songs", list);
    return o;
}

Result<FavoritePlaylist> FavoritePlaylist::fromJson(const JsonNode &node)
{
    FieldReader r(node);
    FavoritePlaylist p;
    p.id = r.text("id");
    p.name = r.text("name");
    p.createdAt = r.date("createdAt");
    p.songs = r.list<FavoritedSong>("songs");
    if (r.error())
        return *r.error();
    return p;
}

// The stored id of a starred playlist. The manager rebuilds it to test whether a playlist is
// starred, so another format would no longer match entries already saved.
QString StarredPlaylist::playlistId(const Playlist &playlist)
{
    return musicsource::rawValue(playlist.source) + u'_' + playlist.sourceId;
}

// The middle part keeps a rank list apart from a playlist of the same source and number: for a
// source text "x" and the number 12 the ids are "x_leaderboard_12" and "x_12".
QString StarredPlaylist::rankListId(const RankListItem &item)
{
    return musicsource::rawValue(item.source) + QStringLiteral("_leaderboard_") + item.boardId;
}

StarredPlaylist StarredPlaylist::fromPlaylist(const Playlist &playlist, const QDateTime &now)
{
    StarredPlaylist s;
    s.id = playlistId(playlist);
    s.title = playlist.title;
    s.coverUrl = playlist.coverURL;
    s.source = musicsource::rawValue(playlist.source);
    s.sourcePlaylistId = playlist.sourceId;
    s.author = playlist.author;
    s.total = playlist.total;
    s.starredAt = now;
    s.type = QStringLiteral("playlist");
    return s;
}

// The total comes from the caller, and author stays unset, so toJson leaves that key out for rank
// lists.
StarredPlaylist StarredPlaylist::fromRankList(const RankListItem &item, qint64 total, const QDateTime &now)
{
    StarredPlaylist s;
    s.id = rankListId(item);
    s.title = item.name;
    s.coverUrl = item.coverURL;
    s.source = musicsource::rawValue(item.source);
    s.sourcePlaylistId = item.boardId;
    s.total = total;
    s.starredAt = now;
    s.type = QStringLiteral("leaderboard");
    return s;
}

QJsonObject StarredPlaylist::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    o.insert(u"title", title);
    insertOptional(o, u"coverUrl", coverUrl);
    o.insert(u"source", source);
    o.insert(u"sourcePlaylistId", sourcePlaylistId);
    insertOptional(o, u"author", author);
    o.insert(u"total", total);
    o.insert(u"starredAt", jsoncoding::number(jsoncoding::encodeDate(starredAt)));
    insertOptional(o, u"type", type);
    return o;
}

// type is read as optional, so an entry stored without it still loads; total and starredAt are
// required.
Result<StarredPlaylist> StarredPlaylist::fromJson(const JsonNode &node)
{
    FieldReader r(node);
    StarredPlaylist s;
    s.id = r.text("id");
    s.title = r.text("title");
    s.coverUrl = r.optionalText("coverUrl");
    s.source = r.text("source");
    s.sourcePlaylistId = r.text("sourcePlaylistId");
    s.author = r.optionalText("author");
    s.total = r.integer("total");
    s.starredAt = r.date("starredAt");
    s.type = r.optionalText("type");
    if (r.error())
        return *r.error();
    return s;
}

namespace playlistsort {

// The label doubles as the stored value, so changing one makes a choice saved under the old text
// unknown to fromRawValue. The switch has no default, which lets the compiler warn about an
// enumerator without a label.
QString rawValue(PlaylistSortOption option)
{
    switch (option) {
    case PlaylistSortOption::manual: return QStringLiteral("自定义顺序");
    case PlaylistSortOption::nameAsc: return QStringLiteral("名称 (A-Z)");
    case PlaylistSortOption::nameDesc: return QStringLiteral("名称 (Z-A)");
    case PlaylistSortOption::dateNewest: return QStringLiteral("更新时间 (最新)");
    case PlaylistSortOption::dateOldest: return QStringLiteral("更新时间 (最旧)");
    case PlaylistSortOption::songCountDesc: return QStringLiteral("歌曲数量 (最多)");
    }
    return {};
}

// Compares the whole label exactly; a text that matches none gives nullopt, and the manager then
// keeps the option it started with.
std::optional<PlaylistSortOption> fromRawValue(const QString &raw)
{
    for (PlaylistSortOption option : allCases()) {
        if (rawValue(option) == raw)
            return option;
    }
    return std::nullopt;
}

// fromRawValue searches this list, so an enumerator missing here could be saved but not read back.
const QList<PlaylistSortOption> &allCases()
{
    static const QList<PlaylistSortOption> cases{
        PlaylistSortOption::manual, PlaylistSortOption::nameAsc, PlaylistSortOption::nameDesc,
        PlaylistSortOption::dateNewest, PlaylistSortOption::dateOldest, PlaylistSortOption::songCountDesc};
    return cases;
}

} // namespace playlistsort

namespace favoritesfile {

namespace {
// A stored number as the JSON writer gives jsoncoding::number().
void appendNumber(QByteArray &out, double value)
{
    // Whole numbers print without a fraction or exponent, as 5.0 gives "5". The bound lies below
    // 2^53 (about 9.007e15), where a double still holds every integer exactly and the cast to
    // qint64 fits. Other finite values take the shortest digits that read back as the same double,
    // and JSON has no form for infinity or NaN, hence null.
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 9.0e15)
        out += QByteArray::number(qint64(value));
    else if (std::isfinite(value))
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    else
        out += "null";
}

// Base64 of bytes (the standard alphabet, with padding, as QByteArray::toBase64 writes it),
// written at o, which has room for it; gives the end. Two characters at a time from a table of
// every 12-bit group: a favourites file of thousands of songs is mostly Base64.
char *writeBase64(char *o, const QByteArray &bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    struct Pairs {
        char at[4096][2];
        constexpr Pairs() : at{}
        {
            for (int i = 0; i < 4096; ++i) {
                // The upper six bits of the index choose the first character and the lower six the
                // second: 65 is 1 and 1, which gives "BB".
                at[i][0] = kAlphabet[i >> 6];
                at[i][1] = kAlphabet[i & 63];
            }
        }
    };
    // Built at compile time, so the 8192 bytes need no set-up at run time.
    static constexpr Pairs kPairs;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    qsizetype n = bytes.size();
    for (; n >= 3; n -= 3, p += 3) {
        // Three bytes make 24 bits, split into two 12-bit table indexes. "Man" is 0x4d616e: 0x4d6
        // gives "TW" and 0x16e gives "Fu", together "TWFu".
        const unsigned group = unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
        std::memcpy(o, kPairs.at[group >> 12], 2);
        std::memcpy(o + 2, kPairs.at[group & 0xfff], 2);
        o += 4;
    }
    // One byte left over gives two characters and two padding signs, two bytes give three and one:
    // "M" becomes "TQ==" and "Ma" becomes "TWE=". The missing low bits are filled with zeros.
    if (n > 0) {
        *o++ = kAlphabet[p[0] >> 2];
        if (n == 1) {
            *o++ = kAlphabet[(p[0] & 3) << 4];
            *o++ = '=';
        } else {
            *o++ = kAlphabet[((p[0] & 3) << 4) | (p[1] >> 4)];
            *o++ = kAlphabet[(p[1] & 15) << 2];
        }
        *o++ = '=';
    }
    return o;
}
} // namespace

QByteArray encodePlaylists(const QList<FavoritePlaylist> &playlists)
{
    // Written straight from the records (a list of thousands of songs is saved at once), byte
    // for byte as the tree of toJson() would be: members in the writer's (sorted) order.
    qsizetype estimate = 2;
    // Only a starting size to save reallocations: a UTF-16 unit takes at most three bytes in
    // UTF-8, and Base64 turns each started group of three bytes into four. Escapes are not
    // counted, as the check for each song below makes more room when needed.
    for (const FavoritePlaylist &p : playlists) {
        estimate += 80 + 3 * (p.id.size() + p.name.size());
        for (const FavoritedSong &s : p.songs)
            estimate += 120 + 3 * (s.id.size() + s.name.size() + s.artist.size()) + (s.coverUrl ? s.coverUrl->size() : 0)
                        + (s.rawJson ? (s.rawJson->size() + 2) / 3 * 4 : 0);
    }
    QByteArray out;
    out.reserve(estimate);
    out += '[';
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        const FavoritePlaylist &p = playlists.at(i);
        out += i ? ",{\"createdAt\":" : "{\"createdAt\":";
        appendNumber(out, jsoncoding::encodeDate(p.createdAt));
        out += ",\"id\":";
        jsoncoding::appendString(out, p.id);
        out += ",\"name\":";
        jsoncoding::appendString(out, p.name);
        out += ",\"songs\":[";
        // The songs of a list mostly share one date (an import gives them all one): its text is
        // made once for them; the stored number depends on the instant alone.
        QDateTime lastDate;
        QByteArray dateText;
        for (qsizetype k = 0; k < p.songs.size(); ++k) {
            const FavoritedSong &s = p.songs.at(k);
            // The test for the first song is needed because an invalid favoriteDate equals the
            // default lastDate; without it dateText would stay empty and the JSON would lack a
            // value.
            if (k == 0 || s.favoriteDate != lastDate) {
                lastDate = s.favoriteDate;
                dateText.clear();
                appendNumber(dateText, jsoncoding::encodeDate(s.favoriteDate));
            }
            // Each song in one go: room for its most, written in place, cut to what it took.
            const qsizetype room = 128 + dateText.size() + jsoncoding::maxStringBytes(s.artist) + jsoncoding::maxStringBytes(s.id)
                + jsoncoding::maxStringBytes(s.name) + (s.coverUrl ? jsoncoding::maxStringBytes(*s.coverUrl) : 0)
                + (s.source ? jsoncoding::maxStringBytes(*s.source) : 0) + (s.rawJson ? (s.rawJson->size() + 2) / 3 * 4 : 0);
            // The fixed keys and punctuation of one song take at most 77 bytes, within the 128
            // counted in room. A new key must be added to that sum, since the writes below go
            // through a bare pointer without a bounds check.
            const qsizetype start = out.size();
            // Grows to at least double, so a long list reallocates only a few times; the second
            // operand covers a single song larger than that.
            if (out.capacity() - start < room)
                out.reserve(qMax(2 * out.capacity(), start + room));
            out.resize(start + room);
            // Taken after the resize, which may move the buffer. Until the truncate below, nothing
            // may change the size of out, or this pointer would dangle.
            char *o = out.data() + start;
            auto put = [&o](QByteArrayView text) {
                std::memcpy(o, text.data(), text.size());
                o += text.size();
            };
            put(k ? QByteArrayView(",{\"artist\":") : QByteArrayView("{\"artist\":"));
            o = jsoncoding::writeString(o, s.artist);
            if (s.coverUrl) {
                put(",\"coverUrl\":");
                o = jsoncoding::writeString(o, *s.coverUrl);
            }
            put(",\"favoriteDate\":");
            put(dateText);
            put(",\"id\":");
            o = jsoncoding::writeString(o, s.id);
            put(",\"name\":");
            o = jsoncoding::writeString(o, s.name);
            if (s.rawJson) {
                put(",\"rawJson\":\"");   // Base64 needs no escapes
                o = writeBase64(o, *s.rawJson);
                *o++ = '"';
            }
            if (s.source) {
                put(",\"source\":");
                o = jsoncoding::writeString(o, *s.source);
            }
            *o++ = '}';
            // Cuts the unused part of the room, so the next song or the closing bracket follows
            // directly.
            out.truncate(o - out.constData());
        }
        out += "]}";
    }
    out += ']';
    return out;
}
QByteArray encodeSongs(const QList<FavoritedSong> &songs) { return encodeList(songs); }
QByteArray encodeStarred(const QList<StarredPlaylist> &starred) { return encodeList(starred); }
Result<QList<FavoritePlaylist>> decodePlaylists(const QByteArray &bytes) { return decodeList<FavoritePlaylist>(bytes); }
Result<QList<FavoritedSong>> decodeSongs(const QByteArray &bytes) { return decodeList<FavoritedSong>(bytes); }
Result<QList<StarredPlaylist>> decodeStarred(const QByteArray &bytes) { return decodeList<StarredPlaylist>(bytes); }

} // namespace favoritesfile

// The record's optional source is passed on as it is, so SongKey::make decides what a song without
// one gets.
SongKey songKeyOf(const FavoritedSong &song)
{
    return SongKey::make(song.source, song.id);
}
