#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

// Where the window's keyboard focus is, for the one focus ring the shell draws over everything:
// shown after Tab, the arrow keys or a shortcut moved the focus, hidden again by a mouse press or
// a touch. The ring's place is read when a frame was drawn and changes only when it moved, so it
// costs nothing while nothing changes. It also keeps Tab in the order rows stand in lists, and
// scrolls a control the keyboard reaches into view.
class FocusRing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(bool shown READ shown NOTIFY changed FINAL)
    // In the window's scene coordinates.
    Q_PROPERTY(QRectF rect READ rect NOTIFY changed FINAL)
public:
    using QObject::QObject;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    bool shown() const { return m_shown; }
    QRectF rect() const { return m_rect; }

Q_SIGNALS:
    void windowChanged();
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<QQuickWindow> m_window;
    bool m_keyboard = false;
    bool m_shown = false;
    QRectF m_rect;
};
