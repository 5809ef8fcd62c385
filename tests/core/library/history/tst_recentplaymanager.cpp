/*
 * Checks the recently played list from two sides: what the manager returns and what it leaves
 * under its settings key. Each test has its own in-memory store, so nothing carries over between
 * tests. Songs go in through add() or are planted in the store before the manager is built, and
 * stored() then reads the key without the manager's help, so a list that is right in memory but
 * wrongly saved still fails. Values that can't be read are followed to a second key, which
 * asideKeys() finds by its prefix.
 */
#include "core/library/recentplaymanager.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/json/jsonnode.h"

#include <QtTest>

#include <cmath>

namespace {

const QString kKey = QString(settingkeys::kRecentPlayed.name);

// A version 5 UUID is computed from its text, so equal tags give equal ids in separate calls.
// Tests rely on this to add "the same song" twice and to name the id they expect.
QUuid idFor(const QString &tag)
{
    return QUuid::createUuidV5(QUuid(), tag);
}

// The duration is the same finite number for all songs made here, so two of them can differ only
// in id, name and artist.
Song song(const QString &tag, const QString &name, const QString &artist)
{
    Song s;
    s.id = idFor(tag);
    s.name = name;
    s.artist = artist;
    s.duration = 200;
    return s;
}

QStringList names(const QList<Song> &songs)
{
    QStringList out;
    for (const Song &s : songs)
        out.append(s.name);
    return out;
}

// A missing value or text that isn't JSON gives an empty list, and elements that Song::fromJson
// refuses are skipped. Callers therefore have to compare names or sizes to notice a loss.
QList<Song> stored(const SettingsStore &settings)
{
    QList<Song> out;
    auto root = JsonNode::parse(settings.data(kKey).value_or(QByteArray()));
    if (!root)
        return out;
    for (const JsonNode &e : root->elements()) {
        if (auto s = Song::fromJson(e))
            out.append(*s);
    }
    return out;
}

// What follows the last hyphen is left open, so tests count the matching keys and use the one
// found instead of naming it.
QStringList asideKeys(const SettingsStore &settings)
{
    return settings.keys().filter(kKey + QStringLiteral(".unreadable-"));
}

} // namespace

using Entry = std::tuple<QString, QString, QString>;   // id tag, name, artist

class tst_RecentPlayManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addRemovesEarlierEntries_data();
    void addRemovesEarlierEntries();
    void keepsAtMost500();
    void storedListTakenWholeThenCut();
    void clearStoresEmptyArray();
    void unreadableStoreIsKeptAside_data();
    void unreadableStoreIsKeptAside();
    void unreadableValueKeptAsideOnce_data();
    void unreadableValueKeptAsideOnce();
    void nonFiniteDurationDoesNotBlockWrites();
    void jsonValueIsRead();
};

void tst_RecentPlayManager::addRemovesEarlierEntries_data()
{
    QTest::addColumn<QList<Entry>>("before");   // oldest first, as added
    QTest::addColumn<Entry>("added");
    QTest::addColumn<QStringList>("expected");  // names, newest first
    const QList<Entry> two{{"1", "Song A", "Artist"}, {"2", "Song B", "Artist"}};
    // The list before is B, A. The new A has id 9, yet the old A with id 1 goes, because name and
    // artist match: the result is A, B, not A, B, A.
    QTest::newRow("same name and artist, new id") << two << Entry{"9", "Song A", "Artist"}
                                                  << QStringList{"Song A", "Song B"};
    QTest::newRow("same id, new name") << two << Entry{"2", "Renamed", "Other"} << QStringList{"Renamed", "Song A"};
    QTest::newRow("artist differs in case") << two << Entry{"9", "Song A", "artist"}
                                            << QStringList{"Song A", "Song B", "Song A"};
    QTest::newRow("artist has trailing space") << two << Entry{"9", "Song A", "Artist "}
                                               << QStringList{"Song A", "Song B", "Song A"};
    // The id matches Song A while name and artist match Song B, so one add removes both old
    // entries and leaves a list of one.
    QTest::newRow("matches two entries") << two << Entry{"1", "Song B", "Artist"} << QStringList{"Song B"};
    // The stored name has one accented letter, the added one a plain e followed by a combining
    // accent. They differ as code units but still count as the same song, and the spelling added
    // last is the one kept.
    QTest::newRow("canonically equal name") << QList<Entry>{{"1", QString::fromUtf8("Caf\u00e9"), "X"}}
                                            << Entry{"9", QString::fromUtf8("Cafe\u0301"), "X"}
                                            << QStringList{QString::fromUtf8("Cafe\u0301")};
}

void tst_RecentPlayManager::addRemovesEarlierEntries()
{
    QFETCH(QList<Entry>, before);
    QFETCH(Entry, added);
    QFETCH(QStringList, expected);
    MemorySettingsStore settings;
    RecentPlayManager manager(&settings);
    for (const auto &[tag, name, artist] : before)
        manager.add(song(tag, name, artist));
    const auto &[tag, name, artist] = added;
    manager.add(song(tag, name, artist));
    QCOMPARE(names(manager.recentSongs()), expected);
    // When a song is replaced by one of the same name, the names can't tell which survived; the id
    // shows that it is the new one.
    QCOMPARE(manager.recentSongs().first().id, idFor(tag));
    QCOMPARE(stored(settings), manager.recentSongs());
}

void tst_RecentPlayManager::keepsAtMost500()
{
    MemorySettingsStore settings;
    RecentPlayManager manager(&settings);
    // The <= makes one add more than the limit: 501 songs, S0 to S500.
    for (int i = 0; i <= RecentPlayManager::kMaxCount; ++i)
        manager.add(song(QString::number(i), QStringLiteral("S%1").arg(i), QStringLiteral("A")));
    // The number is written out instead of using kMaxCount, so a change to the constant fails
    // here.
    QCOMPARE(manager.recentSongs().size(), 500);
    QCOMPARE(manager.recentSongs().first().name, QStringLiteral("S500"));
    QCOMPARE(manager.recentSongs().last().name, QStringLiteral("S1"));   // S0 fell off
    QCOMPARE(stored(settings).size(), 500);
}

void tst_RecentPlayManager::storedListTakenWholeThenCut()
{
    MemorySettingsStore settings;
    QJsonArray array;
    for (int i = 0; i < 505; ++i)
        array.append(song(QString::number(i), QStringLiteral("S%1").arg(i), QStringLiteral("A")).toJson());
    array.append(song(QStringLiteral("0"), QStringLiteral("S0"), QStringLiteral("A")).toJson());   // a duplicate
    settings.setData(kKey, QJsonDocument(array).toJson());
    RecentPlayManager manager(&settings);
    // Building the manager neither cuts the list nor drops the second S0: all 505 + 1 entries are
    // returned.
    QCOMPARE(manager.recentSongs().size(), 506);
    manager.add(song(QStringLiteral("new"), QStringLiteral("New"), QStringLiteral("A")));
    QCOMPARE(manager.recentSongs().size(), 500);
    QCOMPARE(manager.recentSongs().first().name, QStringLiteral("New"));
    // Stored order is newest first, so New goes before S0. Of the 500 places New takes one and the
    // first 499 stored songs, S0 to S498, take the rest.
    QCOMPARE(manager.recentSongs().last().name, QStringLiteral("S498"));
}

void tst_RecentPlayManager::clearStoresEmptyArray()
{
    MemorySettingsStore settings;
    {
        RecentPlayManager manager(&settings);
        manager.add(song(QStringLiteral("1"), QStringLiteral("S"), QStringLiteral("A")));
        // Made after add(), so that only the signal from clear() is counted.
        QSignalSpy spy(&manager, &RecentPlayManager::recentSongsChanged);
        manager.clear();
        QCOMPARE(spy.count(), 1);
    }
    // Clearing leaves an empty array under the key and doesn't remove the key; the block above has
    // already destroyed the first manager, so the value is what outlives it.
    QCOMPARE(settings.data(kKey), std::optional<QByteArray>("[]"));
    RecentPlayManager restarted(&settings);
    QVERIFY(restarted.recentSongs().isEmpty());
}

void tst_RecentPlayManager::unreadableStoreIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("kept");
    // Built as a complete object in text form so that it can be placed inside the hand-made array
    // of the last row.
    const QByteArray good = QJsonDocument(song(QStringLiteral("1"), QStringLiteral("Good"), QStringLiteral("A")).toJson())
                                .toJson(QJsonDocument::Compact);
    QTest::newRow("not JSON") << QByteArray("{oops") << QStringList{};
    QTest::newRow("object, not array") << QByteArray("{\"a\":1}") << QStringList{};
    // The first element is readable, the second has no id. The good song is kept, and still the
    // whole original array must be set aside.
    QTest::newRow("one bad element") << QByteArray("[" + good + ",{\"name\":\"no id\"}]") << QStringList{"Good"};
}

void tst_RecentPlayManager::unreadableStoreIsKeptAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, kept);
    MemorySettingsStore settings;
    ManualClock clock;
    settings.setData(kKey, bytes);
    RecentPlayManager manager(&settings, &clock);
    QCOMPARE(names(manager.recentSongs()), kept);
    const QStringList aside = asideKeys(settings);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(settings.data(aside.first()), std::optional<QByteArray>(bytes));

    manager.add(song(QStringLiteral("2"), QStringLiteral("New"), QStringLiteral("A")));
    // With the last row this is New, Good: the main key is written again while the copy set aside
    // keeps the original bytes.
    QCOMPARE(names(stored(settings)), QStringList{"New"} + kept);
    QCOMPARE(settings.data(aside.first()), std::optional<QByteArray>(bytes));   // still there
}

void tst_RecentPlayManager::unreadableValueKeptAsideOnce_data()
{
    // Qt Test finds a data function by the test's name, so sharing the rows takes this forwarding
    // function.
    unreadableStoreIsKeptAside_data();
}

void tst_RecentPlayManager::unreadableValueKeptAsideOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, kept);
    MemorySettingsStore settings;
    ManualClock clock;
    settings.setData(kKey, bytes);
    // Three managers in turn on one store stand for three launches. The clock moves on a minute
    // each time, so copies named by the time would get different keys and push the count above
    // one.
    for (int launch = 0; launch < 3; ++launch) {
        RecentPlayManager manager(&settings, &clock);
        QCOMPARE(names(manager.recentSongs()), kept);
        clock.advance(std::chrono::minutes(1));
    }
    const QStringList aside = asideKeys(settings);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(settings.data(aside.first()), std::optional<QByteArray>(bytes));
    // What could be read was written back.
    QCOMPARE(names(stored(settings)), kept);
}

void tst_RecentPlayManager::nonFiniteDurationDoesNotBlockWrites()
{
    MemorySettingsStore settings;
    RecentPlayManager manager(&settings);
    Song broken = song(QStringLiteral("1"), QStringLiteral("Broken"), QStringLiteral("A"));
    // JSON has no form for NaN. The song must still be saved, reading back with duration 0, and
    // must not stop the song added after it from being saved.
    broken.duration = std::nan("");
    manager.add(broken);
    manager.add(song(QStringLiteral("2"), QStringLiteral("Next"), QStringLiteral("A")));
    const QList<Song> saved = stored(settings);
    QCOMPARE(names(saved), (QStringList{"Next", "Broken"}));
    QCOMPARE(saved.last().duration, 0.0);
}

void tst_RecentPlayManager::jsonValueIsRead()
{
    MemorySettingsStore settings;
    // Stored through setJson() instead of as bytes; the manager has to read this form too, without
    // treating it as damaged.
    settings.setJson(kKey, QJsonArray{song(QStringLiteral("1"), QStringLiteral("Kept"), QStringLiteral("A")).toJson()});
    RecentPlayManager manager(&settings);
    QCOMPARE(names(manager.recentSongs()), QStringList{"Kept"});
    QVERIFY(asideKeys(settings).isEmpty());
}

// Supplies a main() with an application object but no GUI. The .moc file is included below because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_RecentPlayManager)
#include "tst_recentplaymanager.moc"
