/*
 * Gives a test a tiny disk of its own by moving the process into a private mount namespace and
 * mounting a tmpfs there. mount() must succeed before the disk is filled or remounted, as those
 * calls act on whatever lies at the path.
 */
#include "smalldisk.h"

#include <QDir>

#include <sched.h>
#include <sys/mount.h>

SmallDisk::SmallDisk(QString mountPoint) : m_path(std::move(mountPoint)), m_target(QFile::encodeName(m_path)) {}

SmallDisk::~SmallDisk()
{
    // The filler is closed first, so no file of ours is open on the disk when it is detached.
    m_filler.reset();
    if (m_mounted)
        ::umount2(m_target.constData(), MNT_DETACH);
}

std::optional<QString> SmallDisk::mount(const char *size)
{
    if (!QDir().mkpath(m_path))
        return QStringLiteral("cannot make the mount point");
    // The second try adds a user namespace for processes without root. Linux refuses that one once
    // the process has several threads, so mount() belongs before any are started.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return QStringLiteral("no private mount namespace here");
    // Without this, the new mount could propagate back to the namespace the process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make mounts private");
    const QByteArray options = QByteArray("size=") + size;
    if (::mount("tavrin-test", m_target.constData(), "tmpfs", 0, options.constData()) != 0)
        return QStringLiteral("cannot mount a tmpfs here");
    m_mounted = true;
    return std::nullopt;
}

bool SmallDisk::setReadOnly(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, m_target.constData(), nullptr, flags, nullptr) == 0;
}

bool SmallDisk::fill()
{
    m_filler = std::make_unique<QFile>(m_path + QStringLiteral("/filler"));
    if (!m_filler->open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    // The flush pushes each block out of QFile's buffer, so a full disk shows up here as a failed
    // write or flush and ends the loop.
    while (m_filler->write(block) == block.size() && m_filler->flush()) {
    }
    return true;
}

bool SmallDisk::freeRoom()
{
    if (!m_filler)
        return false;
    m_filler->close();
    const bool removed = m_filler->remove();
    m_filler.reset();
    return removed;
}
