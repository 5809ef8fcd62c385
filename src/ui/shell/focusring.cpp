#include "focusring.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

// Tab follows the order of an item's children, and a list makes its rows in whatever order it
// needs them (a row added at the top, rows above after scrolling back up). Before Tab moves,
// the rows of every list in the window are put in the order of their places; nothing is done
// while no key is pressed.
void orderListRows(QQuickItem *item)
{
    if (!item || !item->isVisible())
        return;
    const QList<QQuickItem *> children = item->childItems();
    if (item->parentItem() && item->parentItem()->inherits("QQuickFlickable") && children.size() > 1) {
        QList<QQuickItem *> sorted = children;
        std::stable_sort(sorted.begin(), sorted.end(), [](const QQuickItem *a, const QQuickItem *b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        // Each row placed right after the one above it leaves the whole list in order.
        if (sorted != children) {
            for (qsizetype i = 1; i < sorted.size(); ++i)
                sorted.at(i)->stackAfter(sorted.at(i - 1));
        }
    }
    for (QQuickItem *child : children)
        orderListRows(child);
}

// Scrolls every vertical list or flickable around item so that the whole item shows (its top when
// it is taller than the view), with a small margin: a control reached by Tab never stays below
// the edge of a sheet or page. Lists that keep their current row in a fixed band (a wheel) are
// left alone; so is the horizontal axis (a pager's pages are not scrolled to by focus).
void revealInFlickables(QQuickItem *item)
{
    constexpr qreal margin = 8;
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable") || view->height() <= 0)
            continue;
        if (view->inherits("QQuickListView") && view->property("highlightRangeMode").toInt() == 2)   // StrictlyEnforceRange
            continue;
        const qreal contentHeight = view->property("contentHeight").toReal();
        if (contentHeight <= view->height())
            continue;
        const QRectF r = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        qreal dy = 0;
        if (r.top() < margin || r.height() + 2 * margin > view->height())
            dy = r.top() - margin;
        else if (r.bottom() > view->height() - margin)
            dy = r.bottom() - view->height() + margin;
        if (qAbs(dy) < 0.5)
            continue;
        const qreal lowest = view->property("originY").toReal() - view->property("topMargin").toReal();
        const qreal highest = lowest + view->property("topMargin").toReal() + contentHeight
                              + view->property("bottomMargin").toReal() - view->height();
        const qreal contentY = view->property("contentY").toReal();
        view->setProperty("contentY", std::clamp(contentY + dy, lowest, std::max(lowest, highest)));
    }
}

} // namespace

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
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, [this] {
            if (m_keyboard && m_window && m_window->activeFocusItem())
                revealInFlickables(m_window->activeFocusItem());
            update();
        });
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
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && m_window)
            orderListRows(m_window->contentItem());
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
