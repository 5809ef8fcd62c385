#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

// A small tmpfs mounted on a folder in a private mount namespace, for tests of a disk that runs
// full or turns read-only. Unmounted when it goes. Needs root or user namespaces: mount() says
// why not where the machine allows none, and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(QString mountPoint);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // size as tmpfs takes it ("64k", "2m"); nullopt when mounted, else the reason to skip.
    std::optional<QString> mount(const char *size);
    // Remounts the disk read-only, or writable again; false when the system refused.
    bool setReadOnly(bool readOnly);
    // Writes a filler file until the disk is full; freeRoom() takes it away again.
    bool fill();
    bool freeRoom();
    const QString &path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_target;
    bool m_mounted = false;
    std::unique_ptr<QFile> m_filler;
};
