#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class UrlSession;

// The one in-memory picture cache of every remote image, bounded by decoded bytes. Main thread.
class ImageCache {
public:
    explicit ImageCache(qint64 maxBytes = 96ll * 1024 * 1024);
    static ImageCache *shared();

    bool contains(const QString &key) const { return m_cache.contains(key); }
    QImage image(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    void clear() { m_cache.clear(); }

private:
    QCache<QString, QImage> m_cache;   // cost: kilobytes
};

// Serves cached pictures to QML as "image://remote/<key>".
class RemoteImageProvider : public QQuickImageProvider {
public:
    explicit RemoteImageProvider(ImageCache *cache) : QQuickImageProvider(QQuickImageProvider::Image), m_cache(cache) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    ImageCache *m_cache;
};

// Fetches, decodes (off the main thread) and caches the picture at one address for one view.
// Only http and https are fetched; an answer over the byte limit, too many pixels or not a
// picture leaves the placeholder. A result for an address that is no longer current is dropped.
class ImageLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged FINAL)
    // The address the view shows ("image://remote/…"), empty while there is no picture.
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged FINAL)
public:
    static constexpr qint64 kMaxBytes = 12 * 1024 * 1024;
    static constexpr int kMaxSide = 2048;        // larger pictures are scaled down
    static constexpr qint64 kMaxPixels = 40'000'000;   // larger ones are not decoded at all

    explicit ImageLoader(QObject *parent = nullptr);
    ImageLoader(UrlSession *session, ImageCache *cache, QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    QUrl source() const { return m_source; }
    bool hasImage() const { return !m_source.isEmpty(); }

    void load(const QUrl &url);
    void clear();

    // Decodes picture bytes within the pixel limits; a null image when they are no picture.
    static QImage decode(const QByteArray &bytes);
    static QString keyFor(const QUrl &url);

Q_SIGNALS:
    void urlChanged();
    void sourceChanged();

private:
    void publish(const QString &key);
    void unpublish();

    UrlSession *m_session;
    ImageCache *m_cache;
    QUrl m_url;
    QUrl m_currentURL;
    QUrl m_source;
    quint64 m_task = 0;
    quint64 m_generation = 0;
};
