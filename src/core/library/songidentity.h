#pragma once

#include "core/library/favoriterecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class Track;

// How a player track and a stored favourite are matched, and the platform fields a favourite
// keeps for the scripts. Pure functions.
namespace songidentity {

// A JSON value as an id text: texts as they are, integral numbers in decimal digits; null,
// Booleans, arrays and objects give an empty text.
QString textForm(const QJsonValue &value);

// Trimmed, lower-cased source code with platform names mapped to "kw", "kg", "tx", "wy", "mg";
// "kw" for an empty or absent code.
QString normalizedSourceId(const std::optional<QString> &code);

// The favourites id of a track: its trimmed customId, else the first usable id in rawInfo
// (without "MUSIC_"), else its UUID text.
QString resolvedTrackId(const Track &track);

// The 13 fields a song without platform fields is given.
QJsonObject fallbackFields(const QString &songId, const QString &source, const QString &name,
                           const QString &artist);

// The rawJson bytes of a new favourite: the track's rawInfo as it is, else the fallback fields.
QByteArray newFavoriteRawJson(const Track &track, const QString &songId, const QString &source);

// Stored platform fields with "source" set to the given code; the text unchanged when it is
// no JSON object.
std::optional<QString> normalizedRawJsonString(const std::optional<QString> &text, const QString &source);

// The platform fields a stored favourite is played with.
QString playbackRawJson(const FavoritedSong &song, const QString &source);

QString compactJson(const QJsonObject &object);

} // namespace songidentity
