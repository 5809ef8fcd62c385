#include "sqlitesettingsstore.h"

#include "platform/files/filelocations.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <array>

Q_LOGGING_CATEGORY(lcDefaults, "tavrin.platform.defaults")

namespace {

using Type = SettingsStore::Type;

constexpr std::array<std::pair<Type, const char *>, 7> kTypeNames{{
    {Type::String, "string"},
    {Type::Int, "int"},
    {Type::Double, "double"},
    {Type::Bool, "bool"},
    {Type::Data, "data"},
    {Type::StringList, "stringList"},
    {Type::Json, "json"},
}};

const char *typeName(Type type)
{
    for (const auto &[t, name] : kTypeNames) {
        if (t == type)
            return name;
    }
    return "string";
}

std::optional<Type> typeFromName(const QByteArray &name)
{
    for (const auto &[t, n] : kTypeNames) {
        if (name == n)
            return t;
    }
    return std::nullopt;
}

// One prepared statement, finalized on scope exit.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3_stmt *get() const { return m_stmt; }
    void bindText(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(m_stmt); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

QByteArray columnBytes(sqlite3_stmt *stmt, int column)
{
    const void *bytes = sqlite3_column_blob(stmt, column);
    return QByteArray(static_cast<const char *>(bytes), sqlite3_column_bytes(stmt, column));
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

// JSON text of any value, scalars included (QJsonDocument only writes arrays and objects).
QByteArray jsonText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value})
                                   .toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> parseJsonText(const QByteArray &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']', &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// The stored value of one row as the entry's QVariant, or nothing when the row does not hold
// what its type says.
std::optional<QVariant> decodeValue(Type type, sqlite3_stmt *stmt, int column)
{
    const int storage = sqlite3_column_type(stmt, column);
    switch (type) {
    case Type::String:
        if (storage == SQLITE_TEXT)
            return QVariant(columnText(stmt, column));
        break;
    case Type::Int:
        if (storage == SQLITE_INTEGER)
            return QVariant(qint64(sqlite3_column_int64(stmt, column)));
        break;
    case Type::Double:
        if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)
            return QVariant(sqlite3_column_double(stmt, column));
        break;
    case Type::Bool:
        if (storage == SQLITE_INTEGER)
            return QVariant(sqlite3_column_int64(stmt, column) != 0);
        break;
    case Type::Data:
        if (storage == SQLITE_BLOB || storage == SQLITE_NULL)
            return QVariant(columnBytes(stmt, column));
        break;
    case Type::StringList:
        if (storage == SQLITE_TEXT) {
            const auto json = parseJsonText(columnBytes(stmt, column));
            if (!json || !json->isArray())
                break;
            QStringList list;
            for (const QJsonValue &item : json->toArray()) {
                if (!item.isString())
                    return std::nullopt;
                list.append(item.toString());
            }
            return QVariant(list);
        }
        break;
    case Type::Json:
        if (storage == SQLITE_TEXT) {
            if (auto json = parseJsonText(columnBytes(stmt, column)))
                return QVariant::fromValue(*json);
        }
        break;
    }
    return std::nullopt;
}

void bindValue(Statement &stmt, int index, const SettingsStore::Entry &entry)
{
    sqlite3_stmt *s = stmt.get();
    switch (entry.type) {
    case Type::String:
        stmt.bindText(index, entry.value.toString());
        return;
    case Type::Int:
        sqlite3_bind_int64(s, index, entry.value.toLongLong());
        return;
    case Type::Double:
        sqlite3_bind_double(s, index, entry.value.toDouble());
        return;
    case Type::Bool:
        sqlite3_bind_int(s, index, entry.value.toBool() ? 1 : 0);
        return;
    case Type::Data: {
        const QByteArray bytes = entry.value.toByteArray();
        // A zero-length blob, not NULL, so an empty value reads back as empty data.
        sqlite3_bind_blob(s, index, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    case Type::StringList: {
        const QByteArray text = QJsonDocument(QJsonArray::fromStringList(entry.value.toStringList()))
                                    .toJson(QJsonDocument::Compact);
        sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return;
    }
    case Type::Json: {
        const QByteArray text = jsonText(entry.value.value<QJsonValue>());
        sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return;
    }
    }
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

SqliteSettingsStore::SqliteSettingsStore(const QString &path, QObject *parent)
    : SettingsStore(parent), m_path(path)
{
    if (open() && readAll())
        return;
    // The file exists but SQLite cannot use it: keep it for inspection and start afresh.
    close();
    if (QFile::exists(m_path)) {
        const auto aside = files::setAside(m_path);
        // A write-ahead log belongs to the old file; replayed into a new one it would corrupt it.
        if (QFile::exists(m_path + QStringLiteral("-wal")))
            files::setAside(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
        if (aside)
            qCWarning(lcDefaults).noquote() << "settings database was unreadable; set aside as" << *aside;
        else
            qCWarning(lcDefaults).noquote() << "settings database is unreadable and could not be set aside:" << m_path;
        if (!aside)
            return;   // never write over a file we could not move
    }
    m_entries.clear();
    if (!open() || !readAll()) {
        close();
        qCWarning(lcDefaults).noquote() << "cannot open settings database" << m_path << "- settings last for this run only";
    }
}

SqliteSettingsStore::~SqliteSettingsStore()
{
    close();
}

bool SqliteSettingsStore::open()
{
    const QByteArray file = m_path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(m_db, 2000);
    if (!exec(m_db, "PRAGMA journal_mode=WAL") || !exec(m_db, "PRAGMA synchronous=NORMAL"))
        return false;
    {
        Statement check(m_db, "PRAGMA quick_check");
        if (!check.ok() || check.step() != SQLITE_ROW || columnText(check.get(), 0) != u"ok")
            return false;
    }
    return exec(m_db, "CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)");
}

bool SqliteSettingsStore::readAll()
{
    Statement select(m_db, "SELECT key, type, value FROM defaults");
    if (!select.ok())
        return false;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        const QString key = columnText(select.get(), 0);
        const auto type = typeFromName(columnBytes(select.get(), 1));
        const auto value = type ? decodeValue(*type, select.get(), 2) : std::nullopt;
        if (!value) {
            // Left in the file untouched; the key reads as absent until it is written again.
            qCWarning(lcDefaults).noquote() << "ignoring unreadable setting" << key;
            continue;
        }
        m_entries.insert(key, Entry{*type, *value});
    }
    return rc == SQLITE_DONE;
}

void SqliteSettingsStore::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteSettingsStore::reportWriteFailure(const char *what)
{
    if (m_reportedWriteFailure)
        return;
    m_reportedWriteFailure = true;
    qCWarning(lcDefaults).noquote() << "cannot" << what << "settings in" << m_path << ':'
                                    << QString::fromUtf8(sqlite3_errmsg(m_db));
}

std::optional<SettingsStore::Entry> SqliteSettingsStore::load(const QString &key) const
{
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

void SqliteSettingsStore::store(const QString &key, const Entry &entry)
{
    m_entries.insert(key, entry);
    if (!m_db)
        return;
    Statement upsert(m_db, "INSERT INTO defaults(key, type, value) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
    if (!upsert.ok())
        return reportWriteFailure("write");
    upsert.bindText(1, key);
    sqlite3_bind_text(upsert.get(), 2, typeName(entry.type), -1, SQLITE_STATIC);
    bindValue(upsert, 3, entry);
    if (upsert.step() != SQLITE_DONE)
        reportWriteFailure("write");
}

void SqliteSettingsStore::erase(const QString &key)
{
    m_entries.remove(key);
    if (!m_db)
        return;
    Statement del(m_db, "DELETE FROM defaults WHERE key = ?1");
    if (!del.ok())
        return reportWriteFailure("remove");
    del.bindText(1, key);
    if (del.step() != SQLITE_DONE)
        reportWriteFailure("remove");
}
