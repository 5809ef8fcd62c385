/*
 * Feeds made-up listening into a statistics manager and compares the texts and lists of the report
 * with totals worked out by hand. Each test builds its own memory store, manual clock, manager and
 * view model, in that order, because each is handed pointers to the ones before and must be
 * destroyed ahead of them. The clock is moved by the test alone, so week limits do not depend on
 * the day of the run.
 */
#include "listeningreportviewmodel.h"
#include "core/library/playstatsmanager.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QSignalSpy>
#include <QtTest>

// The listening report over real statistics on a memory store and a manual clock: the header's
// week, the all-time cards, the top lists and their texts, and updates while open.
class tst_ListeningReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyStatistics();
    void headerShowsThisWeekCardsAllTime();
    void topListsRankAndFormat();
    void songCountStopsAtTwoHundred();
    void followsChanges();
};

namespace {
// The name is also the id, so songs with different names count as different songs.
Song song(const QString &name, const QString &artist)
{
    Song s;
    s.name = name;
    s.artist = artist;
    s.sourceId = name;
    return s;
}
// Starts and seconds are recorded apart: starts raises the play count, while the seconds are added
// once however many starts there are. listen(stats, s, 3600, 2) is two plays and one hour in all.
void listen(PlayStatsManager &stats, const Song &s, double seconds, int starts = 1)
{
    for (int i = 0; i < starts; ++i)
        stats.recordTrackStart(s);
    stats.recordPlayback(seconds, s);
}
} // namespace

void tst_ListeningReport::emptyStatistics()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    ListeningReportViewModel vm(&stats, &clock);
    QCOMPARE(vm.headerLine(), QStringLiteral("总时长 0m · 播放 0 次"));
    QCOMPARE(vm.totalTimeText(), QStringLiteral("0m"));
    QCOMPARE(vm.playCountText(), QStringLiteral("0"));
    QCOMPARE(vm.songCountText(), QStringLiteral("0"));
    QVERIFY(vm.topSongs().isEmpty());
    QVERIFY(vm.topArtists().isEmpty());
}

void tst_ListeningReport::headerShowsThisWeekCardsAllTime()
{
    MemorySettingsStore settings;
    // A Thursday at noon, local time.
    ManualClock clock(QDateTime(QDate(2026, 3, 12), QTime(12, 0)));
    PlayStatsManager stats(&settings, &clock);
    listen(stats, song(QStringLiteral("晴天"), QStringLiteral("周杰伦")), 3600, 2);
    // The Monday after: a new week.
    clock.setNow(QDateTime(QDate(2026, 3, 16), QTime(9, 0)));
    // 61 seconds show as "1m", since left-over seconds are dropped. All-time is 3600 + 61 = 3661
    // seconds, "1h 1m", from 2 + 1 = 3 plays.
    listen(stats, song(QStringLiteral("稻香"), QStringLiteral("周杰伦")), 61);
    ListeningReportViewModel vm(&stats, &clock);
    // Thursday is only four days back, so a span of the last seven days would still count its
    // hour; the header counts by calendar week.
    QCOMPARE(vm.headerLine(), QStringLiteral("总时长 1m · 播放 1 次"));
    QCOMPARE(vm.totalTimeText(), QStringLiteral("1h 1m"));
    QCOMPARE(vm.playCountText(), QStringLiteral("3"));
    QCOMPARE(vm.songCountText(), QStringLiteral("2"));
    // Sunday of that week: both days of the first week are out, Monday is in.
    clock.setNow(QDateTime(QDate(2026, 3, 22), QTime(23, 0)));
    // Same view model, later clock, nothing new recorded. A week beginning on Sunday would start
    // afresh here and show zero, so this fixes Monday as the first day.
    QCOMPARE(vm.headerLine(), QStringLiteral("总时长 1m · 播放 1 次"));
}

void tst_ListeningReport::topListsRankAndFormat()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    // Ten songs by three artists; song i is listened (i + 1) minutes.
    for (int i = 0; i < 10; ++i) {
        // The remainder decides: songs 0, 3, 6 and 9 go to the first artist, 1, 4 and 7 to the
        // second, 2, 5 and 8 to the long name.
        const QString artist = i % 3 == 0 ? QStringLiteral("周杰伦") : i % 3 == 1 ? QStringLiteral("林俊杰")
                                                                                 : QStringLiteral("A Very Long Artist Name That Goes On");
        listen(stats, song(QStringLiteral("歌%1").arg(i), artist), 60.0 * (i + 1));
    }
    ListeningReportViewModel vm(&stats, &clock);
    const QVariantList songs = vm.topSongs();
    // Eight of the ten are listed. The songs with one and two minutes, 歌0 and 歌1, drop out, which
    // leaves 歌2 with three minutes as the last.
    QCOMPARE(songs.size(), 8);
    QCOMPARE(songs.first().toMap().value("rank").toString(), QStringLiteral("#1"));
    QCOMPARE(songs.first().toMap().value("name").toString(), QStringLiteral("歌9"));
    QCOMPARE(songs.first().toMap().value("artist").toString(), QStringLiteral("周杰伦"));
    QCOMPARE(songs.first().toMap().value("time").toString(), QStringLiteral("10m"));
    QCOMPARE(songs.last().toMap().value("rank").toString(), QStringLiteral("#8"));
    QCOMPARE(songs.last().toMap().value("name").toString(), QStringLiteral("歌2"));

    const QVariantList artists = vm.topArtists();
    QCOMPARE(artists.size(), 3);
    // 周杰伦: songs 0, 3, 6, 9 = 1+4+7+10 minutes; 林俊杰: 2+5+8; the third: 3+6+9.
    QCOMPARE(artists.at(0).toMap().value("name").toString(), QStringLiteral("周杰伦"));
    QCOMPARE(artists.at(0).toMap().value("detail").toString(), QStringLiteral("4次 · 22m"));
    // The second and third artist have three plays each, so listening time sets their order: 18
    // minutes before 15.
    QCOMPARE(artists.at(1).toMap().value("name").toString(), QStringLiteral("A Very Long Artist Name That Goes On"));
    QCOMPARE(artists.at(1).toMap().value("detail").toString(), QStringLiteral("3次 · 18m"));
    QCOMPARE(artists.at(2).toMap().value("rank").toString(), QStringLiteral("#3"));
    QCOMPARE(artists.at(2).toMap().value("detail").toString(), QStringLiteral("3次 · 15m"));
    // 1 + 2 + ... + 10 = 55 minutes. Total and song count cover the ten songs, not just the eight
    // in the list.
    QCOMPARE(vm.totalTimeText(), QStringLiteral("55m"));
    QCOMPARE(vm.songCountText(), QStringLiteral("10"));
}

void tst_ListeningReport::songCountStopsAtTwoHundred()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    for (int i = 0; i < 230; ++i)
        listen(stats, song(QStringLiteral("s%1").arg(i), QStringLiteral("a")), 10);
    ListeningReportViewModel vm(&stats, &clock);
    // 230 different songs were heard, but the number of songs stops at 200 while the plays are
    // still counted in full.
    QCOMPARE(vm.songCountText(), QStringLiteral("200"));
    QCOMPARE(vm.playCountText(), QStringLiteral("230"));
}

void tst_ListeningReport::followsChanges()
{
    MemorySettingsStore settings;
    ManualClock clock;
    PlayStatsManager stats(&settings, &clock);
    ListeningReportViewModel vm(&stats, &clock);
    // The spy and the view model exist before anything is recorded, so the texts below can only be
    // right if the open report takes in the change.
    QSignalSpy changed(&vm, &ListeningReportViewModel::reportChanged);
    listen(stats, song(QStringLiteral("晴天"), QStringLiteral("周杰伦")), 3900);
    // How many signals come is left open, as a start and a playback are recorded separately.
    QVERIFY(changed.count() > 0);
    // 3900 seconds are 65 minutes, written as one hour and five.
    QCOMPARE(vm.totalTimeText(), QStringLiteral("1h 5m"));
    QCOMPARE(vm.headerLine(), QStringLiteral("总时长 1h 5m · 播放 1 次"));
    QCOMPARE(vm.topArtists().first().toMap().value("detail").toString(), QStringLiteral("1次 · 1h 5m"));
}

QTEST_GUILESS_MAIN(tst_ListeningReport)
#include "tst_listeningreport.moc"
