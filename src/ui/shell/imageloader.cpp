#include "imageloader.h"

#include "appservices.h"

#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// One download and one decode per address at a time, shared by every view that wants it. The
// body goes to a temporary file and the transfer is stopped as soon as it passes the byte
// limit, so a huge answer never sits in memory. Once the body is in, the picture is decoded at
// the largest size any of the views asked for and cached, whether or not they still wait.
// The bodies of the latest pictures are kept too (1 MB, a few dozen covers): a view larger
// than the cached picture (the player's cover of the row just tapped) has it decoded again from
// them instead of fetched. Lives as long as its session. Main thread.
class ImageFetcher : public QObject {
public:
    // The picture as decoded (null when there is none); it is cached by then when it fits.
    using Done = std::function<void(const QImage &)>;
    static constexpr int kKeptBodiesKb = 1024;

    explicit ImageFetcher(UrlSession *session) : QObject(session), m_session(session)
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(1000);
        connect(&m_settle, &QTimer::timeout, this, &ImageFetcher::settle);
    }

    static ImageFetcher *forSession(UrlSession *session)
    {
        static QHash<UrlSession *, QPointer<ImageFetcher>> fetchers;
        QPointer<ImageFetcher> &fetcher = fetchers[session];
        if (!fetcher)
            fetcher = new ImageFetcher(session);
        return fetcher;
    }

    quint64 fetch(const QUrl &url, const QSize &fit, ImageCache *cache, Done done)
    {
        const quint64 ticket = m_nextTicket++;
        m_tickets.insert(ticket, url);
        if (auto it = m_pending.find(url); it != m_pending.end()) {
            it->waiters.append({ticket, fit, cache, std::move(done)});
            return ticket;
        }
        const quint64 generation = ++m_generation;
        if (const QByteArray *kept = m_bodies.object(url)) {
            // Decoded again on a later turn, as an answer would come.
            m_pending.insert(url, Pending{0, generation, true, {{ticket, fit, cache, std::move(done)}}, {}, {}});
            QMetaObject::invokeMethod(this, [this, url, generation, bytes = *kept] {
                if (isCurrent(url, generation))
                    decode(url, generation, bytes);
            }, Qt::QueuedConnection);
            return ticket;
        }
        m_pending.insert(url, Pending{0, generation, false, {{ticket, fit, cache, std::move(done)}}, {}, {}});
        UrlRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(30);
        // The session ends the transfer at the cap as it streams (decoded bytes included).
        request.maxBodyBytes = ImageLoader::kMaxBytes;
        const UrlSession::TaskId task = m_session->downloadTask(
            request, this,
            [this, url, generation](qint64 received, qint64 total) {
                if (received > ImageLoader::kMaxBytes || total > ImageLoader::kMaxBytes)
                    abort(url, generation);
            },
            [this, url, generation](Result<DownloadResponse> result) { onDownloaded(url, generation, result); });
        if (auto it = m_pending.find(url); it != m_pending.end() && it->generation == generation)
            it->task = task;
        return ticket;
    }

    // The view now draws at fit; the decode, still to come, covers it.
    void resize(quint64 ticket, const QSize &fit)
    {
        auto it = m_pending.find(m_tickets.value(ticket));
        if (it == m_pending.end())
            return;
        for (Waiter &w : it->waiters) {
            if (w.ticket == ticket)
                w.fit = fit;
        }
    }

    void cancel(quint64 ticket)
    {
        const QUrl url = m_tickets.take(ticket);
        auto it = m_pending.find(url);
        if (it == m_pending.end())
            return;
        for (const Waiter &w : std::as_const(it->waiters)) {
            if (w.ticket == ticket)
                it->remember(w);
        }
        it->waiters.removeIf([ticket](const Waiter &w) { return w.ticket == ticket; });
        // Once the body is in, the picture is decoded and cached for whoever comes next.
        if (!it->waiters.isEmpty() || it->received)
            return;
        const UrlSession::TaskId task = it->task;
        m_pending.erase(it);
        if (task)
            m_session->cancel(task);
    }

private:
    struct Waiter {
        quint64 ticket;
        QSize fit;
        ImageCache *cache;
        Done done;
    };
    struct Pending {
        UrlSession::TaskId task = 0;
        quint64 generation = 0;
        bool received = false;
        QList<Waiter> waiters;
        // Of the views that gave up once the body was in.
        QSize leftFit;
        QList<ImageCache *> leftCaches;

        void remember(const Waiter &w)
        {
            leftFit = leftFit.expandedTo(w.fit);
            if (!leftCaches.contains(w.cache))
                leftCaches.append(w.cache);
        }
    };

    bool isCurrent(const QUrl &url, quint64 generation) const
    {
        const auto it = m_pending.constFind(url);
        return it != m_pending.cend() && it->generation == generation;
    }

    void abort(const QUrl &url, quint64 generation)
    {
        if (!isCurrent(url, generation))
            return;
        const UrlSession::TaskId task = m_pending.value(url).task;
        finish(url);
        if (task)
            m_session->cancel(task);
    }

    void onDownloaded(const QUrl &url, quint64 generation, const Result<DownloadResponse> &result)
    {
        const QString path = result ? result->filePath : QString();
        const bool usable = result && result->status >= 200 && result->status < 300 && result->size > 0
                            && result->size <= ImageLoader::kMaxBytes;
        if (!isCurrent(url, generation) || !usable) {
            if (!path.isEmpty())
                QFile::remove(path);
            if (isCurrent(url, generation))
                finish(url);
            return;
        }
        Pending &pending = m_pending[url];
        pending.received = true;
        pending.task = 0;
        dispatch::globalThenMain<QByteArray>(
            this,
            [path] {
                // Only what the answer holds: a buffer of the file's own size, never the cap's.
                QFile file(path);
                QByteArray bytes;
                if (file.open(QIODevice::ReadOnly) && file.size() <= ImageLoader::kMaxBytes)
                    bytes = file.readAll();
                file.remove();
                return bytes.size() > ImageLoader::kMaxBytes ? QByteArray() : bytes;
            },
            [this, url, generation](QByteArray bytes) {
                if (isCurrent(url, generation))
                    decode(url, generation, bytes);
            });
    }

    void decode(const QUrl &url, quint64 generation, const QByteArray &bytes)
    {
        if (bytes.isEmpty()) {
            finish(url);
            return;
        }
        // Views that draw at no particular size want the whole picture.
        const Pending &pending = m_pending[url];
        QSize fit = pending.leftFit;
        bool whole = false;
        for (const Waiter &w : pending.waiters) {
            whole = whole || !w.fit.isValid() || w.fit.isEmpty();
            fit = fit.expandedTo(w.fit);
        }
        if (whole || !fit.isValid() || fit.isEmpty())
            fit = QSize();
        dispatch::globalThenMain<QImage>(
            this, [bytes, fit] { return ImageLoader::decode(bytes, fit); },
            [this, url, generation, fit, bytes](QImage image) {
                if (!isCurrent(url, generation))
                    return;
                if (!image.isNull()) {
                    // Smaller than asked: the picture itself is no larger.
                    const bool whole = !fit.isValid() || image.width() < fit.width() || image.height() < fit.height()
                                       || (image.width() > fit.width() && image.height() > fit.height());
                    // Only a picture decoded smaller than it came may be wanted larger later. A
                    // copy of its own size made here: kept among the decode threads' buffers,
                    // the bodies would keep those threads' pools from shrinking.
                    if (whole)
                        m_bodies.remove(url);
                    else if (!m_bodies.contains(url))
                        m_bodies.insert(url, new QByteArray(bytes.constData(), bytes.size()), int((bytes.size() + 1023) / 1024));
                    const Pending &pending = m_pending[url];
                    QList<ImageCache *> caches = pending.leftCaches;
                    for (const Waiter &w : pending.waiters) {
                        if (!caches.contains(w.cache))
                            caches.append(w.cache);
                    }
                    const QString key = ImageLoader::keyFor(url);
                    for (ImageCache *cache : std::as_const(caches)) {
                        if (ImageCache::alive(cache))
                            cache->insert(key, image, whole);
                    }
                }
                finish(url, image);
            });
    }

    void finish(const QUrl &url, const QImage &image = {})
    {
        const Pending pending = m_pending.take(url);
        for (const Waiter &w : pending.waiters)
            m_tickets.remove(w.ticket);
        for (const Waiter &w : pending.waiters)
            w.done(image);
        if (m_pending.isEmpty())
            m_settle.start();
    }

    // Decoding hundreds of covers while a list flies by leaves the freed buffers of the decode
    // threads (and of the textures that came and went) in the allocator's pools; once no fetch
    // is left, they go back to the system, so the app's size follows what it still shows.
    void settle()
    {
        if (!m_pending.isEmpty())
            return;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }

    UrlSession *m_session;
    QTimer m_settle;
    QHash<QUrl, Pending> m_pending;
    QCache<QUrl, QByteArray> m_bodies{kKeptBodiesKb};   // cost: kilobytes
    QHash<quint64, QUrl> m_tickets;
    quint64 m_nextTicket = 1;
    quint64 m_generation = 0;
};

QReadWriteLock s_variantsLock;

QHash<QString, RemoteImageProvider::Variant> &variants()
{
    static QHash<QString, RemoteImageProvider::Variant> table{
        {QStringLiteral("circle"), &RemoteImageProvider::circle},
        {QStringLiteral("rounded"), &RemoteImageProvider::rounded},
    };
    return table;
}

// The picture scaled to cover size and cropped to it around the centre.
QImage filled(const QImage &picture, const QSize &size)
{
    const QImage scaled = picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(),
                       size.height());
}

QImage clipped(const QImage &picture, const QPainterPath &path)
{
    QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(path);
    painter.drawImage(0, 0, picture);
    return out;
}

} // namespace

namespace {
QSet<const ImageCache *> &liveCaches()
{
    static QSet<const ImageCache *> caches;
    return caches;
}
} // namespace

ImageCache::ImageCache(qint64 maxBytes) : m_cache(int(maxBytes / 1024))
{
    liveCaches().insert(this);
}

ImageCache::~ImageCache()
{
    liveCaches().remove(this);
}

bool ImageCache::alive(const ImageCache *cache)
{
    return liveCaches().contains(cache);
}

bool ImageCache::serves(const QString &key, const QSize &fit) const
{
    const Entry *entry = m_cache.object(key);
    if (!entry)
        return false;
    if (entry->whole)
        return true;
    return fit.isValid() && !fit.isEmpty() && entry->image.width() >= fit.width() && entry->image.height() >= fit.height();
}

ImageCache *ImageCache::shared()
{
    static ImageCache *cache = new ImageCache;
    return cache;
}

QImage ImageCache::image(const QString &key) const
{
    if (const Entry *entry = m_cache.object(key))
        return entry->image;
    return {};
}

void ImageCache::insert(const QString &key, const QImage &image, bool whole)
{
    // The fourth byte of an opaque 32-bit pixel holds nothing.
    const QImage kept = image.depth() == 32 && !image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB888) : image;
    m_cache.insert(key, new Entry{kept, whole}, int(std::max<qint64>(1, (kept.sizeInBytes() + 1023) / 1024)));
}

void RemoteImageProvider::addVariant(const QString &name, Variant variant)
{
    QWriteLocker lock(&s_variantsLock);
    variants().insert(name, std::move(variant));
}

QImage RemoteImageProvider::circle(const QImage &picture, const QSize &size, const QString &)
{
    QPainterPath path;
    path.addEllipse(QRectF(QPointF(0, 0), size));
    return clipped(picture, path);
}

QImage RemoteImageProvider::rounded(const QImage &picture, const QSize &size, const QString &arg)
{
    const double radius = qBound(0.0, arg.toDouble(), std::min(size.width(), size.height()) / 2.0);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return clipped(picture, path);
}

QImage RemoteImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString path = id.section(u'#', 0, 0);
    const qsizetype slash = path.indexOf(u'/');
    const QString variant = slash < 0 ? QStringLiteral("plain") : path.left(slash);
    QImage img = m_cache->image(slash < 0 ? path : path.mid(slash + 1));
    const bool wanted = requestedSize.isValid() && !requestedSize.isEmpty();
    Variant draw;
    if (variant != u"plain") {
        QReadLocker lock(&s_variantsLock);
        draw = variants().value(variant.section(u':', 0, 0));
    }
    if (!img.isNull() && draw) {
        const int side = std::min(img.width(), img.height());
        const QSize target = wanted ? requestedSize : QSize(side, side);
        img = draw(filled(img, target), target, variant.section(u':', 1));
    } else if (!img.isNull() && wanted) {
        img = img.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    // Views get the 32-bit pixels every renderer takes as they are.
    if (img.format() == QImage::Format_RGB888)
        img = img.convertToFormat(QImage::Format_RGB32);
    if (size)
        *size = img.size();
    return img;
}

ImageLoader::ImageLoader(QObject *parent)
    : ImageLoader(AppServices::instance().session, AppServices::instance().images, parent)
{
}

ImageLoader::ImageLoader(UrlSession *session, ImageCache *cache, QObject *parent)
    : QObject(parent), m_session(session), m_cache(cache)
{
}

ImageLoader::~ImageLoader()
{
    if (m_ticket && m_session)
        ImageFetcher::forSession(m_session)->cancel(m_ticket);
}

void ImageLoader::setUrl(const QUrl &url)
{
    if (url == m_url && (hasImage() || isLoading()))
        return;
    m_url = url;
    Q_EMIT urlChanged();
    if (!m_complete)
        return;   // componentComplete() loads it, with the size known
    if (url.isEmpty())
        clear();
    else
        load(url);
}

void ImageLoader::setSourceSize(const QSize &size)
{
    if (size == m_sourceSize)
        return;
    m_sourceSize = size;
    Q_EMIT sourceSizeChanged();
    if (m_url.isEmpty() || !m_complete)
        return;
    // A download under way decodes large enough for the newest size when it lands; a picture
    // shown is loaded again only when it would now be drawn larger than it was decoded (from
    // the body kept when there is one).
    if (m_ticket)
        ImageFetcher::forSession(m_session)->resize(m_ticket, size);
    else if (m_cache && !(size.isValid() && size.isEmpty() && hasImage()) && !m_cache->serves(keyFor(m_url), size))
        load(m_url);
}

void ImageLoader::setVariant(const QString &variant)
{
    const QString value = variant.isEmpty() ? QStringLiteral("plain") : variant;
    if (value == m_variant)
        return;
    m_variant = value;
    if (hasImage())
        publish(m_key);
    else
        Q_EMIT sourceChanged();
}

QString ImageLoader::keyFor(const QUrl &url)
{
    return QString::fromLatin1(url.toEncoded().toPercentEncoding());
}

QByteArray ImageLoader::formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    if (bytes.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    return {};
}

QImage ImageLoader::decode(const QByteArray &bytes, const QSize &fit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // A format named by the first bytes goes straight to its plugin (guessing would load the
    // plugins listed before it to ask them first); anything else is left to the plugins to
    // recognise.
    const QByteArray format = formatOf(bytes);
    QImageReader reader(&buffer, format);
    if (!format.isEmpty())
        reader.setAutoDetectImageFormat(false);
    // Whatever the header claims, nothing past the limit is decoded.
    reader.setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // Past the decoded limit only a format that scales while it reads (PNG, JPEG, WebP) is
    // shown: it never holds the full picture. Any other shows the placeholder.
    const bool large = size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide
                       || qint64(size.width()) * size.height() > kMaxPixels;
    if (large && (!reader.supportsOption(QImageIOHandler::ScaledSize) || size.width() > kMaxScaledSourceSide
                  || size.height() > kMaxScaledSourceSide))
        return {};
    QSize target = size;
    if (fit.isValid() && !fit.isEmpty()) {
        const QSize covering = size.scaled(fit, Qt::KeepAspectRatioByExpanding);
        if (covering.width() < size.width())
            target = covering;
    }
    if (target.width() > kMaxSide || target.height() > kMaxSide)
        target = target.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
    if (target != size)
        reader.setScaledSize(target);
    return reader.read();
}

void ImageLoader::load(const QUrl &url)
{
    m_currentURL = url;
    if (m_ticket) {
        ImageFetcher::forSession(m_session)->cancel(m_ticket);
        m_ticket = 0;
    }
    const quint64 generation = ++m_generation;
    if (!m_cache) {
        setLoading(0, false);
        return;   // a test that gave no cache shows no covers
    }
    const QString key = keyFor(url);
    // A view not laid out yet shows whatever is cached; its size, when it comes, says whether
    // that is enough.
    const bool unsized = m_sourceSize.isValid() && m_sourceSize.isEmpty();
    if (m_cache->serves(key, m_sourceSize) || (unsized && m_cache->contains(key))) {
        publish(key);
        setLoading(0, false);
        return;
    }
    unpublish();
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || !m_session) {
        setLoading(0, false);
        return;   // covers are only ever fetched over the web
    }
    QPointer<ImageLoader> self(this);
    const quint64 ticket = ImageFetcher::forSession(m_session)->fetch(url, m_sourceSize, m_cache, [self, url, key, generation](const QImage &) {
        if (!self || self->m_generation != generation)
            return;
        self->setLoading(0, false);
        if (self->m_currentURL == url && self->m_cache->contains(key))
            self->publish(key);
    });
    if (m_generation == generation)
        setLoading(ticket, false);
}

void ImageLoader::loadWhole(UrlSession *session, ImageCache *cache, const QUrl &url, QObject *context,
                            std::function<void(QImage)> done)
{
    const QString key = keyFor(url);
    QPointer<QObject> guard(context);
    // The cache's own copy, so the picture's pixels are held once.
    auto answer = [guard, cache, key, done = std::move(done)](const QImage &decoded) {
        if (!guard)
            return;
        done(ImageCache::alive(cache) && cache->serves(key, QSize()) ? cache->image(key) : decoded);
    };
    const QString scheme = url.scheme().toLower();
    if ((cache && cache->serves(key, QSize())) || (scheme != u"http" && scheme != u"https") || !session) {
        QMetaObject::invokeMethod(context, [answer] { answer({}); }, Qt::QueuedConnection);
        return;
    }
    ImageFetcher::forSession(session)->fetch(url, QSize(), cache, answer);
}

void ImageLoader::componentComplete()
{
    m_complete = true;
    if (!m_url.isEmpty())
        load(m_url);
}

void ImageLoader::clear()
{
    if (m_ticket)
        ImageFetcher::forSession(m_session)->cancel(m_ticket);
    ++m_generation;
    setLoading(0, false);
    m_currentURL = QUrl();
    unpublish();
}

void ImageLoader::setLoading(quint64 ticket, bool decoding)
{
    const bool was = isLoading();
    m_ticket = ticket;
    m_decoding = decoding;
    if (was != isLoading())
        Q_EMIT loadingChanged();
}

void ImageLoader::publish(const QString &key)
{
    m_key = key;
    // The fragment changes on every publication so QML asks the provider again.
    m_source = QUrl(QStringLiteral("image://remote/") + m_variant + u'/' + key + u'#'
                    + QString::number(++m_publications));
    Q_EMIT sourceChanged();
}

void ImageLoader::unpublish()
{
    m_key.clear();
    if (m_source.isEmpty())
        return;
    m_source = QUrl();
    Q_EMIT sourceChanged();
}
