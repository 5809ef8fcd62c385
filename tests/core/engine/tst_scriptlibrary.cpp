/*
 * Exercises ScriptLibrary on an in-memory settings store by comparing its own entries, the form it
 * writes back and the signals it sends. Lists of scripts are written as short strings such as "A+
 * B-": entries() turns them into records and describe() turns records back, so one row can state
 * before and after. Stored keys have to be in place before the library is constructed, because
 * construction starts the reading and settles what it finds. LockedSettingsStore covers the other
 * order, where keys become readable later and are announced by signal.
 */
#include "core/engine/importedscriptinfo.h"
#include "core/engine/scriptlibrary.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The tests write and read these keys directly, so a check of the store does not depend on what
// the library says about itself.
const QString kLibrary = QString(settingkeys::kImportedScripts.name);
const QString kAutoSwitch = QString(settingkeys::kAutoSwitchSource.name);
const QString kSaved = QString(settingkeys::kSavedScripts.name);

// The name is part of the text, so text("A") and text("B") differ and the expected running scripts
// can be rebuilt from names alone. A renamed entry keeps its old text.
QString text(const QString &name) { return QStringLiteral("// @name %1\nlx.on('request', function () {});").arg(name); }

// Letters for entries, "+" for enabled: "A+ B-".
QString describe(const QList<ImportedScriptInfo> &list)
{
    QStringList parts;
    for (const ImportedScriptInfo &e : list)
        parts.append(e.name + (e.isEnabled ? QStringLiteral("+") : QStringLiteral("-")));
    // An empty list gives an empty string, which is what the "nothing" row of backgroundReading()
    // expects.
    return parts.join(u' ');
}

// The inverse of describe(): "A+ B-" gives ID-A switched on and ID-B switched off. Names must not
// contain a space, and each needs its sign.
QList<ImportedScriptInfo> entries(const QString &description)
{
    QList<ImportedScriptInfo> list;
    for (const QString &item : description.split(u' ', Qt::SkipEmptyParts)) {
        // The last character is cut whatever it is, so an item without a sign would lose a letter
        // and count as switched off.
        const QString name = item.chopped(1);
        // The fields go in by position, so a new order in ImportedScriptInfo has to be followed
        // here. The id is built from the name so that a test can address an entry without looking
        // it up.
        list.append({QStringLiteral("ID-") + name, name, QStringLiteral("1"), 1, text(name), item.endsWith(u'+')});
    }
    return list;
}

// A missing key and bytes that do not decode get marks of their own, so neither can pass for an
// empty list.
QString stored(const SettingsStore &settings)
{
    const auto data = settings.data(kLibrary);
    if (!data)
        return QStringLiteral("<absent>");
    const auto list = ImportedScriptInfo::decodeList(*data);
    return list ? describe(*list) : QStringLiteral("<unreadable>");
}

// A settings file that cannot be read at first (locked by another process) and becomes readable
// later; it then announces every key it holds, as the app's store does.
class LockedSettingsStore final : public SettingsStore {
public:
    QStringList keys() const override { return m_locked ? QStringList() : m_inner.keys(); }
    // Lets a test fill the store while it is locked, going around the base class, whose reads give
    // nothing then.
    MemorySettingsStore &inner() { return m_inner; }
    void unlock()
    {
        // The flag has to fall before the signals go out: a listener that reads the key on
        // changed() would otherwise still get nothing from load().
        m_locked = false;
        for (const QString &key : m_inner.keys())
            Q_EMIT changed(key);
    }

protected:
    std::optional<Entry> load(const QString &key) const override
    {
        if (m_locked)
            return std::nullopt;
        // The type decides which getter is used below. The getters' optionals are dereferenced
        // unchecked, so typeOf() must be asked first and a missing key returned early.
        const auto type = m_inner.typeOf(key);
        if (!type)
            return std::nullopt;
        Entry entry;
        entry.type = *type;
        switch (*type) {
        case Type::Data: entry.value = *m_inner.data(key); break;
        case Type::Bool: entry.value = *m_inner.boolean(key); break;
        case Type::StringList: entry.value = *m_inner.stringList(key); break;
        // Whatever type has no case above is read as a string; a key of another type needs its own
        // case.
        default: entry.value = *m_inner.string(key); break;
        }
        return entry;
    }
    // The flag is not consulted, so writes are dropped after unlock() too. What the library saves
    // never reaches m_inner, and a test on this store can check the library's state but not a
    // stored result.
    void store(const QString &, const Entry &) override {}   // nothing is saved while locked
    void erase(const QString &) override {}

private:
    MemorySettingsStore m_inner;
    bool m_locked = true;
};

} // namespace

class TestScriptLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importAddsAndReplaces()
    {
        MemorySettingsStore settings;
        ScriptLibrary library(&settings);
        QSignalSpy added(&library, &ScriptLibrary::entryAdded);
        QSignalSpy changed(&library, &ScriptLibrary::entryChanged);
        // The spies add up from here on, so a count that stays at 1 after the second import shows
        // that this import sent nothing.
        QSignalSpy running(&library, &ScriptLibrary::enabledScriptsChanged);
        const QString a = library.importScript(text("A"), "A", "1", 2, true);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.at(0).at(0).toString(), a);
        QCOMPARE(running.size(), 1);   // the first script runs at once
        const QString b = library.importScript(text("B"), "B", "1", 1, true);
        QCOMPARE(describe(library.entries()), QStringLiteral("A+ B-"));
        QCOMPARE(running.size(), 1);   // a later one waits to be switched on
        // Same name: the entry keeps its identity and its state, and takes the new text.
        const QString again = library.importScript(text("B") + "//v2", "B", "2", 3, true);
        QCOMPARE(again, b);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), b);
        QCOMPARE(library.entry(b)->version, QStringLiteral("2"));
        QCOMPARE(library.entry(b)->sourceCount, 3);
        // The import replaced the text of an entry that was off, and replacing must not switch it
        // on.
        QVERIFY(!library.entry(b)->isEnabled);
        // Without replacing, a clashing name is made unique.
        library.importScript(text("A"), "A", "1", 1, false);
        // The name "A" is taken, so the third import becomes "A (2)"; like B it arrives after a
        // running script and stays off.
        QCOMPARE(describe(library.entries()), QStringLiteral("A+ B- A (2)-"));
        // Everything is in the one stored form.
        QCOMPARE(stored(settings), QStringLiteral("A+ B- A (2)-"));
        QVERIFY(!settings.contains(kSaved));
        QCOMPARE(library.enabledScripts(), QStringList{text("A")});
    }

    void enableRules_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("autoSwitch");
        // Written as verb:argument. The argument is a name without the "ID-" prefix, or 0 or 1 for
        // the automatic switch.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<bool>("runningChanged");
        // With the automatic switch off one script runs at a time: enabling C turns A off, and the
        // running list goes from A's text to C's.
        QTest::newRow("enable, auto off: only it") << "A+ B- C-" << false << "enable:C" << "A- B- C+" << QStringList{"C"} << true;
        QTest::newRow("enable, auto on: beside the others") << "A+ B- C-" << true << "enable:C" << "A+ B- C+"
                                                           << QStringList{"A", "C"} << true;
        QTest::newRow("disable the one in use") << "A+ B-" << false << "disable:A" << "A- B-" << QStringList{} << true;
        QTest::newRow("unknown id") << "A+ B-" << false << "enable:X" << "A+ B-" << QStringList{"A"} << false;
        // Three scripts may run while the switch is on. Turning it off keeps A, the first in list
        // order, and switches off B and C.
        QTest::newRow("auto off keeps the first") << "A+ B+ C+" << true << "auto:0" << "A+ B- C-" << QStringList{"A"} << true;
        QTest::newRow("auto on changes nothing") << "A+ B-" << false << "auto:1" << "A+ B-" << QStringList{"A"} << false;
        // Removing the running script does not promote B: nothing runs afterwards.
        QTest::newRow("remove the one in use") << "A+ B-" << false << "remove:A" << "B-" << QStringList{} << true;
        // The entry is now called Z but its text is still text("A"), so the running list is the
        // same and no signal is due.
        QTest::newRow("rename keeps what runs") << "A+ B-" << false << "rename:A" << "Z+ B-" << QStringList{"A"} << false;
    }
    void enableRules()
    {
        QFETCH(QString, start);
        QFETCH(bool, autoSwitch);
        QFETCH(QString, operation);
        QFETCH(QString, after);
        QFETCH(QStringList, running);
        QFETCH(bool, runningChanged);
        MemorySettingsStore settings;
        settings.setData(kLibrary, ImportedScriptInfo::encodeList(entries(start)));
        settings.setBoolean(kAutoSwitch, autoSwitch);
        ScriptLibrary library(&settings);
        // Made after the library, so a change settled during construction is not counted.
        QSignalSpy changed(&library, &ScriptLibrary::enabledScriptsChanged);
        const QString verb = operation.section(u':', 0, 0);
        // For "auto" this gives an id such as "ID-0", which that branch does not use.
        const QString id = QStringLiteral("ID-") + operation.section(u':', 1);
        if (verb == u"enable")
            library.setEnabled(id, true);
        else if (verb == u"disable")
            library.setEnabled(id, false);
        else if (verb == u"auto")
            library.setAutoSwitch(operation.endsWith(u'1'));
        else if (verb == u"remove")
            library.remove(id);
        else if (verb == u"rename")
            QVERIFY(library.rename(id, QStringLiteral(" Z ")));
        // The rename passes " Z " with spaces around it and its row expects "Z+", so the name has
        // to be trimmed on the way.
        QCOMPARE(describe(library.entries()), after);
        QCOMPARE(stored(settings), after);
        QStringList expected;
        for (const QString &name : running)
            expected.append(text(name));
        QCOMPARE(library.enabledScripts(), expected);
        // One operation sends at most one signal, even when it switches off two entries as
        // "auto:0" does.
        QCOMPARE(changed.size(), runningChanged ? 1 : 0);
    }

    void firstReadingSettlesTheRule()
    {
        MemorySettingsStore settings;
        // Two entries are on although no automatic switch is stored, a state the one-script rule
        // does not allow. The first enabled entry, B, is kept, not the first entry of the list.
        settings.setData(kLibrary, ImportedScriptInfo::encodeList(entries("A- B+ C+")));
        ScriptLibrary library(&settings);
        QCOMPARE(describe(library.entries()), QStringLiteral("A- B+ C-"));
        QCOMPARE(stored(settings), QStringLiteral("A- B+ C-"));
        // The static reader answers from the store alone, so it depends on the settled form having
        // been written back.
        QCOMPARE(ScriptLibrary::storedEnabledScripts(&settings), std::optional<QStringList>(QStringList{text("B")}));
    }

    void switchedOffByTheEngine()
    {
        MemorySettingsStore settings;
        settings.setData(kLibrary, ImportedScriptInfo::encodeList(entries("A+ B+")));
        // Without this the first reading would cut "A+ B+" down to "A+ B-", and there would be no
        // second running script to keep.
        settings.setBoolean(kAutoSwitch, true);
        ScriptLibrary library(&settings);
        // A second library on the same store (the screen's, in tests) follows the change.
        ScriptLibrary other(&settings);
        QSignalSpy off(&library, &ScriptLibrary::scriptSwitchedOff);
        QSignalSpy running(&library, &ScriptLibrary::enabledScriptsChanged);
        QSignalSpy otherChanged(&other, &ScriptLibrary::entryChanged);
        // The entry is found by its script text, not by id, and its name is returned.
        QCOMPARE(library.switchOff(text("A")), QStringLiteral("A"));
        QCOMPARE(off.size(), 1);
        QCOMPARE(off.at(0).at(0).toString(), QStringLiteral("ID-A"));
        QCOMPARE(off.at(0).at(1).toString(), QStringLiteral("A"));
        QCOMPARE(running.size(), 1);
        QCOMPARE(describe(library.entries()), QStringLiteral("A- B+"));
        QCOMPARE(stored(settings), QStringLiteral("A- B+"));
        // Exactly one signal: the other library compares the new list with its own and finds that
        // A alone differs.
        QCOMPARE(otherChanged.size(), 1);
        QCOMPARE(describe(other.entries()), QStringLiteral("A- B+"));
        // A text no enabled entry has: nothing to do.
        QCOMPARE(library.switchOff(QStringLiteral("unknown")), QString());
        QCOMPARE(off.size(), 1);
    }

    void olderFormIsTakenOver()
    {
        MemorySettingsStore settings;
        // The older form holds bare texts. The second has no @name line, so it gets the default
        // name; both come out switched on because the automatic switch is set.
        settings.setStringList(kSaved, {text("Old"), QStringLiteral("lx.on('request', function () {})")});
        settings.setBoolean(kAutoSwitch, true);
        ScriptLibrary library(&settings);
        QCOMPARE(describe(library.entries()), QStringLiteral("Old+ 未命名脚本+"));
        QCOMPARE(library.enabledScripts().size(), 2);
        // Written once in the library's form; the older copy is gone.
        QCOMPARE(stored(settings), QStringLiteral("Old+ 未命名脚本+"));
        QVERIFY(!settings.contains(kSaved));
    }

    void staleOlderFormIsDropped()
    {
        MemorySettingsStore settings;
        settings.setData(kLibrary, ImportedScriptInfo::encodeList(entries("A+")));
        // Both forms are present and the library's own wins. Reading it needs no write, so the
        // older key stays until the first import saves.
        settings.setStringList(kSaved, {text("A")});
        ScriptLibrary library(&settings);
        QVERIFY(settings.contains(kSaved));   // nothing written yet
        library.importScript(text("B"), "B", "1", 1, true);
        QVERIFY(!settings.contains(kSaved));
        QCOMPARE(stored(settings), QStringLiteral("A+ B-"));
    }

    void unreadableLibraryIsKeptAside()
    {
        MemorySettingsStore settings;
        // This is well-formed JSON whose name is a number, so decoding the list fails although
        // parsing would not.
        settings.setData(kLibrary, QByteArray("[{\"name\": 1}]"));
        settings.setStringList(kSaved, {text("Saved")});
        ScriptLibrary library(&settings);
        // The notice is handed out once: the first call takes it and the second finds none.
        QVERIFY(library.takeUnreadableNotice());
        QVERIFY(!library.takeUnreadableNotice());
        // The bytes are kept exactly as they were under a second key, since the main key is then
        // overwritten with the list built from the older form.
        QCOMPARE(settings.data(kLibrary + QStringLiteral(".unreadable")), std::optional<QByteArray>("[{\"name\": 1}]"));
        // The texts of the older form are what the user keeps.
        QCOMPARE(describe(library.entries()), QStringLiteral("Saved+"));
        QCOMPARE(stored(settings), QStringLiteral("Saved+"));
    }

    // Read on a pool thread, the library comes out as read at once, however it is first used.
    void backgroundReading_data()
    {
        QTest::addColumn<QByteArray>("library");   // empty: none stored
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("waitForIt");       // else used at once, before it is taken in
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("notice");
        // The switch is not set in this test, so "A+ B+ C-" must settle to "A+ B- C-", the same
        // result as a reading on the calling thread.
        const QByteArray readable = ImportedScriptInfo::encodeList(entries("A+ B+ C-"));
        QTest::newRow("readable, waited for") << readable << false << true << "A+ B- C-" << false;
        QTest::newRow("readable, used at once") << readable << false << false << "A+ B- C-" << false;
        QTest::newRow("unreadable, older form") << QByteArray("[{\"name\": 1}]") << true << false << "Saved+" << true;
        QTest::newRow("only the older form") << QByteArray() << true << true << "Saved+" << false;
        QTest::newRow("nothing") << QByteArray() << false << true << "" << false;
    }
    void backgroundReading()
    {
        QFETCH(QByteArray, library);
        QFETCH(bool, saved);
        QFETCH(bool, waitForIt);
        QFETCH(QString, expected);
        QFETCH(bool, notice);
        MemorySettingsStore settings;
        if (!library.isEmpty())
            settings.setData(kLibrary, library);
        if (saved)
            settings.setStringList(kSaved, {text("Saved")});
        ScriptLibrary reader(&settings, ScriptLibrary::Reading::InBackground);
        bool told = false;
        reader.whenRead(&reader, [&told] { told = true; });
        if (waitForIt)
            QTRY_VERIFY_WITH_TIMEOUT(told && reader.isRead(), 30000);
        // In the rows that do not wait, no event loop has run since construction, so entries()
        // itself has to bring the reading to its end before it answers.
        QCOMPARE(describe(reader.entries()), expected);
        // An unreadable list does not count as stored scripts. In the row with both forms the
        // answer is still true, because of the older one.
        QCOMPARE(reader.hadStoredScripts(), (!library.isEmpty() && !notice) || saved);
        QCOMPARE(reader.takeUnreadableNotice(), notice);
        // Settled in the store as a reading on this thread does.
        QCOMPARE(stored(settings), expected.isEmpty() ? QStringLiteral("<absent>") : expected);
        // The callback is still owed when the library was used at once; it may need the event
        // loop, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(told, 30000);
    }

    void lockedSettingsAreTakenUpLater()
    {
        LockedSettingsStore settings;
        settings.inner().setData(kLibrary, ImportedScriptInfo::encodeList(entries("A+ B+")));
        settings.inner().setBoolean(kAutoSwitch, true);
        ScriptLibrary library(&settings);
        QVERIFY(library.entries().isEmpty());
        QVERIFY(!library.autoSwitch());
        QSignalSpy added(&library, &ScriptLibrary::entryAdded);
        QSignalSpy running(&library, &ScriptLibrary::enabledScriptsChanged);
        QSignalSpy autoSwitch(&library, &ScriptLibrary::autoSwitchChanged);
        // The signals are direct calls here, so the library has taken in both keys by the time
        // unlock() returns.
        settings.unlock();
        // Both scripts stay on whichever key is announced first. Settling the list while the
        // switch still read as off would have left "A+ B-".
        QCOMPARE(describe(library.entries()), QStringLiteral("A+ B+"));
        QVERIFY(library.autoSwitch());
        QCOMPARE(added.size(), 2);
        // Two keys are announced and each may alter what runs, so the count has a lower bound and
        // no exact value.
        QVERIFY(running.size() >= 1);
        QCOMPARE(autoSwitch.size(), 1);
        QCOMPARE(library.enabledScripts(), (QStringList{text("A"), text("B")}));
    }
};

// Provides an event loop without a GUI, which the QTRY waits and the background reading need.
QTEST_GUILESS_MAIN(TestScriptLibrary)
#include "tst_scriptlibrary.moc"
