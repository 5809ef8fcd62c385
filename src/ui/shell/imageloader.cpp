#include "imageloader.h"

#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

ImageCache::ImageCache(qint64 maxBytes) : m_cache(int(maxBytes / 1024)) {}

ImageCache *ImageCache::shared()
{
    static ImageCache *cache = new ImageCache;
    return cache;
}

QImage ImageCache::image(const QString &key) const
{
    if (QImage *img = m_cache.object(key))
        return *img;
    return {};
}

void ImageCache::insert(const QString &key, const QImage &image)
{
    m_cache.insert(key, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
}

QImage RemoteImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage img = m_cache->image(id.section(u'#', 0, 0));
    if (!img.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
        img = img.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (size)
        *size = img.size();
    return img;
}

ImageLoader::ImageLoader(QObject *parent) : ImageLoader(UrlSession::shared(), ImageCache::shared(), parent) {}

ImageLoader::ImageLoader(UrlSession *session, ImageCache *cache, QObject *parent)
    : QObject(parent), m_session(session), m_cache(cache)
{
}

void ImageLoader::setUrl(const QUrl &url)
{
    if (url == m_url && (hasImage() || m_task))
        return;
    m_url = url;
    Q_EMIT urlChanged();
    if (url.isEmpty())
        clear();
    else
        load(url);
}

QString ImageLoader::keyFor(const QUrl &url)
{
    return QString::fromLatin1(url.toEncoded().toPercentEncoding());
}

QImage ImageLoader::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    return reader.read();
}

void ImageLoader::load(const QUrl &url)
{
    m_currentURL = url;
    if (m_task) {
        m_session->cancel(m_task);
        m_task = 0;
    }
    const QString key = keyFor(url);
    if (m_cache->contains(key)) {
        publish(key);
        return;
    }
    unpublish();
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return;   // covers are only ever fetched over the web
    UrlRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    const quint64 generation = ++m_generation;
    m_task = m_session->dataTask(request, this, [this, url, key, generation](Result<UrlResponse> result) {
        if (generation == m_generation)
            m_task = 0;
        if (!result || m_currentURL != url)
            return;
        const QByteArray body = result->bodyOrEmpty();
        if (body.isEmpty() || body.size() > kMaxBytes)
            return;
        dispatch::globalThenMain<QImage>(
            this, [body] { return decode(body); },
            [this, url, key](QImage image) {
                if (image.isNull() || m_currentURL != url)
                    return;
                m_cache->insert(key, image);
                publish(key);
            });
    });
}

void ImageLoader::clear()
{
    if (m_task) {
        m_session->cancel(m_task);
        m_task = 0;
    }
    ++m_generation;
    m_currentURL = QUrl();
    unpublish();
}

void ImageLoader::publish(const QString &key)
{
    // The fragment changes on every publication so QML asks the provider again.
    m_source = QUrl(QStringLiteral("image://remote/") + key + u'#' + QString::number(++m_generation));
    Q_EMIT sourceChanged();
}

void ImageLoader::unpublish()
{
    if (m_source.isEmpty())
        return;
    m_source = QUrl();
    Q_EMIT sourceChanged();
}
