#pragma once

#include <QImage>
#include <QQuickImageProvider>

class ImageCache;

// Draws cached covers in the player's variants, so no shader effect is needed:
// "image://playercover/blur/<key>", ".../circle/<key>" and ".../rounded-<fraction>/<key>",
// where key is the remote image's cache key. Images must be requested synchronously (the cache
// lives on the main thread).
class CoverImageProvider : public QQuickImageProvider {
public:
    explicit CoverImageProvider(ImageCache *cache);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // A small, heavily blurred copy; the view scales it up smoothly.
    static QImage blurred(const QImage &image);
    // The centre square of the image at side pixels, clipped to a circle or to corners of
    // radiusFraction × side; transparent outside.
    static QImage clipped(const QImage &image, int side, bool circle, double radiusFraction);

private:
    ImageCache *m_cache;
};
