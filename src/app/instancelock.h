#pragma once

#include <QString>

#include <chrono>

// One running app per data folder. Two instances that cannot reach each other over the bus (a
// second login, sessions on different buses) would otherwise both write the same files and lose
// each other's changes. The lock is an flock on a file in the folder, so the system drops it
// when the process ends however it ends.
class InstanceLock {
public:
    static inline const QString kFileName = QStringLiteral(".tavrin.lock");

    // A launcher looks whether the lock is held by taking a shared lock for a moment; a start
    // that meets it waits this long for the lock before it counts as held elsewhere.
    static constexpr std::chrono::milliseconds kPatience{50};

    // Tries to take the lock on dataDir, waiting at most patience while it is held.
    explicit InstanceLock(const QString &dataDir, std::chrono::milliseconds patience = kPatience);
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
