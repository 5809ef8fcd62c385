/*
 * Runs a virtual X server for the benches and acts in it both as an X client and as a user. The
 * constructor starts Xvfb, learns its display number and opens an xcb connection, which the window
 * methods need and without which they return early. environment() sends an app to that display,
 * windowOf() finds its window by process id, and that id is what mapping, clicks and keys take.
 * cover() and uncover() share m_cover, the id of a black window that windowOf() skips.
 * runOffscreenAndInX() uses such a server to run the bench's own executable once per platform.
 */
#include "xserver.h"

#include "benchapp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace benchapp {
namespace {
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 lets the server create the atom if no client has used the name yet, so the id can be
    // fetched before the app has set the property.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb replies are allocated for the caller, who has to free them; free() accepts the null of a
    // failed request.
    free(reply);
    return a;
}
} // namespace

XServer::XServer()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // -displayfd 1: the server picks a free display and writes its number on stdout when ready.
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
    if (!m_process.waitForStarted(10000))
        return;
    QElapsedTimer timer;
    timer.start();
    // Waits for a whole line, not just some bytes, so the number is never read half-written. The
    // loop ends early if the server exits, and readLine() then gives nothing.
    while (!m_process.canReadLine() && timer.elapsed() < 30000 && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(200);
    const QByteArray number = m_process.readLine().trimmed();
    if (number.isEmpty())
        return;
    // The output "99" becomes the display ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    xcb_connection_t *c = xcb_connect(m_display.toLatin1().constData(), nullptr);
    // xcb_connect returns an object even on failure, and that object has to be released too.
    // m_connection is set only once the connection works.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
}

XServer::~XServer()
{
    // The connection is closed while its server is still running; only then is the server stopped.
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

// env is a copy, so the caller's map stays as it was. Without WAYLAND_DISPLAY the app cannot find
// the desktop's own Wayland session, and Mesa is told to render in software.
QProcessEnvironment XServer::environment(QProcessEnvironment env) const
{
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    return env;
}

quint32 XServer::windowOf(qint64 pid, int ms) const
{
    if (!m_connection)
        return 0;
    xcb_connection_t *c = m_connection;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    // Only direct children of the root are searched. That suits a server without a window manager,
    // where no frame is put around the app's windows.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QElapsedTimer timer;
    timer.start();
    // The search runs at least once, even with ms at 0, and then about every 100 ms until a window
    // matches.
    do {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        quint32 found = 0;
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                xcb_get_window_attributes_reply_t *attributes =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
                const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attributes);
                // Unmapped windows are passed over, so a window hidden with unmap() is not found
                // again; keep its id for map().
                if (!viewable || children[i] == m_cover)
                    continue;
                xcb_get_property_reply_t *property = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                // One 32-bit item was asked for, so a length of 4 means the property exists and
                // was read in full. A window without it gives length 0 and is not dereferenced.
                if (property && xcb_get_property_value_length(property) == 4
                    && *static_cast<const uint32_t *>(xcb_get_property_value(property)) == uint32_t(pid))
                    found = children[i];
                free(property);
            }
            free(tree);
        }
        if (found)
            return found;
        spin(100);
    } while (timer.elapsed() < ms);
    return 0;
}

void XServer::unmap(quint32 window)
{
    if (!m_connection || !window)
        return;
    xcb_unmap_window(m_connection, window);
    // xcb buffers requests; without the flush this one could stay unsent until some later call.
    xcb_flush(m_connection);
}

void XServer::map(quint32 window)
{
    if (!m_connection || !window)
        return;
    xcb_map_window(m_connection, window);
    xcb_flush(m_connection);
}

void XServer::cover()
{
    // m_cover also serves as the state: non-zero means the cover is up, and a second call changes
    // nothing.
    if (!m_connection || m_cover)
        return;
    xcb_connection_t *c = m_connection;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    m_cover = xcb_generate_id(c);
    // Override-redirect: no window manager would place or stack it; it is simply on top.
    const uint32_t values[] = {screen->black_pixel, 1};
    // The values must stand in the order of the mask bits, back pixel before override-redirect;
    // swapped, each would be taken for the other.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_cover, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, m_cover);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, m_cover, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(c);
}

void XServer::uncover()
{
    if (!m_connection || !m_cover)
        return;
    xcb_destroy_window(m_connection, m_cover);
    xcb_flush(m_connection);
    // Back to 0, so that the next cover() makes a new window.
    m_cover = 0;
}

bool XServer::input(quint32 window, const QStringList &actions)
{
    // The window is only checked here and not passed on: actions has to name it where xdotool
    // needs it.
    if (!m_connection || !window)
        return false;
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"), actions);
    // False as well when xdotool is not installed or takes over 10 seconds. The exit code counts
    // only after a normal exit, hence both checks.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool XServer::click(quint32 window, int x, int y)
{
    const QString id = QString::number(window);
    // x and y are relative to the window's top left corner. The click itself names no window and
    // goes to whatever lies under the pointer, so a cover that is up would receive it.
    return input(window, {QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(x), QString::number(y),
                          QStringLiteral("click"), QStringLiteral("1")});
}

bool XServer::key(quint32 window, const QString &name)
{
    // With --window, xdotool sends the key event to that window directly instead of to the one
    // with the focus.
    return input(window, {QStringLiteral("key"), QStringLiteral("--window"), QString::number(window), name});
}

// The child is this same executable, so arguments must lead it to a path that does not call this
// function again.
int runOffscreenAndInX(const QStringList &arguments, const QProcessEnvironment &xExtra)
{
    XServer x;
    if (!x.started()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcessEnvironment window = x.environment(QProcessEnvironment::systemEnvironment());
    // Applied last, so xExtra can override what environment() has set. The offscreen run does not
    // get these values.
    for (const QString &name : xExtra.keys())
        window.insert(name, xExtra.value(name));
    const QList<std::pair<const char *, QProcessEnvironment>> runs{{"offscreen", offscreen}, {"X window", window}};
    int status = 0;
    for (const auto &[name, env] : runs) {
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(), arguments);
        // There is no time limit. QProcess collects the output while waiting, so a child that
        // prints much does not block on a full pipe. A failed run still has its output printed,
        // and the next one still starts.
        if (!run.waitForFinished(-1) || run.exitCode() != 0) {
            std::fprintf(stderr, "the %s run failed\n", name);
            status = 1;
        }
        for (const QByteArray &line : run.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                std::printf("[%s] %s\n", name, line.constData());
        }
        // The child's errors bypass this buffer, so flushing after each run keeps the two streams
        // roughly in order.
        std::fflush(stdout);
    }
    return status;
}
} // namespace benchapp
