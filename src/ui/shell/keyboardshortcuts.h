#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;
class QQuickItem;

// The window's keyboard shortcuts. Ctrl+F, Ctrl+L and Ctrl+Q act everywhere; Space and the
// Left/Right arrows act only when the focused control has no use of its own for them (a text
// field types a space, a button presses, a slider or list moves), so they never take a key
// from the control a user is on.
class KeyboardShortcuts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged FINAL)
public:
    using QObject::QObject;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);

    // Whether item (the focused one) uses key itself.
    static bool itemUsesKey(const QQuickItem *item, int key);

Q_SIGNALS:
    void windowChanged();
    void playPauseRequested();
    // direction: -1 back, +1 forward.
    void skipRequested(int direction);
    void searchRequested();
    void lyricsRequested();
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handle(const QKeyEvent *event);

    QPointer<QQuickWindow> m_window;
};
