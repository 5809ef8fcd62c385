#pragma once

#include <QImage>
#include <QQuickImageProvider>

class ImageCache;

// Draws cached covers in the player's variants, so no shader effect is needed:
// "image://playercover/shade-<side>-<radius>" (no cover needed), "image://playercover/blur/<key>", ".../backdrop-dark/<key>" and ".../backdrop-light/<key>" (at
// the requested size), ".../circle/<key>" and ".../rounded-<fraction>/<key>",
// where key is the remote image's cache key. Images must be requested synchronously (the cache
// lives on the main thread).
class CoverImageProvider : public QQuickImageProvider {
public:
    explicit CoverImageProvider(ImageCache *cache);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // A small, heavily blurred copy; the view scales it up smoothly.
    static QImage blurred(const QImage &image);
    // The blurred copy scaled to cover size (cropped around the centre) under tint: the player's
    // whole background in one picture, drawn as it is. Opaque when the image is.
    static QImage backdrop(const QImage &image, const QSize &size, const QColor &tint);
    // The still shapes under the player's cover of side items with corners of radius: its soft
    // shadow and pale fill, in one picture of (side + 8) x (side + 12) items drawn at size; the
    // shape lies at (4, 0).
    static QImage shade(double side, double radius, const QSize &size);
    // The centre square of the image at side pixels, clipped to a circle or to corners of
    // radiusFraction × side; transparent outside.
    static QImage clipped(const QImage &image, int side, bool circle, double radiusFraction);

private:
    ImageCache *m_cache;
};
