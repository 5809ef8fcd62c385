/*
 * Checks the list of past search terms against the settings value behind it: newest first,
 * trimmed, no repeats after an add and at most 20 terms once one is added. Tests usually plant a
 * value, call the manager once and compare getHistory() with the expected list. The add and remove
 * tables also count the store's change signals, so a call that alters nothing must not write
 * either.
 */
#include "core/library/searchhistorymanager.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QtTest>

namespace {
const QString kKey = QString(settingkeys::kSearchHistory.name);

// Gives t0, t1 and so on, with t0 in the newest place, so a term's number is also its position.
QStringList numbered(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("t%1").arg(i));
    return out;
}
} // namespace

class tst_SearchHistoryManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void add_data();
    void add();
    void remove_data();
    void remove();
    void clearRemovesKey();
    void otherValueReadsEmpty();
};

void tst_SearchHistoryManager::add_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("written");
    QTest::newRow("trimmed") << QStringList{"a"} << " \n周杰伦\t " << QStringList{"周杰伦", "a"} << true;
    // The wide space used in Chinese text counts as white space and is trimmed like a plain one.
    QTest::newRow("full-width space trimmed") << QStringList{} << QString::fromUtf8("\u3000晴天\u3000")
                                              << QStringList{"晴天"} << true;
    QTest::newRow("blank ignored") << QStringList{"a"} << "   " << QStringList{"a"} << false;
    QTest::newRow("empty ignored") << QStringList{"a"} << "" << QStringList{"a"} << false;
    QTest::newRow("fifth moves to front") << numbered(6) << "t4"
                                          << QStringList{"t4", "t0", "t1", "t2", "t3", "t5"} << true;
    QTest::newRow("case counts") << QStringList{"Love"} << "love" << QStringList{"love", "Love"} << true;
    // new takes the first place and t0 to t18 fill the other 19, so t19 drops out.
    QTest::newRow("20 stay 20") << numbered(20) << "new" << QStringList{"new"} + numbered(19) << true;
    // A stored list over the limit is shortened only by the next add: of 25 terms, t19 to t24 go.
    QTest::newRow("long stored list cut") << numbered(25) << "new" << QStringList{"new"} + numbered(19) << true;
}

void tst_SearchHistoryManager::add()
{
    QFETCH(QStringList, before);
    QFETCH(QString, term);
    QFETCH(QStringList, after);
    QFETCH(bool, written);
    MemorySettingsStore settings;
    settings.setStringList(kKey, before);
    SearchHistoryManager manager(&settings);
    QCOMPARE(manager.getHistory(), before);   // a long stored list is returned whole
    // Made after the list is planted, so that only writes by add() are counted.
    QSignalSpy spy(&settings, &SettingsStore::changed);
    manager.add(term);
    QCOMPARE(manager.getHistory(), after);
    QCOMPARE(spy.count(), written ? 1 : 0);
}

void tst_SearchHistoryManager::remove_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("written");
    QTest::newRow("exact") << "b" << QStringList{"a", "c"} << true;
    // add() trims its term but remove() takes it as given, so the spaces keep it from matching b.
    QTest::newRow("untrimmed argument") << " b " << QStringList{"a", "b", "c"} << false;
    QTest::newRow("missing") << "zz" << QStringList{"a", "b", "c"} << false;
}

void tst_SearchHistoryManager::remove()
{
    QFETCH(QString, term);
    QFETCH(QStringList, after);
    QFETCH(bool, written);
    MemorySettingsStore settings;
    settings.setStringList(kKey, {"a", "b", "c"});
    SearchHistoryManager manager(&settings);
    QSignalSpy spy(&settings, &SettingsStore::changed);
    manager.remove(term);
    QCOMPARE(manager.getHistory(), after);
    QCOMPARE(spy.count(), written ? 1 : 0);
}

void tst_SearchHistoryManager::clearRemovesKey()
{
    MemorySettingsStore settings;
    SearchHistoryManager manager(&settings);
    manager.add(QStringLiteral("x"));
    manager.clear();
    // An empty history reads the same whether the key is gone or holds an empty list, so the key
    // itself has to be checked.
    QVERIFY(!settings.contains(kKey));
    QVERIFY(manager.getHistory().isEmpty());
}

void tst_SearchHistoryManager::otherValueReadsEmpty()
{
    MemorySettingsStore settings;
    settings.setString(kKey, QStringLiteral("not a list"));
    SearchHistoryManager manager(&settings);
    QVERIFY(manager.getHistory().isEmpty());
    // The value of another type doesn't block the history: the next add replaces it with a list.
    manager.add(QStringLiteral("x"));
    QCOMPARE(manager.getHistory(), QStringList{"x"});
}

QTEST_GUILESS_MAIN(tst_SearchHistoryManager)
#include "tst_searchhistorymanager.moc"
