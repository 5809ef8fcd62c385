/*
 * Watches one window and turns certain key presses into signals. setWindow() installs this object
 * as an event filter, so eventFilter() sees a press before the window hands it to the focused
 * item, and passes it to handle(). For the plain keys handle() first asks itemUsesKey() about the
 * focused item. A true result swallows the press; false lets it travel on.
 */
#include "keyboardshortcuts.h"

#include <QKeyEvent>
#include <QQuickItem>

void KeyboardShortcuts::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    // The old window must lose the filter, or its keys would go on raising signals here.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    Q_EMIT windowChanged();
}

bool KeyboardShortcuts::itemUsesKey(const QQuickItem *item, int key)
{
    // Climbs the parents because focus may rest on an inner part of a control. With no focused
    // item the loop is skipped and the key counts as free.
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        // Text takes every plain key.
        if (i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit"))
            return true;
        if (key == Qt::Key_Space && (i->inherits("QQuickAbstractButton") || i->inherits("QQuickComboBox")))
            return true;
        if ((key == Qt::Key_Left || key == Qt::Key_Right)
            && (i->inherits("QQuickSlider") || i->inherits("QQuickTumbler") || i->inherits("QQuickSpinBox")
                || i->inherits("QQuickRangeSlider") || i->inherits("QQuickSwipeView")
                || i->property("takesArrowKeys").toBool()   // a slider of our own (the seek bar)
                || (i->inherits("QQuickListView") && i->property("orientation").toInt() == Qt::Horizontal)))
            return true;
        if (i == item && i->activeFocusOnTab() && key == Qt::Key_Space)
            return true;   // a focusable control of our own presses on Space
    }
    return false;
}

bool KeyboardShortcuts::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    return handle(static_cast<const QKeyEvent *>(event));
}

bool KeyboardShortcuts::handle(const QKeyEvent *event)
{
    // Some platforms, macOS among them, mark arrow keys as keypad keys; without the mask they
    // would fail the no-modifier test.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_F: Q_EMIT searchRequested(); return true;
        case Qt::Key_L: Q_EMIT lyricsRequested(); return true;
        case Qt::Key_Q: Q_EMIT quitRequested(); return true;
        default: return false;
        }
    }
    // A held Space or arrow acts once, since its repeats are left to the window.
    if (mods != Qt::NoModifier || event->isAutoRepeat())
        return false;
    const int key = event->key();
    if (key != Qt::Key_Space && key != Qt::Key_Left && key != Qt::Key_Right)
        return false;
    if (m_window && itemUsesKey(m_window->activeFocusItem(), key))
        return false;
    if (key == Qt::Key_Space)
        Q_EMIT playPauseRequested();
    else
        Q_EMIT skipRequested(key == Qt::Key_Left ? -1 : 1);
    return true;
}
