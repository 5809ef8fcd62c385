/*
 * Serves Qt Quick with pictures derived from cached covers: a small blur, a tinted backdrop, and
 * circular or rounded crops, plus a shadow shape that needs no cover. requestImage reads the kind
 * from the id, fetches the source from the cache where one is needed, and hands it to the matching
 * drawing function. Those functions work from their arguments alone and return a null image for
 * unusable input, which requestImage passes on with its size.
 */
#include "coverimageprovider.h"

#include "imageloader.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// One horizontal and one vertical box pass of the given radius over a premultiplied image.
void boxBlur(QImage &img, int radius)
{
    // Pixels are accessed as QRgb below, so the image must be in a 32-bit format; blurred()
    // converts it beforehand.
    const int w = img.width();
    const int h = img.height();
    // One buffer serves both passes, so it is as long as the longer side.
    QList<QRgb> line(std::max(w, h));
    for (int pass = 0; pass < 2; ++pass) {
        const bool horizontal = pass == 0;
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int l = 0; l < lines; ++l) {
            auto pixel = [&](int i) -> QRgb & {
                return horizontal ? reinterpret_cast<QRgb *>(img.scanLine(l))[i]
                                  : reinterpret_cast<QRgb *>(img.scanLine(i))[l];
            };
            // The line is copied first because results are written back in place; otherwise each
            // average would take in neighbours that are already blurred.
            for (int i = 0; i < length; ++i)
                line[i] = pixel(i);
            for (int i = 0; i < length; ++i) {
                int a = 0, r = 0, g = 0, b = 0, n = 0;
                // The window is cut off at the edges and n counts what is left. With radius 2,
                // pixel 0 averages three pixels and an inner one five, so borders do not darken.
                for (int k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k) {
                    const QRgb c = line[k];
                    a += qAlpha(c);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                    ++n;
                }
                pixel(i) = qRgba(r / n, g / n, b / n, a / n);
            }
        }
    }
}

} // namespace

// The cache is consulted at each cover request, so it must stay alive as long as the provider is
// in use.
CoverImageProvider::CoverImageProvider(ImageCache *cache)
    : QQuickImageProvider(QQuickImageProvider::Image), m_cache(cache)
{
}

QImage CoverImageProvider::blurred(const QImage &image)
{
    if (image.isNull())
        return {};
    // Shrinking does most of the blurring and keeps the passes cheap: a 600x300 cover becomes
    // 48x24. The result stays that small and is meant to be stretched when drawn.
    QImage small = image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Repeated box blurs come close to a Gaussian; three of radius 2 let a pixel spread up to six
    // pixels each way.
    for (int i = 0; i < 3; ++i)
        boxBlur(small, 2);
    return small;
}

QImage CoverImageProvider::backdrop(const QImage &image, const QSize &size, const QColor &tint)
{
    const QImage small = blurred(image);
    if (small.isNull() || size.isEmpty())
        return {};
    QImage out(size, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales the blur to cover the whole area and centres it, cutting off the excess. A 48x24 blur
    // on 400x400 becomes 800x400 and is drawn from x = -200.
    const QSizeF covering = QSizeF(small.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF((size.width() - covering.width()) / 2, (size.height() - covering.height()) / 2), covering),
                      small);
    painter.fillRect(out.rect(), tint);
    return out;
}

QImage CoverImageProvider::shade(double side, double radius, const QSize &size)
{
    // Written as a negation so that NaN is refused too. It also ensures the upper bound of the
    // radius clamp below is not negative.
    if (!(side > 0) || size.isEmpty())
        return {};
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawing uses the cover's own units on a canvas 8 wider and 12 taller than the cover. For
    // side 100 that is 108x112, so a 216x224 request scales by 2.
    painter.scale(size.width() / (side + 8), size.height() / (side + 12));
    painter.setPen(Qt::NoPen);
    const double r = std::clamp(radius, 0.0, side / 2);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.10));
    // The outer shape reaches 4 units past the cover at left and right and 12 below it; its radius
    // grows by the same 4 to keep the corners parallel.
    painter.drawRoundedRect(QRectF(0, 4, side + 8, side + 8), r + 4, r + 4);
    painter.drawRoundedRect(QRectF(4, 0, side, side), r, r);
    painter.setBrush(QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.2f));
    painter.drawRoundedRect(QRectF(4, 0, side, side), r, r);
    return out;
}

QImage CoverImageProvider::clipped(const QImage &image, int side, bool circle, double radiusFraction)
{
    if (image.isNull() || side <= 0)
        return {};
    // Takes the largest centred square, so the cover is cropped and not squashed: 600x400 gives a
    // 400 square starting at x = 100.
    const int crop = std::min(image.width(), image.height());
    const QImage square = image.copy((image.width() - crop) / 2, (image.height() - crop) / 2, crop, crop)
                              .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (circle) {
        path.addEllipse(QRectF(0, 0, side, side));
    } else {
        // The radius is a fraction of the side, so 0.25 at side 200 gives 50. Half the side is the
        // limit, where the shape is already a circle.
        const double r = std::clamp(radiusFraction, 0.0, 0.5) * side;
        path.addRoundedRect(QRectF(0, 0, side, side), r, r);
    }
    painter.setClipPath(path);
    painter.drawImage(0, 0, square);
    return out;
}

QImage CoverImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Without a slash this is -1, and left(-1) returns the whole id; that is how shade ids, which
    // name no cover, get through.
    const qsizetype slash = id.indexOf(u'/');
    const QString kind = id.left(slash);
    if (kind.startsWith(u"shade-")) {
        // The form is "shade-side-radius", such as "shade-100-12". A different number of parts, or
        // no usable requested size, gives a null image.
        const QStringList parts = kind.split(u'-');
        const QImage result = parts.size() == 3 && requestedSize.isValid() && !requestedSize.isEmpty()
                                  ? shade(parts[1].toDouble(), parts[2].toDouble(), requestedSize.boundedTo(QSize(8192, 8192)))
                                  : QImage();
        if (size)
            *size = result.size();
        return result;
    }
    // The cover's key runs from the first slash to the next '#'. What follows the '#' is ignored,
    // so "circle/abc#1" and "circle/abc#2" both look up "abc".
    const QImage source = slash < 0 ? QImage() : m_cache->image(id.mid(slash + 1).section(u'#', 0, 0));
    QImage result;
    if (!source.isNull()) {
        // Crops use the larger requested dimension, or the cover's shorter side when no size was
        // asked for, held to 1 to 2048. A 120x80 request gives 120.
        const int side = std::clamp(requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height())
                                                            : std::min(source.width(), source.height()),
                                    1, 2048);
        // The blur ignores the requested size, while a backdrop needs one. "rounded-" is followed
        // by the radius fraction, as in "rounded-0.1". An unknown kind leaves the result null.
        if (kind == u"blur")
            result = blurred(source);
        else if (kind == u"backdrop-dark" || kind == u"backdrop-light")
            result = requestedSize.isValid() && !requestedSize.isEmpty()
                         ? backdrop(source, requestedSize.boundedTo(QSize(8192, 8192)),
                                    kind == u"backdrop-dark" ? QColor::fromRgbF(0, 0, 0, 0.5) : QColor::fromRgbF(1, 1, 1, 0.5))
                         : QImage();
        else if (kind == u"circle")
            result = clipped(source, side, true, 0);
        else if (kind.startsWith(u"rounded-"))
            result = clipped(source, side, false, kind.mid(8).toDouble());
    }
    if (size)
        *size = result.size();
    return result;
}
