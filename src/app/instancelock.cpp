/*
 * Polls a non-blocking flock on a file in the data folder until it is taken, fails or patience
 * runs out; the open descriptor then carries the lock until destruction.
 */
#include "instancelock.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(const QString &dataDir, std::chrono::milliseconds patience)
{
    const QByteArray path = QFile::encodeName(dataDir + u'/' + kFileName);
    // O_CLOEXEC: helper processes never inherit (and so never prolong) the lock.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);   // a read-only folder
    if (m_fd < 0)
        return;
    const QDeadlineTimer deadline(patience);
    int result;
    for (;;) {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
        if (result == 0)
            break;
        if (errno == EINTR)
            continue;
        // Only a held lock is retried; the deadline is checked after the attempt, so zero patience
        // still tries once.
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            break;
        ::usleep(1000);
    }
    if (result != 0) {
        // Read before close() can overwrite errno; any other flock failure leaves isHeld() true.
        m_heldElsewhere = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
    }
}

InstanceLock::~InstanceLock()
{
    // Closing the descriptor drops the lock; the file itself stays.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString InstanceLock::heldElsewhereMessage(const QString &dataDir)
{
    return QStringLiteral("Tavrin 已在运行，并正在使用这个数据文件夹（%1）。为免两边的更改互相覆盖，本次不启动；"
                          "请切换到正在运行的 Tavrin，或先将其关闭。").arg(dataDir);
}
