/*
 * Runs a SQLite-backed settings store against real files and checks what it keeps, converts,
 * announces and does when the file is damaged, locked, full, read-only or missing. Most tests
 * write through one store in an inner scope, let its destructor close the file, and open a second
 * store on the same path, so the values checked come from disk and not from memory. A table of
 * sample values goes through the typed setters and getters, while raw sqlite3 calls look at or
 * disturb the file behind the store's back. The startup notices are one object shared by the whole
 * process, so tests that count them drain it first and then attach a spy. One test touches no
 * store and scans the source tree for setting names written outside their header.
 */
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/sqlitesettingsstore.h"
#include "platform/dispatch/startupnotices.h"
#include "platform/files/filelocations.h"
#include "fakes/smalldisk.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace {

using Type = SettingsStore::Type;

// One value of every kind the store keeps, written through the typed setters.
struct Sample {
    // Latin-1 text, turned into a QString by both write() and verify().
    const char *key;
    // Picks the setter in write() and the getter in verify(), so it must agree with what `value`
    // holds.
    Type type;
    QVariant value;
};

// Keys must stay distinct, because everyTypeSurvivesReopen() compares the number of stored keys
// with the length of this list. tableFormat() also looks rows up by these names.
QList<Sample> samples()
{
    // The values sit on edges. The integer is -(2^53 + 1), which a double cannot hold, so a detour
    // through floating point would change it. The text has quotes and a statement fragment that
    // would break SQL built by pasting. The bytes start with NUL, so their length of 10 is given
    // explicitly; otherwise the array would end at once.
    return {
        {"text", Type::String, QStringLiteral("小蜗音乐 \"quoted\" ' ; DROP TABLE defaults;")},
        {"emptyText", Type::String, QString()},
        {"int", Type::Int, qint64(-9007199254740993LL)},
        {"double", Type::Double, -0.55},
        {"boolTrue", Type::Bool, true},
        {"boolFalse", Type::Bool, false},
        {"data", Type::Data, QByteArray("\x00\x01\xff binary", 10)},
        {"emptyData", Type::Data, QByteArray()},
        {"list", Type::StringList, QStringList{QStringLiteral("a"), QString(), QStringLiteral("歌")}},
        {"emptyList", Type::StringList, QStringList()},
        {"jsonObject", Type::Json, QVariant::fromValue(QJsonValue(QJsonObject{{QStringLiteral("k"), QJsonArray{1, u"x"_qs, true}}}))},
        {"jsonString", Type::Json, QVariant::fromValue(QJsonValue(QStringLiteral("plain")))},
        {"jsonNumber", Type::Json, QVariant::fromValue(QJsonValue(2.5))},
        {"jsonNull", Type::Json, QVariant::fromValue(QJsonValue(QJsonValue::Null))},
    };
}

// Sends the value to the setter for its type. The switch has no default, which lets the compiler
// warn when a new Type lacks a case here. conversions() calls this too, with samples built from
// its own table.
void write(SettingsStore &s, const Sample &sample)
{
    const QString key = QString::fromLatin1(sample.key);
    switch (sample.type) {
    case Type::String: s.setString(key, sample.value.toString()); break;
    case Type::Int: s.setInteger(key, sample.value.toLongLong()); break;
    case Type::Double: s.setReal(key, sample.value.toDouble()); break;
    case Type::Bool: s.setBoolean(key, sample.value.toBool()); break;
    case Type::Data: s.setData(key, sample.value.toByteArray()); break;
    case Type::StringList: s.setStringList(key, sample.value.toStringList()); break;
    case Type::Json: s.setJson(key, sample.value.value<QJsonValue>()); break;
    }
}

// Checks the type first, because getters also convert: an Int 3 reads as the string "3", so a
// matching value alone would not prove the type. Each expected value is wrapped in an optional, so
// an empty text, list or blob must come back as present and not as missing. A failed QCOMPARE
// leaves only this helper; the caller's loop goes on.
void verify(const SettingsStore &s, const Sample &sample)
{
    const QString key = QString::fromLatin1(sample.key);
    QCOMPARE(s.typeOf(key), std::optional<Type>(sample.type));
    switch (sample.type) {
    case Type::String: QCOMPARE(s.string(key), std::optional<QString>(sample.value.toString())); break;
    case Type::Int: QCOMPARE(s.integer(key), std::optional<qint64>(sample.value.toLongLong())); break;
    case Type::Double: QCOMPARE(s.real(key), std::optional<double>(sample.value.toDouble())); break;
    case Type::Bool: QCOMPARE(s.boolean(key), std::optional<bool>(sample.value.toBool())); break;
    case Type::Data: QCOMPARE(s.data(key), std::optional<QByteArray>(sample.value.toByteArray())); break;
    case Type::StringList: QCOMPARE(s.stringList(key), std::optional<QStringList>(sample.value.toStringList())); break;
    case Type::Json: QCOMPARE(s.json(key), std::optional<QJsonValue>(sample.value.value<QJsonValue>())); break;
    }
}

// The rows as SQLite holds them: type column and the value's storage class.
QHash<QString, QPair<QString, int>> rawRows(const QString &path)
{
    // Maps each key to its type name and a number for the storage class, bypassing the store so
    // that its own reading code cannot hide a format change.
    QHash<QString, QPair<QString, int>> rows;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    // typeof() gives the class SQLite really stored for each value, whatever the column was
    // declared as.
    sqlite3_prepare_v2(db, "SELECT key, type, typeof(value) FROM defaults", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite owns the column text only until the next step or finalize, so it is copied into a
        // QString here.
        const QString storage = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)));
        // The class becomes its place in the list plus one: "integer" gives 1, "blob" gives 4. A
        // name not in the list gives -1 + 1 = 0, which matches no expected class.
        rows.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                    {QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))),
                     int(QStringList{u"integer"_qs, u"real"_qs, u"text"_qs, u"blob"_qs, u"null"_qs}.indexOf(storage) + 1)});
    }
    // The statement has to go before the connection, since sqlite3_close() refuses to close while
    // one is outstanding.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// One typed key, read and written only through the helpers of settingkeys.h.
struct KeyProbe {
    QString name;
    // The two functions hide the key's value type, so keys of different types fit in one column of
    // a test table.
    std::function<QVariant(const SettingsStore &)> read;
    std::function<void(SettingsStore &)> write;   // stores `written`
    // Kept beside `write` so that a test can compare what it reads back with what was stored.
    QVariant written;
};

// V is deduced apart from T, so the written value need not have exactly the key's own type. Both
// lambdas capture by copy because they outlive this call inside the test table.
template <typename T, typename V>
KeyProbe probe(SettingKey<T> key, V written)
{
    return {key.name, [key](const SettingsStore &s) { return QVariant::fromValue(settingkeys::read(s, key)); },
            [key, written](SettingsStore &s) { settingkeys::write(s, key, written); }, QVariant::fromValue(written)};
}

// The macro must expand to a string literal, since it is joined to the path at compile time.
const QString kKeyHeader = QStringLiteral(TAVRIN_SOURCE_DIR "/src/platform/defaults/settingkeys.h");

} // namespace

// Lets a KeyProbe travel in the QVariant-based test tables. It stands outside the anonymous
// namespace because the macro specialises a template of the global one.
Q_DECLARE_METATYPE(KeyProbe)

class tst_SettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // another's files. Assigning the new folder deletes the previous one.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Only a name so far; the file appears when a store opens it or a test puts something
        // there.
        m_path = m_dir->filePath(QStringLiteral("settings.sqlite3"));
    }

    // Runs first: notices posted before the window takes them are kept, once each, in order.
    void startupNoticesWaitForTheWindow()
    {
        // Qt Test runs slots in declaration order. This one has to stay ahead of every test that
        // calls takeAll(), because that call ends the waiting state for the rest of the process.
        StartupNotices *notices = StartupNotices::shared();
        QSignalSpy posted(notices, &StartupNotices::posted);
        notices->post(u"one"_qs);
        notices->post(u"two"_qs);
        notices->post(u"one"_qs);
        // Nothing is signalled while notices wait; they are only collected.
        QCOMPARE(posted.count(), 0);
        QCOMPARE(notices->takeAll(), (QStringList{u"one"_qs, u"two"_qs}));
        // After takeAll() a notice is signalled at once and not kept, so the next takeAll() is
        // empty. Later tests depend on this when they count notices with a spy.
        notices->post(u"three"_qs);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(notices->takeAll(), QStringList());
    }

    void everyTypeSurvivesReopen()
    {
        {
            // The scope closes this store before the next opens. Verifying in both separates a
            // fault in the live store from one in what reached the file.
            SqliteSettingsStore store(m_path);
            QVERIFY(store.isPersistent());
            for (const Sample &s : samples())
                write(store, s);
            for (const Sample &s : samples())
                verify(store, s);
        }
        SqliteSettingsStore reopened(m_path);
        for (const Sample &s : samples())
            verify(reopened, s);
        // Catches extra rows, which the per-key checks above would not notice.
        QCOMPARE(reopened.keys().size(), samples().size());
    }

    // Pins the layout on disk, so that files already written stay readable. A change that merely
    // round-trips through the new code would pass everyTypeSurvivesReopen() but fail here.
    void tableFormat()
    {
        {
            SqliteSettingsStore store(m_path);
            for (const Sample &s : samples())
                write(store, s);
        }
        const auto rows = rawRows(m_path);
        // type name, storage class (1 integer, 2 real, 3 text, 4 blob)
        QCOMPARE(rows.value(u"text"_qs), qMakePair(u"string"_qs, 3));
        QCOMPARE(rows.value(u"int"_qs), qMakePair(u"int"_qs, 1));
        QCOMPARE(rows.value(u"double"_qs), qMakePair(u"double"_qs, 2));
        // A bool is stored as an integer, so only the type column tells it from an int.
        QCOMPARE(rows.value(u"boolTrue"_qs), qMakePair(u"bool"_qs, 1));
        QCOMPARE(rows.value(u"data"_qs), qMakePair(u"data"_qs, 4));
        // Empty data must be an empty blob and not NULL, which would have given class 5.
        QCOMPARE(rows.value(u"emptyData"_qs), qMakePair(u"data"_qs, 4));
        QCOMPARE(rows.value(u"list"_qs), qMakePair(u"stringList"_qs, 3));
        QCOMPARE(rows.value(u"jsonString"_qs), qMakePair(u"json"_qs, 3));
        sqlite3 *db = nullptr;
        sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        // Lists are compact JSON in UTF-8. The empty middle entry stays as "" and the non-ASCII
        // text is not escaped.
        sqlite3_prepare_v2(db, "SELECT value FROM defaults WHERE key = 'list'", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))), QByteArray(R"(["a","","歌"])"));
        sqlite3_finalize(stmt);
        // WAL mode is recorded in the database file itself, so this separate connection sees what
        // the store chose.
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))), QByteArray("wal"));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    // The last write decides the type as well as the value, and a removed key stays away after
    // reopening.
    void overwriteWithOtherTypeAndRemove()
    {
        {
            SqliteSettingsStore store(m_path);
            store.setString(u"k"_qs, u"text"_qs);
            store.setInteger(u"k"_qs, 7);
            store.setBoolean(u"gone"_qs, true);
            store.remove(u"gone"_qs);
            QVERIFY(!store.contains(u"gone"_qs));
        }
        SqliteSettingsStore reopened(m_path);
        QCOMPARE(reopened.typeOf(u"k"_qs), std::optional<Type>(Type::Int));
        QCOMPARE(reopened.integer(u"k"_qs), std::optional<qint64>(7));
        QVERIFY(!reopened.contains(u"gone"_qs));
        // Exactly one entry: the integer replaced the text instead of adding a second row for the
        // same key.
        QCOMPARE(reopened.keys(), QStringList{u"k"_qs});
    }

    // One signal for each call, whether or not anything changed: two for "a", two for "b", a write
    // and a removal for "c", and one for removing a key that never existed, which makes 7.
    void notifiesEveryWrite()
    {
        SqliteSettingsStore store(m_path);
        QSignalSpy spy(&store, &SettingsStore::changed);
        store.setString(u"a"_qs, u"x"_qs);
        store.setString(u"a"_qs, u"x"_qs);   // equal value: still a write
        store.setInteger(u"b"_qs, 1);
        store.setInteger(u"b"_qs, 1);
        store.setJson(u"c"_qs, QJsonValue(1));
        store.remove(u"c"_qs);
        store.remove(u"never-set"_qs);
        QCOMPARE(spy.count(), 7);
        QStringList keys;
        for (const auto &args : spy)
            keys.append(args.at(0).toString());
        QCOMPARE(keys, (QStringList{u"a"_qs, u"a"_qs, u"b"_qs, u"b"_qs, u"c"_qs, u"c"_qs, u"never-set"_qs}));
    }

    void conversions_data()
    {
        QTest::addColumn<Type>("storedType");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("asString");
        QTest::addColumn<QVariant>("asInteger");
        QTest::addColumn<QVariant>("asReal");
        QTest::addColumn<QVariant>("asBool");
        // An invalid QVariant marks a conversion that must give no value, as opposed to a zero or
        // an empty text.
        const QVariant none;
        QTest::newRow("int") << Type::Int << QVariant(qint64(3)) << QVariant(u"3"_qs) << QVariant(qint64(3)) << QVariant(3.0) << QVariant(true);
        QTest::newRow("int zero") << Type::Int << QVariant(qint64(0)) << QVariant(u"0"_qs) << QVariant(qint64(0)) << QVariant(0.0) << QVariant(false);
        // Reading a double as an integer drops the fraction, 2.5 to 2, instead of refusing.
        QTest::newRow("double") << Type::Double << QVariant(2.5) << QVariant(u"2.5"_qs) << QVariant(qint64(2)) << QVariant(2.5) << QVariant(true);
        // A bool reads as the number 1 but not as text, unlike an int, which does both.
        QTest::newRow("bool") << Type::Bool << QVariant(true) << none << QVariant(qint64(1)) << QVariant(1.0) << QVariant(true);
        // The surrounding spaces are kept when read as text and ignored when read as a number or a
        // bool.
        QTest::newRow("number text") << Type::String << QVariant(u" 42 "_qs) << QVariant(u" 42 "_qs) << QVariant(qint64(42)) << QVariant(42.0) << QVariant(true);
        // The word "false" is understood as a bool but not as a number, so no 0 comes out of it.
        QTest::newRow("bool text") << Type::String << QVariant(u"false"_qs) << QVariant(u"false"_qs) << none << none << QVariant(false);
        QTest::newRow("other text") << Type::String << QVariant(u"flac"_qs) << QVariant(u"flac"_qs) << none << none << none;
        // Bytes and lists never convert, even when their content looks like a number.
        QTest::newRow("data") << Type::Data << QVariant(QByteArray("1")) << none << none << none << none;
        QTest::newRow("string list") << Type::StringList << QVariant(QStringList{u"1"_qs}) << none << none << none << none;
    }

    void conversions()
    {
        QFETCH(Type, storedType);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, asString);
        QFETCH(QVariant, asInteger);
        QFETCH(QVariant, asReal);
        QFETCH(QVariant, asBool);
        {
            SqliteSettingsStore store(m_path);
            write(store, Sample{"k", storedType, stored});
        }
        SqliteSettingsStore store(m_path);   // read back from the file
        const QString k = u"k"_qs;
        // Turns an empty optional into an invalid QVariant, the table's mark for "no value", so
        // one comparison covers both outcomes.
        auto toVariant = [](auto opt) { return opt ? QVariant::fromValue(*opt) : QVariant(); };
        QCOMPARE(toVariant(store.string(k)), asString);
        QCOMPARE(toVariant(store.integer(k)), asInteger);
        QCOMPARE(toVariant(store.real(k)), asReal);
        QCOMPARE(toVariant(store.boolean(k)), asBool);
        // With a second argument the getters return a plain value, and a missing key gives that
        // fallback.
        QCOMPARE(store.integer(u"missing"_qs, 80), 80);
        QCOMPARE(store.string(u"missing"_qs, u"fallback"_qs), u"fallback"_qs);
    }

    // Each stored name is declared once, in settingkeys.h, and spelled nowhere else in the app:
    // a second declaration could give the same stored value another type or default.
    void keyNamesAreDeclaredOnce()
    {
        QFile header(kKeyHeader);
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(header.readAll());
        // Captures the value type, the constant, the stored name and the default, in that order.
        // The dot does not match a line break, so a declaration has to stand on one line to be
        // found.
        static const QRegularExpression declaration(
            QStringLiteral("inline constexpr SettingKey<(\\w+)> (k\\w+)\\{QLatin1StringView\\(\"([^\"]+)\"\\), (.*)\\};"));
        QHash<QString, QString> declared;   // stored name -> the declaration
        for (auto it = declaration.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString what = m.captured(2) + u" ("_qs + m.captured(1) + u", "_qs + m.captured(4) + u')';
            if (declared.contains(m.captured(3)))
                QFAIL(qPrintable(u"\""_qs + m.captured(3) + u"\" is declared as "_qs + declared.value(m.captured(3))
                                 + u" and as "_qs + what));
            declared.insert(m.captured(3), what);
        }
        // No declaration of another layout slips past the pattern.
        QCOMPARE(declared.size(), text.count(u"inline constexpr SettingKey<"_qs));
        // Guards against a pattern and a count that both find nothing: 0 equals 0 would pass
        // above, and the scan below would then have no names to look for.
        QVERIFY(declared.size() > 50);

        QStringList copies;
        QDirIterator files(QStringLiteral(TAVRIN_SOURCE_DIR "/src"), {u"*.h"_qs, u"*.cpp"_qs}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // Comparing QFileInfo objects compares the files they refer to, so a different
            // spelling of the same path is still skipped.
            if (QFileInfo(path) == QFileInfo(kKeyHeader))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QString code = lines.at(i).trimmed();
                // Only whole-line comments are passed over. A quoted name in a comment after code,
                // or inside a block comment, still counts as a copy.
                if (code.startsWith(u"//"))
                    continue;
                for (auto it = declared.keyBegin(); it != declared.keyEnd(); ++it) {
                    // The quotes on both sides limit the match to a complete literal: a name that
                    // is merely the start of a longer string is not reported.
                    if (code.contains(u'"' + *it + u'"'))
                        copies.append(path.mid(QStringLiteral(TAVRIN_SOURCE_DIR).size() + 1) + u':'
                                      + QString::number(i + 1) + u' ' + *it);
                }
            }
        }
        // Copies are gathered over the whole tree first, so one failure lists every place as path,
        // line and name.
        QVERIFY2(copies.isEmpty(), qPrintable(u"key names spelled outside settingkeys.h: "_qs + copies.join(u", "_qs)));
    }

    // A missing key reads as its default through the file store, a written one as what was
    // written, in the stored type users' files hold.
    void typedKeyReadsItsDefaultUntilWritten_data()
    {
        // Each row writes a value that differs from its default; otherwise a write that got lost
        // would still read back as expected.
        QTest::addColumn<KeyProbe>("key");
        QTest::addColumn<Type>("storedType");
        QTest::addColumn<QVariant>("fallback");
        using namespace settingkeys;
        QTest::newRow("flag on by default") << probe(kAutoTranslateLyrics, false) << Type::Bool << QVariant(true);
        QTest::newRow("integer") << probe(kScriptHostMemoryLimitMB, qint64(300)) << Type::Int << QVariant(qint64(512));
        QTest::newRow("negative real") << probe(kLyricSyncOffset, 0.25) << Type::Double << QVariant(-0.55);
        QTest::newRow("text") << probe(kLyricServiceHost, u"lyrics.test"_qs) << Type::String
                              << QVariant(u"api.xingzhige.com"_qs);
        QTest::newRow("menu label") << probe(kCoverShape, u"方形"_qs) << Type::String << QVariant(u"圆形"_qs);
        QTest::newRow("text list") << probe(kSearchHistory, QStringList{u"a"_qs, u"歌"_qs}) << Type::StringList
                                   << QVariant(QStringList());
        QTest::newRow("data") << probe(kPlaybackSnapshot, QByteArray("{}")) << Type::Data << QVariant(QByteArray());
        // The default here is a JSON null, so an absent key and a stored null read alike.
        QTest::newRow("json") << probe(kWindowGeometry, QJsonValue(QJsonObject{{u"x"_qs, 3}})) << Type::Json
                              << QVariant(QJsonValue());
    }

    // Follows one key through its life: default, written, read from a reopened file, removed,
    // default again. The type check ties the key's C++ type to the type name in the file.
    void typedKeyReadsItsDefaultUntilWritten()
    {
        QFETCH(KeyProbe, key);
        QFETCH(Type, storedType);
        QFETCH(QVariant, fallback);
        {
            SqliteSettingsStore store(m_path);
            QCOMPARE(key.read(store), fallback);
            QCOMPARE(store.keys(), QStringList());   // reading stores nothing
            key.write(store);
            QCOMPARE(store.typeOf(key.name), std::optional<Type>(storedType));
        }
        SqliteSettingsStore reopened(m_path);
        QCOMPARE(key.read(reopened), key.written);
        // Removal has to bring the default back, not leave the last value or an empty one.
        reopened.remove(key.name);
        QCOMPARE(key.read(reopened), fallback);
    }

    void damagedFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text file") << QByteArray("this is not a database\n").repeated(200);
        // A real header followed by garbage pages.
        QTest::newRow("damaged pages") << QByteArray();
    }

    void damagedFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        // The second row carries no bytes of its own. Its content is made here from a real
        // database, because a fixed byte string could not follow the store's format.
        if (content.isEmpty()) {
            {
                SqliteSettingsStore store(m_path);
                // 200 values of 200 characters are at least 40,000 bytes, so the file reaches well
                // past the part that is kept intact below.
                for (int i = 0; i < 200; ++i)
                    store.setString(QStringLiteral("key%1").arg(i), QString(200, u'x'));
            }
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            content = f.readAll();
            QVERIFY(content.size() > 8192);
            // The first 4096 bytes stay as they were, including SQLite's header, so the file still
            // looks like a database and the damage shows only when later pages are read.
            for (qsizetype i = 4096; i < content.size(); ++i)
                content[i] = char(0xA5);
            // readAll() left the position at the end. Going back and writing the same number of
            // bytes replaces the file in place, and `content` stays the exact copy to compare with
            // later.
            f.seek(0);
            f.write(content);
        } else {
            QVERIFY(files::writeAtomically(m_path, content));
        }
        // A stale log of the damaged file must not be applied to the new one.
        QVERIFY(files::writeAtomically(m_path + u"-wal"_qs, QByteArray(64, 'w')));

        // Qt Test fails a test whose expected message never comes, so this also requires the
        // warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings database was unreadable; set aside as .*unreadable-"_qs));
        // Drains older notices and makes sure new ones are signalled at once, where the spy can
        // see them.
        StartupNotices::shared()->takeAll();
        QSignalSpy notices(StartupNotices::shared(), &StartupNotices::posted);
        {
            SqliteSettingsStore store(m_path);
            QVERIFY(store.isPersistent());
            // The store starts over with an empty database and must be fully usable, as the write
            // after this shows.
            QVERIFY(store.keys().isEmpty());
            store.setString(u"fresh"_qs, u"yes"_qs);
        }
        const QStringList names = QDir(m_dir->path()).entryList(QDir::Files);
        const QStringList aside = names.filter(u"settings.sqlite3.unreadable-"_qs);
        QCOMPARE(aside.size(), 1);
        // The file set aside must hold the damaged bytes unchanged, so nothing that might still be
        // recovered is lost.
        QCOMPARE(files::readAll(m_dir->filePath(aside.first())).bytes, content);
        QCOMPARE(notices.count(), 1);
        // The notice names the file, so the user can find it.
        QVERIFY(notices.at(0).at(0).toString().contains(aside.first()));
        // The old log was moved with its file (or dropped by SQLite as invalid), never kept.
        QVERIFY(files::readAll(m_path + u"-wal"_qs).bytes != QByteArray(64, 'w'));

        SqliteSettingsStore reopened(m_path);
        QCOMPARE(reopened.string(u"fresh"_qs), std::optional<QString>(u"yes"_qs));
    }

    void unreadableRowReadsAsAbsent()
    {
        {
            SqliteSettingsStore store(m_path);
            store.setString(u"good"_qs, u"ok"_qs);
        }
        sqlite3 *db = nullptr;
        sqlite3_open(m_path.toUtf8().constData(), &db);
        // Three different faults, one in each row: a type name the store does not know, a list
        // whose JSON is cut off, and text where an integer belongs.
        QCOMPARE(sqlite3_exec(db, "INSERT INTO defaults VALUES('odd', 'unknownType', 1), ('badList', 'stringList', '[1,'), "
                                  "('wrongClass', 'int', 'seven')", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Each call accounts for one message, so three calls demand one warning for each bad row.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"ignoring unreadable setting"_qs));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"ignoring unreadable setting"_qs));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"ignoring unreadable setting"_qs));
        SqliteSettingsStore store(m_path);
        QCOMPARE(store.string(u"good"_qs), std::optional<QString>(u"ok"_qs));
        QVERIFY(!store.contains(u"odd"_qs));
        QVERIFY(!store.contains(u"badList"_qs));
        QVERIFY(!store.contains(u"wrongClass"_qs));
        // The file was not set aside for a bad row.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).filter(u"unreadable"_qs).size(), 0);
    }

    // Another connection holds the file: writers only, or (exclusive) readers too.
    void lockedFileIsNotSetAside_data()
    {
        QTest::addColumn<bool>("exclusive");
        QTest::addColumn<bool>("waitForRetry");   // else the store is destroyed at once, as at quit
        QTest::newRow("writer lock, retried") << false << true;
        QTest::newRow("writer lock, at quit") << false << false;
        QTest::newRow("exclusive lock, retried") << true << true;
        QTest::newRow("exclusive lock, at quit") << true << false;
    }

    // Keeps the file locked from a second connection while a store opens and is changed, then
    // releases it and checks that both sides survive. Rows differ in whether reading is blocked as
    // well, and whether the store lives long enough to retry.
    void lockedFileIsNotSetAside()
    {
        QFETCH(bool, exclusive);
        QFETCH(bool, waitForRetry);
        {
            SqliteSettingsStore store(m_path);
            // One key for each outcome: "kept" is overwritten during the lock, "other" is left
            // alone and "gone" is removed.
            store.setString(u"kept"_qs, u"old"_qs);
            store.setInteger(u"other"_qs, 7);
            store.setInteger(u"gone"_qs, 1);
        }
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(m_path.toUtf8().constData(), &other), SQLITE_OK);
        // In WAL mode readers carry on beside a writer, and BEGIN EXCLUSIVE alone does not change
        // that. The exclusive locking mode is what shuts them out. The update changes no value but
        // makes the connection a real writer.
        const char *lock = exclusive ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                       "UPDATE defaults SET value = value WHERE key = 'other';"
                                     : "BEGIN IMMEDIATE; UPDATE defaults SET value = value WHERE key = 'other';";
        QCOMPARE(sqlite3_exec(other, lock, nullptr, nullptr, nullptr), SQLITE_OK);

        if (exclusive)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"locked by another process"_qs));
        StartupNotices::shared()->takeAll();
        QSignalSpy notices(StartupNotices::shared(), &StartupNotices::posted);
        // Held by pointer so that the test decides the moment of destruction, further down.
        auto store = std::make_unique<SqliteSettingsStore>(m_path);
        // A locked file still counts as persistent, since the changes are expected to reach it
        // later.
        QVERIFY(store->isPersistent());
        // A file no one can read yet is said once; a writer elsewhere hides nothing.
        QCOMPARE(notices.count(), exclusive ? 1 : 0);
        if (exclusive)
            QVERIFY(notices.at(0).at(0).toString().contains(u"其他程序"_qs));
        QSignalSpy changed(store.get(), &SettingsStore::changed);
        store->setString(u"kept"_qs, u"newer"_qs);
        store->setString(u"fresh"_qs, u"made while locked"_qs);
        store->remove(u"gone"_qs);
        QVERIFY(store->hasPendingWrites());
        // Reads answer with the new value from memory while the write still waits.
        QCOMPARE(store->string(u"kept"_qs), std::optional<QString>(u"newer"_qs));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).filter(u"unreadable"_qs), QStringList());

        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        // Committing is not enough in exclusive locking mode, which holds the file until the
        // connection closes.
        QCOMPARE(sqlite3_close(other), SQLITE_OK);
        if (waitForRetry) {
            // The macro runs the event loop while it waits, which lets the store's retry happen.
            QTRY_VERIFY_WITH_TIMEOUT(!store->hasPendingWrites(), 60000);
            // Values the file held are there once it could be read; this run's writes won.
            QCOMPARE(store->integer(u"other"_qs), std::optional<qint64>(7));
            QCOMPARE(store->string(u"kept"_qs), std::optional<QString>(u"newer"_qs));
            QVERIFY(!store->contains(u"gone"_qs));
            if (exclusive)
                QVERIFY(changed.contains(QVariantList{u"other"_qs}));
        }
        // In the "at quit" rows no event loop has run since the lock was released, so the
        // destructor is the last chance for the pending changes to reach the file.
        store.reset();

        SqliteSettingsStore reopened(m_path);
        QCOMPARE(reopened.string(u"kept"_qs), std::optional<QString>(u"newer"_qs));
        QCOMPARE(reopened.string(u"fresh"_qs), std::optional<QString>(u"made while locked"_qs));
        QCOMPARE(reopened.integer(u"other"_qs), std::optional<qint64>(7));
        QVERIFY(!reopened.contains(u"gone"_qs));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).filter(u"unreadable"_qs), QStringList());
    }

    // The parent folders do not exist and the store does not create them. It works from memory
    // instead, with change signals as usual, and leaves nothing on disk.
    void unwritableLocationKeepsSettingsForTheRun()
    {
        const QString path = m_dir->filePath(u"no/such/folder/settings.sqlite3"_qs);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot open settings database .* this run only"_qs));
        SqliteSettingsStore store(path);
        QVERIFY(!store.isPersistent());
        QSignalSpy spy(&store, &SettingsStore::changed);
        store.setInteger(u"kPlayMode"_qs, 2);
        QCOMPARE(store.integer(u"kPlayMode"_qs), std::optional<qint64>(2));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!QFileInfo::exists(path));
    }

    // What stands where the file should be keeps it from opening, or from taking writes.
    void unusableFileIsToldOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << u"folder"_qs;
        QTest::newRow("dangling link") << u"dangling"_qs;
        QTest::newRow("read-only file") << u"readonly"_qs;
    }

    void unusableFileIsToldOnce()
    {
        QFETCH(QString, kind);
        if (kind == u"folder") {
            // A folder standing at the file's path cannot be opened as a database.
            QVERIFY(QDir().mkpath(m_path));
        } else if (kind == u"dangling") {
            // The link points into a folder that does not exist, so the target can be neither
            // opened nor created.
            QVERIFY(QFile::link(m_dir->filePath(u"gone/settings.sqlite3"_qs), m_path));
        } else {
            {
                SqliteSettingsStore store(m_path);
                store.setString(u"kept"_qs, u"stored"_qs);
            }
            for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files))
                QFile::setPermissions(m_dir->filePath(name), QFileDevice::ReadOwner);
            // The folder loses its write permission too, because SQLite would create its log files
            // there. The execute bit stays, since without it the files inside could not be reached
            // at all.
            QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            // Some accounts, root above all, are not bound by file modes. If a file can still be
            // created the row proves nothing, so the permission is restored for cleanup and the
            // row skipped.
            QFile probe(m_dir->filePath(u"probe"_qs));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("running with rights that ignore file modes");
            }
        }
        StartupNotices::shared()->takeAll();   // from here on, notices are announced at once
        QSignalSpy notices(StartupNotices::shared(), &StartupNotices::posted);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings"_qs));
        {
            SqliteSettingsStore store(m_path);
            store.setString(u"kept"_qs, u"changed"_qs);
            store.setInteger(u"other"_qs, 1);
            QCOMPARE(store.string(u"kept"_qs), std::optional<QString>(u"changed"_qs));
        }
        // Given back before the comparisons below, since one that fails returns at once and the
        // temporary folder could then not be emptied.
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Opening and two writes together make one notice, not one for each failure.
        QCOMPARE(notices.count(), 1);
        const QString text = notices.at(0).at(0).toString();
        QVERIFY2(text.contains(u"不会保存"_qs), qPrintable(text));
        // The user should read plain words, not an error text taken from the database library.
        QVERIFY2(!text.contains(u"SQL"_qs, Qt::CaseInsensitive), qPrintable(text));
        if (kind == u"readonly") {
            for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files))
                QFile::setPermissions(m_dir->filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            SqliteSettingsStore reopened(m_path);
            // The change lived only in memory: the file still has the value from before it was
            // made read-only.
            QCOMPARE(reopened.string(u"kept"_qs), std::optional<QString>(u"stored"_qs));
            QVERIFY(!reopened.contains(u"other"_qs));
        }
    }

    // The disk fills up under a store that is open: the user hears it once, in Chinese, and the
    // values stay in memory and wait for room. Needs a private mount namespace; skipped where there is none.
    void fullDiskIsToldOnce()
    {
        // Declared before the stores, so it is destroyed after them and their file is closed by
        // then.
        SmallDisk disk(m_dir->filePath(u"small"_qs));
        if (const auto whyNot = disk.mount("2m"))
            QSKIP(qPrintable(*whyNot));
        const QString mountPoint = disk.path();

        StartupNotices::shared()->takeAll();
        QSignalSpy notices(StartupNotices::shared(), &StartupNotices::posted);
        // Expected once although several writes fail.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot write settings"_qs));
        SqliteSettingsStore store(mountPoint + u"/settings.sqlite3"_qs);
        QVERIFY(store.isPersistent());
        store.setString(u"kept"_qs, u"stored"_qs);
        // Filled only after the store is open and has written "kept", so opening succeeds and the
        // later writes are the ones to fail.
        QVERIFY(disk.fill());
        // Four values of 64 KiB make 256 KiB, more than leftover space in pages already allocated
        // could quietly take in.
        const QByteArray big(64 * 1024, 'b');
        for (int i = 0; i < 4; ++i)
            store.setData(u"big%1"_qs.arg(i), big);
        QCOMPARE(store.data(u"big3"_qs), std::optional<QByteArray>(big));
        store.setInteger(u"kPlayMode"_qs, 2);
        QVERIFY(store.hasPendingWrites());
        QVERIFY(!store.flush());   // still full: kept, not told again
        QCOMPARE(notices.count(), 1);
        const QString text = notices.at(0).at(0).toString();
        QVERIFY2(text.contains(u"磁盘空间不足"_qs) && text.contains(u"暂未保存"_qs), qPrintable(text));
        // Room again: what was kept lands (here by the flush, as at quit), every change in it.
        QVERIFY(disk.freeRoom());
        QVERIFY(store.flush());
        QVERIFY(!store.hasPendingWrites());
        // A second connection reads the file while the first store is still open, so the values
        // must really have been committed.
        SqliteSettingsStore reopened(mountPoint + u"/settings.sqlite3"_qs);
        QCOMPARE(reopened.integer(u"kPlayMode"_qs), std::optional<qint64>(2));
        QCOMPARE(reopened.data(u"big3"_qs), std::optional<QByteArray>(big));
        QCOMPARE(reopened.string(u"kept"_qs), std::optional<QString>(u"stored"_qs));
        // The successful flush adds no notice of its own.
        QCOMPARE(notices.count(), 1);
    }

    // The settings live on a mount that turned read-only: what they hold is used all run, changes
    // stay in memory, the window says so once, and the file is left as it was. Needs a private
    // mount namespace; skipped where there is none.
    void readOnlyMountKeepsStoredSettings()
    {
        SmallDisk disk(m_dir->filePath(u"ro"_qs));
        if (const auto whyNot = disk.mount("1m"))
            QSKIP(qPrintable(*whyNot));
        const QString mountPoint = disk.path();
        const QString path = mountPoint + u"/settings.sqlite3"_qs;
        {
            SqliteSettingsStore store(path);
            store.setData(u"importedScriptInfo"_qs, "[library]");
            store.setInteger(u"kPlayMode"_qs, 3);
        }
        // Listed once the store has closed, to compare with the folder after the read-only run.
        const auto files = QDir(mountPoint).entryList(QDir::Files);
        QVERIFY(disk.setReadOnly(true));

        StartupNotices::shared()->takeAll();
        QSignalSpy notices(StartupNotices::shared(), &StartupNotices::posted);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"read-only"_qs));
        {
            SqliteSettingsStore store(path);
            QCOMPARE(store.data(u"importedScriptInfo"_qs), std::optional<QByteArray>("[library]"));
            QCOMPARE(store.integer(u"kPlayMode"_qs), std::optional<qint64>(3));
            QVERIFY(store.isReadOnly());
            // Readable is not persistent: stored values are served, but changes will not outlast
            // the run.
            QVERIFY(!store.isPersistent());
            store.setInteger(u"kPlayMode"_qs, 1);
            store.setString(u"fresh"_qs, u"x"_qs);
            QCOMPARE(store.integer(u"kPlayMode"_qs), std::optional<qint64>(1));
            // Reports success although the change can never be stored here, unlike on a full disk,
            // where flush() fails and the writes stay pending.
            QVERIFY(store.flush());
        }
        QCOMPARE(notices.count(), 1);
        const QString text = notices.at(0).at(0).toString();
        QVERIFY2(text.contains(u"只读"_qs) && text.contains(u"不会保存"_qs), qPrintable(text));

        QVERIFY(disk.setReadOnly(false));
        // The same names as before: the read-only run neither left a file behind nor removed one.
        QCOMPARE(QDir(mountPoint).entryList(QDir::Files), files);
        SqliteSettingsStore reopened(path);
        QVERIFY(!reopened.isReadOnly());
        // Still 3, not the 1 set during the read-only run.
        QCOMPARE(reopened.integer(u"kPlayMode"_qs), std::optional<qint64>(3));
        QVERIFY(!reopened.contains(u"fresh"_qs));
    }

    // The file could not be opened at start and can later: what it holds is taken up, and every
    // key it holds is announced (a script library read at start hears of it).
    void fileThatOpensLaterIsTakenUp()
    {
        // A valid database is prepared under another name, to be moved into place once the first
        // attempt to open has failed.
        const QString stored = m_dir->filePath(u"stored.sqlite3"_qs);
        {
            SqliteSettingsStore store(stored);
            store.setString(u"importedScriptInfo"_qs, u"[library]"_qs);
            store.setInteger(u"kPlayMode"_qs, 3);
        }
        QVERIFY(QDir().mkpath(m_path));
        StartupNotices::shared()->takeAll();
        QSignalSpy notices(StartupNotices::shared(), &StartupNotices::posted);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot open settings database"_qs));
        SqliteSettingsStore store(m_path);
        QVERIFY(!store.isPersistent());
        QCOMPARE(notices.count(), 1);
        store.setString(u"sessionOnly"_qs, u"x"_qs);
        // A retry that fails changes nothing and adds no second notice, as the count at the end
        // confirms.
        QVERIFY(!store.retryOpenNow());   // still a folder

        QVERIFY(QDir(m_path).removeRecursively());
        // Moving the single file is enough: when its last connection closes, SQLite normally folds
        // the log back into the database.
        QVERIFY(QFile::rename(stored, m_path));
        // Attached only now, so the earlier write of "sessionOnly" is not counted.
        QSignalSpy changed(&store, &SettingsStore::changed);
        QVERIFY(store.retryOpenNow());
        QVERIFY(store.isPersistent());
        QCOMPARE(store.string(u"importedScriptInfo"_qs), std::optional<QString>(u"[library]"_qs));
        QCOMPARE(store.integer(u"kPlayMode"_qs), std::optional<qint64>(3));
        // Values set while the file could not be opened are dropped in favour of the file. A
        // locked file is treated the other way round: there the changes of the run win.
        QVERIFY(!store.contains(u"sessionOnly"_qs));
        QStringList keys;
        for (const QList<QVariant> &args : std::as_const(changed))
            keys.append(args.at(0).toString());
        // Sorted because the order of the announcements is not part of what is checked.
        // "sessionOnly" is among them since its value has just disappeared.
        keys.sort();
        QCOMPARE(keys, (QStringList{u"importedScriptInfo"_qs, u"kPlayMode"_qs, u"sessionOnly"_qs}));
        QCOMPARE(notices.count(), 1);
        // From now on writes land.
        store.setInteger(u"kPlayMode"_qs, 4);
        SqliteSettingsStore other(m_path);
        QCOMPARE(other.integer(u"kPlayMode"_qs), std::optional<qint64>(4));
    }

    // The shared store does not use this test's temporary folder. It writes to the standard data
    // folder, so the key "probe" stays there after the test.
    void sharedStoreLivesInDataFolder()
    {
        SettingsStore *shared = SettingsStore::shared();
        QVERIFY(qobject_cast<SqliteSettingsStore *>(shared));
        shared->setString(u"probe"_qs, u"1"_qs);
        QVERIFY(QFileInfo::exists(FileLocations::standard().dataDir + u"/settings.sqlite3"_qs));
    }

private:
    // A pointer, so that init() can replace the folder for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Valid for the current test only; init() points it into the new folder.
    QString m_path;
};

// Starts a core application without a GUI, which is enough for the event loop the lock test waits
// on.
QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
