#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

// The cover with the current lyric line drawn over its lower part, for the desktop's media
// controls. Offscreen (QImage + QPainter), safe on any thread. Nothing for a null cover.
std::optional<QImage> imageWithLyrics(const QImage &cover, const QString &line,
                                      const QColor &textColor = Qt::white, int fontSize = 28);
