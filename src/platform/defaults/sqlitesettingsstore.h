#pragma once

#include "platform/defaults/settingsstore.h"

#include <QHash>

struct sqlite3;

// The production settings store: one SQLite file (WAL), table
// defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value). All entries are read once at open
// and kept in memory; every write goes straight through to the file. A file that SQLite cannot
// read is set aside and a fresh one started. When even a fresh file cannot be written, the
// store keeps working in memory for this run and says so once on stderr. Main thread only.
class SqliteSettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    explicit SqliteSettingsStore(const QString &path, QObject *parent = nullptr);
    ~SqliteSettingsStore() override;

    QStringList keys() const override { return m_entries.keys(); }
    // False when the file could not be opened and the store lives in memory only.
    bool isPersistent() const { return m_db != nullptr; }

protected:
    std::optional<Entry> load(const QString &key) const override;
    void store(const QString &key, const Entry &entry) override;
    void erase(const QString &key) override;

private:
    bool open();
    bool readAll();
    void close();
    void reportWriteFailure(const char *what);

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QString, Entry> m_entries;
    bool m_reportedWriteFailure = false;
};
