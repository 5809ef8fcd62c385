// The record is read strictly: a missing required key or a wrong type drops the whole snapshot,
// so a damaged record never restores half a queue.
#include "playersnapshot.h"

#include "core/player/playerlog.h"
#include "core/player/playqueue.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// The gap is measured on the monotonic clock, so a change of the system time neither blocks a
// write nor brings one forward.
constexpr qint64 kPersistIntervalMs = 1200;

// QJsonDocument writes NaN and infinity as null, and requiredNumber() refuses null on reading.
// Turning them into 0 keeps the record restorable.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// An absent value leaves its key out, while an empty text is still written, so optionalString()
// can tell the two apart after a round trip.
void putOptional(QJsonObject &o, const char *key, const std::optional<QString> &value)
{
    if (value)
        o.insert(QLatin1StringView(key), *value);
}

// The nine track keys. A duration that JSON cannot hold is written as 0, so one bad entry never
// stops the whole snapshot from being stored.
QJsonObject encodeTrack(const Track &t, double duration)
{
    QJsonObject o;
    o.insert(QStringLiteral("trackUUID"), uuidText(t.id()));
    o.insert(QStringLiteral("name"), t.name());
    o.insert(QStringLiteral("artist"), t.artist());
    o.insert(QStringLiteral("duration"), finiteOrZero(duration));
    putOptional(o, "coverUrl", t.coverUrl());
    putOptional(o, "audioUrl", t.audioUrl());
    putOptional(o, "source", t.source());
    putOptional(o, "customId", t.customId());
    // The raw info travels as JSON text inside a string, not as a nested object; decodeTrack()
    // takes it back as text.
    putOptional(o, "rawJson", Track::encodeRawInfoToJSONString(t.rawInfo()));
    return o;
}

// Reading: a missing required key or a wrong type fails the whole record; a missing optional key
// or null reads as absent.
struct Reader {
    // A reference, so the object has to outlive the reader.
    const QJsonObject &o;
    // Nothing sets this back to true. A caller can therefore read all its fields in a row and test
    // once at the end.
    bool ok = true;

    QString requiredString(const char *key)
    {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (!v.isString())
            ok = false;
        return v.toString();
    }
    double requiredNumber(const char *key)
    {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (!v.isDouble())
            ok = false;
        return v.toDouble();
    }
    bool requiredBool(const char *key)
    {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (!v.isBool())
            ok = false;
        return v.toBool();
    }
    std::optional<QString> optionalString(const char *key)
    {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // On a wrong type the result is an empty text, not nullopt, so a caller has to check ok
        // before it uses any value.
        if (!v.isString())
            ok = false;
        return v.toString();
    }
};

// Decodes both the top-level record and the playlist entries, since both carry the same track
// keys.
std::optional<Track> decodeTrack(const QJsonObject &o)
{
    Reader r{o};
    const QString uuid = r.requiredString("trackUUID");
    Song song;
    song.name = r.requiredString("name");
    song.artist = r.requiredString("artist");
    song.duration = r.requiredNumber("duration");
    song.coverURL = r.optionalString("coverUrl");
    const auto audioUrl = r.optionalString("audioUrl");
    const auto source = r.optionalString("source");
    const auto customId = r.optionalString("customId");
    song.rawJson = r.optionalString("rawJson");
    if (!r.ok)
        return std::nullopt;
    // A text that is no UUID does not fail the record, unlike a missing key: the track gets a
    // fresh id, a different one at each read.
    const QUuid parsed = QUuid::fromString(uuid);
    song.id = parsed.isNull() ? QUuid::createUuid() : parsed;
    // Two separate fallbacks: an absent source is read as "tx", while a source text that
    // fromRawValue() does not know becomes kuwo. The original text is kept in customSourceId
    // either way.
    song.source = musicsource::fromRawValue(source.value_or(QStringLiteral("tx"))).value_or(MusicSource::kuwo);
    song.sourceId = customId.value_or(QString());
    song.customSourceId = source;
    return Track(song, audioUrl);
}

} // namespace

// A refused call leaves the last time untouched. With a write at 10000 ms, an unforced call at
// 11199 is refused and one at 11200 passes; a forced call passes at once and restarts the
// interval.
bool PlayerSnapshot::due(bool force)
{
    const qint64 nowMs = m_clock->monotonicMs();
    if (!force && m_lastWriteMs && nowMs - *m_lastWriteMs < kPersistIntervalMs)
        return false;
    m_lastWriteMs = nowMs;
    return true;
}

void PlayerSnapshot::clear()
{
    m_settings->remove(settingkeys::kPlaybackSnapshot.name);
}

// The queue must have a current track, because the optional is dereferenced without a test.
void PlayerSnapshot::write(const PlayQueue &queue, double position, double shownDuration, bool playing)
{
    if (!std::isfinite(position) || position < 0)
        position = 0;
    const Track &current = *queue.current();
    // The track's own length wins when it is finite and above 0; otherwise the length shown by the
    // caller stands in, for example when the track says 0 and shownDuration is 215.
    const double duration = std::isfinite(current.duration()) && current.duration() > 0
        ? current.duration() : shownDuration;

    QJsonObject record = encodeTrack(current, duration);
    record.insert(QStringLiteral("progress"), position);
    record.insert(QStringLiteral("wasPlaying"), playing);
    // Seconds since the epoch with a fraction. read() insists on a number here but does not use
    // the value.
    record.insert(QStringLiteral("savedAt"), double(m_clock->now().toMSecsSinceEpoch()) / 1000.0);
    const QList<Track> &tracks = queue.tracks();
    if (!tracks.isEmpty()) {
        // The queue's own index counts while it is in range; otherwise the first entry equal to
        // the current track is taken. If neither exists the key is left out and read() searches by
        // itself.
        int index = -1;
        if (queue.index() >= 0 && queue.index() < tracks.size())
            index = queue.index();
        else
            index = int(tracks.indexOf(current));
        if (index >= 0)
            record.insert(QStringLiteral("playlistIndex"), index);
    }
    // The playlist is joined on as text further down, so that a long queue already encoded does
    // not pass through QJsonDocument again at each write.
    QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (tracks.isEmpty()) {
        // With an empty queue no "playlist" key is written. Emptying both cached members together
        // makes the next non-empty queue encode afresh.
        m_encodedTracks.clear();
        m_encodedQueue.clear();
    } else {
        // While playing this runs every 1.2 s: a long queue is encoded again only once it changed.
        if (m_encodedQueue.isEmpty() || m_encodedTracks.constData() != tracks.constData()
            || m_encodedTracks.size() != tracks.size()) {
            QJsonArray entries;
            for (const Track &t : tracks)
                entries.append(encodeTrack(t, t.duration()));
            m_encodedQueue = QJsonDocument(entries).toJson(QJsonDocument::Compact);
            // Must be set together with the bytes. The shared copy also keeps the old buffer
            // alive, so a different list cannot turn up at the same address and pass for this one.
            m_encodedTracks = tracks;
        }
        // The record always holds its required keys, so it ends in "}" after at least one member.
        bytes.chop(1);
        // For example {"a":1} loses its brace, then gains the array and a new brace:
        // {"a":1,"playlist":[...]}.
        bytes += ",\"playlist\":";
        bytes += m_encodedQueue;
        bytes += '}';
    }
    settingkeys::write(*m_settings, settingkeys::kPlaybackSnapshot, bytes);
}

// Checks the whole record before it builds a result. Wrong types drop the record, whereas numbers
// of the right type but out of range are brought back to usable values at the end.
std::optional<PlayerSnapshot::Restored> PlayerSnapshot::read() const
{
    const auto bytes = settingkeys::stored(*m_settings, settingkeys::kPlaybackSnapshot);
    if (!bytes)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcPlayer) << "stored playback snapshot is unreadable:" << err.errorString();
        return std::nullopt;
    }
    const QJsonObject record = doc.object();

    const auto top = decodeTrack(record);
    Reader r{record};
    const double savedProgress = r.requiredNumber("progress");
    // Called for the type check alone; the values are dropped.
    r.requiredBool("wasPlaying");
    r.requiredNumber("savedAt");
    if (!top || !r.ok)
        return std::nullopt;
    QList<Track> queue;
    const QJsonValue list = record.value(QStringLiteral("playlist"));
    if (!list.isUndefined() && !list.isNull()) {
        if (!list.isArray())
            return std::nullopt;
        for (const QJsonValue &entry : list.toArray()) {
            const auto t = entry.isObject() ? decodeTrack(entry.toObject()) : std::nullopt;
            if (!t)
                return std::nullopt;
            queue.append(*t);
        }
    }
    std::optional<int> storedIndex;
    const QJsonValue indexValue = record.value(QStringLiteral("playlistIndex"));
    if (!indexValue.isUndefined() && !indexValue.isNull()) {
        // A whole number is demanded: 3.0 passes, 2.5 fails.
        const double d = indexValue.toDouble(NAN);
        if (!indexValue.isDouble() || d != std::floor(d))
            return std::nullopt;
        // Clamping comes before the cast because converting a double beyond the range of int is
        // undefined. 5e12 becomes 1e9 and -7 becomes -1, and the range test below then decides.
        storedIndex = int(std::clamp(d, -1.0, 1e9));
    }

    Restored restored;
    if (queue.isEmpty()) {
        restored.queue = {*top};
    } else {
        restored.queue = queue;
        // The stored index wins when it fits the queue, then the first entry equal to the
        // top-level track. If that is not found either, the index stays 0, which is valid as the
        // queue has entries here.
        if (storedIndex && *storedIndex >= 0 && *storedIndex < queue.size())
            restored.index = *storedIndex;
        else if (const qsizetype found = queue.indexOf(*top); found >= 0)
            restored.index = int(found);
    }
    restored.position = std::isfinite(savedProgress) && savedProgress >= 0 ? savedProgress : 0.0;
    const double storedDuration = record.value(QStringLiteral("duration")).toDouble();
    restored.duration = std::isfinite(storedDuration) && storedDuration > 0 ? storedDuration : 0.0;
    return restored;
}
