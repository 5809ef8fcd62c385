/*
 * Writes a song to its stored JSON object, reads it back with strict checks, and supplies the
 * hashes for songs, playlists and tags. Reading goes field by field and returns at the first bad
 * one, so the caller gets either a whole song or a single error. The two directions share their
 * key names only by spelling: a key renamed in toJson must be renamed in fromJson too.
 */
#include "records.h"

#include "platform/json/jsonnode.h"

#include <QHashFunctions>

namespace {

Error dataError(const QString &what)
{
    return Error{QStringLiteral("JSON"), -1, what};
}

} // namespace

// A customSourceId that is present but empty is returned as it is; only an absent one gives way to
// the platform's value.
QString Song::sourceCode() const
{
    return customSourceId.value_or(musicsource::rawValue(source));
}

QJsonObject Song::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(u"name", name);
    o.insert(u"artist", artist);
    o.insert(u"album", album);
    if (coverURL)
        o.insert(u"coverURL", *coverURL);
    o.insert(u"duration", jsoncoding::number(duration));
    o.insert(u"source", musicsource::rawValue(source));
    o.insert(u"sourceId", sourceId);
    if (customSourceId)
        o.insert(u"customSourceId", *customSourceId);
    if (rawJson)
        o.insert(u"rawJson", *rawJson);
    return o;
}

Result<Song> Song::fromJson(const JsonNode &node)
{
    if (auto st = node.requireObject(); !st)
        return st.error();
    Song song;
    auto id = node["id"].requireString();
    if (!id)
        return id.error();
    const QUuid uuid = QUuid::fromString(*id);
    // fromString gives a null UUID for text it cannot parse and also for the valid all-zero UUID,
    // so that one text is let through by comparison. The length test turns away the braced form,
    // which has 38 characters.
    const bool nilUuid = *id == u"00000000-0000-0000-0000-000000000000";
    if (id->size() != 36 || (uuid.isNull() && !nilUuid))
        return dataError(node["id"].path() + QStringLiteral(": not a UUID"));
    song.id = uuid;
    auto name = node["name"].requireString();
    if (!name)
        return name.error();
    auto artist = node["artist"].requireString();
    if (!artist)
        return artist.error();
    auto album = node["album"].requireString();
    if (!album)
        return album.error();
    auto duration = node["duration"].requireNumber();
    if (!duration)
        return duration.error();
    auto source = node["source"].requireString();
    if (!source)
        return source.error();
    auto platform = musicsource::fromRawValue(*source);
    if (!platform)
        return dataError(node["source"].path() + QStringLiteral(": unknown platform code"));
    auto sourceId = node["sourceId"].requireString();
    if (!sourceId)
        return sourceId.error();
    // An absent or null key leaves the field unset and counts as success; a value of another type
    // fails the whole song.
    auto optionalText = [&node](const char *key, std::optional<QString> &out) -> Status {
        const JsonNode v = node[key];
        if (v.isAbsentOrNull())
            return {};
        auto s = v.requireString();
        if (!s)
            return s.error();
        out = *s;
        return {};
    };
    song.name = *name;
    song.artist = *artist;
    song.album = *album;
    song.duration = *duration;
    song.source = *platform;
    song.sourceId = *sourceId;
    if (auto st = optionalText("coverURL", song.coverURL); !st)
        return st.error();
    if (auto st = optionalText("customSourceId", song.customSourceId); !st)
        return st.error();
    if (auto st = optionalText("rawJson", song.rawJson); !st)
        return st.error();
    return song;
}

size_t qHash(const Song &s, size_t seed)
{
    // Each optional goes in as its text and its presence, because operator== tells an absent text
    // from an empty one. Hash no value that equality ignores, or equal songs could land in
    // different buckets.
    return qHashMulti(seed, s.id, s.name, s.artist, s.album, s.coverURL.value_or(QString()),
                      s.coverURL.has_value(), s.duration, int(s.source), s.sourceId,
                      s.customSourceId.value_or(QString()), s.customSourceId.has_value(),
                      s.rawJson.value_or(QString()), s.rawJson.has_value());
}

size_t qHash(const Playlist &p, size_t seed)
{
    // The id takes part here as in operator==, so two playlists built separately from one platform
    // entry differ unless the id is copied.
    return qHashMulti(seed, p.id, p.sourceId, p.title, p.coverURL, p.playCount,
                      p.description.value_or(QString()), p.description.has_value(), p.author,
                      p.total, int(p.source));
}

size_t qHash(const Tag &t, size_t seed)
{
    return qHashMulti(seed, t.id, t.name, t.digest.value_or(QString()), t.digest.has_value());
}
