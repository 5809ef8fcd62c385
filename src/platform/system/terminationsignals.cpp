/*
 * Carries a signal from handler context into the Qt event loop through a non-blocking socket pair:
 * the handler writes the signal number as one byte, a notifier on the other end wakes the loop,
 * and the method connected to it announces the signal and quits the application. The descriptors
 * are file-static because a signal handler has no object to reach them through.
 */
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcSystem)

namespace {
int s_fds[2] = {-1, -1};

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(s_fds[0], &byte, 1);   // async-signal-safe
}
} // namespace

TerminationSignals *TerminationSignals::install()
{
    static TerminationSignals *s_instance = nullptr;
    if (!s_instance)
        s_instance = new TerminationSignals(QCoreApplication::instance());
    return s_instance;
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_fds) != 0) {
        qCWarning(lcSystem) << "no self-pipe for termination signals";
        return;
    }
    m_notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Empties the socket, so several pending signals give one announcement: SIGINT (2) then SIGTERM
// (15) emits received(15) once.
void TerminationSignals::drain()
{
    unsigned char byte = 0;
    int last = 0;
    while (::read(s_fds[1], &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return;
    Q_EMIT received(last);
    QCoreApplication::quit();
}
