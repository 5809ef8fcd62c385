#include "lyricartwork.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

std::optional<QImage> imageWithLyrics(const QImage &cover, const QString &line, const QColor &textColor, int fontSize)
{
    if (cover.isNull())
        return std::nullopt;
    QImage image = cover.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    QPainter painter(&image);
    if (!painter.isActive())
        return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The font size is meant for a 500-pixel cover; scale it with the image.
    const int w = image.width();
    const int h = image.height();
    QFont font = painter.font();
    font.setPixelSize(std::max(8, fontSize * std::min(w, h) / 500));
    font.setBold(true);
    painter.setFont(font);

    const int margin = std::max(4, w / 25);
    const QRect textArea(margin, 0, w - 2 * margin, h);
    const QRect needed = painter.fontMetrics().boundingRect(textArea, Qt::AlignHCenter | Qt::TextWordWrap, line);
    const int bandHeight = std::min(h, needed.height() + 2 * margin);
    const QRect band(0, h - bandHeight, w, bandHeight);
    painter.fillRect(band, QColor(0, 0, 0, 140));   // keeps the line readable on light covers
    painter.setPen(textColor);
    painter.drawText(band.adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, line);
    painter.end();
    return image;
}
