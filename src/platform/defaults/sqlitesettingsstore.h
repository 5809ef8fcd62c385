#pragma once

#include "platform/defaults/settingsstore.h"

#include <QHash>

struct sqlite3;

// The production settings store: one SQLite file (WAL), table
// defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value). All entries are read once at open
// and kept in memory; every write goes straight through to the file. Only a file SQLite reports
// as damaged (not a database, corrupt) is set aside and a fresh one started. A file another
// process holds locked is left alone: it is read once the lock goes, and writes that cannot land
// yet are kept and retried with back-off, and written at the latest by flush() or on
// destruction. When the file cannot be opened at all (a folder in its place, no space, read
// only), the store keeps working in memory, tells the window once (StartupNotices) that changes
// will not be kept, and tries the file again with back-off: once it opens, what it holds replaces
// this run's values and changed() is emitted for every key held then (and every key dropped).
// A write the file refuses (a full disk) is told once, kept, and retried with back-off and by
// flush(), so it lands once there is room. A file that can only be read (a read-only
// mount, a file the user may not write) is read at open and then left alone: its settings are
// used, changes last for the run, and the window is told so once. A file locked elsewhere at
// start is waited for only briefly, with a notice once. Main thread only.
class SqliteSettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    explicit SqliteSettingsStore(const QString &path, QObject *parent = nullptr);
    ~SqliteSettingsStore() override;

    QStringList keys() const override { return m_entries.keys(); }
    // False when the file could not be opened (or only read) and changes live in memory only.
    bool isPersistent() const { return m_db != nullptr; }
    // The file was read but cannot be written: its settings are in use, changes are not kept.
    bool isReadOnly() const { return m_readOnly; }
    // Whether writes (or the first read) wait: for a lock held elsewhere, or for room on a disk
    // that refused them.
    bool hasPendingWrites() const { return !m_pending.isEmpty() || !m_loaded; }
    // Tries once more now to read a file that was locked and to write what waits; true when
    // nothing waits any more. Waits up to busyWait for a lock held elsewhere.
    bool flush(int busyWaitMs = 5000);
    // Tries at once to open a file that could not be opened; true when the store is persistent now.
    bool retryOpenNow();

protected:
    std::optional<Entry> load(const QString &key) const override;
    void store(const QString &key, const Entry &entry) override;
    void erase(const QString &key) override;

private:
    enum class Outcome { Ready, Busy, Damaged, Failed };
    Outcome open(int busyWaitMs);
    Outcome readAll();
    void close();
    void setAsideDamagedFile();
    void reportWriteFailure(const char *what, int rc);
    int writeRow(const QString &key, const std::optional<Entry> &entry);
    void keepForLater(const QString &key, const std::optional<Entry> &entry);
    void scheduleRetry();
    void retry();
    void becomeUnavailable();
    bool readReadOnly();
    void enterReadOnly();
    void reopen();
    static QString causeText(int rc);

    QString m_path;
    sqlite3 *m_db = nullptr;
    bool m_loaded = true;   // false while a locked file waits to be read
    QHash<QString, Entry> m_entries;
    QHash<QString, std::optional<Entry>> m_pending;   // absent entry: a removal
    int m_retryDelayMs = 0;
    int m_busyWaitMs = 100;   // how long a write or retry waits for a lock
    bool m_retryScheduled = false;
    bool m_reportedWriteFailure = false;
    bool m_unavailable = false;   // the file could not be opened; tried again from time to time
    bool m_reportedUnavailable = false;
    bool m_readOnly = false;
    int m_lastError = 0;
};
