/*
 * Checks the mini player's calculations against tables of inputs and expected results: the time
 * text, the line the capsule shows, the direction of a swipe and the place where a dropped bubble
 * rests. Qt Test pairs a test slot with the slot of the same name ending in _data, runs the data
 * slot first and then calls the test once per row. The names and types in QFETCH must therefore
 * match the columns added there. The functions take plain values and return results, so no window
 * is opened.
 */
#include "miniplayerlogic.h"

#include <QTest>

#include <limits>

using namespace miniplayer;

class tst_MiniPlayerLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formats_data();
    void formats();
    void timeText_data();
    void timeText();
    void line_data();
    void line();
    void swipe_data();
    void swipe();
    void bubble_data();
    void bubble();
};

void tst_MiniPlayerLogic::formats_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00";
    // Part seconds are cut off, not rounded: 59.9 stays in the first minute instead of turning
    // into 01:00.
    QTest::newRow("just under a minute") << 59.9 << "00:59";
    // Minutes are not folded into hours: 3725 = 62 * 60 + 5, hence 62:05.
    QTest::newRow("over an hour") << 3725.9 << "62:05";
    QTest::newRow("negative") << -5.0 << "00:00";
    // NaN compares false with any number, so a plain "below zero" test would let it through to the
    // integer conversion.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "00:00";
    // 1e300 fits no integer type, so the value has to be capped before it is converted. The
    // expected cap is 600000000 minutes, or 36000000000 seconds.
    QTest::newRow("absurd") << 1e300 << "600000000:00";
}

void tst_MiniPlayerLogic::formats()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatMMSS(seconds), text);
}

void tst_MiniPlayerLogic::timeText_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("text");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 83 whole seconds give 01:23, while an unknown length (NaN) still prints as 00:00 after
    // the slash.
    QTest::newRow("both, unknown length") << 83.6 << nan << int(TimeStyle::Both) << "01:23/00:00";
    QTest::newRow("remaining, unknown length") << 83.6 << nan << int(TimeStyle::Remaining) << "-00:00";
    // 200.5 - 60 = 140.5 seconds are left, which is 2 * 60 + 20 once the fraction is cut.
    QTest::newRow("remaining") << 60.0 << 200.5 << int(TimeStyle::Remaining) << "-02:20";
    // 200 - 300 is negative, so the rest is held at zero; the leading minus belongs to the style
    // and stays.
    QTest::newRow("past the end") << 300.0 << 200.0 << int(TimeStyle::Remaining) << "-00:00";
    QTest::newRow("elapsed") << 3725.9 << 4000.0 << int(TimeStyle::Elapsed) << "62:05";
}

void tst_MiniPlayerLogic::timeText()
{
    QFETCH(double, progress);
    QFETCH(double, duration);
    QFETCH(int, style);
    QFETCH(QString, text);
    // The style travels through the table as an int and is turned back into the enum here.
    QCOMPARE(capsuleTimeText(progress, duration, TimeStyle(style)), text);
}

void tst_MiniPlayerLogic::line_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isLyric");
    QTest::newRow("before the first line") << 1.0 << true << "Title" << false;
    // A line counts from its own time on (5.0 is enough), and its surrounding spaces are kept.
    QTest::newRow("first line") << 5.0 << true << "  first  " << true;
    // At 11 s the line of 10 s is current, but it holds just spaces and a newline. The title then
    // shows, not the older line of 5 s.
    QTest::newRow("blank line hides an earlier one") << 11.0 << true << "Title" << false;
    QTest::newRow("later line") << 20.0 << true << "third" << true;
    QTest::newRow("no track") << 0.0 << false << QStringLiteral("未知歌曲") << false;
}

void tst_MiniPlayerLogic::line()
{
    QFETCH(double, time);
    QFETCH(bool, withTitle);
    QFETCH(QString, text);
    QFETCH(bool, isLyric);
    const QList<LyricLine> lyrics{LyricLine(5, QStringLiteral("  first  "), std::nullopt),
                                  LyricLine(10, QStringLiteral(" \n "), std::nullopt),
                                  LyricLine(15, QStringLiteral("third"), std::nullopt)};
    // An absent title stands for "no track" and selects the fixed fallback text, which an existing
    // title does not.
    const auto line = capsuleLine(lyrics, time, withTitle ? std::optional<QString>(QStringLiteral("Title")) : std::nullopt);
    QCOMPARE(line.text, text);
    QCOMPARE(line.isLyric, isLyric);
}

void tst_MiniPlayerLogic::swipe_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<int>("result");
    QTest::newRow("50 is not enough") << 50.0 << 0.0 << 0;
    // The sideways part must be larger than the vertical part, so an exact diagonal changes
    // nothing even beyond 50.
    QTest::newRow("diagonal") << 51.0 << 51.0 << 0;
    // The result is the step in the queue and has the opposite sign of dx: +60 gives -1.
    QTest::newRow("right plays previous") << 60.0 << -10.0 << -1;
    QTest::newRow("left plays next") << -60.0 << 20.0 << 1;
    QTest::newRow("short drag") << -40.0 << 0.0 << 0;
}

void tst_MiniPlayerLogic::swipe()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(int, result);
    QCOMPARE(capsuleSwipe(dx, dy), result);
}

void tst_MiniPlayerLogic::bubble_data()
{
    QTest::addColumn<QPointF>("drop");
    QTest::addColumn<QPointF>("rest");
    // Screen 400 x 800, top inset 40, bottom inset 30.
    QTest::newRow("left of the middle") << QPointF(199, 500) << QPointF(42, 500);
    // The side is chosen by comparing x with half the width, 200, which itself counts as right.
    // The resting x is 42 from either edge: 42 or 400 - 42 = 358.
    QTest::newRow("exactly the middle goes right") << QPointF(200, 500) << QPointF(358, 500);
    // The y is held between 78, which is 38 below the top inset, and 800 - 30 - 103 = 667.
    QTest::newRow("above the upper limit") << QPointF(300, -100) << QPointF(358, 78);
    QTest::newRow("below the lower limit") << QPointF(300, 2000) << QPointF(358, 800 - 30 - 103);
}

void tst_MiniPlayerLogic::bubble()
{
    QFETCH(QPointF, drop);
    QFETCH(QPointF, rest);
    BubbleGeometry g{QSizeF(400, 800), 40, 30};
    QCOMPARE(g.snap(drop), rest);
    // First appearance: from the anchor to the right edge, at the anchor's height.
    QCOMPARE(g.anchor(), QPointF(400 - 54, 800 - 30 - 119));
    // clampOffset works with offsets from the anchor, not positions: from (346, 651) a zero offset
    // must come back as (12, 0) to reach x = 358.
    QCOMPARE(g.anchor() + g.clampOffset(QPointF(0, 0)), QPointF(358, 800 - 30 - 119));
}

QTEST_GUILESS_MAIN(tst_MiniPlayerLogic)
#include "tst_miniplayerlogic.moc"
