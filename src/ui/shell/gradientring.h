#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A circle's outline painted with an angular gradient, drawn once into a texture with QPainter:
// it shows the same under every scene renderer (the software one tests use, OpenGL in a real
// window) and costs nothing per frame.
class GradientRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The colours evenly spread clockwise from the right (3 o'clock), the last meeting the first.
    Q_PROPERTY(QList<QColor> colors READ colors WRITE setColors NOTIFY colorsChanged FINAL)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged FINAL)
public:
    explicit GradientRing(QQuickItem *parent = nullptr);

    QList<QColor> colors() const { return m_colors; }
    void setColors(const QList<QColor> &colors);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorsChanged();
    void lineWidthChanged();

private:
    QList<QColor> m_colors;
    qreal m_lineWidth = 2.5;
};
