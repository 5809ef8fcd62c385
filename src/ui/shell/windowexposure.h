#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Whether anyone can see the window: it is exposed (mapped, on this workspace), not minimised
// or hidden, the application is not hidden or suspended, and on X11 it is not fully covered by
// other windows (which Qt alone still counts as exposed). Animations that only please the eye
// run while this holds, so a window nobody sees draws no frames.
class WindowExposure : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(bool seen READ seen NOTIFY seenChanged FINAL)
public:
    using QObject::QObject;
    ~WindowExposure() override;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    bool seen() const { return m_seen; }

    // What the X server last said of the window with this id: true while fully covered.
    static bool isObscured(WId id);

Q_SIGNALS:
    void windowChanged();
    void seenChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    void watchObscured();

    QPointer<QWindow> m_window;
    QList<QMetaObject::Connection> m_connections;
    bool m_seen = false;
};
