#include "sqlitesettingsstore.h"

#include "platform/dispatch/startupnotices.h"
#include "platform/files/filelocations.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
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

int exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

bool isBusy(int rc)
{
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

bool isDamaged(int rc)
{
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// How long a call waits for a lock held elsewhere: at start a while, as a lock is usually brief;
// a write on the main thread only a moment, since it is kept and retried anyway.
constexpr int kOpenBusyWaitMs = 2000;
constexpr int kStartBusyWaitMs = 100;
constexpr int kWriteBusyWaitMs = 100;
constexpr int kFirstRetryMs = 250;
constexpr int kMaxRetryMs = 8000;
constexpr int kMaxReopenMs = 30000;   // a file that cannot be opened is tried again at most this far apart

} // namespace

SqliteSettingsStore::SqliteSettingsStore(const QString &path, QObject *parent)
    : SettingsStore(parent), m_path(path)
{
    // Only a short wait here, on the main thread at start: a lock held longer is waited out by
    // the retries, a step at a time.
    Outcome outcome = open(kStartBusyWaitMs);
    if (outcome == Outcome::Ready)
        outcome = readAll();
    if (outcome == Outcome::Ready && sqlite3_db_readonly(m_db, "main") == 1) {
        enterReadOnly();
        return;
    }
    switch (outcome) {
    case Outcome::Ready:
        return;
    case Outcome::Busy:
        // Another process holds the file: it is not damaged, so it is read once the lock goes.
        m_loaded = false;
        m_entries.clear();
        qCWarning(lcDefaults).noquote() << "settings database is locked by another process; reading it once it is free:"
                                        << m_path;
        StartupNotices::shared()->post(QStringLiteral("设置文件正被其他程序占用，设置将在它释放后读取"));
        scheduleRetry();
        return;
    case Outcome::Damaged:
        close();
        setAsideDamagedFile();
        return;
    case Outcome::Failed:
        close();
        m_entries.clear();
        // A file that cannot be opened for writing (a read-only mount, a file the user may not
        // write) still holds the user's settings.
        if (readReadOnly())
            enterReadOnly();
        else
            becomeUnavailable();
        return;
    }
}

bool SqliteSettingsStore::readReadOnly()
{
    if (!QFileInfo(m_path).isFile())
        return false;
    const QByteArray uri = QUrl::fromLocalFile(m_path).toEncoded();
    // Read-only first; then as immutable, for a write-ahead log whose index cannot be made on a
    // read-only mount (nothing else may write there either).
    for (const char *query : {"?mode=ro", "?immutable=1"}) {
        const int rc = sqlite3_open_v2(QByteArray(uri + query).constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(m_db, 1);
            if (readAll() == Outcome::Ready)
                return true;
        }
        close();
        m_entries.clear();
    }
    return false;
}

void SqliteSettingsStore::enterReadOnly()
{
    // Read once; this run's changes stay in memory and nothing is written.
    close();
    m_readOnly = true;
    m_loaded = true;
    m_pending.clear();
    qCWarning(lcDefaults).noquote() << "settings database is read-only; changes last for this run only:" << m_path;
    StartupNotices::shared()->post(QStringLiteral("设置文件为只读，已读取保存的设置；本次运行中的设置修改不会保存"));
}

SqliteSettingsStore::~SqliteSettingsStore()
{
    if (!flush())
        qCWarning(lcDefaults).noquote() << m_pending.size() << "settings could not be written to" << m_path
                                        << "- the file stayed locked or refused the write";
    close();
}

void SqliteSettingsStore::setAsideDamagedFile()
{
    m_entries.clear();
    if (QFile::exists(m_path)) {
        const auto aside = files::setAside(m_path);
        // A write-ahead log belongs to the old file; replayed into a new one it would corrupt it.
        // The -shm index is left alone: another process may have it mapped, and SQLite rebuilds it.
        if (aside && QFile::exists(m_path + QStringLiteral("-wal")))
            files::setAside(m_path + QStringLiteral("-wal"));
        if (!aside) {
            qCWarning(lcDefaults).noquote() << "settings database is unreadable and could not be set aside:" << m_path;
            StartupNotices::shared()->post(QStringLiteral("设置数据库已损坏且无法另存，本次运行中的设置修改不会保存"));
            return;   // never write over a file we could not move
        }
        qCWarning(lcDefaults).noquote() << "settings database was unreadable; set aside as" << *aside;
        StartupNotices::shared()->post(QStringLiteral("设置数据库已损坏，已另存为 %1，设置已恢复为默认")
                                           .arg(QFileInfo(*aside).fileName()));
    }
    Outcome outcome = open(kOpenBusyWaitMs);
    if (outcome == Outcome::Ready)
        outcome = readAll();
    if (outcome != Outcome::Ready) {
        close();
        m_entries.clear();
        becomeUnavailable();
    }
}

QString SqliteSettingsStore::causeText(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘空间不足");
    case SQLITE_READONLY:
        return QStringLiteral("文件为只读");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("没有访问权限");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开文件");
    case SQLITE_IOERR:
        return QStringLiteral("磁盘读写出错");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("文件被占用");
    default:
        return QStringLiteral("未知错误");
    }
}

void SqliteSettingsStore::becomeUnavailable()
{
    m_unavailable = true;
    m_loaded = true;
    m_pending.clear();
    qCWarning(lcDefaults).noquote() << "cannot open settings database" << m_path << "- settings last for this run only";
    // Once per run: the window shows it, and the file is tried again from time to time.
    if (!std::exchange(m_reportedUnavailable, true)) {
        StartupNotices::shared()->post(QStringLiteral("设置文件无法打开（%1），本次运行中的设置修改不会保存")
                                           .arg(causeText(m_lastError)));
    }
    scheduleRetry();
}

void SqliteSettingsStore::reopen()
{
    // What the file holds wins over what this run set meanwhile: the run started from defaults,
    // and writing those over the user's stored settings would lose them.
    Outcome outcome = open(m_busyWaitMs);
    if (outcome != Outcome::Ready) {
        close();
        return;
    }
    const QStringList before = m_entries.keys();
    m_entries.clear();
    m_pending.clear();
    m_loaded = false;
    outcome = readAll();
    if (outcome != Outcome::Ready) {
        close();
        m_loaded = true;
        return;
    }
    m_unavailable = false;
    m_retryDelayMs = 0;
    qCInfo(lcDefaults).noquote() << "settings database can be opened now:" << m_path;
    for (const QString &key : before) {
        if (!m_entries.contains(key))
            Q_EMIT changed(key);
    }
}

SqliteSettingsStore::Outcome SqliteSettingsStore::open(int busyWaitMs)
{
    const auto outcomeOf = [this](int rc) {
        m_lastError = rc;
        if (rc == SQLITE_OK)
            return Outcome::Ready;
        if (isBusy(rc))
            return Outcome::Busy;
        return isDamaged(rc) ? Outcome::Damaged : Outcome::Failed;
    };
    const QByteArray file = m_path.toUtf8();
    if (int rc = sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr); rc != SQLITE_OK)
        return outcomeOf(rc);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyWaitMs);
    if (int rc = exec(m_db, "PRAGMA journal_mode=WAL"); rc != SQLITE_OK)
        return outcomeOf(rc);
    if (int rc = exec(m_db, "PRAGMA synchronous=NORMAL"); rc != SQLITE_OK)
        return outcomeOf(rc);
    {
        Statement check(m_db, "PRAGMA quick_check");
        if (!check.ok())
            return outcomeOf(sqlite3_errcode(m_db));
        const int rc = check.step();
        if (rc != SQLITE_ROW)
            return outcomeOf(rc);
        if (columnText(check.get(), 0) != u"ok")
            return Outcome::Damaged;
    }
    const Outcome created =
        outcomeOf(exec(m_db, "CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)"));
    sqlite3_busy_timeout(m_db, m_busyWaitMs);
    return created;
}

SqliteSettingsStore::Outcome SqliteSettingsStore::readAll()
{
    Statement select(m_db, "SELECT key, type, value FROM defaults");
    if (!select.ok()) {
        const int rc = sqlite3_errcode(m_db);
        return isBusy(rc) ? Outcome::Busy : isDamaged(rc) ? Outcome::Damaged : Outcome::Failed;
    }
    QHash<QString, Entry> read;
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
        read.insert(key, Entry{*type, *value});
    }
    if (rc != SQLITE_DONE)
        return isBusy(rc) ? Outcome::Busy : isDamaged(rc) ? Outcome::Damaged : Outcome::Failed;
    // What was written while the file was locked is newer than what the file holds.
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (m_pending.contains(it.key()) || m_entries.contains(it.key()))
            continue;
        m_entries.insert(it.key(), it.value());
    }
    if (!m_loaded) {
        // Read late (the file was locked or could not be opened): everything it now holds is news
        // to whoever read the defaults meanwhile.
        m_loaded = true;
        const QStringList held = m_entries.keys();
        for (const QString &key : held)
            Q_EMIT changed(key);
    }
    return Outcome::Ready;
}

void SqliteSettingsStore::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteSettingsStore::reportWriteFailure(const char *what, int rc)
{
    if (m_reportedWriteFailure)
        return;
    m_reportedWriteFailure = true;
    qCWarning(lcDefaults).noquote() << "cannot" << what << "settings in" << m_path << ':'
                                    << QString::fromUtf8(sqlite3_errstr(rc));
    StartupNotices::shared()->post(
        QStringLiteral("设置暂未保存（%1），可以写入时会自动保存").arg(causeText(rc)));
}

std::optional<SettingsStore::Entry> SqliteSettingsStore::load(const QString &key) const
{
    auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

int SqliteSettingsStore::writeRow(const QString &key, const std::optional<Entry> &entry)
{
    if (!entry) {
        Statement del(m_db, "DELETE FROM defaults WHERE key = ?1");
        if (!del.ok())
            return sqlite3_errcode(m_db);
        del.bindText(1, key);
        return del.step();
    }
    Statement upsert(m_db, "INSERT INTO defaults(key, type, value) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
    if (!upsert.ok())
        return sqlite3_errcode(m_db);
    upsert.bindText(1, key);
    sqlite3_bind_text(upsert.get(), 2, typeName(entry->type), -1, SQLITE_STATIC);
    bindValue(upsert, 3, *entry);
    return upsert.step();
}

void SqliteSettingsStore::keepForLater(const QString &key, const std::optional<Entry> &entry)
{
    m_pending.insert(key, entry);
    scheduleRetry();
}

void SqliteSettingsStore::store(const QString &key, const Entry &entry)
{
    m_entries.insert(key, entry);
    if (!m_db)
        return;
    // Behind writes that wait already, so an older value can never land after a newer one.
    if (hasPendingWrites())
        return keepForLater(key, entry);
    const int rc = writeRow(key, entry);
    if (isBusy(rc)) {
        keepForLater(key, entry);
    } else if (rc != SQLITE_DONE) {
        // Kept too (a full disk gets room again): written by a later retry, or by flush() at quit.
        reportWriteFailure("write", rc);
        keepForLater(key, entry);
    }
}

void SqliteSettingsStore::erase(const QString &key)
{
    m_entries.remove(key);
    if (!m_db)
        return;
    if (hasPendingWrites())
        return keepForLater(key, std::nullopt);
    const int rc = writeRow(key, std::nullopt);
    if (isBusy(rc)) {
        keepForLater(key, std::nullopt);
    } else if (rc != SQLITE_DONE) {
        reportWriteFailure("remove", rc);
        keepForLater(key, std::nullopt);
    }
}

void SqliteSettingsStore::scheduleRetry()
{
    if (m_retryScheduled)
        return;
    m_retryScheduled = true;
    m_retryDelayMs = m_retryDelayMs == 0 ? kFirstRetryMs
                                         : std::min(m_retryDelayMs * 2, m_unavailable ? kMaxReopenMs : kMaxRetryMs);
    QTimer::singleShot(m_retryDelayMs, this, [this] {
        m_retryScheduled = false;
        retry();
        if ((hasPendingWrites() && m_db) || m_unavailable)
            scheduleRetry();
    });
}

void SqliteSettingsStore::retry()
{
    if (m_unavailable) {
        reopen();
        return;
    }
    if (!m_db)
        return;
    if (!m_loaded) {
        close();
        Outcome outcome = open(m_busyWaitMs);
        if (outcome == Outcome::Ready)
            outcome = readAll();
        if (outcome == Outcome::Busy)
            return;
        if (outcome == Outcome::Damaged) {
            // Found damaged only now: set it aside and keep what this run has.
            close();
            const QHash<QString, Entry> kept = m_entries;
            setAsideDamagedFile();
            m_loaded = true;
            m_entries = kept;
            m_pending.clear();
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                m_pending.insert(it.key(), it.value());
        } else if (outcome == Outcome::Failed) {
            close();
            becomeUnavailable();
            return;
        }
        if (!m_db)
            return;
    }
    if (m_pending.isEmpty()) {
        m_retryDelayMs = 0;
        return;
    }
    if (isBusy(exec(m_db, "BEGIN IMMEDIATE")))
        return;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        const int rc = writeRow(it.key(), it.value());
        if (isBusy(rc)) {
            exec(m_db, "ROLLBACK");
            return;
        }
        if (rc != SQLITE_DONE) {
            // Nothing of it lands; all of it is tried again.
            reportWriteFailure(it.value() ? "write" : "remove", rc);
            exec(m_db, "ROLLBACK");
            return;
        }
    }
    if (const int rc = exec(m_db, "COMMIT"); rc != SQLITE_OK) {
        if (!isBusy(rc))
            reportWriteFailure("write", rc);
        exec(m_db, "ROLLBACK");
        return;
    }
    m_pending.clear();
    m_retryDelayMs = 0;
    m_reportedWriteFailure = false;   // a later failure is news again
}

bool SqliteSettingsStore::retryOpenNow()
{
    if (m_unavailable)
        reopen();
    return !m_unavailable;
}

bool SqliteSettingsStore::flush(int busyWaitMs)
{
    if (!m_db || !hasPendingWrites())
        return true;
    m_busyWaitMs = busyWaitMs;
    sqlite3_busy_timeout(m_db, busyWaitMs);
    retry();
    m_busyWaitMs = kWriteBusyWaitMs;
    if (m_db)
        sqlite3_busy_timeout(m_db, kWriteBusyWaitMs);
    return !hasPendingWrites();
}
