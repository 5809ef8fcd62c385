// The snapshot of the last playback: the current track, the queue and the position, written as
// one JSON record into the settings store and read back once shortly after launch.
#include "audioplayer.h"

#include "platform/defaults/settingsstore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

constexpr qint64 kPersistIntervalMs = 1200;

double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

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
    putOptional(o, "rawJson", Track::encodeRawInfoToJSONString(t.rawInfo()));
    return o;
}

// Reading: a missing required key or a wrong type fails the whole record; a missing optional key
// or null reads as absent.
struct Reader {
    const QJsonObject &o;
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
        if (!v.isString())
            ok = false;
        return v.toString();
    }
};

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
    const QUuid parsed = QUuid::fromString(uuid);
    song.id = parsed.isNull() ? QUuid::createUuid() : parsed;
    song.source = musicsource::fromRawValue(source.value_or(QStringLiteral("tx"))).value_or(MusicSource::kuwo);
    song.sourceId = customId.value_or(QString());
    song.customSourceId = source;
    return Track(song, audioUrl);
}

} // namespace

void AudioPlayer::persistCurrentPlaybackState(bool force)
{
    if (!m_queue->current()) {
        m_settings->remove(kPlaybackSnapshotKey);
        return;
    }
    const qint64 nowMs = m_clock->monotonicMs();
    if (!force && m_lastPlaybackPersistMs && nowMs - *m_lastPlaybackPersistMs < kPersistIntervalMs)
        return;
    m_lastPlaybackPersistMs = nowMs;

    double position = m_engine->hasActivePlayer() ? m_media->position() : m_progress;
    if (!std::isfinite(position) || position < 0)
        position = 0;
    const Track &current = *m_queue->current();
    const double duration = std::isfinite(current.duration()) && current.duration() > 0
        ? current.duration() : m_duration;

    QJsonObject record = encodeTrack(current, duration);
    record.insert(QStringLiteral("progress"), position);
    record.insert(QStringLiteral("wasPlaying"), m_isPlaying);
    record.insert(QStringLiteral("savedAt"), double(m_clock->now().toMSecsSinceEpoch()) / 1000.0);
    if (!m_queue->tracks().isEmpty()) {
        QJsonArray queue;
        for (const Track &t : m_queue->tracks())
            queue.append(encodeTrack(t, t.duration()));
        record.insert(QStringLiteral("playlist"), queue);
        int index = -1;
        if (m_queue->index() >= 0 && m_queue->index() < m_queue->tracks().size())
            index = m_queue->index();
        else
            index = int(m_queue->tracks().indexOf(current));
        if (index >= 0)
            record.insert(QStringLiteral("playlistIndex"), index);
    }
    m_settings->setData(kPlaybackSnapshotKey, QJsonDocument(record).toJson(QJsonDocument::Compact));
}

void AudioPlayer::restoreLastPlaybackIfNeeded()
{
    if (m_hasRestoredLastPlayback)
        return;
    m_hasRestoredLastPlayback = true;
    if (m_queue->current())
        return;
    const auto bytes = m_settings->data(kPlaybackSnapshotKey);
    if (!bytes)
        return;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject record = doc.object();

    const auto top = decodeTrack(record);
    Reader r{record};
    const double savedProgress = r.requiredNumber("progress");
    r.requiredBool("wasPlaying");
    r.requiredNumber("savedAt");
    if (!top || !r.ok)
        return;
    QList<Track> queue;
    const QJsonValue list = record.value(QStringLiteral("playlist"));
    if (!list.isUndefined() && !list.isNull()) {
        if (!list.isArray())
            return;
        for (const QJsonValue &entry : list.toArray()) {
            const auto t = entry.isObject() ? decodeTrack(entry.toObject()) : std::nullopt;
            if (!t)
                return;
            queue.append(*t);
        }
    }
    std::optional<int> storedIndex;
    const QJsonValue indexValue = record.value(QStringLiteral("playlistIndex"));
    if (!indexValue.isUndefined() && !indexValue.isNull()) {
        const double d = indexValue.toDouble(NAN);
        if (!indexValue.isDouble() || d != std::floor(d))
            return;
        storedIndex = int(std::clamp(d, -1.0, 1e9));
    }

    if (queue.isEmpty()) {
        setPlaylistInternal({*top});
        setCurrentIndexInternal(0);
        setCurrentTrack(*top);
    } else {
        setPlaylistInternal(queue);
        int index = 0;
        if (storedIndex && *storedIndex >= 0 && *storedIndex < queue.size())
            index = *storedIndex;
        else if (const qsizetype found = queue.indexOf(*top); found >= 0)
            index = int(found);
        setCurrentIndexInternal(index);
        setCurrentTrack(queue.at(index));
    }

    const Track restored = *m_queue->current();
    const double position = std::isfinite(savedProgress) && savedProgress >= 0 ? savedProgress : 0.0;
    const double storedDuration = record.value(QStringLiteral("duration")).toDouble();
    setProgress(position);
    setDuration(std::isfinite(storedDuration) && storedDuration > 0 ? storedDuration : 0.0);
    setIsPlaying(false);
    m_engine->setDesiredPlaying(false);
    m_engine->setPendingColdResumeAlignment(position > 1.0);

    if (restored.audioUrl()) {
        if (const auto url = cleanPlayableURL(*restored.audioUrl()); url && isAllowedPlaybackUrl(*url)) {
            startPlayback(*url, position, false);
            return;
        }
    }
    if (restored.source() && !restored.source()->trimmed().isEmpty())
        resolveViaJSEngine(restored, *restored.source(), position, false, false, false);
}
