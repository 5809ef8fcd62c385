#pragma once

// A private X server for the benches that measure the app in a real window: Xvfb at
// 1366x768x24 (software GL, as on virtual machines and remote desktops), reached over its
// socket only, ended with this object. Also what a window manager would do to the app's
// window: unmap it (minimised, hidden, another workspace) or lay another window over it.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct xcb_connection_t;

namespace benchapp {
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool started() const { return m_connection != nullptr; }
    QString display() const { return m_display; }
    qint64 pid() const { return m_process.processId(); }
    // env made to open its windows here (DISPLAY, no offscreen platform).
    QProcessEnvironment environment(QProcessEnvironment env) const;

    // The viewable top-level window of process pid (by _NET_WM_PID), 0 if none; waits up to ms.
    quint32 windowOf(qint64 pid, int ms) const;
    void unmap(quint32 window);
    void map(quint32 window);
    // An opaque window over the whole screen, on top of everything; uncover() takes it away.
    void cover();
    void uncover();
    // Real input (XTest, through xdotool): a click at (x, y) inside window, a key pressed there.
    bool click(quint32 window, int x, int y);
    bool key(quint32 window, const QString &name);

private:
    bool input(quint32 window, const QStringList &actions);
    QProcess m_process;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_cover = 0;
};

// Runs this program again with arguments, offscreen and then in a window on a private X
// server (xExtra added to that run's environment), printing each line it wrote after
// "[offscreen]" or "[X window]". 0 when both runs succeed.
int runOffscreenAndInX(const QStringList &arguments, const QProcessEnvironment &xExtra = {});
} // namespace benchapp
