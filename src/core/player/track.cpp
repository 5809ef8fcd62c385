/*
 * Turns a song into a queue entry and back, maps play modes to text, and derives a track's song
 * key. The constructor parses the platform fields once; the album lookup and the song key read the
 * result. The way back leaves them out, so rebuilding a track needs them encoded into rawJson
 * again.
 */
#include "track.h"

#include "core/models/songkey.h"

#include <QJsonDocument>

Track::Track(const Song &song, std::optional<QString> audioUrl)
    : m_id(song.id), m_name(song.name), m_artist(song.artist), m_duration(song.duration),
      m_coverUrl(song.coverURL), m_audioUrl(std::move(audioUrl)),
      m_source(song.customSourceId ? *song.customSourceId : musicsource::rawValue(song.source)),
      m_customId(song.sourceId)
{
    if (song.rawJson) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(song.rawJson->toUtf8(), &err);
        // Text that fails to parse, or holds an array, leaves the fields absent.
        if (err.error == QJsonParseError::NoError && doc.isObject())
            m_rawInfo = doc.object();
    }
}

Song Track::toSong() const
{
    Song song;
    song.id = m_id;
    song.name = m_name;
    song.artist = m_artist;
    song.coverURL = m_coverUrl;
    song.duration = m_duration;
    // An absent source counts as "tx" and an unrecognised one as kuwo; customSourceId keeps the
    // exact text, which the constructor prefers.
    song.source = musicsource::fromRawValue(m_source.value_or(QStringLiteral("tx"))).value_or(MusicSource::kuwo);
    song.sourceId = m_customId.value_or(QString());
    song.customSourceId = m_source;
    return song;
}

QString Track::albumFromRawInfo() const
{
    if (!m_rawInfo)
        return {};
    // A non-string value is passed over: {"album": 5, "albumName": "X"} gives "X".
    for (const char *key : {"album", "albumName"}) {
        const QJsonValue v = m_rawInfo->value(QLatin1StringView(key));
        if (v.isString())
            return v.toString();
    }
    return {};
}

std::optional<QString> Track::encodeRawInfoToJSONString(const std::optional<QJsonObject> &rawInfo)
{
    if (!rawInfo)
        return std::nullopt;
    return QString::fromUtf8(QJsonDocument(*rawInfo).toJson(QJsonDocument::Compact));
}

namespace playmode {

QString rawValue(PlayMode mode)
{
    switch (mode) {
    case PlayMode::sequence: return QStringLiteral("arrow.right");
    case PlayMode::loop: return QStringLiteral("repeat");
    case PlayMode::single: return QStringLiteral("repeat.1");
    case PlayMode::random: return QStringLiteral("shuffle");
    }
    return {};
}

std::optional<PlayMode> fromRawValue(const QString &raw)
{
    // Searches allCases(), so a mode missing from that list could not be read back.
    for (PlayMode m : allCases()) {
        if (rawValue(m) == raw)
            return m;
    }
    return std::nullopt;
}

const QList<PlayMode> &allCases()
{
    static const QList<PlayMode> cases{PlayMode::sequence, PlayMode::loop, PlayMode::single, PlayMode::random};
    return cases;
}

} // namespace playmode

SongKey songKeyOf(const Track &track)
{
    QString id = SongKey::platformId(track.customId(), track.rawInfo());
    // Without a platform id the key rests on the track's own UUID.
    if (id.isEmpty())
        id = track.id().toString(QUuid::WithoutBraces).toUpper();
    return {SongKey::normalizedSource(track.source()), id};
}
