/*
 * Drives SourceManagerViewModel with an in-memory store, a recording engine and a fake session,
 * and checks the entries it holds, the scripts it hands to the engine, the bytes it stores and the
 * signals of its list model. The store is filled first, because the view model reads the library
 * when it is constructed. Imports from files and addresses finish later, so those tests wait for a
 * signal and then go through the error alert and the confirmation before an entry appears.
 * Libraries are compared as short strings such as "A+ B-", where plus means enabled.
 */
#include "core/engine/jsengine.h"
#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingsstore.h"
#include "recordingscriptengine.h"
#include "sourcemanagerviewmodel.h"

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The keys are written out here, so a view model that stored its data under another key would fail
// these tests.
const QString kLibrary = QStringLiteral("importedScriptInfo");
const QString kAutoSwitch = QStringLiteral("kAutoSwitchSource");

// A library of scripts named by letters, enabled where flags say so.
QList<ImportedScriptInfo> library(const QList<bool> &flags)
{
    QList<ImportedScriptInfo> list;
    for (qsizetype i = 0; i < flags.size(); ++i) {
        // Index 0 gives A, index 3 gives D. The id is built from the same letter, which lets tests
        // address an entry as "ID-" plus its name.
        const QString name(QChar(char16_t(u'A' + i)));
        // The version 1.0 and the count 1 agree with the default header and the single marker that
        // fixtureScript() writes.
        list.append(ImportedScriptInfo{QStringLiteral("ID-") + name, name, QStringLiteral("1.0"), 1,
                                       fixtureScript(name), flags.at(i)});
    }
    return list;
}

// Keeps the order of the list, so one string comparison covers order, names and enabled flags: two
// scripts with the second disabled give "A+ B-".
QString describe(const QList<ImportedScriptInfo> &list)
{
    QStringList parts;
    for (const ImportedScriptInfo &e : list)
        parts.append(e.name + (e.isEnabled ? QStringLiteral("+") : QStringLiteral("-")));
    return parts.join(u' ');
}

// The parts a view model needs. Tests declare it before the view model, so the view model is
// destroyed first and its pointers to the store, engine and session hold for its whole life.
struct Fixture {
    MemorySettingsStore settings;
    RecordingScriptEngine engine;
    FakeUrlSession session;
    // Counts change signals for the library key, including those caused by a test's own setData();
    // a test that compares it has to set it back to 0 after its setup.
    int libraryWrites = 0;

    Fixture()
    {
        QObject::connect(&settings, &SettingsStore::changed, &settings, [this](const QString &key) {
            if (key == kLibrary)
                ++libraryWrites;
        });
    }
    // Reads the store and not the view model, so it shows what the next start would find. A
    // missing key and a value that cannot be decoded give two different strings.
    QString stored() const
    {
        const auto data = settings.data(kLibrary);
        if (!data)
            return QStringLiteral("<absent>");
        const auto list = ImportedScriptInfo::decodeList(*data);
        return list ? describe(*list) : QStringLiteral("<unreadable>");
    }
};

} // namespace

class tst_SourceManagerViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data();
    void rules();
    void storedJsonHoldsTheSixFields();
    void importReplacesByNameKeepingIdentity();
    void renameMakesNamesUnique_data();
    void renameMakesNamesUnique();
    void unreadableLibrarySetAside();
    void followsLibraryChangedByEngine();
    void modelSignalsPrecisely();
    void fileImportReportsEveryFailureInOrder();
    void fileImportNeverReplaces();
    void cancelledImportChangesNothing();
    void pickedFifoNeverHoldsTheImport();
    void addressImportConfirmsBeforeRunning();
    void addressImportReplacesOnlyAfterConfirm();
    void addressFailuresKeepText_data();
    void addressFailuresKeepText();
    void answerDroppedWhenViewModelGone();
    void importRefusesWhatIsNoScript_data();
    void importRefusesWhatIsNoScript();
    void duplicateIsNotImportedAgain();
    void pickOfManyAsksOnce();
    void unnamedScriptsNeverReplaceEachOther();
    void confirmationShowsRegisteredSources();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void confirmationTexts_data();
    void confirmationTexts();
    void storedNamesAreShownClean();
};

// stored library x auto-switch x operation -> enabled flags, engine loads, stored library.
void tst_SourceManagerViewModel::rules_data()
{
    // The flags, loads, storedAfter and writes columns are the expected results. In loads, an
    // empty list means the engine was not called, while a list with one empty string means it was
    // called once with no scripts.
    QTest::addColumn<QList<bool>>("stored");       // empty list: nothing stored
    QTest::addColumn<bool>("autoSwitch");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("loads");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<int>("writes");
    using L = QList<bool>;
    const QStringList none;
    QTest::newRow("load: nothing stored") << L{} << false << "load" << "" << none << "<absent>" << 0;
    // With auto-switch off at most one script may be enabled. Loading keeps the first enabled one,
    // turns off the rest and saves that once, but leaves the engine alone.
    QTest::newRow("load: two enabled, auto off") << L{true, true, false} << false << "load" << "A+ B- C-" << none
                                                 << "A+ B- C-" << 1;
    // The first enabled entry wins, not the first entry: A is off, so B stays on and C is turned
    // off.
    QTest::newRow("load: first enabled later, auto off") << L{false, true, true} << false << "load" << "A- B+ C-"
                                                         << none << "A- B+ C-" << 1;
    // With auto-switch on several enabled scripts are allowed, so there is nothing to correct and
    // nothing is written.
    QTest::newRow("load: two enabled, auto on") << L{true, true, false} << true << "load" << "A+ B+ C-" << none
                                                << "A+ B+ C-" << 0;
    // The first script of an empty library is enabled on arrival; in the next two rows a script
    // that joins an enabled one arrives disabled.
    QTest::newRow("import into empty library") << L{} << false << "import:D" << "D+" << QStringList{"D"} << "D+" << 1;
    // The engine is loaded again even though D is disabled, and it gets the enabled scripts only,
    // so the load holds A.
    QTest::newRow("import next, auto off") << L{true} << false << "import:D" << "A+ D-" << QStringList{"A"}
                                           << "A+ D-" << 1;
    // Auto-switch permits several enabled scripts but does not enable a new one by itself.
    QTest::newRow("import next, auto on") << L{true} << true << "import:D" << "A+ D-" << QStringList{"A"}
                                          << "A+ D-" << 1;
    // A script with a known name takes the place of the old one: same position, same flag and no
    // third entry.
    QTest::newRow("import same name keeps disabled") << L{true, false} << false << "import:B" << "A+ B-"
                                                     << QStringList{"A"} << "A+ B-" << 1;
    // Enabling C turns A off in the same step, so there is one write and one load, not two.
    QTest::newRow("enable C, auto off") << L{true, false, false} << false << "enable:C" << "A- B- C+"
                                        << QStringList{"C"} << "A- B- C+" << 1;
    // Both scripts arrive in one load, in library order, which loadedNames() joins to "A,C".
    QTest::newRow("enable C, auto on") << L{true, false, false} << true << "enable:C" << "A+ B- C+"
                                       << QStringList{"A,C"} << "A+ B- C+" << 1;
    // Turning off the last script still calls the engine, with an empty list, so that it drops
    // what it had loaded.
    QTest::newRow("disable the only one") << L{false, false, true} << false << "disable:C" << "A- B- C-"
                                          << QStringList{""} << "A- B- C-" << 1;
    // Enabling is not skipped when the flag is already set; it saves and loads again.
    QTest::newRow("enable already enabled reloads") << L{true, false} << false << "enable:A" << "A+ B-"
                                                    << QStringList{"A"} << "A+ B-" << 1;
    // An unknown id is ignored here, whereas deleting an unknown id below still saves and reloads.
    QTest::newRow("enable unknown") << L{true, false} << false << "enable:X" << "A+ B-" << none << "A+ B-" << 0;
    // No other script is promoted when the enabled one is deleted, so the engine is left with an
    // empty list.
    QTest::newRow("delete enabled") << L{true, false, false} << false << "delete:A" << "B- C-" << QStringList{""}
                                    << "B- C-" << 1;
    QTest::newRow("delete unknown still reloads") << L{true, false} << false << "delete:X" << "A+ B-"
                                                  << QStringList{"A"} << "A+ B-" << 1;
    QTest::newRow("toggle B, auto off") << L{true, false} << false << "toggle:B" << "A- B+" << QStringList{"B"}
                                        << "A- B+" << 1;
    QTest::newRow("toggle A off") << L{true, false} << false << "toggle:A" << "A- B-" << QStringList{""} << "A- B-" << 1;
    // Switching auto off brings back the rule of one enabled script: the first stays on, and the
    // engine is told because the set has changed.
    QTest::newRow("auto off with three enabled") << L{true, true, true} << true << "auto:0" << "A+ B- C-"
                                                 << QStringList{"A"} << "A+ B- C-" << 1;
    // One enabled script already meets the rule, so neither the library nor the engine is touched.
    QTest::newRow("auto off with one enabled") << L{false, true, false} << true << "auto:0" << "A- B+ C-" << none
                                               << "A- B+ C-" << 0;
    QTest::newRow("auto on changes nothing") << L{true, false} << false << "auto:1" << "A+ B-" << none << "A+ B-" << 0;
    // The new name is passed with spaces and a line break around it and arrives trimmed to Z. The
    // set of enabled scripts is the same, so no load follows.
    QTest::newRow("rename does not reload") << L{true, false} << false << "rename:B" << "A+ Z-" << none << "A+ Z-" << 1;
}

void tst_SourceManagerViewModel::rules()
{
    QFETCH(QList<bool>, stored);
    QFETCH(bool, autoSwitch);
    QFETCH(QString, operation);
    QFETCH(QString, flags);
    QFETCH(QStringList, loads);
    QFETCH(QString, storedAfter);
    QFETCH(int, writes);

    Fixture f;
    // For an empty list the key is left unset, since an encoded empty list would be read back as
    // "" and not as "<absent>".
    if (!stored.isEmpty())
        f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library(stored)));
    f.settings.setBoolean(kAutoSwitch, autoSwitch);
    // The setup above already raised the counter, and only writes by the view model should count.
    // It is reset before the construction, since loading may write too.
    f.libraryWrites = 0;
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QCOMPARE(vm.isAutoSwitchEnabled(), autoSwitch);

    // "import:D" splits into the verb import and the argument D, giving the id ID-D. "load" has no
    // colon and matches no branch below, so constructing the view model is the whole operation.
    const QString verb = operation.section(u':', 0, 0);
    const QString arg = operation.section(u':', 1);
    const QString id = QStringLiteral("ID-") + arg;
    if (verb == u"import")
        vm.importScript(fixtureScript(arg, QStringLiteral("2.0")));
    else if (verb == u"enable")
        vm.setEnabled(id, true);
    else if (verb == u"disable")
        vm.setEnabled(id, false);
    else if (verb == u"toggle")
        vm.toggleEnabled(id);
    else if (verb == u"delete")
        vm.deleteSource(id);
    else if (verb == u"auto")
        vm.setAutoSwitchEnabled(arg == u"1");
    else if (verb == u"rename")
        vm.renameSource(id, QStringLiteral("  Z \n"));

    QCOMPARE(describe(vm.entries()), flags);
    QCOMPARE(f.engine.loadedNames(), loads);
    QCOMPARE(f.stored(), storedAfter);
    QCOMPARE(f.libraryWrites, writes);
    // The switch itself must be stored too, not only its effect on the library.
    if (verb == u"auto")
        QCOMPARE(f.settings.boolean(kAutoSwitch), std::optional<bool>(arg == u"1"));
    // The model shows what the view model holds.
    QCOMPARE(vm.sources()->rowCount(), int(vm.entries().size()));
    for (int row = 0; row < vm.sources()->rowCount(); ++row) {
        const QModelIndex index = vm.sources()->index(row);
        QCOMPARE(index.data(ScriptListModel::IsEnabledRole).toBool(), vm.entries().at(row).isEnabled);
        QCOMPARE(index.data(ScriptListModel::NameRole).toString(), vm.entries().at(row).name);
    }
}

void tst_SourceManagerViewModel::storedJsonHoldsTheSixFields()
{
    Fixture f;
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    // The v before the version is dropped, so 1.5 is stored, and the three markers give a count of
    // 3.
    vm.importScript(fixtureScript(QStringLiteral("音源甲"), QStringLiteral("v1.5"), QStringLiteral("tx: kw: kg:")));
    const QByteArray json = *f.settings.data(kLibrary);
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    QCOMPARE(array.size(), 1);
    const QJsonObject o = array.first().toObject();
    QCOMPARE(o.keys().size(), 6);
    QCOMPARE(o.value(u"name").toString(), QStringLiteral("音源甲"));
    QCOMPARE(o.value(u"version").toString(), QStringLiteral("1.5"));
    QCOMPARE(o.value(u"sourceCount").toInt(), 3);
    QCOMPARE(o.value(u"isEnabled").toBool(), true);
    // 36 characters are 32 hex digits and 4 dashes, so the id is stored without the braces that
    // QUuid adds by default.
    QCOMPARE(o.value(u"uuid").toString().size(), 36);
}

void tst_SourceManagerViewModel::importReplacesByNameKeepingIdentity()
{
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({false, true})));
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    // Matches the stored A by name. Version, count and text come from the new script, while the id
    // and the disabled flag are kept from the old entry.
    vm.importScript(fixtureScript(QStringLiteral("A"), QStringLiteral("V9"), QStringLiteral("tx: wy:")));
    QCOMPARE(vm.entries().size(), 2);
    const ImportedScriptInfo &a = vm.entries().at(0);
    QCOMPARE(a.uuid, QStringLiteral("ID-A"));
    QCOMPARE(a.version, QStringLiteral("9"));
    QCOMPARE(a.sourceCount, 2);
    QVERIFY(!a.isEnabled);
    QVERIFY(a.content.contains(u"V9"));
    // Renamed away: importing the script again adds it anew.
    vm.renameSource(QStringLiteral("ID-A"), QStringLiteral("Other"));
    vm.importScript(fixtureScript(QStringLiteral("A")));
    // Matching goes by the name in the library, not by the header in the stored text: the entry
    // now called Other still has A in its header, yet A is added as new. It comes last and
    // disabled.
    QCOMPARE(describe(vm.entries()), QStringLiteral("Other- B+ A-"));
}

void tst_SourceManagerViewModel::renameMakesNamesUnique_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("expected");
    // The entry being renamed does not count as a holder of the name, otherwise A would turn into
    // "A (2)" when saved unchanged.
    QTest::newRow("own name kept") << "A" << "A" << "A- B- C-";
    QTest::newRow("taken name") << "B" << "A" << "A- A (2)- C-";
    // Nothing is left of this name after trimming, so the old one stays.
    QTest::newRow("blank ignored") << "B" << " \n " << "A- B- C-";
    QTest::newRow("unknown ignored") << "X" << "Q" << "A- B- C-";
}

void tst_SourceManagerViewModel::renameMakesNamesUnique()
{
    QFETCH(QString, target);
    QFETCH(QString, newName);
    QFETCH(QString, expected);
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({false, false, false})));
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    vm.renameSource(QStringLiteral("ID-") + target, newName);
    QCOMPARE(describe(vm.entries()), expected);
    // A third name clash goes on counting.
    vm.renameSource(QStringLiteral("ID-C"), QStringLiteral("A"));
    // A is held by the first entry in all rows. Where B has already become "A (2)", C gets "A
    // (3)"; in the other rows it gets "A (2)".
    QCOMPARE(vm.entries().at(2).name, expected.contains(u"A (2)") ? QStringLiteral("A (3)") : QStringLiteral("A (2)"));
    QVERIFY(f.engine.loads.isEmpty());
}

void tst_SourceManagerViewModel::unreadableLibrarySetAside()
{
    Fixture f;
    // This is valid JSON, but the name is a number instead of a string, so decoding the library
    // has to fail as a whole.
    const QByteArray broken("[{\"name\": 1}]");
    f.settings.setData(kLibrary, broken);
    {
        // The inner scope ends this view model before the store is checked and opened again, as
        // closing and reopening the screen would.
        SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
        QVERIFY(vm.entries().isEmpty());
        QVERIFY(vm.showImportError());
        QVERIFY(vm.importErrorMessage().contains(u"无法读取"));
        QCOMPARE(f.settings.data(kLibrary), std::optional<QByteArray>(broken));   // left in place
        // This import overwrites the library key, so from here on the old bytes exist only in the
        // copy.
        vm.importScript(fixtureScript(QStringLiteral("New")));
    }
    // The copy is byte for byte the old value, under the library key with a suffix, so nothing the
    // user had is lost.
    QCOMPARE(f.settings.data(kLibrary + QStringLiteral(".unreadable")), std::optional<QByteArray>(broken));
    QCOMPARE(f.stored(), QStringLiteral("New+"));
    // Opening again reads the new library and reports nothing.
    SourceManagerViewModel again(&f.engine, &f.settings, &f.session);
    QVERIFY(!again.showImportError());
    // A second unreadable value is kept beside the first.
    f.settings.setData(kLibrary, QByteArray("not json"));
    SourceManagerViewModel third(&f.engine, &f.settings, &f.session);
    // The plain suffix is taken, so the second value goes to a numbered key and the first copy is
    // not overwritten. No import is needed for this.
    QCOMPARE(f.settings.data(kLibrary + QStringLiteral(".unreadable.2")), std::optional<QByteArray>("not json"));
    QCOMPARE(f.settings.data(kLibrary + QStringLiteral(".unreadable")), std::optional<QByteArray>(broken));
}

void tst_SourceManagerViewModel::followsLibraryChangedByEngine()
{
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({true, false})));
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy changed(vm.sources(), &QAbstractItemModel::dataChanged);
    // What the engine does to a script that crashed its host three times.
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({false, false})));
    // The view model follows the store's changed signal, so its entries are up to date as soon as
    // setData() returns.
    QCOMPARE(describe(vm.entries()), QStringLiteral("A- B-"));
    // One row differs, so one signal is sent. The change came from outside, and the view model
    // does not answer it by loading the engine again, which could start a loop between the two.
    QCOMPARE(changed.size(), 1);
    QVERIFY(f.engine.loads.isEmpty());
    // Its own saves are not read back.
    vm.setEnabled(QStringLiteral("ID-B"), true);
    QCOMPARE(describe(vm.entries()), QStringLiteral("A- B+"));
    // A was already off, so only the row of B changes. Reading its own save back would risk
    // signals for rows that did not change.
    QCOMPARE(changed.size(), 2);
}

void tst_SourceManagerViewModel::modelSignalsPrecisely()
{
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({true, false, false})));
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    ScriptListModel *model = vm.sources();
    // Checks the model's contract after each of its signals, such as row counts that match an
    // announced insertion, and reports a breach as a test failure.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy count(model, &ScriptListModel::countChanged);

    vm.setEnabled(QStringLiteral("ID-C"), true);   // rows 0 and 2 change
    // Auto-switch is off, so enabling C also turns A off. Each row gets its own signal, and row 1,
    // which did not change, gets none.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
    // The third argument lists the changed roles. With the flag alone in it, a view need not read
    // the other roles of the card again.
    QCOMPARE(changed.at(1).at(2).value<QList<int>>(), QList<int>{ScriptListModel::IsEnabledRole});
    vm.deleteSource(QStringLiteral("ID-B"));
    QCOMPARE(removed.size(), 1);
    // The arguments are the parent, the first row and the last row, so index 1 is the row where
    // the removal began.
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    vm.importScript(fixtureScript(QStringLiteral("D")));
    QCOMPARE(inserted.size(), 1);
    // Two rows are left after the deletion, 0 and 1, so D is added at row 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    // A reset would make a view rebuild all its cards, so these operations have to work with row
    // signals alone.
    QCOMPARE(reset.size(), 0);
    // One for the deletion and one for the import; enabling a script does not change the count.
    QCOMPARE(count.size(), 2);
    // QML delegates use these role names, so a renamed role would break them without a compile
    // error. The default of -1 makes a missing name fail the comparison.
    QCOMPARE(model->roleNames().key("isEnabled", -1), int(ScriptListModel::IsEnabledRole));
    QCOMPARE(model->roleNames().key("scriptId", -1), int(ScriptListModel::IdRole));
}

void tst_SourceManagerViewModel::fileImportReportsEveryFailureInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Writes and closes the file before it returns the URL, so the contents are complete when
    // importFiles() reads them.
    auto file = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        return QUrl::fromLocalFile(dir.filePath(name));
    };
    // FF FE marks UTF-16 with the low byte first, and the loop writes each character in that
    // order. The file must come out as the same text as a UTF-8 one.
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : fixtureScript(QStringLiteral("乙")))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // Good and bad files are mixed: two have an extension that is not accepted, one is empty, one
    // is binary and two are scripts. The upper-case TXT shows that the extension is compared
    // without regard to case.
    const QList<QUrl> picked{
        file(QStringLiteral("b.TXT"), utf16),
        file(QStringLiteral("c.json"), "{}"),
        file(QStringLiteral("a.js"), fixtureScript(QStringLiteral("甲")).toUtf8()),
        file(QStringLiteral("README"), "x"),
        file(QStringLiteral("empty.js"), ""),
        file(QStringLiteral("bin.js"), QByteArray("\x7F" "ELF\x00\x01", 6)),
    };
    Fixture f;
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy done(&vm, &SourceManagerViewModel::fileImportFinished);
    vm.importFiles(picked);
    QVERIFY(done.wait(30000));
    // All four failures share one message, a line each, in the order picked. One bad file does not
    // stop the files after it.
    QCOMPARE(vm.importErrorMessage(),
             QStringLiteral("不支持的文件类型: c.json\n不支持的文件类型: README\n"
                            "读取文件失败: empty.js - 读取文件失败或文件为空\n"
                            "读取文件失败: bin.js - 无法解析文件编码（建议使用 UTF-8 保存）"));
    // The confirmation waits for the alert.
    QVERIFY(vm.showImportError());
    QVERIFY(!vm.showImportConfirm());
    vm.dismissImportError();
    QVERIFY(vm.showImportConfirm());
    // Both scripts are confirmed together, in the order picked.
    QCOMPARE(vm.pendingCount(), 2);
    QCOMPARE(vm.pendingName(), QStringLiteral("乙"));
    QCOMPARE(vm.pendingOrigin(), QStringLiteral("b.TXT"));
    QCOMPARE(vm.pendingItems().at(1).toMap().value("name").toString(), QStringLiteral("甲"));
    QCOMPARE(vm.pendingItems().at(1).toMap().value("origin").toString(), QStringLiteral("a.js"));
    QVERIFY(vm.pendingFromFile());
    vm.confirmImport();
    QVERIFY(!vm.showImportConfirm());
    // The first script of the pick enters an empty library and is enabled; the second finds one
    // enabled and stays off. The engine is loaded once for both.
    QCOMPARE(describe(vm.entries()), QStringLiteral("乙+ 甲-"));
    QCOMPARE(f.engine.loadedNames(), (QStringList{"乙"}));
    QVERIFY(f.engine.loads.first().first().startsWith(u"/**"));   // decoded, without the mark
}

void tst_SourceManagerViewModel::fileImportNeverReplaces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QUrl> picked;
    for (const QString &name : {QStringLiteral("one.js"), QStringLiteral("two.js")}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both files claim the name A. The file name serves as the version, which makes the two
        // texts differ, since equal files would be dropped as duplicates, and shows at the end
        // which one became which entry.
        file.write(fixtureScript(QStringLiteral("A"), name).toUtf8());
        picked.append(QUrl::fromLocalFile(file.fileName()));
    }
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({true})));
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy done(&vm, &SourceManagerViewModel::fileImportFinished);
    vm.importFiles(picked);
    QVERIFY(done.wait(30000));
    QVERIFY(!vm.showImportError());
    // The final name is settled before the user is asked: A is in the library, so the files become
    // "A (2)" and "A (3)". Names within the same pick count as taken too.
    QCOMPARE(vm.pendingName(), QStringLiteral("A (2)"));
    QVERIFY(!vm.pendingReplaces());
    QCOMPARE(vm.pendingItems().at(1).toMap().value("name").toString(), QStringLiteral("A (3)"));
    vm.confirmImport();
    QCOMPARE(describe(vm.entries()), QStringLiteral("A+ A (2)- A (3)-"));
    // The old A keeps its own text. This differs from importScript() and from an address import,
    // which replace a script of the same name.
    QCOMPARE(vm.entries().at(0).content, fixtureScript(QStringLiteral("A")));
    QCOMPARE(vm.entries().at(2).version, QStringLiteral("two.js"));
}

void tst_SourceManagerViewModel::cancelledImportChangesNothing()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("s.js")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fixtureScript(QStringLiteral("S")).toUtf8());
    file.close();
    Fixture f;
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy done(&vm, &SourceManagerViewModel::fileImportFinished);
    vm.importFiles({QUrl::fromLocalFile(file.fileName())});
    QVERIFY(done.wait(30000));
    QVERIFY(vm.showImportConfirm());
    // Cancelling drops the pending script before anything is stored, so the library key is not
    // even created.
    vm.cancelImport();
    QVERIFY(!vm.showImportConfirm());
    QVERIFY(vm.entries().isEmpty());
    QVERIFY(f.engine.loads.isEmpty());
    QCOMPARE(f.stored(), QStringLiteral("<absent>"));
}

void tst_SourceManagerViewModel::pickedFifoNeverHoldsTheImport()
{
    // A FIFO named like a script (its read would wait for a writer forever) beside a good file:
    // the import ends, says why the FIFO was not read, and offers the good one.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("stuck.js"));
    // mkfifo() returns 0 on success. Without this check a failed call would leave no file at all,
    // and the test would look at a missing file instead.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile file(dir.filePath(QStringLiteral("s.js")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fixtureScript(QStringLiteral("S")).toUtf8());
    file.close();
    Fixture f;
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy done(&vm, &SourceManagerViewModel::fileImportFinished);
    vm.importFiles({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(file.fileName())});
    // This wait is the heart of the test: a blocking read of the FIFO would keep
    // fileImportFinished from being emitted.
    QVERIFY(done.wait(60000));
    QCOMPARE(vm.importErrorMessage(), QStringLiteral("读取文件失败: stuck.js - 所选的不是普通文件"));
    vm.dismissImportError();
    QVERIFY(vm.showImportConfirm());
    vm.cancelImport();
    // The chooser's slot takes the next pick at once.
    vm.importFiles({QUrl::fromLocalFile(fifo)});
    QVERIFY(done.wait(60000));
    QVERIFY(vm.showImportError());
}

void tst_SourceManagerViewModel::addressImportConfirmsBeforeRunning()
{
    Fixture f;
    const QString script = fixtureScript(QStringLiteral("远程源"), QStringLiteral("v3.1"), QStringLiteral("tx: wy: kw:"));
    // The route is set for the raw address, while the page address is typed below with spaces
    // around it. The import works only if the text is trimmed and rewritten first.
    f.session.route(QStringLiteral("https://raw.githubusercontent.com/o/r/main/s.js"), {200, script.toUtf8()});
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(QStringLiteral(" https://github.com/o/r/blob/main/s.js "));
    vm.importFromRemoteUrl();
    QVERIFY(vm.isLoading());
    // A second import cannot be started while one is running.
    QVERIFY(!vm.canImportFromUrl());
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(f.session.lastRequest().header("User-Agent"),
             QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36"));
    // Asks the server for an uncompressed body, so the bytes that arrive are the script itself.
    QCOMPARE(f.session.lastRequest().header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(f.session.lastRequest().url, QUrl(QStringLiteral("https://raw.githubusercontent.com/o/r/main/s.js")));
    QVERIFY(!vm.isLoading());
    // Nothing runs before the user confirms.
    QVERIFY(f.engine.loads.isEmpty());
    QVERIFY(vm.entries().isEmpty());
    QVERIFY(vm.showImportConfirm());
    QCOMPARE(vm.pendingName(), QStringLiteral("远程源"));
    QCOMPARE(vm.pendingVersion(), QStringLiteral("3.1"));
    QCOMPARE(vm.pendingSourceCount(), 3);
    QCOMPARE(vm.pendingOrigin(), QStringLiteral("raw.githubusercontent.com"));
    // The digest is the first 16 hex digits, or 8 bytes, of the SHA-256 of the script's bytes, so
    // the user can compare it with a published one.
    QCOMPARE(vm.pendingDigest(),
             QString::fromLatin1(QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
    QVERIFY(!vm.pendingReplaces());
    vm.confirmImport();
    QCOMPARE(describe(vm.entries()), QStringLiteral("远程源+"));
    // The engine gets the text exactly as it was downloaded, in one load with one script.
    QCOMPARE(f.engine.loads, (QList<QStringList>{{script}}));
    QCOMPARE(vm.remoteUrl(), QString());
}

void tst_SourceManagerViewModel::addressImportReplacesOnlyAfterConfirm()
{
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({false, true})));
    f.session.route(QStringLiteral("https://example.com/a.js"), {200, fixtureScript(QStringLiteral("A"), QStringLiteral("2.0")).toUtf8()});
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    // The same view model goes through both rounds, so the second also shows that a cancelled
    // import leaves nothing behind that hinders the next.
    for (const bool confirm : {false, true}) {
        vm.setRemoteUrl(QStringLiteral("https://example.com/a.js"));
        vm.importFromRemoteUrl();
        QVERIFY(finished.wait(30000));
        // The user is told beforehand that the script will take the place of one in the library.
        QVERIFY(vm.pendingReplaces());
        if (!confirm) {
            vm.cancelImport();
            QCOMPARE(vm.entries().at(0).version, QStringLiteral("1.0"));
            // The address is kept after cancelling, so the user can try again without typing it
            // anew.
            QCOMPARE(vm.remoteUrl(), QStringLiteral("https://example.com/a.js"));
            QVERIFY(f.engine.loads.isEmpty());
        } else {
            vm.confirmImport();
            QCOMPARE(vm.entries().at(0).version, QStringLiteral("2.0"));
            QCOMPARE(vm.entries().at(0).uuid, QStringLiteral("ID-A"));
            // The replaced script keeps its id and stays disabled; a new version is not a reason
            // to switch it on.
            QCOMPARE(describe(vm.entries()), QStringLiteral("A- B+"));
        }
    }
}

void tst_SourceManagerViewModel::addressFailuresKeepText_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // False means the address is refused before any request goes out. The status and body of such
    // rows play no part.
    QTest::addColumn<bool>("requested");
    QTest::newRow("spaces only") << "   " << 200 << QByteArray() << "请输入脚本地址" << false;
    QTest::newRow("ftp") << "ftp://example.com/a.js" << 200 << QByteArray() << "仅支持 https 地址" << false;
    QTest::newRow("404") << "https://example.com/a.js" << 404 << QByteArray("nope") << "下载失败：服务器返回 404" << true;
    QTest::newRow("empty") << "https://example.com/a.js" << 200 << QByteArray() << "下载失败：内容为空" << true;
    QTest::newRow("html") << "https://example.com/a.js" << 200 << QByteArray("<!DOCTYPE html><p>")
                          << "该地址返回的是网页，不是脚本文件；请使用脚本的原始文件地址" << true;
    QTest::newRow("not utf-8") << "https://example.com/a.js" << 200 << QByteArray("caf\xE9") << "内容不是 UTF-8 文本，未导入"
                               << true;
}

void tst_SourceManagerViewModel::addressFailuresKeepText()
{
    QFETCH(QString, address);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(bool, requested);
    Fixture f;
    // The route gives only the beginning of the address and still answers /a.js below it.
    f.session.route(QStringLiteral("https://example.com/"), {status, body});
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(address);
    vm.importFromRemoteUrl();
    // A refused address has already emitted the signal when importFromRemoteUrl() returns. Waiting
    // for another one would time out and fail the row.
    if (requested)
        QVERIFY(finished.wait(30000));
    // Exactly one signal per attempt, also when nothing was requested, so the screen can rely on
    // it to end its busy state.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(f.session.requests().size(), requested ? 1 : 0);
    QVERIFY(vm.showImportError());
    QCOMPARE(vm.importErrorMessage(), message);
    QCOMPARE(vm.remoteUrl(), address);
    QVERIFY(!vm.isLoading());
    QVERIFY(!vm.showImportConfirm());
    QVERIFY(vm.entries().isEmpty());
    QCOMPARE(f.stored(), QStringLiteral("<absent>"));
}

void tst_SourceManagerViewModel::answerDroppedWhenViewModelGone()
{
    Fixture f;
    // Holds the answer back until deliverAll(), which leaves time to destroy the view model in
    // between.
    f.session.setAutoRespond(false);
    auto vm = std::make_unique<SourceManagerViewModel>(&f.engine, &f.settings, &f.session);
    vm->setRemoteUrl(QStringLiteral("https://example.com/a.js"));
    vm->importFromRemoteUrl();
    QCOMPARE(f.session.pendingCount(), 1);
    vm.reset();
    // The answer is a good script, so if the import still went ahead it would show up in the
    // engine or the store.
    f.session.route(QStringLiteral("https://example.com/"), {200, fixtureScript(QStringLiteral("late")).toUtf8()});
    f.session.deliverAll();
    // Runs the event loop until the session has nothing outstanding, so a late callback would have
    // happened before the checks below.
    QTRY_COMPARE_WITH_TIMEOUT(f.session.pendingCount(), 0, 30000);
    QVERIFY(f.engine.loads.isEmpty());
    QCOMPARE(f.stored(), QStringLiteral("<absent>"));
}

// A picked file's text, run on trial in JavaScriptCore (or not at all) -> the failure shown, or
// the number of sources the confirmation shows.
void tst_SourceManagerViewModel::importRefusesWhatIsNoScript_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("trialRun");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("sources");
    // A working script body: it registers a request handler and announces the two sources kw and
    // tx, so rows built on it expect a count of 2.
    const QByteArray registers = "on(EVENT_NAMES.request, () => Promise.reject(new Error('x')))\n"
                                 "send(EVENT_NAMES.inited, { sources: { kw: { name: 'K', type: 'music', actions: ['musicUrl'] },"
                                 " tx: { name: 'T', type: 'music', actions: ['musicUrl'] } } })\n";
    QTest::newRow("plugin needing require")
        << "s.js" << QByteArray("const axios = require('axios')\nmodule.exports = { platform: 'x', search: async () => [] }\n") << true
        << "未导入 s.js：脚本需要用 require 加载模块（可能是其他播放器的插件），这里无法运行" << 0;
    // Data is named as such in its message, so the user learns what the file is and not merely
    // that it was refused.
    QTest::newRow("json backup") << "s.js" << QByteArray("[{\"name\":\"a\",\"content\":\"x\"}]") << true
                                 << "未导入 s.js：内容是 JSON 数据（可能是备份或配置文件），不是自定义源脚本" << 0;
    QTest::newRow("html page") << "s.js" << QByteArray("<!DOCTYPE html><html><body>lx</body></html>") << true
                               << "未导入 s.js：内容是网页（HTML），不是自定义源脚本" << 0;
    QTest::newRow("blank") << "s.js" << QByteArray(" \n\t\n") << true << "未导入 s.js：内容为空，不是自定义源脚本" << 0;
    // A header with a name is not enough. The script runs without an error, but it neither reads
    // lx nor registers a source.
    QTest::newRow("never touches lx") << "s.js" << QByteArray("/* @name Other */\nconsole.log('hello')\n") << true
                                      << "未导入 s.js：试运行时既没有读取 lx 对象，也没有注册音源，不是自定义源脚本" << 0;
    // The letters lx appear in a comment and in a string, which a search of the text would accept.
    // The trial run sees that the object is not read.
    QTest::newRow("lx only in its text") << "s.js" << QByteArray("// for lx\nconst note = 'lx.on is not called'\n") << true
                                         << "未导入 s.js：试运行时既没有读取 lx 对象，也没有注册音源，不是自定义源脚本" << 0;
    // Each address becomes a label followed by a comment in JavaScript, so the list runs without a
    // syntax error. Only the missing use of lx gives it away.
    QTest::newRow("list of web addresses")
        << "sources.txt" << QByteArray("https://example.com/lx/one.js\nhttps://example.com/lx-source/two.js\n") << true
        << "未导入 sources.txt：试运行时既没有读取 lx 对象，也没有注册音源，不是自定义源脚本" << 0;
    QTest::newRow("real-style") << "s.js" << QByteArray("/**\n * @name Real\n */\nconst { EVENT_NAMES, on, send } = globalThis.lx\n") + registers
                                << true << QString() << 2;
    // The opposite case: the text does not contain lx as such, but the running script reaches the
    // object, so it is accepted.
    QTest::newRow("lx through an escaped name")
        << "s.js" << QByteArray("/**\n * @name Esc\n */\nconst { EVENT_NAMES, on, send } = globalThis['\\x6c\\x78']\n") + registers
        << true << QString() << 2;
    // The name is put together while the script runs. A handler is registered but no sources are
    // announced, so the script is accepted with a count of 0.
    QTest::newRow("lx through a name built at run time")
        << "s.js" << QByteArray("const host = globalThis[String.fromCharCode(108) + 'x'.toLowerCase()]\n"
                                "host.on(host.EVENT_NAMES.request, () => Promise.reject(new Error('x')))\n")
        << true << QString() << 0;
    // This kind exports its sources instead of announcing them through lx; the single key kw gives
    // the count 1.
    QTest::newRow("plugin of the other kind") << "s.js" << QByteArray("module.exports = { sources: { kw: {} }, musicUrl: async () => '' }")
                                              << true << QString() << 1;
    // Without a trial run the text has to name the host object.
    QTest::newRow("no trial run, names lx") << "s.js" << QByteArray("lx.on('request', function () {})\n") << false << QString() << 0;
    // The escaped name is refused here, though a trial run accepts the same trick above: without
    // one, only the text can be judged.
    QTest::newRow("no trial run, escaped name")
        << "s.js" << QByteArray("globalThis['\\x6c\\x78'].on('request', function () {})\n") << false
        << "未导入 s.js：脚本没有使用 lx 接口，不像是自定义源脚本" << 0;
}

void tst_SourceManagerViewModel::importRefusesWhatIsNoScript()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, trialRun);
    QFETCH(QString, failure);
    QFETCH(int, sources);
    QTemporaryDir dir;
    QFile file(dir.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    Fixture f;
    // Without a probe the recording engine passes the call to the base class, so no result of a
    // trial run is available and the text decides.
    if (trialRun)
        f.engine.probe = [](const QString &text) { return JSEngine::trialRun(text, std::chrono::seconds(20)); };
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy done(&vm, &SourceManagerViewModel::fileImportFinished);
    vm.importFiles({QUrl::fromLocalFile(file.fileName())});
    QVERIFY(done.wait(30000));
    QCOMPARE(vm.importErrorMessage(), failure);
    QCOMPARE(vm.showImportError(), !failure.isEmpty());
    // A blank file is refused as unreadable before it is looked at.
    if (content.trimmed().isEmpty())
        return;
    QCOMPARE(vm.showImportConfirm(), failure.isEmpty());
    if (failure.isEmpty())
        QCOMPARE(vm.pendingSourceCount(), sources);
    // Neither the trial run nor the waiting confirmation may load the script into the engine.
    QVERIFY(f.engine.loads.isEmpty());
}

// A script already in the library, picked again or downloaded again, is not imported twice.
void tst_SourceManagerViewModel::duplicateIsNotImportedAgain()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({true, false})));
    // Identical to the text library() stored for B, so it is a duplicate by content. The changed
    // text differs only in its version and is therefore a new script, though it has the same name.
    const QByteArray same = fixtureScript(QStringLiteral("B")).toUtf8();
    const QByteArray changed = fixtureScript(QStringLiteral("B"), QStringLiteral("1.1")).toUtf8();
    QList<QUrl> picked;
    // The three files cover both kinds of duplicate: again.js equals a stored script, and twice.js
    // equals newer.js from the same pick.
    for (const auto &[name, bytes] : {std::pair{"again.js", same}, std::pair{"newer.js", changed}, std::pair{"twice.js", changed}}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        picked.append(QUrl::fromLocalFile(file.fileName()));
    }
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy done(&vm, &SourceManagerViewModel::fileImportFinished);
    vm.importFiles(picked);
    QVERIFY(done.wait(30000));
    // The first message names the library entry, the second the other file. Of two equal files the
    // earlier one is kept, so newer.js goes on to the confirmation.
    QCOMPARE(vm.importErrorMessage(), QStringLiteral("未导入 again.js：已在脚本库中：B\n未导入 twice.js：与 newer.js 内容相同"));
    vm.dismissImportError();
    QCOMPARE(vm.pendingCount(), 1);
    QCOMPARE(vm.pendingOrigin(), QStringLiteral("newer.js"));
    vm.cancelImport();

    f.session.route(QStringLiteral("https://example.com/b.js"), {200, same});
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(QStringLiteral("https://example.com/b.js"));
    vm.importFromRemoteUrl();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);
    // A download is checked in the same way. There is one script only, so the message has no file
    // name in front of it.
    QCOMPARE(vm.importErrorMessage(), QStringLiteral("已在脚本库中：B"));
    QVERIFY(!vm.showImportConfirm());
    QCOMPARE(vm.entries().size(), 2);
}

// Five files picked at once are confirmed once, each listed with what the user has to check.
void tst_SourceManagerViewModel::pickOfManyAsksOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library({true})));
    f.engine.probe = [](const QString &text) { return JSEngine::trialRun(text, std::chrono::seconds(20)); };
    // The list has two name clashes: A with the script in the library, and the second and fourth
    // files with each other.
    const QStringList names{"A", "乙", "丙", "乙", "戊"};
    QList<QUrl> picked;
    QStringList digests;
    // For i = 2 this writes 3.js with the third name, version 3.0 and three sources. The digest is
    // taken from the same bytes that go into the file.
    for (int i = 0; i < 5; ++i) {
        const QString text = QStringLiteral("/**\n * @name %1\n * @version %2.0\n */\nconst { send } = lx\n"
                                            "send('inited', { sources: { %3 } })\n")
                                 .arg(names.at(i)).arg(i + 1)
                                 .arg(QStringList{"kw: {}", "kw: {}, tx: {}", "kw: {}, tx: {}, wy: {}", "mg: {}", "kg: {}"}.at(i));
        QFile file(dir.filePath(QStringLiteral("%1.js").arg(i + 1)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        picked.append(QUrl::fromLocalFile(file.fileName()));
        digests.append(QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
    }
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy done(&vm, &SourceManagerViewModel::fileImportFinished);
    QSignalSpy asked(&vm, &SourceManagerViewModel::pendingChanged);
    vm.importFiles(picked);
    QVERIFY(done.wait(30000));
    QVERIFY(!vm.showImportError());
    QVERIFY(vm.showImportConfirm());
    // The pick is announced once it is complete. A signal per file would make the dialog appear
    // and change while the user reads it.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(vm.pendingCount(), 5);
    const QVariantList items = vm.pendingItems();
    QCOMPARE(items.size(), 5);
    // The later of two equal names gets the number, whether the earlier one is in the library or
    // in the same pick.
    const QStringList shownNames{"A (2)", "乙", "丙", "乙 (2)", "戊"};
    // These counts come from the sources each script announces in its trial run.
    const QList<int> sourceCounts{1, 2, 3, 1, 1};
    for (int i = 0; i < 5; ++i) {
        const QVariantMap item = items.at(i).toMap();
        QCOMPARE(item.value("name").toString(), shownNames.at(i));
        QCOMPARE(item.value("version").toString(), QStringLiteral("%1.0").arg(i + 1));
        QCOMPARE(item.value("sourceCount").toInt(), sourceCounts.at(i));
        QCOMPARE(item.value("origin").toString(), QStringLiteral("%1.js").arg(i + 1));
        QCOMPARE(item.value("digest").toString(), digests.at(i));
    }
    QVERIFY(f.engine.loads.isEmpty());
    vm.confirmImport();
    QVERIFY(!vm.showImportConfirm());
    // A was enabled before, so all five arrive disabled, in the order picked and under the names
    // that were shown.
    QCOMPARE(describe(vm.entries()), QStringLiteral("A+ A (2)- 乙- 丙- 乙 (2)- 戊-"));
    QCOMPARE(vm.entries().at(3).sourceCount, 3);
    // One reload for the whole pick.
    QCOMPARE(f.engine.loads.size(), 1);
}

void tst_SourceManagerViewModel::unnamedScriptsNeverReplaceEachOther()
{
    Fixture f;
    // Neither text has a header, so both get the same placeholder name. They return different
    // letters, so they are not duplicates by content.
    const QString first = QStringLiteral("lx.on('request', function () { return 'a'; })");
    const QString second = QStringLiteral("lx.on('request', function () { return 'b'; })");
    f.session.route(QStringLiteral("https://example.com/1.js"), {200, first.toUtf8()});
    f.session.route(QStringLiteral("https://example.com/2.js"), {200, second.toUtf8()});
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    for (const char *path : {"1.js", "2.js"}) {
        vm.setRemoteUrl(QStringLiteral("https://example.com/") + QLatin1String(path));
        vm.importFromRemoteUrl();
        QVERIFY(finished.wait(30000));
        // The second script meets an entry with the placeholder name, but that name says nothing
        // about identity, so it is not treated as a new version.
        QVERIFY(!vm.pendingReplaces());
        vm.confirmImport();
    }
    // The second script gets a number instead of taking the place of the first.
    QCOMPARE(describe(vm.entries()), QStringLiteral("未命名脚本+ 未命名脚本 (2)-"));
    QCOMPARE(vm.entries().at(0).content, first);
    QCOMPARE(vm.entries().at(1).content, second);
    // The same holds for the direct import.
    vm.importScript(first);
    // The same text is already stored, yet a third entry appears: the direct import does not turn
    // duplicates away as the confirmed imports do.
    QCOMPARE(vm.entries().size(), 3);
}

void tst_SourceManagerViewModel::confirmationShowsRegisteredSources()
{
    Fixture f;
    // What the engine finds the script announcing, not the platform codes in its text.
    f.engine.probe = [](const QString &) { return std::optional(ScriptEngine::TrialRun{4, true}); };
    // The text holds no platform marker, so counting in the text would give 0. A count of 4 can
    // only come from the probe.
    const QString script = fixtureScript(QStringLiteral("真实源"), QStringLiteral("1.0"), QStringLiteral("none"));
    f.session.route(QStringLiteral("https://example.com/r.js"), {200, script.toUtf8()});
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(QStringLiteral("https://example.com/r.js"));
    vm.importFromRemoteUrl();
    QVERIFY(finished.wait(30000));
    // The confirmation waits for the trial run, so it shows the count from the start.
    QCOMPARE(vm.pendingSourceCount(), 4);
    vm.confirmImport();
    // The count from the trial run is also stored, so the card shows the same number as the
    // confirmation did.
    QCOMPARE(vm.entries().at(0).sourceCount, 4);
}

void tst_SourceManagerViewModel::deleteAsksFirst_data()
{
    QTest::addColumn<QList<bool>>("stored");
    QTest::addColumn<bool>("autoSwitch");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    using L = QList<bool>;
    // B is disabled, so deleting it has no effect on playback and the message just says that it
    // cannot be undone.
    QTest::newRow("not in use") << L{true, false} << false << "B" << "确定删除「B」？删除后无法恢复。";
    // The message names the scripts that stay enabled, in library order.
    QTest::newRow("in use, others on") << L{true, true, true} << true << "B" << "「B」正在使用中。删除后将改用「A」、「C」。";
    // B stays in the library but is disabled, so it is not offered as a replacement and the
    // message warns that no script will be enabled.
    QTest::newRow("in use, nothing left")
        << L{true, false} << false << "A"
        << "「A」正在使用中。删除后将没有启用的脚本，需要脚本的歌曲将无法播放，直到启用或导入其他脚本。";
}

void tst_SourceManagerViewModel::deleteAsksFirst()
{
    QFETCH(QList<bool>, stored);
    QFETCH(bool, autoSwitch);
    QFETCH(QString, target);
    QFETCH(QString, message);
    Fixture f;
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(library(stored)));
    f.settings.setBoolean(kAutoSwitch, autoSwitch);
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    const int before = int(vm.entries().size());
    QSignalSpy asked(&vm, &SourceManagerViewModel::deleteConfirmChanged);
    vm.requestDelete(QStringLiteral("ID-") + target);
    QVERIFY(vm.showDeleteConfirm());
    QCOMPARE(vm.deleteConfirmMessage(), message);
    // Asking must leave the library as it is; the entry goes only with confirmDelete().
    QCOMPARE(vm.entries().size(), before);   // nothing yet
    vm.cancelDelete();
    QVERIFY(!vm.showDeleteConfirm());
    QCOMPARE(vm.entries().size(), before);
    // After a cancelled request the same script can be asked about again.
    vm.requestDelete(QStringLiteral("ID-") + target);
    vm.confirmDelete();
    QVERIFY(!vm.showDeleteConfirm());
    QCOMPARE(vm.entries().size(), before - 1);
    QCOMPARE(vm.sources()->rowCount(), before - 1);
    // Two requests, one cancellation and one confirmation give one signal each.
    QCOMPARE(asked.size(), 4);
}

// What the confirmation shows of a script that tries to mislead or to stall it.
void tst_SourceManagerViewModel::confirmationTexts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("warned");
    // No probe is set in this test, so the text has to name lx for the script to be accepted and
    // the confirmation to appear.
    const QByteArray plain = "lx.on('request', function () {})\n";
    // "еxample.com" with a Cyrillic first letter.
    QTest::newRow("look-alike host") << QStringLiteral("https://\u0435xample.com/s.js")
                                     << QByteArray("// @name Look\n") + plain << "Look" << "xn--xample-2of.com" << true;
    // The counterpart to the row above: an ordinary host is shown as it is and without a warning.
    QTest::newRow("plain host") << "https://example.com/s.js" << QByteArray("// @name Plain\n") + plain << "Plain"
                                << "example.com" << false;
    // The bytes are U+202E, which reverses the direction of the text after it, and the invisible
    // U+200B. Both are removed, so the name reads in the order in which it is stored.
    QTest::newRow("direction override") << "https://example.com/s.js"
                                        << QByteArray("// @name Safe\xE2\x80\xAEtxt.exe\xE2\x80\x8B\n") + plain
                                        << "Safetxt.exe" << "example.com" << false;
    // The body is just over 4 MB and so below the 5 MB limit. It is accepted, and the name is cut
    // to 200 characters.
    QTest::newRow("4 MB header line") << "https://example.com/s.js"
                                      << QByteArray("// @name ") + QByteArray(4 * 1024 * 1024, 'N') + "\n" + plain
                                      << QString(200, u'N') << "example.com" << false;
}

void tst_SourceManagerViewModel::confirmationTexts()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, body);
    QFETCH(QString, name);
    QFETCH(QString, origin);
    QFETCH(bool, warned);
    Fixture f;
    // The answer is set under the encoded and the typed form of the address, so the fake session
    // finds it whichever form the request carries.
    f.session.route(QUrl(address).toString(QUrl::FullyEncoded), {200, body});
    f.session.route(address, {200, body});
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(address);
    vm.importFromRemoteUrl();
    QVERIFY(finished.wait(30000));
    // If the confirmation does not appear, the import error is printed as the reason.
    QVERIFY2(vm.showImportConfirm(), qPrintable(vm.importErrorMessage()));
    QCOMPARE(vm.pendingName(), name);
    QCOMPARE(vm.pendingOrigin(), origin);
    QCOMPARE(!vm.pendingOriginWarning().isEmpty(), warned);
}

void tst_SourceManagerViewModel::storedNamesAreShownClean()
{
    // Entries stored before names were cleaned and capped.
    Fixture f;
    QList<ImportedScriptInfo> list = library({true});
    // Without the direction mark the name has 11 characters before the x's begin, so the shown
    // name is those 11 and 189 of the x's.
    list[0].name = QStringLiteral("Safe\u202Etxt.exe") + QString(1024 * 1024, u'x');
    list[0].version = QStringLiteral("1\u200B.0");
    f.settings.setData(kLibrary, ImportedScriptInfo::encodeList(list));
    SourceManagerViewModel vm(&f.engine, &f.settings, &f.session);
    const QModelIndex row = vm.sources()->index(0);
    const QString name = row.data(ScriptListModel::NameRole).toString();
    // The model cleans and cuts what it shows, since entries from the store did not pass through
    // the import that does this.
    QCOMPARE(name.size(), 200);
    QVERIFY(name.startsWith(QStringLiteral("Safetxt.exe")));
    QCOMPARE(row.data(ScriptListModel::VersionRole).toString(), QStringLiteral("1.0"));
    vm.requestDelete(list[0].uuid);
    // The question uses the cut name too: 200 characters plus the sentence around it stay below
    // 300, where the stored name would give over a million.
    QVERIFY(vm.deleteConfirmMessage().size() < 300);
    QVERIFY(!vm.deleteConfirmMessage().contains(QChar(0x202E)));
}

QTEST_MAIN(tst_SourceManagerViewModel)
#include "tst_sourcemanagerviewmodel.moc"
