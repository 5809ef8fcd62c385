#include "songkey.h"

#include "core/models/records.h"

#include <QJsonDocument>

#include <cmath>

QString SongKey::toString() const
{
    return source + QLatin1Char(':') + id;
}

SongKey SongKey::fromString(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    return {text.left(colon), text.mid(colon + 1)};
}

QString SongKey::textForm(const QJsonValue &value)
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

QString SongKey::normalizedSource(const std::optional<QString> &code)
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

QString SongKey::idFromFields(const QJsonObject &fields)
{
    for (const char *name : {"songmid", "mid", "id", "rid", "hash", "songId", "mediaId"}) {
        const QString text = textForm(fields.value(QLatin1StringView(name))).trimmed();
        if (!text.isEmpty())
            return QString(text).remove(QStringLiteral("MUSIC_"));
    }
    return {};
}

SongKey SongKey::make(const std::optional<QString> &source, const QString &id)
{
    return {normalizedSource(source), id.trimmed()};
}

SongKey SongKey::of(const Song &song)
{
    // As the player's track of this song would have it.
    QString id = song.sourceId.trimmed();
    if (id.isEmpty() && song.rawJson) {
        const QJsonDocument doc = QJsonDocument::fromJson(song.rawJson->toUtf8());
        if (doc.isObject())
            id = idFromFields(doc.object());
    }
    if (id.isEmpty())
        id = song.id.toString(QUuid::WithoutBraces).toUpper();
    return {normalizedSource(song.sourceCode()), id};
}
