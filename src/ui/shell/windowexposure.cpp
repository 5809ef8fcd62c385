/*
 * Reduces Qt's window state, the application state and X11 visibility reports to one boolean,
 * signalled when it flips. setWindow attaches an event filter and three signal connections to the
 * window, and these lead to update(), which recomputes the whole condition instead of tracking
 * differences. On X11, Expose also registers the window with the process-wide ObscuredWindows
 * filter, whose changed signal leads back to update(). Registration waits for a platform window,
 * since without one there is no native id to ask about.
 */
#include "windowexposure.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QSet>

#if defined(TAVRIN_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace {
// The X server tells a client that its window is fully covered only when asked (the visibility
// event mask, per client); Qt does not ask. One filter for the process keeps the last state of
// each window that asked and tells every watcher of it.
class ObscuredWindows : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static ObscuredWindows *instance()
    {
        // Built on first use and kept until the process ends. The application object must exist by
        // then, because the filter is installed on it.
        static ObscuredWindows *windows = [] {
            auto *w = new ObscuredWindows;
            QCoreApplication::instance()->installNativeEventFilter(w);
            return w;
        }();
        return windows;
    }

    // An id with no report yet counts as uncovered, so a window is not held back for want of an
    // event.
    bool obscured(WId id) const { return m_obscured.value(id, false); }

    void watch(WId id)
    {
#if defined(TAVRIN_HAVE_XCB)
        // Expose events repeat, so this check keeps the blocking attribute query below to one per
        // window id.
        if (m_watched.contains(id))
            return;
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *c = x11 ? x11->connection() : nullptr;
        if (!c)
            return;
        m_watched.insert(id);
        const auto window = xcb_window_t(id);
        // Added to the mask Qt set, not in place of it.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        if (!attributes)
            return;
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        // The reply is heap memory that xcb hands to the caller, hence free.
        free(attributes);
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        // xcb only queues requests; without the flush the new mask could sit in the buffer.
        xcb_flush(c);
#else
        Q_UNUSED(id);
#endif
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
#if defined(TAVRIN_HAVE_XCB)
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client, so it is masked off: 0x8f and 0x0f both
        // read as 15, VisibilityNotify.
        if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
            return false;
        const auto *visibility = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
        const WId id = visibility->window;
        // A partly covered window still counts as visible.
        const bool obscured = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
        if (m_obscured.value(id, false) != obscured) {
            m_obscured.insert(id, obscured);
            Q_EMIT changed(id);
        }
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        // False lets Qt go on handling the event, including the ones read here.
        return false;
    }

Q_SIGNALS:
    void changed(WId id);

private:
    QHash<WId, bool> m_obscured;
    QSet<WId> m_watched;
};
} // namespace

WindowExposure::~WindowExposure()
{
    // QObject would drop these only in its own destructor, after the members that the slots use
    // are gone.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

bool WindowExposure::isObscured(WId id)
{
    return ObscuredWindows::instance()->obscured(id);
}

void WindowExposure::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_window = window;
    if (window) {
        window->installEventFilter(this);
        m_connections.append(connect(window, &QWindow::visibilityChanged, this, &WindowExposure::update));
        // The signal fires for any watched window, so the id is compared. handle() is tested first
        // because winId() would create a native window where none exists yet.
        m_connections.append(connect(ObscuredWindows::instance(), &ObscuredWindows::changed, this, [this](WId id) {
            if (m_window && m_window->handle() && m_window->winId() == id)
                update();
        }));
        m_connections.append(
            connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &WindowExposure::update));
        watchObscured();
    }
    // Runs for a null window too, so clearing the window turns seen to false.
    Q_EMIT windowChanged();
    update();
}

bool WindowExposure::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Expose:
            // The exposed flag is set before the event is sent; the window exists by now.
            watchObscured();
            update();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::PlatformSurface:
            update();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowExposure::watchObscured()
{
    // The platform is checked at run time: a build with xcb support can also run on another
    // platform plugin, where the id is no X11 window.
    if (m_window && m_window->handle() && QGuiApplication::platformName() == u"xcb")
        ObscuredWindows::instance()->watch(m_window->winId());
}

void WindowExposure::update()
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    const bool seen = m_window && m_window->isVisible() && m_window->isExposed()
                      && m_window->visibility() != QWindow::Minimized && m_window->visibility() != QWindow::Hidden
                      && state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended
                      && !(m_window->handle() && ObscuredWindows::instance()->obscured(m_window->winId()));
    if (seen == m_seen)
        return;
    m_seen = seen;
    Q_EMIT seenChanged();
}

#include "windowexposure.moc"
