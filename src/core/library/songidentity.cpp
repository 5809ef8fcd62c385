/*
 * Builds the JSON platform fields that travel with a favourite and leaves id and source rules to
 * SongKey. newFavoriteRawJson makes the bytes for a new favourite, while playbackRawJson turns
 * stored text back into fields for playing. Both resort to fallbackFields when the song brings no
 * fields of its own.
 */
#include "songidentity.h"

#include "core/models/songkey.h"
#include "core/player/track.h"

#include <QJsonDocument>
#include <QUuid>


namespace songidentity {

QString textForm(const QJsonValue &value)
{
    return SongKey::textForm(value);
}

QString normalizedSourceId(const std::optional<QString> &code)
{
    return SongKey::normalizedSource(code);
}

QString resolvedTrackId(const Track &track)
{
    return SongKey::of(track).id;
}

QJsonObject fallbackFields(const QString &songId, const QString &source, const QString &name,
                           const QString &artist)
{
    QJsonObject o{{QStringLiteral("rid"), QString(QStringLiteral("MUSIC_") + songId)}};
    // The id fields go in before the named ones, so name, singer, artist and source below win over
    // equal keys. For songId "123", rid starts as "MUSIC_123".
    o = SongKey::withIdFields(std::move(o), songId);
    o.insert(u"name", name);
    o.insert(u"singer", artist);
    o.insert(u"artist", artist);
    o.insert(u"source", source);
    return o;
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray newFavoriteRawJson(const Track &track, const QString &songId, const QString &source)
{
    const QJsonObject fields = track.rawInfo() ? *track.rawInfo()
                                               : fallbackFields(songId, source, track.name(), track.artist());
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

std::optional<QString> normalizedRawJsonString(const std::optional<QString> &text, const QString &source)
{
    if (!text)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    // Text that is broken JSON or, say, an array comes back untouched, so playbackRawJson uses it
    // as it is. Only absent text leads to the fallback fields.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return text;
    QJsonObject object = doc.object();
    object.insert(u"source", source);
    return compactJson(object);
}

QString playbackRawJson(const FavoritedSong &song, const QString &source)
{
    if (auto text = normalizedRawJsonString(song.rawJsonString(), source))
        return *text;
    return compactJson(fallbackFields(song.id, source, song.name, song.artist));
}

} // namespace songidentity
