/*
 * Drives the play statistics with an in-memory settings store and a clock moved by hand, so day
 * changes, write delays and restarts are exact and need no waiting. A test either records starts
 * and listened seconds, or puts a JSON record into the store before it constructs the manager. It
 * then reads the resulting lists, counts the store's change signals, or builds a second manager on
 * the same store to see what was saved. Store and clock are declared before the manager that takes
 * their addresses, so they outlive it, and each test run gets its own set.
 */
#include "core/library/playstatsmanager.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/json/jsonnode.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

const QString kKey = QString(settingkeys::kPlayStats.name);

Song song(const QString &name, const QString &artist)
{
    Song s;
    s.name = name;
    s.artist = artist;
    return s;
}

// Noon, local time, on the given day.
QDateTime localNoon(QDate day)
{
    return QDateTime(day, QTime(12, 0), Qt::LocalTime);
}

// Writes all four top-level fields. A record without dayStats is treated as unreadable, so a test
// that wants such a gap has to build its own object.
QByteArray record(double totalSeconds, qint64 totalStarts, const QJsonArray &songs, const QJsonArray &days)
{
    return QJsonDocument(QJsonObject{{"totalListenSeconds", totalSeconds}, {"totalPlayStarts", totalStarts},
                                     {"songStats", songs}, {"dayStats", days}})
        .toJson(QJsonDocument::Compact);
}

// The id follows the key that songKeys observes: lower-cased name and artist joined by a bar, so
// "Fresh" by "New" gives "fresh|new". Unicode forms are not unified here, so seeds should use
// plain letters.
QJsonObject songEntry(const QString &name, const QString &artist, qint64 plays, double seconds)
{
    return {{"id", QString(name.toLower() + u'|' + artist.toLower())}, {"name", name}, {"artist", artist},
            {"playCount", plays}, {"listenedSeconds", seconds}};
}

// Counts signals for the statistics key only, since copies of unreadable records go to other keys
// of the same store. A spy sees nothing that was written before it was attached.
int writesOf(const QSignalSpy &spy)
{
    int n = 0;
    for (const auto &args : spy)
        n += args.at(0).toString() == kKey;
    return n;
}

} // namespace

class tst_PlayStatsManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void invalidSecondsIgnored_data();
    void invalidSecondsIgnored();
    void playbackWithoutSong();
    void songKeys_data();
    void songKeys();
    void rankings();
    void dayFollowsLocalMidnight();
    void ninetyDaysKept();
    void newSongSurvivesFullTable_data();
    void newSongSurvivesFullTable();
    void debouncedWrites();
    void flushWritesPendingChange();
    void roundTrip();
    void unreadableRecordKeptAside_data();
    void unreadableRecordKeptAside();
    void unreadableValueKeptAsideOnce_data();
    void unreadableValueKeptAsideOnce();
};

void tst_PlayStatsManager::invalidSecondsIgnored_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -1.0;
    // NaN and infinity need their own rows: NaN fails every ordered comparison and infinity is
    // greater than zero, so a plain "not positive" check would let both through.
    QTest::newRow("nan") << std::nan("");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
}

void tst_PlayStatsManager::invalidSecondsIgnored()
{
    QFETCH(double, seconds);
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    // The start creates the song entry read below and schedules the write that the rejected
    // playback must leave alone.
    stats.recordTrackStart(song(QStringLiteral("a"), QStringLiteral("b")));
    clock.advance(100ms);
    stats.recordPlayback(seconds, song(QStringLiteral("a"), QStringLiteral("b")));
    QCOMPARE(stats.totalListenSeconds(), 0.0);
    QCOMPARE(stats.songStats().first().listenedSeconds, 0.0);
    QSignalSpy spy(&settings, &SettingsStore::changed);
    // 100 ms + 300 ms reaches the deadline exactly. Had the rejected call moved the write to its
    // own 3 s delay, the count would still be 0.
    clock.advance(300ms);   // the start's write is still due at 0.4 s
    QCOMPARE(writesOf(spy), 1);
}

void tst_PlayStatsManager::playbackWithoutSong()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    // Time without a song still counts towards the total and the day, but creates no song entry
    // and no play start.
    stats.recordPlayback(0.2, std::nullopt);
    QCOMPARE(stats.totalListenSeconds(), 0.2);
    QVERIFY(stats.songStats().isEmpty());
    QCOMPARE(stats.dayStats().size(), 1);
    QCOMPARE(stats.dayStats().first().listenedSeconds, 0.2);
    QCOMPARE(stats.dayStats().first().playStarts, 0);
}

void tst_PlayStatsManager::songKeys_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("firstArtist");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<QString>("secondArtist");
    QTest::addColumn<int>("entries");
    QTest::newRow("case shared") << "Hello" << "ADELE" << "hello" << "Adele" << 1;
    // Both pairs join to "a|b|c", so two different songs share one entry.
    QTest::newRow("bar not escaped") << "a|b" << "c" << "a" << "b|c" << 1;
    QTest::newRow("different songs") << "x" << "y" << "x" << "z" << 2;
    // One accented character and a letter followed by a combining accent must give the same key.
    QTest::newRow("composed and decomposed") << QString::fromUtf8("Caf\u00e9") << "A"
                                             << QString::fromUtf8("Cafe\u0301") << "A" << 1;
}

void tst_PlayStatsManager::songKeys()
{
    QFETCH(QString, firstName);
    QFETCH(QString, firstArtist);
    QFETCH(QString, secondName);
    QFETCH(QString, secondArtist);
    QFETCH(int, entries);
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    // The first song gets only a start and the second only time, which shows where each one
    // landed: a shared entry has 1 play and 2 s, separate entries leave the first at 0 s.
    stats.recordTrackStart(song(firstName, firstArtist));
    stats.recordPlayback(2, song(secondName, secondArtist));
    QCOMPARE(stats.songStats().size(), entries);
    const auto first = stats.songStats().first();
    QCOMPARE(first.name, firstName);    // the first recorded spelling stays
    QCOMPARE(first.artist, firstArtist);
    QCOMPARE(first.playCount, 1);
    QCOMPARE(first.listenedSeconds, entries == 1 ? 2.0 : 0.0);
    QCOMPARE(stats.totalPlayStarts(), 1);
}

void tst_PlayStatsManager::rankings()
{
    MemorySettingsStore settings;
    // Songs rank by listened seconds, then by play count: s4 leads with 30 s, s1 follows s2 and s3
    // at 10 s because it has 1 play against 3, and s5 has 0 s.
    settings.setData(kKey, record(0, 0,
                                  {songEntry("s1", "Beta", 1, 10), songEntry("s2", "Alpha", 3, 10),
                                   songEntry("s3", "alpha", 3, 10), songEntry("s4", "Gamma", 2, 30),
                                   songEntry("s5", "Beta", 2, 0), songEntry("s6", "Alpha", 0, 0)},
                                  {}));
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);

    QStringList songs;
    for (const auto &s : stats.topSongs(5))
        songs.append(s.name);
    // s2 and s3 tie on both keys and keep their stored order.
    QCOMPARE(songs, (QStringList{"s4", "s2", "s3", "s1", "s5"}));

    // Beta (10 s, 3 listens), Alpha (10 s, 3 listens) and alpha (10 s, 3) tie: first appearance
    // in the song entries decides, every time.
    QList<PlayStatsManager::ArtistStat> expected{{"Gamma", 2, 30}, {"Beta", 3, 10}, {"Alpha", 3, 10}, {"alpha", 3, 10}};
    // Beta adds up s1 and s5: 1 + 2 plays and 10 + 0 s. Artists are told apart by letter case,
    // unlike song keys, so Alpha and alpha stay separate.
    QCOMPARE(stats.topArtists(10), expected);
    QCOMPARE(stats.topArtists(2), expected.mid(0, 2));
    QVERIFY(stats.topSongs(0).isEmpty());
}

void tst_PlayStatsManager::dayFollowsLocalMidnight()
{
    MemorySettingsStore settings;
    ManualClock clock;
    // 23:59:59.9 local on 9 March is 15:59 UTC; 00:00:00.1 local on 10 March is still 9 March in UTC.
    clock.setNow(QDateTime(QDate(2024, 3, 9), QTime(23, 59, 59, 900), Qt::LocalTime));
    PlayStatsManager stats(&settings, &clock);
    stats.recordPlayback(0.2, std::nullopt);
    // Moves from 23:59:59.900 to 00:00:00.100, just across local midnight.
    clock.advance(200ms);
    // Confirms the premise, which holds only in a time zone ahead of UTC: the UTC date has not
    // changed, so a second day entry can come only from the local date.
    QCOMPARE(clock.now().toUTC().date(), QDate(2024, 3, 9));
    stats.recordPlayback(0.2, std::nullopt);
    stats.recordTrackStart(song(QStringLiteral("a"), QStringLiteral("b")));
    QCOMPARE(stats.dayStats().size(), 2);
    // Below the day limit, entries stand in the order they were added, so the older day is first
    // here; after a trim the latest comes first.
    QCOMPARE(stats.dayStats().at(0), (PlayStatsManager::DayStat{"2024-03-09", 0.2, 0}));
    QCOMPARE(stats.dayStats().at(1), (PlayStatsManager::DayStat{"2024-03-10", 0.2, 1}));
}

void tst_PlayStatsManager::ninetyDaysKept()
{
    MemorySettingsStore settings;
    QJsonArray days;
    const QDate first(2024, 1, 1);
    // The 90 entries run from 1 January to 30 March, since 2024 is a leap year.
    for (int i = 0; i < 90; ++i)
        days.append(QJsonObject{{"id", first.addDays(i).toString(u"yyyy-MM-dd")}, {"listenedSeconds", 1}, {"playStarts", 1}});
    settings.setData(kKey, record(90, 90, {}, days));
    ManualClock clock;
    // Day 100 after 1 January is 10 April, which leaves a gap after 30 March. The limit counts
    // entries, not calendar days, so only one old entry goes.
    clock.setNow(localNoon(first.addDays(100)));
    PlayStatsManager stats(&settings, &clock);
    stats.recordPlayback(1, std::nullopt);
    QCOMPARE(stats.dayStats().size(), 90);
    QCOMPARE(stats.dayStats().first().id, QStringLiteral("2024-04-10"));   // latest first
    QCOMPARE(stats.dayStats().last().id, QStringLiteral("2024-01-02"));    // 1 January is gone
    clock.setNow(localNoon(first.addDays(101)));
    stats.recordPlayback(1, std::nullopt);
    QCOMPARE(stats.dayStats().size(), 90);
    QCOMPARE(stats.dayStats().first().id, QStringLiteral("2024-04-11"));
    QCOMPARE(stats.dayStats().last().id, QStringLiteral("2024-01-03"));
    // Within one day no entry is added, so nothing is trimmed and the order stays.
    stats.recordPlayback(1, std::nullopt);
    QCOMPARE(stats.dayStats().first().listenedSeconds, 2.0);
}

void tst_PlayStatsManager::newSongSurvivesFullTable_data()
{
    QTest::addColumn<bool>("viaStart");
    QTest::newRow("track start") << true;
    QTest::newRow("listened time") << false;
}

void tst_PlayStatsManager::newSongSurvivesFullTable()
{
    QFETCH(bool, viaStart);
    MemorySettingsStore settings;
    QJsonArray songs;
    // Seconds rise from 100 for s0, which makes s0 the lowest-ranked entry in a full table.
    for (int i = 0; i < PlayStatsManager::kMaxSongs; ++i)
        songs.append(songEntry(QStringLiteral("s%1").arg(i), QStringLiteral("A"), 1, 100 + i));
    settings.setData(kKey, record(0, 0, songs, {}));
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    // With 0 s or 0.2 s this song ranks below all the others. A trim that went by rank alone would
    // drop it at once, and it could never collect time.
    const Song fresh = song(QStringLiteral("Fresh"), QStringLiteral("New"));
    if (viaStart)
        stats.recordTrackStart(fresh);
    else
        stats.recordPlayback(0.2, fresh);
    QCOMPARE(stats.songStats().size(), PlayStatsManager::kMaxSongs);
    QCOMPARE(stats.songStats().last().name, QStringLiteral("Fresh"));
    // The name s499 relies on kMaxSongs being 500 and has to change with it.
    QCOMPARE(stats.songStats().first().name, QStringLiteral("s499"));   // ranking order after the trim
    const auto gone = std::find_if(stats.songStats().begin(), stats.songStats().end(),
                                   [](const auto &s) { return s.name == u"s0"; });
    QVERIFY(gone == stats.songStats().end());   // the lowest-ranked old entry made room
    // Its next tick finds the entry instead of starting over.
    stats.recordPlayback(0.2, fresh);
    QCOMPARE(stats.songStats().size(), PlayStatsManager::kMaxSongs);
}

void tst_PlayStatsManager::debouncedWrites()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    QSignalSpy spy(&settings, &SettingsStore::changed);
    const Song s = song(QStringLiteral("a"), QStringLiteral("b"));

    stats.recordTrackStart(s);
    clock.advance(300ms);
    stats.recordPlayback(0.2, s);        // replaces the 0.4 s write by one 3 s after this tick
    // Now at 3.2 s: the start's deadline of 0.4 s has long passed, and the tick's deadline is 3.3
    // s.
    clock.advance(2900ms);
    QCOMPARE(writesOf(spy), 0);
    // The ticks fall at 3.2 s, 3.4 s and so on up to 7.0 s, and the loop ends at 7.2 s. Only the
    // last one counts, so the write is due at 10.0 s.
    for (int i = 0; i < 20; ++i) {      // continuous playback keeps moving the write
        stats.recordPlayback(0.2, s);
        clock.advance(200ms);
    }
    QCOMPARE(writesOf(spy), 0);
    // Reaches 9.999 s, one millisecond before the deadline, to pin the delay exactly.
    clock.advance(2799ms);
    QCOMPARE(writesOf(spy), 0);
    clock.advance(1ms);
    QCOMPARE(writesOf(spy), 1);
    QVERIFY(!stats.hasPendingSave());
    // With nothing new recorded, the write must not repeat.
    clock.advance(10s);
    QCOMPARE(writesOf(spy), 1);
}

void tst_PlayStatsManager::flushWritesPendingChange()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    QSignalSpy spy(&settings, &SettingsStore::changed);
    stats.flush();
    QCOMPARE(writesOf(spy), 0);   // nothing pending, nothing written
    stats.recordPlayback(1.5, song(QStringLiteral("a"), QStringLiteral("b")));
    stats.flush();
    QCOMPARE(writesOf(spy), 1);
    QVERIFY(!stats.hasPendingSave());
    // A second manager on the same store sees only what was really written, not what the first one
    // holds in memory.
    PlayStatsManager reread(&settings, &clock);
    QCOMPARE(reread.totalListenSeconds(), 1.5);
    // Goes well past the 3 s delay, so a timer left running by flush would show up as a second
    // write.
    clock.advance(10s);
    QCOMPARE(writesOf(spy), 1);   // the delayed write was replaced, not doubled
}

void tst_PlayStatsManager::roundTrip()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    stats.recordTrackStart(song(QStringLiteral("a"), QStringLiteral("b")));
    stats.recordPlayback(0.25, song(QStringLiteral("a"), QStringLiteral("b")));
    stats.recordPlayback(3, song(QStringLiteral("c"), QStringLiteral("d")));
    // The last playback put the write at 3 s. Without this step the store would still be empty
    // when the second manager reads it.
    clock.advance(5s);
    PlayStatsManager reread(&settings, &clock);
    QCOMPARE(reread.totalListenSeconds(), stats.totalListenSeconds());
    QCOMPARE(reread.totalPlayStarts(), stats.totalPlayStarts());
    QCOMPARE(reread.songStats(), stats.songStats());
    QCOMPARE(reread.dayStats(), stats.dayStats());
    auto root = JsonNode::parse(*settings.data(kKey));
    QVERIFY(root);
    // Reading through integer() checks that counts are stored as whole numbers. The song c has
    // time but no start, so the total stays 1.
    QCOMPARE((*root)["totalPlayStarts"].integer(), std::optional<qint64>(1));
    QCOMPARE((*root)["songStats"].at(0)["playCount"].integer(), std::optional<qint64>(1));
}

void tst_PlayStatsManager::unreadableRecordKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("songs");
    const QJsonArray songs{songEntry("a", "b", 2, 7)};
    // Nothing can be recovered, so the statistics begin at zero.
    QTest::newRow("garbage") << QByteArray("not json") << 0.0 << 0;
    // The seconds and songs columns hold what survives: the fields that are present are still
    // used, although the record as a whole is set aside.
    QTest::newRow("no dayStats")
        << QJsonDocument(QJsonObject{{"totalListenSeconds", 7}, {"totalPlayStarts", 2}, {"songStats", songs}}).toJson()
        << 7.0 << 1;
    // The second entry lacks artist, play count and seconds; it alone is dropped and its neighbour
    // stays.
    QTest::newRow("one bad song entry")
        << record(7, 2, {songEntry("a", "b", 2, 7), QJsonObject{{"id", "x|y"}, {"name", "x"}}}, {}) << 7.0 << 1;
}

void tst_PlayStatsManager::unreadableRecordKeptAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QFETCH(int, songs);
    MemorySettingsStore settings;
    // The record must be in the store before the manager is constructed, because that is when it
    // is read and copied aside.
    settings.setData(kKey, bytes);
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    QCOMPARE(stats.totalListenSeconds(), seconds);
    QCOMPARE(stats.songStats().size(), songs);
    // Only the start of the copy's key is fixed here, so it is found by matching that part.
    const QStringList aside = settings.keys().filter(kKey + QStringLiteral(".unreadable-"));
    QCOMPARE(aside.size(), 1);
    // The copy must hold the original bytes, not a re-serialised form, or the damaged part would
    // be lost.
    QCOMPARE(settings.data(aside.first()), std::optional<QByteArray>(bytes));
    stats.recordPlayback(1, std::nullopt);
    // This save goes to the main key. The copy must survive it, and the new total builds on what
    // was recovered: 0 + 1 for garbage, 7 + 1 for the other rows.
    stats.flush();
    QCOMPARE(settings.data(aside.first()), std::optional<QByteArray>(bytes));
    PlayStatsManager reread(&settings, &clock);
    QCOMPARE(reread.totalListenSeconds(), seconds + 1);
}

void tst_PlayStatsManager::unreadableValueKeptAsideOnce_data()
{
    // Called as a plain function, this fills the table of the test now running, so both tests use
    // the same rows.
    unreadableRecordKeptAside_data();
}

void tst_PlayStatsManager::unreadableValueKeptAsideOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QFETCH(int, songs);
    MemorySettingsStore settings;
    settings.setData(kKey, bytes);
    ManualClock clock;
    // Each pass stands for one program launch: the manager is destroyed at the end of the pass
    // while the store and its keys remain.
    for (int launch = 0; launch < 3; ++launch) {
        PlayStatsManager stats(&settings, &clock);
        QCOMPARE(stats.totalListenSeconds(), seconds);
        QCOMPARE(stats.songStats().size(), songs);
        // A minute leaves ample time for any delayed save and puts the next launch at a different
        // clock time.
        clock.advance(std::chrono::minutes(1));
    }
    // Three launches over the same damaged record may leave one copy, not three, or the store
    // would grow with each launch.
    QCOMPARE(settings.keys().filter(kKey + QStringLiteral(".unreadable-")).size(), 1);
}

QTEST_GUILESS_MAIN(tst_PlayStatsManager)
#include "tst_playstatsmanager.moc"
