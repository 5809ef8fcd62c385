/*
 * Runs table-driven checks on pure functions from healthlogic, reportlogic and locallibrary, with
 * no network or file access in the tests themselves. Rows hold literal inputs beside the expected
 * result, and a short test body fetches one row, makes one call and compares. The week totals are
 * checked directly instead, over one small list of days. Apart from the byte-array helpers that
 * build response bodies, the tests share no state, so they do not depend on each other's order.
 */
#include "toolslogic.h"
#include "core/library/locallibrarymanager.h"

#include <QtTest>

#include <limits>

// The tools' plain rules: the probe's verdict, the quality label order, the report's durations
// and week, the local library's names.
class tst_ToolsLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name: the one ending in _data fills the table first, then its partner
    // runs once per row. Renaming one without the other breaks the pair.
    void probeVerdict_data();
    void probeVerdict();
    void qualityLabelOrder_data();
    void qualityLabelOrder();
    void durationText_data();
    void durationText();
    // Has no _data partner, so it runs once.
    void weekTotals();
    void parseName_data();
    void parseName();
    void candidateName_data();
    void candidateName();
    void acceptedNames_data();
    void acceptedNames();
};

namespace {
// Pads start with 0x11 bytes up to size. A start longer than size comes back whole, because the
// padding count is held at zero: filled(3, "OggS") would still be 4 bytes.
QByteArray filled(int size, const QByteArray &start = QByteArray())
{
    return start + QByteArray(std::max(0, size - int(start.size())), '\x11');
}
// The explicit length keeps the final zero byte; built from the bare literal, the array would stop
// after four bytes.
const QByteArray kId3("ID3\x04\x00", 5);
const QByteArray kHtml("<!DOCTYPE html><html>");
} // namespace

void tst_ToolsLogic::probeVerdict_data()
{
    // Column names and types must match the QFETCH lines in the test body, and each row must
    // stream its values in this column order.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("passes");
    QTest::newRow("206 audio/mpeg") << 206 << QByteArray("audio/mpeg") << filled(2048, kId3) << true;
    QTest::newRow("200 Audio/MPEG upper case") << 200 << QByteArray("Audio/MPEG") << filled(2048, kId3) << true;
    // The 0x11 filler carries no audio signature, so this row passes on its type alone, with the
    // parameter after the semicolon ignored.
    QTest::newRow("200 audio with parameters") << 200 << QByteArray("audio/flac; charset=binary") << filled(100) << true;
    // An empty body is accepted under this type, while the last but one row expects an empty body
    // without a type to fail.
    QTest::newRow("200 octet-stream empty body") << 200 << QByteArray("application/octet-stream") << QByteArray() << true;
    QTest::newRow("200 octet-stream 2048") << 200 << QByteArray("application/octet-stream") << filled(2048) << true;
    // Same type and body as the first row, so only the status can make it fail.
    QTest::newRow("404 audio/mpeg") << 404 << QByteArray("audio/mpeg") << filled(2048, kId3) << false;
    QTest::newRow("302 audio/mpeg") << 302 << QByteArray("audio/mpeg") << filled(2048, kId3) << false;
    QTest::newRow("500 octet-stream") << 500 << QByteArray("application/octet-stream") << filled(2048) << false;
    // An HTML page fails at any size (the old rule passed anything over 512 bytes).
    QTest::newRow("200 html 512") << 200 << QByteArray("text/html") << filled(512, kHtml) << false;
    // Together with the row above, this covers both sides of the 512-byte limit.
    QTest::newRow("200 html 513") << 200 << QByteArray("text/html") << filled(513, kHtml) << false;
    QTest::newRow("200 html 3000") << 200 << QByteArray("text/html; charset=utf-8") << filled(3000, kHtml) << false;
    QTest::newRow("200 json 3000") << 200 << QByteArray("application/json") << filled(3000, "{\"code\":403") << false;
    // The body overrules the audio type here, and the page must be recognised behind a newline and
    // a space.
    QTest::newRow("200 audio type, page body") << 200 << QByteArray("audio/mpeg") << filled(2048, "\n <html>") << false;
    QTest::newRow("200 octet-stream, json body") << 200 << QByteArray("application/octet-stream") << filled(700, "{") << false;
    // Without a type, the first bytes decide.
    QTest::newRow("200 no type mp3 frame") << 200 << QByteArray() << filled(2048, "\xFF\xFB\x90") << true;
    QTest::newRow("200 no type flac") << 200 << QByteArray() << filled(2048, "fLaC") << true;
    QTest::newRow("200 no type ogg") << 200 << QByteArray() << filled(600, "OggS") << true;
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the f
    // of ftyp would join \x20. The length of 12 keeps the leading zeros.
    QTest::newRow("200 video/mp4 m4a") << 200 << QByteArray("video/mp4") << filled(2048, QByteArray("\0\0\0\x20" "ftypM4A ", 12)) << true;
    QTest::newRow("200 no type wav") << 200 << QByteArray() << filled(2048, QByteArray("RIFF\x10\0\0\0WAVE", 12)) << true;
    // Size alone earns nothing: 3000 bytes without a known signature fail.
    QTest::newRow("200 no type zeros 3000") << 200 << QByteArray() << QByteArray(3000, '\0') << false;
    QTest::newRow("200 no type empty") << 200 << QByteArray() << QByteArray() << false;
    QTest::newRow("200 image/png") << 200 << QByteArray("image/png") << filled(3000, "\x89PNG") << false;
}

void tst_ToolsLogic::probeVerdict()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, passes);
    QCOMPARE(healthlogic::probePasses(status, contentType, body), passes);
}

void tst_ToolsLogic::qualityLabelOrder_data()
{
    QTest::addColumn<QStringList>("in");
    QTest::addColumn<QStringList>("out");
    // Listed in the expected order, lowest first; the rows shuffle them, repeat them or add a
    // label outside the four.
    const QString a = QStringLiteral("标准 128k"), b = QStringLiteral("高音质 320k"), c = QStringLiteral("无损 FLAC"),
                  d = QStringLiteral("Hi-Res FLAC 24bit");
    QTest::newRow("reversed") << QStringList{d, c, b, a} << QStringList{a, b, c, d};
    QTest::newRow("repeats") << QStringList{b, a, b, a} << QStringList{a, b};
    QTest::newRow("unknown last") << QStringList{QStringLiteral("其他"), c, a} << QStringList{a, c, QStringLiteral("其他")};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void tst_ToolsLogic::qualityLabelOrder()
{
    QFETCH(QStringList, in);
    QFETCH(QStringList, out);
    QCOMPARE(healthlogic::orderedQualityLabels(in), out);
}

void tst_ToolsLogic::durationText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("-5") << -5.0 << QStringLiteral("0m");
    QTest::newRow("0") << 0.0 << QStringLiteral("0m");
    QTest::newRow("59") << 59.0 << QStringLiteral("0m");
    // Seconds are cut off, not rounded: 59.9 must not become 1m.
    QTest::newRow("59.9") << 59.9 << QStringLiteral("0m");
    QTest::newRow("3599") << 3599.0 << QStringLiteral("59m");
    QTest::newRow("3600") << 3600.0 << QStringLiteral("1h 0m");
    QTest::newRow("3661") << 3661.0 << QStringLiteral("1h 1m");
    QTest::newRow("3900") << 3900.0 << QStringLiteral("1h 5m");
    // Hours keep counting past a day, as there is no day unit.
    QTest::newRow("86400") << 86400.0 << QStringLiteral("24h 0m");
    // NaN compares false with everything, so a plain "less than zero" check would let it through.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("0m");
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << QStringLiteral("0m");
    // The cap equals 3.6e11 seconds, which keeps a huge value from overflowing an integer
    // conversion.
    QTest::newRow("1e300 clamped") << 1e300 << QStringLiteral("100000000h 0m");
}

void tst_ToolsLogic::durationText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(reportlogic::formatDuration(seconds), text);
}

void tst_ToolsLogic::weekTotals()
{
    auto day = [](const char *id, double seconds, qint64 starts) {
        return PlayStatsManager::DayStat{QString::fromLatin1(id), seconds, starts};
    };
    // Wednesday 2026-03-11: the week runs from Monday 03-09.
    const QList<PlayStatsManager::DayStat> days{day("2026-03-08", 1000, 9), day("2026-03-09", 60, 1),
                                                 day("2026-03-11", 3600, 2), day("2026-03-12", 500, 5)};
    // Sunday the 8th belongs to the previous week and the 12th lies after the given date, leaving
    // 60 + 3600 = 3660 seconds and 1 + 2 = 3 starts.
    auto week = reportlogic::weekTotals(days, QDate(2026, 3, 11));
    QCOMPARE(week.seconds, 3660.0);
    QCOMPARE(week.playStarts, qint64(3));
    // On a Sunday the whole week counts; on a Monday only that day.
    week = reportlogic::weekTotals(days, QDate(2026, 3, 15));
    // The 12th now counts too: 60 + 3600 + 500 = 4160.
    QCOMPARE(week.seconds, 4160.0);
    week = reportlogic::weekTotals(days, QDate(2026, 3, 9));
    QCOMPARE(week.seconds, 60.0);
    QCOMPARE(week.playStarts, qint64(1));
    week = reportlogic::weekTotals({}, QDate(2026, 3, 9));
    QCOMPARE(week.seconds, 0.0);
}

void tst_ToolsLogic::parseName_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::newRow("artist - title") << "周杰伦 - 晴天" << "周杰伦" << "晴天";
    // The split is at the first " - " only.
    QTest::newRow("extra separators stay in title") << "Singer - Song - Live" << "Singer" << "Song - Live";
    QTest::newRow("no separator") << "Intro" << "未知歌手" << "Intro";
    QTest::newRow("hyphen without spaces") << "A-B" << "未知歌手" << "A-B";
    // An empty artist stays empty; the fallback name is for a missing separator only.
    QTest::newRow("leading separator") << " - X" << "" << "X";
    // Only the three characters " - " are removed, so the extra space on each side survives.
    QTest::newRow("untrimmed pieces") << "A  -  B" << "A " << " B";
}

void tst_ToolsLogic::parseName()
{
    QFETCH(QString, base);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    const auto [a, t] = locallibrary::parseName(base);
    QCOMPARE(a, artist);
    QCOMPARE(t, title);
}

void tst_ToolsLogic::candidateName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    // Number 1 leaves the name untouched, including the case of its extension.
    QTest::newRow("first is the name itself") << "Song.MP3" << 1 << "Song.MP3";
    QTest::newRow("second lower-cases the extension") << "Song.MP3" << 2 << "Song (2).mp3";
    QTest::newRow("third") << "Song.mp3" << 3 << "Song (3).mp3";
    // The number goes before the last dot, so ".live" stays part of the name.
    QTest::newRow("dots in the name") << "A - B.live.flac" << 2 << "A - B.live (2).flac";
}

void tst_ToolsLogic::candidateName()
{
    QFETCH(QString, file);
    QFETCH(int, n);
    QFETCH(QString, name);
    QCOMPARE(locallibrary::candidateName(file, n), name);
}

void tst_ToolsLogic::acceptedNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("accepted");
    // The last entry checks that case is ignored.
    for (const char *name : {"a.mp3", "a.m4a", "a.flac", "a.wav", "a.aac", "a.ogg", "x.FLAC"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Only the last extension counts, so a.mp3.txt is refused, as is a name with no extension.
    for (const char *name : {"a.aiff", "cover.jpg", "a", "a.mp3.txt"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void tst_ToolsLogic::acceptedNames()
{
    QFETCH(QString, file);
    QFETCH(bool, accepted);
    QCOMPARE(locallibrary::isAccepted(file), accepted);
}

// Runs the tests under QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(tst_ToolsLogic)
#include "tst_toolslogic.moc"
