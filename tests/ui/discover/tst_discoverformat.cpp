/*
 * Checks the text helpers of discoverformat by calling them directly and comparing whole strings.
 * The duration test takes its seconds and expected texts from a table; the subtitle and count
 * tests hold their cases inline. The expected strings are the exact texts, separators and Chinese
 * words included, so a change of wording in a helper has to be made here too. No window is needed,
 * so the test runs without a GUI application.
 */
#include "discoverformat.h"

#include <QtTest>

#include <cmath>
#include <limits>

class tst_DiscoverFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("00:00");
        QTest::newRow("truncated") << 59.9 << QStringLiteral("00:59");
        QTest::newRow("minute and one") << 61.0 << QStringLiteral("01:01");
        QTest::newRow("an hour is not capped") << 3600.0 << QStringLiteral("60:00");
        QTest::newRow("three digit minutes") << 6000.0 << QStringLiteral("100:00");
        QTest::newRow("NaN") << std::nan("") << QStringLiteral("00:00");
        // Infinity is treated like NaN and gives zero; it does not go to the upper limit as a huge
        // finite number does.
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QStringLiteral("00:00");
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << QStringLiteral("00:00");
        QTest::newRow("negative") << -5.0 << QStringLiteral("00:00");
        // The limit is the largest 32-bit int, 2147483647 seconds: 35791394 full minutes are
        // 2147483640 seconds, which leaves 7.
        QTest::newRow("huge is clamped") << 1e300 << QStringLiteral("35791394:07");
        QTest::newRow("past the int range") << 3e9 << QStringLiteral("35791394:07");
    }
    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(discoverformat::durationText(seconds), text);
    }

    void subtitles()
    {
        QCOMPARE(discoverformat::songSubtitle(QStringLiteral("周杰伦"), QStringLiteral("叶惠美")),
                 QStringLiteral("周杰伦 - 叶惠美"));
        // An empty album leaves the separator and nothing after it.
        QCOMPARE(discoverformat::songSubtitle(QStringLiteral("周杰伦"), QString()), QStringLiteral("周杰伦 - "));
        QCOMPARE(discoverformat::recentSubtitle(QStringLiteral("林一"), MusicSource::kuwo), QStringLiteral("林一 · KW"));
        QCOMPARE(discoverformat::recentSubtitle(QStringLiteral("A"), MusicSource::netease), QStringLiteral("A · WY"));
    }

    void counts()
    {
        QCOMPARE(discoverformat::playlistCountText(12), QStringLiteral("编辑精选 · 12 首歌曲"));
        QCOMPARE(discoverformat::playlistCountText(0), QStringLiteral("编辑精选 · 0 首歌曲"));
        QCOMPARE(discoverformat::rankListCountText(100), QStringLiteral("100 首歌曲"));
    }
};

QTEST_GUILESS_MAIN(tst_DiscoverFormat)
#include "tst_discoverformat.moc"
