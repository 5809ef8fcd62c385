/*
 * Restores a window's geometry at startup and stores it again after moves and resizes. place()
 * reads the saved rectangle, has placed() fit it to the screen, applies it, and only then connects
 * the geometry signals, so its own setGeometry call precedes any saving. Changes reach remember()
 * through one DelayedWork with a 500 ms delay.
 */
#include "windowplacement.h"

#include "appservices.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QJsonObject>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace {

std::optional<QRect> readStored(const SettingsStore *settings)
{
    // toInt turns a missing or non-numeric field into 0, so an object without a width is rejected
    // below. Negative x and y pass, since a screen may lie left of or above the primary one.
    const QJsonValue json = settingkeys::read(*settings, settingkeys::kWindowGeometry);
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    const QRect r(o.value(u"x").toInt(), o.value(u"y").toInt(), o.value(u"width").toInt(), o.value(u"height").toInt());
    if (r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    return r;
}

} // namespace

WindowPlacement::WindowPlacement(QObject *parent)
    : WindowPlacement(AppServices::instance().settings, AppServices::instance().clock, parent)
{
}

WindowPlacement::WindowPlacement(SettingsStore *settings, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_save(std::make_unique<DelayedWork>(clock ? clock : Clock::system()))
{
}

// Defined here because unique_ptr needs the complete DelayedWork to delete it, and the header only
// declares it.
WindowPlacement::~WindowPlacement() = default;

QRect WindowPlacement::placed(const std::optional<QRect> &stored, const QRect &available)
{
    // The frame's room comes off the free area: the content must fit with its title bar.
    const int roomWidth = std::max(kMinimumWidth, available.width() - kFrameAllowance / 2);
    const int roomHeight = std::max(kMinimumHeight, available.height() - kFrameAllowance);
    QRect r;
    if (stored) {
        r = *stored;
        // Both rooms are at least the minimum size, which keeps the clamp bounds in order.
        r.setWidth(std::clamp(r.width(), kMinimumWidth, roomWidth));
        r.setHeight(std::clamp(r.height(), kMinimumHeight, roomHeight));
    } else {
        // On a free area of 1366x768 at the origin the rooms are 1342 and 720, so the first window
        // is 430x720 at (468, 24).
        r.setSize(QSize(std::min(kFirstWidth, roomWidth), std::min(kFirstHeight, roomHeight)));
        r.moveCenter(available.center());
    }
    // Back inside the free area (a screen may have gone since).
    const int maxX = available.right() + 1 - r.width();
    const int maxY = available.bottom() + 1 - r.height() - kFrameAllowance / 2;
    // When the window is larger than the area, maxX or maxY falls below the lower bound. The inner
    // max keeps std::clamp valid and pins the window to the left and top edges.
    r.moveLeft(std::clamp(r.left(), available.left(), std::max(available.left(), maxX)));
    r.moveTop(std::clamp(r.top(), available.top() + kFrameAllowance / 2, std::max(available.top() + kFrameAllowance / 2, maxY)));
    return r;
}

void WindowPlacement::place(QWindow *window)
{
    if (!window)
        return;
    m_window = window;
    window->setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    const QRect available = window->screen() ? window->screen()->availableGeometry()
                                             : QRect(0, 0, kFirstWidth, kFirstHeight + kFrameAllowance);
    window->setGeometry(placed(m_settings ? readStored(m_settings) : std::nullopt, available));
    const auto changed = [this] { m_save->schedule(std::chrono::milliseconds(500), [this] { remember(); }); };
    connect(window, &QWindow::xChanged, this, changed);
    connect(window, &QWindow::yChanged, this, changed);
    connect(window, &QWindow::widthChanged, this, changed);
    connect(window, &QWindow::heightChanged, this, changed);
}

void WindowPlacement::remember()
{
    if (!m_window || !m_settings || m_window->visibility() == QWindow::Maximized
        || m_window->visibility() == QWindow::FullScreen)
        return;   // a maximised window keeps the size it returns to
    // geometry() leaves out the frame, as setGeometry in place() does, so the title bar is not
    // added again at every start.
    const QRect g = m_window->geometry();
    settingkeys::write(*m_settings, settingkeys::kWindowGeometry,
                       QJsonObject{{"x", g.x()}, {"y", g.y()}, {"width", g.width()}, {"height", g.height()}});
}
