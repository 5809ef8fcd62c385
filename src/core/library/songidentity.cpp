#include "songidentity.h"

#include "core/player/track.h"

#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace songidentity {

QString textForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return {};
}

QString normalizedSourceId(const std::optional<QString> &code)
{
    const QString text = code.value_or(QString()).trimmed().toLower();
    if (text.isEmpty())
        return QStringLiteral("kw");
    static const QList<std::pair<QString, QStringList>> aliases{
        {QStringLiteral("kw"), {QStringLiteral("kw"), QStringLiteral("kuwo"), QStringLiteral("酷我")}},
        {QStringLiteral("kg"), {QStringLiteral("kg"), QStringLiteral("kugou"), QStringLiteral("酷狗")}},
        {QStringLiteral("tx"),
         {QStringLiteral("tx"), QStringLiteral("qq"), QStringLiteral("qqmusic"), QStringLiteral("qq音乐")}},
        {QStringLiteral("wy"),
         {QStringLiteral("wy"), QStringLiteral("netease"), QStringLiteral("wangyi"), QStringLiteral("163"),
          QStringLiteral("网易"), QStringLiteral("网易云")}},
        {QStringLiteral("mg"), {QStringLiteral("mg"), QStringLiteral("migu"), QStringLiteral("咪咕")}},
    };
    for (const auto &[normalized, names] : aliases) {
        if (names.contains(text))
            return normalized;
    }
    return text;
}

QString resolvedTrackId(const Track &track)
{
    if (track.customId()) {
        const QString id = track.customId()->trimmed();
        if (!id.isEmpty())
            return id;
    }
    if (track.rawInfo()) {
        for (const char *key : {"songmid", "mid", "id", "rid", "hash", "songId", "mediaId"}) {
            const QString text = textForm(track.rawInfo()->value(QLatin1StringView(key))).trimmed();
            if (!text.isEmpty())
                return QString(text).remove(QStringLiteral("MUSIC_"));
        }
    }
    return track.id().toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject fallbackFields(const QString &songId, const QString &source, const QString &name,
                           const QString &artist)
{
    QJsonObject o;
    for (const char *key : {"id", "songId", "hash", "songmid", "strMediaMid", "copyrightId", "mid", "mediaId"})
        o.insert(QLatin1StringView(key), songId);
    o.insert(u"rid", QString(QStringLiteral("MUSIC_") + songId));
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
