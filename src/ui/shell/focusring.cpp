#include "focusring.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

void FocusRing::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusRing::update);
        connect(m_window, &QQuickWindow::frameSwapped, this, &FocusRing::update);
    }
    Q_EMIT windowChanged();
    update();
}

bool FocusRing::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down
            || key == Qt::Key_Left || key == Qt::Key_Right) {
            m_keyboard = true;
            update();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (m_keyboard) {
            m_keyboard = false;
            update();
        }
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::update()
{
    QQuickItem *item = m_window ? m_window->activeFocusItem() : nullptr;
    const bool shown = m_keyboard && item && item != m_window->contentItem() && item->isVisible()
                       && item->width() > 0 && item->height() > 0;
    const QRectF rect = shown ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    if (shown == m_shown && rect == m_rect)
        return;
    m_shown = shown;
    m_rect = rect;
    Q_EMIT changed();
}
