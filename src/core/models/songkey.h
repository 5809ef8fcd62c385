#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

struct Song;

// Which song a row stands for: the normalized source code and the platform's own song id. A song
// in search results, in favourites, in downloads and in the player is the same song exactly when
// the keys are equal; a key without an id matches nothing, not even itself (see sameSong).
struct SongKey {
    Q_GADGET
    Q_PROPERTY(QString source MEMBER source FINAL)
    Q_PROPERTY(QString id MEMBER id FINAL)
public:
    QString source;   // a platform's code (musicsource::rows()), or a script's or importer's own code
    QString id;

    bool isValid() const { return !id.isEmpty(); }
    // "<source>:<id>", the form QML roles carry; fromString reads it back.
    QString toString() const;
    static SongKey fromString(const QString &text);

    // The one set of rules. A source is trimmed, lower-cased, platform names mapped to their
    // codes, and empty means "kw". An id is trimmed; a track without one takes the first usable
    // id of its platform fields (without "MUSIC_"), else its UUID.
    static SongKey make(const std::optional<QString> &source, const QString &id);
    static SongKey of(const Song &song);
    static const SongKey &of(const SongKey &key) { return key; }
    // Records of the layers above (tracks, downloads, favourites) give their key through a
    // songKeyOf(record) declared beside the record, so this type knows none of them.
    template <typename Record>
    static SongKey of(const Record &record)
    {
        return songKeyOf(record);
    }

    static QString normalizedSource(const std::optional<QString> &code);
    // The platform fields that may hold a song's id, in the order the id is read from them.
    // Every part that asks "which song is this" (rows, favourites, downloads, the player, the
    // scripts' song description) reads this one list.
    static const QList<QLatin1StringView> &idFields();
    // The first usable id among the platform fields, or empty.
    static QString idFromFields(const QJsonObject &fields);
    // The platform's id of a song: the trimmed customId, else idFromFields; empty when neither
    // gives one (the key then falls back to the track's UUID).
    static QString platformId(const std::optional<QString> &customId, const std::optional<QJsonObject> &fields);
    // The fields with the id copied into every id field they lack.
    static QJsonObject withIdFields(QJsonObject fields, const QString &id);
    // A JSON value as an id text: texts as they are, integral numbers in decimal digits.
    static QString textForm(const QJsonValue &value);

    friend bool operator==(const SongKey &, const SongKey &) = default;
};
Q_DECLARE_METATYPE(SongKey)

inline size_t qHash(const SongKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.source, key.id);
}

// "Is this the same song": both keys name a song and they are equal.
inline bool sameSong(const SongKey &a, const SongKey &b)
{
    return a.isValid() && a == b;
}

template <typename A, typename B>
bool sameSong(const A &a, const B &b)
{
    return sameSong(SongKey::of(a), SongKey::of(b));
}
