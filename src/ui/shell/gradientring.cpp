/*
 * Holds the ring's colours and line width and strokes them as an ellipse; a setter that sees a
 * real change stores it, signals it and calls update(), which schedules a later paint() that reads
 * both values.
 */
#include "gradientring.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPen>

GradientRing::GradientRing(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GradientRing::setColors(const QList<QColor> &colors)
{
    if (m_colors == colors)
        return;
    m_colors = colors;
    Q_EMIT colorsChanged();
    update();
}

void GradientRing::setLineWidth(qreal width)
{
    if (qFuzzyCompare(m_lineWidth, width))
        return;
    m_lineWidth = width;
    Q_EMIT lineWidthChanged();
    update();
}

void GradientRing::paint(QPainter *painter)
{
    // At or below the line width, the inset box would be empty or inverted.
    if (m_colors.isEmpty() || width() <= m_lineWidth || height() <= m_lineWidth)
        return;
    // The pen straddles its path, so half its width is taken off each side: 40 wide with a 2.5
    // line gives 1.25 to 38.75, and the stroke's outer edge lands on 0 and 40.
    const QRectF box = QRectF(0, 0, width(), height()).adjusted(m_lineWidth / 2, m_lineWidth / 2,
                                                                -m_lineWidth / 2, -m_lineWidth / 2);
    // Qt's conical gradient turns counter-clockwise from its angle: the stops go in backwards
    // so the colours follow each other clockwise.
    QConicalGradient gradient(box.center(), 0);
    const qsizetype last = m_colors.size() - 1;
    // Three colours land at 1.0, 0.5 and 0.0; a single one goes to 0.0, avoiding a division by
    // zero.
    for (qsizetype i = 0; i <= last; ++i)
        gradient.setColorAt(last > 0 ? 1.0 - double(i) / double(last) : 0.0, m_colors.at(i));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QBrush(gradient), m_lineWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(box);
}
