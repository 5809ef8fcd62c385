/*
 * Checks the player screen's formatting, geometry, lyric and share-link functions against tables
 * of inputs and expected results, with no player or window. QtTest calls each _data slot first,
 * then runs the slot of the same name once per row, and QFETCH picks the values by column name and
 * type. The tables concentrate on limits, NaN and out-of-range input, because these functions are
 * expected to answer with a usable value for them. Share links are also parsed back, which ties
 * the writer to songlink::parse. The last test reads the player's QML sources from disk and looks
 * up their icon names.
 */
#include "core/player/track.h"
#include "playerformat.h"
#include "shellutils.h"
#include "songlink.h"

#include <QDir>
#include <QRegularExpression>

#include <QTest>

#include <cmath>
#include <limits>

using namespace playerformat;

// The player screen's pure texts and numbers.
class tst_PlayerFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest finds tests through these slots and runs them in this order. A _data slot must keep
    // its partner's exact name, or the partner runs without its rows and QFETCH fails.
    void layoutByHeight_data();
    void layoutByHeight();
    void timeTexts_data();
    void timeTexts();
    void rateLabels_data();
    void rateLabels();
    void qualityBadges_data();
    void qualityBadges();
    void playModeNames_data();
    void playModeNames();
    void sleepFormats_data();
    void sleepFormats();
    void sleepCustomTotals_data();
    void sleepCustomTotals();
    void coverGeometry_data();
    void coverGeometry();
    void coverAngles_data();
    void coverAngles();
    void lyricLineWidths_data();
    void lyricLineWidths();
    void lyricCurrentIndex_data();
    void lyricCurrentIndex();
    void shareTextRoundTrip_data();
    void shareTextRoundTrip();
    void shareTextShape();
    void closeDragThreshold_data();
    void closeDragThreshold();
    void everySymbolHasAnIcon();
};

// Minutes are never turned into hours here: 3725 s is 62 full minutes and 5 s, so 62:05.
void tst_PlayerFormat::timeTexts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "00:00";
    QTest::newRow("fraction dropped") << 59.9 << "00:59";
    QTest::newRow("over an hour") << 3725.0 << "62:05";
    QTest::newRow("hundred minutes") << 6000.0 << "100:00";
    // Negative and non-finite values must be caught before any conversion to an integer, which is
    // undefined in C++ for a double that does not fit.
    QTest::newRow("negative") << -5.0 << "00:00";
    QTest::newRow("nan") << std::nan("") << "00:00";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "00:00";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "00:00";
    // The result stops at the largest 32-bit int: 2147483647 s is 35791394 * 60 + 7.
    QTest::newRow("huge is held") << 1e300 << "35791394:07";
}

void tst_PlayerFormat::timeTexts()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(timeText(seconds), expected);
}

// The label has no trailing zeros after the decimal point and no bare point, so 1.0 gives 1x and
// 1.5 gives 1.5x.
void tst_PlayerFormat::rateLabels_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1") << 1.0 << "1x";
    QTest::newRow("0.75") << 0.75 << "0.75x";
    QTest::newRow("1.25") << 1.25 << "1.25x";
    QTest::newRow("1.5") << 1.5 << "1.5x";
    QTest::newRow("2") << 2.0 << "2x";
    // Guards against stripping zeros from a whole number, which would turn 10x into 1x.
    QTest::newRow("10 keeps its zero") << 10.0 << "10x";
    QTest::newRow("0.5") << 0.5 << "0.5x";
    // A rate that is not a number reads as normal speed.
    QTest::newRow("nan") << std::nan("") << "1x";
}

void tst_PlayerFormat::rateLabels()
{
    QFETCH(double, rate);
    QFETCH(QString, expected);
    QCOMPARE(rateLabel(rate), expected);
}

void tst_PlayerFormat::qualityBadges_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    const QColor gray(142, 142, 147);
    // QColor stores and compares 16 bits per channel. 0.85 is 216.75 of 255, so no 8-bit
    // constructor call gives an equal colour and the expected value has to come from fromRgbF too.
    QTest::newRow("hi-res") << "flac24bit" << "Hi-Res FLAC 24bit" << QColor::fromRgbF(0.85f, 0.65f, 0.13f);
    QTest::newRow("flac") << "flac" << "无损 FLAC" << QColor(175, 82, 222);
    QTest::newRow("320k") << "320k" << "高音质 320k" << QColor(0, 122, 255);
    QTest::newRow("128k") << "128k" << "标准 128k" << gray;
    // A quality without a badge of its own is shown as it came, in the same gray as 128k. Matching
    // is exact, so FLAC in capitals also lands here.
    QTest::newRow("unknown shows itself") << "hires" << "hires" << gray;
    QTest::newRow("case matters") << "FLAC" << "FLAC" << gray;
    QTest::newRow("empty") << "" << "" << gray;
}

void tst_PlayerFormat::qualityBadges()
{
    QFETCH(QString, raw);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QCOMPARE(qualityBadgeText(raw), text);
    QCOMPARE(qualityColor(raw), colour);
}

void tst_PlayerFormat::playModeNames_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("name");
    QTest::newRow("sequence") << "arrow.right" << "顺序播放";
    QTest::newRow("loop") << "repeat" << "列表循环";
    QTest::newRow("single") << "repeat.1" << "单曲循环";
    QTest::newRow("random") << "shuffle" << "随机播放";
    // Differs from the loop mode only by its capital. Unlike a quality badge, an unknown mode
    // gives an empty text and not its raw name.
    QTest::newRow("unknown says nothing") << "Repeat" << "";
}

void tst_PlayerFormat::playModeNames()
{
    QFETCH(QString, raw);
    QFETCH(QString, name);
    QCOMPARE(playModeName(raw), name);
}

// One number of seconds has two forms: the sheet's switches to hours at 3600, the row's goes on
// counting minutes. 7259 s is 2 h 0 min 59 s in the sheet and 120 min 59 s in the row.
void tst_PlayerFormat::sleepFormats_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("row");
    QTest::newRow("0") << qint64(0) << "00:00" << "00:00";
    QTest::newRow("59") << qint64(59) << "00:59" << "00:59";
    QTest::newRow("125") << qint64(125) << "02:05" << "02:05";
    QTest::newRow("300") << qint64(300) << "05:00" << "05:00";
    // The last second at which both forms agree; the next row is the first at which they part.
    QTest::newRow("3599") << qint64(3599) << "59:59" << "59:59";
    QTest::newRow("3600") << qint64(3600) << "1:00:00" << "60:00";
    QTest::newRow("5400") << qint64(5400) << "1:30:00" << "90:00";
    QTest::newRow("7259") << qint64(7259) << "2:00:59" << "120:59";
    QTest::newRow("negative") << qint64(-3) << "00:00" << "00:00";
}

void tst_PlayerFormat::sleepFormats()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, sheet);
    QFETCH(QString, row);
    QCOMPARE(sleepCountdown(seconds), sheet);
    QCOMPARE(sleepRowCountdown(seconds), row);
}

// The total is minutes * 60 + seconds, with minutes held to 0..120 and seconds to 0..59. The
// largest is therefore 120 * 60 + 59 = 7259.
void tst_PlayerFormat::sleepCustomTotals_data()
{
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("total");
    QTest::newRow("default") << qint64(30) << qint64(0) << qint64(1800);
    QTest::newRow("largest") << qint64(120) << qint64(59) << qint64(7259);
    QTest::newRow("seconds only") << qint64(0) << qint64(30) << qint64(30);
    QTest::newRow("zero") << qint64(0) << qint64(0) << qint64(0);
    // Both parts have to be clamped before the multiplication: the largest qint64 times 60 would
    // overflow, which is undefined for signed numbers.
    QTest::newRow("stored huge values clamp") << std::numeric_limits<qint64>::max()
                                              << std::numeric_limits<qint64>::max() << qint64(7259);
    QTest::newRow("stored negatives clamp") << qint64(-5) << std::numeric_limits<qint64>::min() << qint64(0);
}

void tst_PlayerFormat::sleepCustomTotals()
{
    QFETCH(qint64, minutes);
    QFETCH(qint64, seconds);
    QFETCH(qint64, total);
    QCOMPARE(sleepCustomTotal(minutes, seconds), total);
}

// An upright circle takes 0.7 of the width (390 gives 273), a landscape one 0.45 of the height
// (390 gives 175.5), and a square cover is 1.08 times as large (273 gives 294.84). The corner
// radius is a tenth of the side but at least 18, so 175.5 gives 18 and not 17.55.
void tst_PlayerFormat::coverGeometry_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<bool>("square");
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("radius");
    QTest::newRow("portrait circle") << 390.0 << 844.0 << false << false << 273.0 << 27.3;
    QTest::newRow("portrait square") << 390.0 << 844.0 << false << true << 294.84 << 29.484;
    QTest::newRow("landscape circle") << 844.0 << 390.0 << true << false << 175.5 << 18.0;
    QTest::newRow("landscape square") << 844.0 << 390.0 << true << true << 189.54 << 18.954;
    QTest::newRow("small landscape square") << 568.0 << 320.0 << true << true << 155.52 << 18.0;
    // An unusable window size gives a side of 0, and the radius still keeps its minimum of 18.
    QTest::newRow("nan window") << std::nan("") << 800.0 << false << false << 0.0 << 18.0;
    // A low upright window: the cover shrinks so the controls below it keep their room.
    QTest::newRow("maximised laptop window") << 1366.0 << 740.0 << false << false << 340.0 << 34.0;
    // In both low windows the height decides: 740 and 680 less 400 leave 340 and 280, far below
    // 0.7 of the width. At 390 x 844 the same sum leaves 444, so there the width's 273 holds.
    QTest::newRow("680 px high") << 1280.0 << 680.0 << false << false << 280.0 << 28.0;
}

void tst_PlayerFormat::coverGeometry()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(bool, landscape);
    QFETCH(bool, square);
    QFETCH(double, side);
    QFETCH(double, radius);
    const double got = coverSide(width, height, landscape, square);
    // Products such as 390 * 0.7 need not be exact in binary, hence the tolerance. A NaN result
    // fails as well, since a comparison with NaN is false. QVERIFY2 prints the value got, which
    // QVERIFY would not show.
    QVERIFY2(std::abs(got - side) < 1e-9, qPrintable(QString::number(got)));
    QVERIFY2(std::abs(coverCornerRadius(got) - radius) < 1e-9, qPrintable(QString::number(coverCornerRadius(got))));
}

// Landscape needs a window that is both low and wider than high. 1280 x 680 is wide but still
// upright and 430 x 560 is low but narrow, so neither condition is enough alone. The rows place
// the height limit somewhere between 560 and 680 without fixing it.
void tst_PlayerFormat::layoutByHeight_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("phone-shaped") << 430.0 << 932.0 << false;
    QTest::newRow("maximised 1366x768") << 1366.0 << 740.0 << false;
    QTest::newRow("maximised 1920x1080") << 1920.0 << 1050.0 << false;
    QTest::newRow("1280x680") << 1280.0 << 680.0 << false;
    QTest::newRow("low and wide") << 1000.0 << 560.0 << true;
    QTest::newRow("low and narrow") << 430.0 << 560.0 << false;
    // The height alone would be low enough here; the NaN width must still give upright.
    QTest::newRow("nan") << std::nan("") << 500.0 << false;
}

void tst_PlayerFormat::layoutByHeight()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(bool, landscape);
    QCOMPARE(isLandscape(width, height), landscape);
}

// The cover turns 12 degrees a second, a full turn in 30000 ms, and the angle starts again at 0
// there instead of reaching 360.
void tst_PlayerFormat::coverAngles_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("angle");
    QTest::newRow("start") << qint64(0) << 0.0;
    QTest::newRow("one second") << qint64(1000) << 12.0;
    QTest::newRow("quarter turn") << qint64(7500) << 90.0;
    QTest::newRow("full turn wraps") << qint64(30000) << 0.0;
    // 30002500 ms is 1000 whole turns and 2500 ms, and 2.5 s * 12 is 30 degrees. Whole turns must
    // drop out without leaving a rounding error that grows with time.
    QTest::newRow("after many turns") << qint64(30000) * 1000 + 2500 << 30.0;
}

void tst_PlayerFormat::coverAngles()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(double, angle);
    // QCOMPARE allows doubles a relative difference only, so the rows expecting 0 need exactly 0.
    QCOMPARE(coverAngle(elapsedMs), angle);
}

// A line takes 0.82 of the area, at most 360: 390 gives 319.8, while 1200 would give 984 and is
// cut to 360.
void tst_PlayerFormat::lyricLineWidths_data()
{
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("width");
    QTest::newRow("390") << 390.0 << 319.8;
    // 360 / 0.82, about 439, is the area at which the share and the cap meet.
    QTest::newRow("exactly the cap") << 360.0 / 0.82 << 360.0;
    QTest::newRow("wide") << 1200.0 << 360.0;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("nan") << std::nan("") << 0.0;
}

void tst_PlayerFormat::lyricLineWidths()
{
    QFETCH(double, area);
    QFETCH(double, width);
    // An absolute tolerance, as it also works for the rows that expect 0.
    QVERIFY(std::abs(lyricLineWidth(area) - width) < 1e-9);
}

// The current line is the last one whose time is not after t, and -1 means none yet. With lines at
// 0.5, 3, 6 and 9, t = 4 has passed 0.5 and 3, so the index is 1.
void tst_PlayerFormat::lyricCurrentIndex_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<double>("t");
    QTest::addColumn<int>("index");
    const QList<double> lines{0.5, 3.0, 6.0, 9.0};
    QTest::newRow("before the first line") << lines << 0.2 << -1;
    QTest::newRow("at the first line") << lines << 0.5 << 0;
    QTest::newRow("inside a line") << lines << 4.0 << 1;
    QTest::newRow("just before the next") << lines << 5.999 << 1;
    QTest::newRow("after the last") << lines << 5000.0 << 3;
    // A negative time is raised to 0 before the search, so a line at 0.0 is already current;
    // without that the answer would be -1.
    QTest::newRow("negative counts as 0") << QList<double>{0.0, 2.0} << -3.0 << 0;
    QTest::newRow("nan") << lines << std::nan("") << -1;
    QTest::newRow("no lines") << QList<double>{} << 4.0 << -1;
    // Among lines of equal time the search must stop at the last, index 2 and not 1. The next row
    // asks the same at the very moment both begin.
    QTest::newRow("equal times: the second wins") << QList<double>{1.0, 2.0, 2.0, 3.0} << 2.5 << 2;
    QTest::newRow("equal times at their start") << QList<double>{1.0, 2.0, 2.0, 3.0} << 2.0 << 2;
}

void tst_PlayerFormat::lyricCurrentIndex()
{
    QFETCH(QList<double>, times);
    QFETCH(double, t);
    QFETCH(int, index);
    QCOMPARE(currentLyricIndex(times, t), index);
}

namespace {

// Source and cover are optional so that a row can leave them absent, which is not the same as
// setting an empty string.
Track track(const QString &name, const QString &artist, const QString &id, std::optional<QString> source,
            std::optional<QString> cover)
{
    Song song;
    song.name = name;
    song.artist = artist;
    song.sourceId = id;
    song.customSourceId = std::move(source);
    song.coverURL = std::move(cover);
    return Track(song);
}

} // namespace

void tst_PlayerFormat::shareTextRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("source");   // empty: the song's platform
    QTest::addColumn<QString>("cover");    // empty: absent
    QTest::addColumn<QString>("linkTail"); // what the link ends with
    QTest::newRow("spaces") << "A B" << "C" << "42" << "kw" << ""
                            << "veltune://song?id=42&name=A%20B&artist=C&source=kw&cover";
    // A bare & would start a new parameter and a bare # would end the query. The tail checks only
    // the end of the link here; the encoding is proved by the name and artist coming back from the
    // parser.
    QTest::newRow("reserved characters") << "R&B = A+B #1?" << "x&y=z" << "7" << "tx" << "" << "&cover";
    QTest::newRow("cjk") << "晴天" << "周杰伦" << "0039MnYb0qxYhV" << "wy" << ""
                         << "name=%E6%99%B4%E5%A4%A9&artist=%E5%91%A8%E6%9D%B0%E4%BC%A6&source=wy&cover";
    // The cover's own ?, &, = and # must be encoded, or its h=300 would be read as a parameter of
    // the link. Without a cover the key still stands at the end, with no equals sign.
    QTest::newRow("cover with its own query") << "歌" << "人" << "9" << "kg"
                                              << "https://img.example.org/a.jpg?w=300&h=300#x"
                                              << "&cover=https%3A%2F%2Fimg.example.org%2Fa.jpg%3Fw%3D300%26h%3D300%23x";
    // A track always carries a source: without a script's, its platform's code.
    QTest::newRow("platform source, no cover") << "歌" << "人" << "9" << "" << "" << "&source=kw&cover";
    QTest::newRow("script source") << "歌" << "人" << "9" << "my-script" << "" << "&source=my-script&cover";
}

void tst_PlayerFormat::shareTextRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, artist);
    QFETCH(QString, id);
    QFETCH(QString, source);
    QFETCH(QString, cover);
    QFETCH(QString, linkTail);
    const Track t = track(name, artist, id, source.isEmpty() ? std::nullopt : std::optional(source),
                          cover.isEmpty() ? std::nullopt : std::optional(cover));
    const QString text = shareText(t);
    // Counted from 0, the text's lines are the greeting, the name with the artist, an empty line,
    // the prompt and the link, so section 4 to the end is the link alone.
    const QString link = text.section(u'\n', 4);
    QVERIFY2(link.endsWith(linkTail), qPrintable(link));
    // The name and artist stand unencoded in the second line.
    QCOMPARE(text.section(u'\n', 1, 1), name + QStringLiteral(" - ") + artist);

    const auto song = songlink::parse(link);
    // Ends the test when parsing failed, before the empty optional is read below.
    QVERIFY(song);
    QCOMPARE(song->sourceId, id);
    QCOMPARE(song->name, name);
    QCOMPARE(song->artist, artist);
    // Not a plain round trip: a song without a script source comes back with its platform's code,
    // kw, as its source. An absent cover does stay absent, although the link carries a bare cover
    // key.
    QCOMPARE(song->customSourceId, std::optional(source.isEmpty() ? QStringLiteral("kw") : source));
    QCOMPARE(song->coverURL, cover.isEmpty() ? std::nullopt : std::optional(cover));
}

void tst_PlayerFormat::shareTextShape()
{
    QCOMPARE(shareText(std::nullopt), QString());

    // Without a platform id the track's own id stands in, upper case with hyphens.
    const Track t = track(QStringLiteral("A"), QStringLiteral("B"), QString(), QStringLiteral("kw"), std::nullopt);
    // QUuid writes lower case, hence toUpper(). Without braces it has 32 hex digits and 4 hyphens,
    // the 36 characters checked below. The id is read from the same Track that is shared.
    const QString expectedId = t.id().toString(QUuid::WithoutBraces).toUpper();
    QCOMPARE(shareText(t),
             QStringLiteral("🎵 我在 Veltune 听到一首好歌：\nA - B\n\n点击链接收听 👇\nveltune://song?id=") + expectedId
                 + QStringLiteral("&name=A&artist=B&source=kw&cover"));
    QCOMPARE(expectedId.size(), 36);
    QCOMPARE(songlink::parse(shareLink(t))->sourceId, expectedId);
}

// Only a downward drag of more than 120 closes: 120 itself does not, and an upward drag does not
// however long it is.
void tst_PlayerFormat::closeDragThreshold_data()
{
    QTest::addColumn<double>("dy");
    QTest::addColumn<bool>("closes");
    QTest::newRow("exactly 120") << 120.0 << false;
    QTest::newRow("121") << 121.0 << true;
    QTest::newRow("upwards") << -300.0 << false;
    QTest::newRow("nan") << std::nan("") << false;
}

void tst_PlayerFormat::closeDragThreshold()
{
    QFETCH(double, dy);
    QFETCH(bool, closes);
    QCOMPARE(closesOnDrag(dy), closes);
}

// Catches a symbol name used in QML for which ShellUtils has no icon.
void tst_PlayerFormat::everySymbolHasAnIcon()
{
    // Every quoted name on a "symbol:" line of the player's QML, and the play modes' icons.
    QStringList symbols = {QStringLiteral("arrow.right"), QStringLiteral("repeat"), QStringLiteral("repeat.1"),
                           QStringLiteral("shuffle")};
    // The macro has to be a string literal, as it is joined to the path at compile time. The
    // sources are read from the source tree, so the test needs that tree at run time.
    const QDir dir(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/../../../src/ui/player"));
    const QStringList files = dir.entryList({QStringLiteral("*.qml")});
    // A wrong folder lists no files, and the loop would then pass without checking anything.
    QVERIFY(files.size() > 5);
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            // Only lines that begin with the property are read. Both names of a conditional on
            // such a line are collected, but a name on a continuation line is not.
            if (!line.trimmed().startsWith(u"symbol:"))
                continue;
            for (const auto &m : quoted.globalMatch(line))
                symbols << m.captured(1);
        }
    }
    // This name is not among the four set above, so it can only come from the QML; its presence
    // shows that the scan really found symbols.
    QVERIFY(symbols.contains(QStringLiteral("moon.zzz")));
    for (const QString &symbol : symbols)
        QVERIFY2(!ShellUtils::iconName(symbol).isEmpty(), qPrintable(symbol));
}

// A QCoreApplication is enough: QColor is a plain value here, and no window is opened, so the test
// needs no display.
QTEST_GUILESS_MAIN(tst_PlayerFormat)
#include "tst_playerformat.moc"
