#pragma once

#include <QString>

// One running app per data folder. Two instances that cannot reach each other over the bus (a
// second login, sessions on different buses) would otherwise both write the same files and lose
// each other's changes. The lock is an flock on a file in the folder, so the system drops it
// when the process ends however it ends.
class InstanceLock {
public:
    static inline const QString kFileName = QStringLiteral(".tavrin.lock");

    // Tries to take the lock on dataDir at once.
    explicit InstanceLock(const QString &dataDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // False only when another process holds the lock. A folder where no lock file can be made
    // (gone, unreadable) does not stop the app: its own start tells what is wrong with it.
    bool isHeld() const { return !m_heldElsewhere; }

    // What the second instance says before it exits.
    static QString heldElsewhereMessage(const QString &dataDir);

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
};
