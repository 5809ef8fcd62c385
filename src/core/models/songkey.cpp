/*
 * Reduces the different ways of naming a song to one comparable pair of source code and id.
 * Sources pass through normalizedSource, while ids come from a given text or from the first usable
 * platform field, which textForm turns from JSON into text. The order of idFields decides which id
 * wins, so changing it changes the keys of songs that carry several ids.
 */
#include "songkey.h"

#include "core/models/musicsource.h"
#include "core/models/records.h"

#include <QJsonDocument>

#include <cmath>

QString SongKey::toString() const
{
    return source + QLatin1Char(':') + id;
}

SongKey SongKey::fromString(const QString &text)
{
    // The first colon splits the text, so an id may contain colons but a source may not: "kw:12:3"
    // gives "kw" and "12:3". Text without a colon gives an invalid key.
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
        // The bound stays under 2^53, about 9.007e15, up to which a double holds integers exactly,
        // so the cast loses nothing. Thus 228908.0 becomes "228908" and 1.5 stays "1.5".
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
    for (const PlatformRow &row : musicsource::rows()) {
        if (row.aliases.contains(text))
            return row.code;
    }
    // A code that no platform row lists is kept, trimmed and lower-cased, as a source of its own.
    return text;
}

const QList<QLatin1StringView> &SongKey::idFields()
{
    // MiGu's and QQ's media ids come last: a song that carries nothing else is still itself.
    static const QList<QLatin1StringView> fields{
        QLatin1StringView("songmid"), QLatin1StringView("mid"),        QLatin1StringView("id"),
        QLatin1StringView("rid"),     QLatin1StringView("hash"),       QLatin1StringView("songId"),
        QLatin1StringView("mediaId"), QLatin1StringView("strMediaMid"), QLatin1StringView("copyrightId"),
    };
    return fields;
}

QString SongKey::idFromFields(const QJsonObject &fields)
{
    for (const QLatin1StringView name : idFields()) {
        const QString text = textForm(fields.value(name)).trimmed();
        if (!text.isEmpty())
            return QString(text).remove(QStringLiteral("MUSIC_"));
    }
    return {};
}

QString SongKey::platformId(const std::optional<QString> &customId, const std::optional<QJsonObject> &fields)
{
    QString id = customId.value_or(QString()).trimmed();
    if (id.isEmpty() && fields)
        id = idFromFields(*fields);
    return id;
}

QJsonObject SongKey::withIdFields(QJsonObject fields, const QString &id)
{
    for (const QLatin1StringView name : idFields()) {
        // A field that is present is kept even when its value is empty or null.
        if (!fields.contains(name))
            fields.insert(name, id);
    }
    return fields;
}

SongKey SongKey::make(const std::optional<QString> &source, const QString &id)
{
    return {normalizedSource(source), id.trimmed()};
}

SongKey SongKey::of(const Song &song)
{
    // As the player's track of this song would have it.
    QString id = song.sourceId.trimmed();
    // The raw row is parsed only for a blank sourceId; text that is not a JSON object simply leads
    // on to the UUID.
    if (id.isEmpty() && song.rawJson) {
        const QJsonDocument doc = QJsonDocument::fromJson(song.rawJson->toUtf8());
        if (doc.isObject())
            id = idFromFields(doc.object());
    }
    if (id.isEmpty())
        id = song.id.toString(QUuid::WithoutBraces).toUpper();
    return {normalizedSource(song.sourceCode()), id};
}
