#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QQuickImageProvider>
#include <QReadWriteLock>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class UrlSession;

// The one in-memory picture cache of every remote image, bounded by decoded bytes; one entry an
// address. Main thread. Pictures are kept at the largest size a view asked for, and opaque ones
// (the usual JPEG cover) at three bytes a pixel, so 12 MB hold some 1,500 song-row covers (or
// forty-five 300-pixel ones); scrolling through thousands of songs then costs the app no more.
class ImageCache {
public:
    explicit ImageCache(qint64 maxBytes = 12ll * 1024 * 1024);
    ~ImageCache();
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;
    static ImageCache *shared();
    // Whether cache still exists (a download may outlive the view and cache that wanted it).
    static bool alive(const ImageCache *cache);

    bool contains(const QString &key) const { return m_cache.contains(key); }
    // Whether the entry can be drawn to fill fit without losing detail: it was decoded at least
    // that large, or whole (empty fit: only a whole picture serves).
    bool serves(const QString &key, const QSize &fit) const;
    // The picture in the format it is kept in (any QImage format).
    QImage image(const QString &key) const;
    // whole: the picture as it came, not scaled down.
    void insert(const QString &key, const QImage &image, bool whole = true);
    void clear() { m_cache.clear(); }

private:
    struct Entry {
        QImage image;
        bool whole = true;
    };
    QCache<QString, Entry> m_cache;   // cost: kilobytes
};

// Serves cached pictures to QML as "image://remote/<variant>/<key>", drawn at the requested
// size: "plain" as it is, "circle" cut to a circle, "rounded:<radius>" with rounded corners (the
// radius in pixels of the requested size). Drawn in C++ so it renders under any scene graph
// backend and costs nothing per frame. Main thread (the views load it synchronously).
class RemoteImageProvider : public QQuickImageProvider {
public:
    // Draws a picture, already cropped to fill size, for one variant; arg is the text after ':'.
    using Variant = std::function<QImage(const QImage &picture, const QSize &size, const QString &arg)>;

    explicit RemoteImageProvider(ImageCache *cache) : QQuickImageProvider(QQuickImageProvider::Image), m_cache(cache) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Adds a variant under name (letters only), e.g. a blurred backdrop.
    static void addVariant(const QString &name, Variant variant);
    static QImage circle(const QImage &picture, const QSize &size, const QString &arg);
    static QImage rounded(const QImage &picture, const QSize &size, const QString &arg);

private:
    ImageCache *m_cache;
};

// Fetches, decodes (off the main thread, at the view's size) and caches the picture at one
// address for one view. Only http and https are fetched; an answer over the byte limit (checked
// while it streams), too many pixels or not a picture leaves the placeholder. Views of the same
// address share one download and one decode, at the largest size among them; a picture that
// arrived is cached even when the views that asked have gone, so it is never fetched again
// while it is cached. A result for an address that is no longer current is dropped. Made by
// QML, it looks at the cache only once all its properties are set, so a row whose size binding
// comes after its address is not taken for a view that wants the whole picture.
class ImageLoader : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged FINAL)
    // The size in device pixels the view draws at; the picture is decoded no larger than that
    // needs (not set: up to the side limit). An empty size is a view not laid out yet: any
    // cached picture does until it has a size.
    Q_PROPERTY(QSize sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceSizeChanged FINAL)
    // How the provider draws it: "plain", "circle", "rounded:<radius>", or an added variant.
    Q_PROPERTY(QString variant READ variant WRITE setVariant NOTIFY sourceChanged FINAL)
    // The address the view shows ("image://remote/…"), empty while there is no picture.
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged FINAL)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged FINAL)
public:
    static constexpr qint64 kMaxBytes = 12 * 1024 * 1024;
    static constexpr int kMaxSide = 2048;        // larger pictures are scaled down
    // Pictures are decoded at the size the view shows. Past 4096 x 4096 (a 5000 x 5000 cover
    // would cost ~100 MB decoded) only a format that scales while it reads is decoded, up to
    // kMaxScaledSourceSide a side; any other shows the placeholder.
    static constexpr int kMaxDecodedSide = 4096;
    static constexpr qint64 kMaxPixels = qint64(kMaxDecodedSide) * kMaxDecodedSide;
    static constexpr int kMaxScaledSourceSide = 16384;

    // QML's: the session and cache from AppServices.
    explicit ImageLoader(QObject *parent = nullptr);
    ImageLoader(UrlSession *session, ImageCache *cache, QObject *parent = nullptr);
    ~ImageLoader() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    QSize sourceSize() const { return m_sourceSize; }
    void setSourceSize(const QSize &size);
    QString variant() const { return m_variant; }
    void setVariant(const QString &variant);
    QUrl source() const { return m_source; }
    bool hasImage() const { return !m_source.isEmpty(); }
    bool isLoading() const { return m_ticket != 0 || m_decoding; }

    void load(const QUrl &url);
    void clear();

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    // Decodes picture bytes within the pixel limits, no larger than needed to fill fit (when
    // valid); a null image when they are no picture.
    static QImage decode(const QByteArray &bytes, const QSize &fit = {});
    // The format the first bytes name (jpeg, png, gif, webp, bmp), or empty: a reader told it
    // loads that one image plugin, where one left to guess loads and asks every plugin.
    static QByteArray formatOf(const QByteArray &bytes);
    // The whole picture at url for a part that shows no view of it (the desktop's media
    // controls): the cached one when the cache holds it whole, else loaded through the download
    // the views share, and cached. done gets it (null when there is none) on a later turn, and
    // is not called once context is gone.
    static void loadWhole(UrlSession *session, ImageCache *cache, const QUrl &url, QObject *context,
                          std::function<void(QImage)> done);
    static QString keyFor(const QUrl &url);

Q_SIGNALS:
    void urlChanged();
    void sourceSizeChanged();
    void sourceChanged();
    void loadingChanged();

private:
    void publish(const QString &key);
    void unpublish();
    void setLoading(quint64 ticket, bool decoding);

    UrlSession *m_session;
    ImageCache *m_cache;
    QUrl m_url;
    QUrl m_currentURL;
    QSize m_sourceSize;
    QString m_variant = QStringLiteral("plain");
    QString m_key;
    QUrl m_source;
    quint64 m_ticket = 0;     // the shared fetch this view waits on
    bool m_decoding = false;
    quint64 m_generation = 0;     // of load requests
    quint64 m_publications = 0;   // the source's fragment
    bool m_complete = true;       // false while QML is still setting the properties
};
