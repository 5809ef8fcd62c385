/*
 * Keeps the single now-playing entry together with its cover. publishEntry replaces the entry and
 * gets the cover from memory, from the supplied loader or by download, ending in artworkLoaded;
 * writeLyricLine then puts a lyric line into the entry and has the picture drawn and saved off the
 * main thread. updatePlayback changes only times and rate. They all go through publish, which
 * drops an entry equal to the present one, and a late drawing is checked by generation and track
 * id before it reaches the entry.
 */
#include "nowplayingpublisher.h"

#include "core/player/lyricartwork.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

namespace {
bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0; }
} // namespace

NowPlayingPublisher::NowPlayingPublisher(Clock *clock, UrlSession *session, FileLocations files,
                                         ArtworkLoader artwork, QObject *parent)
    : QObject(parent), m_clock(clock), m_session(session), m_files(std::move(files)), m_loadArtwork(std::move(artwork))
{
}

void NowPlayingPublisher::publish(const std::optional<Info> &info)
{
    if (info == m_info)
        return;
    m_info = info;
    Q_EMIT infoChanged();
}

// The cover goes with the entry, so the same cover is loaded again for a later track. A drawing
// still under way finds no entry when it returns and publishes nothing.
void NowPlayingPublisher::clear()
{
    m_artwork = QImage();
    m_artworkUrl = QUrl();
    publish(std::nullopt);
}

void NowPlayingPublisher::publishEntry(const Track &track, const QString &lyricLine, double duration, double elapsed,
                                       double rate, bool loadArtwork)
{
    Info info;
    info.trackId = track.id().toString(QUuid::WithoutBraces).toUpper();
    info.title = track.name();
    info.artist = track.artist();
    info.albumTitle = lyricLine;
    info.durationSeconds = duration;
    info.elapsedSeconds = elapsed;
    info.playbackRate = rate;
    // The whole entry is replaced: the artwork comes back with the cover download.
    publish(info);
    if (!loadArtwork)
        return;

    const QUrl cover = track.coverUrl() ? QUrl(*track.coverUrl()) : QUrl();
    const QString scheme = cover.scheme().toLower();
    if (!cover.isValid() || (scheme != u"http" && scheme != u"https") || (!m_session && !m_loadArtwork)) {
        // Without a cover that can be loaded the held one is dropped, or the previous track's
        // picture would be drawn under this track's lyric.
        m_artwork = QImage();
        m_artworkUrl = QUrl();
        return;
    }
    QPointer<NowPlayingPublisher> self(this);
    const QUuid trackId = track.id();
    // Every play, pause and lyric replaces the entry: the cover it has is drawn again, not loaded.
    if (cover == m_artworkUrl && !m_artwork.isNull()) {
        // Queued so that artworkLoaded arrives after publishEntry has returned, as it does after a
        // download.
        QMetaObject::invokeMethod(this, [self, trackId] {
            if (self)
                Q_EMIT self->artworkLoaded(trackId);
        }, Qt::QueuedConnection);
        return;
    }
    const auto loaded = [self, trackId, cover](const QImage &image) {
        if (!self || image.isNull())
            return;
        // Picture and address are set together, because publishEntry compares the address to
        // decide whether the held picture can be used again.
        self->m_artwork = image;
        self->m_artworkUrl = cover;
        Q_EMIT self->artworkLoaded(trackId);
    };
    if (m_loadArtwork) {
        m_loadArtwork(cover, this, loaded);
        return;
    }
    UrlRequest request;
    request.url = cover;
    request.timeout = 30s;
    m_session->dataTask(request, this, [self, loaded](Result<UrlResponse> response) {
        if (!self || !response || !response->body || response->body->isEmpty())
            return;
        const QByteArray bytes = *response->body;
        // Decoding a large cover stays off the main thread.
        dispatch::globalThenMain<QImage>(self, [bytes] { return QImage::fromData(bytes); }, loaded);
    });
}

void NowPlayingPublisher::updatePlayback(double duration, double elapsed, double rate, bool force)
{
    const qint64 now = m_clock->monotonicMs();
    // The first update passes because no time is stored yet. After that, one that comes 400 ms
    // after the last is dropped and one at 500 ms goes through; a forced update also restarts the
    // interval.
    if (!force && m_lastUpdateMs && now - *m_lastUpdateMs < qint64(kProgressUpdateIntervalSeconds * 1000))
        return;
    m_lastUpdateMs = now;
    Info info = m_info.value_or(Info{});
    // NaN, infinite and negative times become 0, so clients do not receive them.
    info.durationSeconds = finiteNonNegative(duration) ? duration : 0.0;
    info.elapsedSeconds = finiteNonNegative(elapsed) ? elapsed : 0.0;
    info.playbackRate = rate;
    info.defaultPlaybackRate = 1.0;
    info.isLiveStream = false;
    publish(info);
}

void NowPlayingPublisher::writeLyricLine(const QString &line)
{
    if (!m_info)
        return;
    Info info = *m_info;
    info.albumTitle = line;
    const QImage cover = m_artwork;
    if (cover.isNull() || m_files.cacheDir.isEmpty()) {
        // Without a cover or a cache folder the line still goes out as text.
        publish(info);
        return;
    }
    // The file written last already shows this cover with this line (the entry was published
    // again for a play or a pause): no need to draw and encode it again.
    if (m_written.generation == m_artworkGeneration && m_written.cover == cover.cacheKey() && m_written.line == line
        && !m_written.path.isEmpty() && QFile::exists(m_written.path)) {
        // Reached only when no drawing has begun since this file was written, so no newer job is
        // about to replace the picture.
        info.artworkPath = m_written.path;
        publish(info);
        return;
    }
    // Draw and save off the main thread; two alternating names, so that clients which cache
    // art by address see each new picture.
    const quint64 generation = ++m_artworkGeneration;
    // Generation 5 writes the file ending in -1 and generation 6 the one ending in -0.
    const QString path = QDir(m_files.cacheDir).filePath(QStringLiteral("nowplaying-artwork-%1.png").arg(generation % 2));
    const QString trackId = info.trackId;
    dispatch::globalThenMain<bool>(this, [cover, line, path] {
        // Falls back to the plain cover when there is no line or the drawing yields nothing.
        const QImage shown = line.isEmpty() ? cover : imageWithLyrics(cover, line).value_or(cover);
        return shown.save(path, "PNG");
    }, [this, generation, path, trackId, line, key = cover.cacheKey()](bool saved) {
        // A newer drawing has begun and will publish its own result.
        if (generation != m_artworkGeneration)
            return;
        // A failed save clears the record, so the next call draws again instead of reusing an
        // older file.
        m_written = saved ? Written{generation, key, line, path} : Written{};
        if (!m_info || m_info->trackId != trackId)
            return;
        // Starts from the present entry, not the one captured before drawing, because times and
        // rate may have moved on meanwhile.
        Info current = *m_info;
        current.albumTitle = line;
        current.artworkPath = saved ? path : QString();
        publish(current);
    });
}
