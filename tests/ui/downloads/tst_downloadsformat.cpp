/*
 * Table-driven checks of the text shown for downloads: a file's name, size and date, and the title
 * and icon of an empty list. Qt Test runs a slot once for each row of the table filled by the slot
 * of the same name plus _data, and the slot fetches the row's columns into local variables. The
 * expected texts are written out in the rows, so a new case is usually just a new row.
 */
#include "downloadsformat.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace downloadsformat;

class tst_DownloadsFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void displayNames_data();
    void displayNames();
    void sizes_data();
    void sizes();
    void dates();
    void contentStates_data();
    void contentStates();
};

void tst_DownloadsFormat::displayNames_data()
{
    // Column names must match the variable names in the QFETCH lines of displayNames(), and each
    // row streams its values in this column order.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");
    QTest::newRow("numbered copy") << u"Song - Artist (2).mp3"_s << u"Song - Artist"_s;
    // Letters mixed with digits and no space make a tag that is dropped. Letters alone, as in
    // (Live) or (Acoustic), or a space, as in (Remix 2020), keep the brackets.
    QTest::newRow("id tag") << u"Song - Artist (a1B2c3).flac"_s << u"Song - Artist"_s;
    QTest::newRow("platform id") << u"晴天 - 周杰伦 (0039MnYb0qxYhV).mp3"_s << u"晴天 - 周杰伦"_s;
    QTest::newRow("short word") << u"Song (Live).mp3"_s << u"Song (Live)"_s;
    QTest::newRow("long word is a name") << u"Song (Acoustic).m4a"_s << u"Song (Acoustic)"_s;
    QTest::newRow("space inside") << u"Song (Remix 2020).mp3"_s << u"Song (Remix 2020)"_s;
    // One tag at most is removed: the extension goes, then (2), and (1) stays.
    QTest::newRow("only the last tag") << u"A (1) (2).mp3"_s << u"A (1)"_s;
    QTest::newRow("dots") << u"a.b.mp3"_s << u"a.b"_s;
    QTest::newRow("no extension") << u"README"_s << u"README"_s;
    QTest::newRow("index file") << u"downloaded_songs.json"_s << u"downloaded_songs"_s;
}

void tst_DownloadsFormat::displayNames()
{
    QFETCH(QString, file);
    QFETCH(QString, shown);
    QCOMPARE(displayName(file), shown);
}

void tst_DownloadsFormat::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << u"0 KB"_s;
    // 300 bytes are 0.3 KB but show as 1 KB, so only an empty file (or a negative size) reads 0
    // KB.
    QTest::newRow("below a kilobyte") << qint64(300) << u"1 KB"_s;
    QTest::newRow("kilobytes") << qint64(512'000) << u"512 KB"_s;
    // 999'700 / 1000 rounds to 1000 KB, which moves to the next unit and shows no decimal, unlike
    // the 4.3 MB below.
    QTest::newRow("rounds up to a megabyte") << qint64(999'700) << u"1 MB"_s;
    QTest::newRow("megabytes") << qint64(4'260'000) << u"4.3 MB"_s;
    QTest::newRow("gigabytes stay megabytes") << qint64(2'000'000'000) << u"2000.0 MB"_s;
    QTest::newRow("negative") << qint64(-5) << u"0 KB"_s;
}

void tst_DownloadsFormat::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatSize(bytes), text);
}

void tst_DownloadsFormat::dates()
{
    // The test runs with TZ=Asia/Shanghai.
    QCOMPARE(formatDate(QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC)), u"03-04 13:06"_s);
    // Eight hours ahead of UTC, 23:59 becomes 07:59 on the next day, here across the year's end.
    QCOMPARE(formatDate(QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC)), u"01-01 07:59"_s);
    // A default QDateTime is invalid and gives an empty text.
    QCOMPARE(formatDate({}), QString());
}

void tst_DownloadsFormat::contentStates_data()
{
    QTest::addColumn<bool>("filesTab");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");
    QTest::newRow("songs, nothing") << false << true << u""_s << u"暂无下载"_s << u"arrow.down.circle"_s;
    // White space alone counts as no search, so the title is that of an empty list, not that of a
    // search without a match.
    QTest::newRow("songs, blank search") << false << true << u" \n "_s << u"暂无下载"_s << u"arrow.down.circle"_s;
    QTest::newRow("songs, no match") << false << true << u"x"_s << u"暂无匹配结果"_s << u"magnifyingglass"_s;
    // With rows to show there is no empty state, so title and icon are both empty even while a
    // search is active.
    QTest::newRow("songs, list") << false << false << u"x"_s << QString() << QString();
    QTest::newRow("files, nothing") << true << true << u""_s << u"暂无文件"_s << u"folder"_s;
    QTest::newRow("files, no match") << true << true << u"a"_s << u"暂无匹配结果"_s << u"magnifyingglass"_s;
    QTest::newRow("files, list") << true << false << u""_s << QString() << QString();
}

void tst_DownloadsFormat::contentStates()
{
    QFETCH(bool, filesTab);
    QFETCH(bool, empty);
    QFETCH(QString, search);
    QFETCH(QString, title);
    QFETCH(QString, icon);
    // content() chooses the state from the tab, the emptiness and the search text; emptyState()
    // turns it into the title and icon.
    const EmptyState state = emptyState(content(filesTab, empty, search));
    QCOMPARE(state.title, title);
    QCOMPARE(state.icon, icon);
}

QTEST_GUILESS_MAIN(tst_DownloadsFormat)
#include "tst_downloadsformat.moc"
