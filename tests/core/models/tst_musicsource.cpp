/*
 * Checks the table of music platforms and the lookups that rest on it. Codes, labels and order are
 * pinned by hand, so a changed entry fails against a literal. everySourceHasACompleteRow instead
 * walks the live table and tests each row against the lookups and the rows before it. Songs are
 * used as well, since a platform's code is what their JSON stores.
 */
#include "core/models/musicsource.h"
#include "core/models/records.h"
#include "platform/json/jsonnode.h"

#include <QtTest>

class tst_MusicSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cases_data()
    {
        QTest::addColumn<MusicSource>("source");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::newRow("kuwo") << MusicSource::kuwo << u"kw"_qs << u"小蜗音乐"_qs;
        QTest::newRow("kugou") << MusicSource::kugou << u"kg"_qs << u"小枸音乐"_qs;
        QTest::newRow("qq") << MusicSource::qq << u"tx"_qs << u"小秋音乐"_qs;
        QTest::newRow("netease") << MusicSource::netease << u"wy"_qs << u"小芸音乐"_qs;
        QTest::newRow("migu") << MusicSource::migu << u"mg"_qs << u"小蜜音乐"_qs;
    }

    void cases()
    {
        QFETCH(MusicSource, source);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QCOMPARE(musicsource::rawValue(source), raw);
        QCOMPARE(musicsource::displayName(source), label);
        QCOMPARE(musicsource::fromRawValue(raw), std::optional<MusicSource>(source));
        // Stored inside a song as one JSON string, and read back.
        Song song{.name = u"n"_qs, .artist = u"a"_qs, .album = u"b"_qs, .coverURL = std::nullopt, .source = source,
                  .customSourceId = std::nullopt, .rawJson = std::nullopt};
        const QJsonObject o = song.toJson();
        // Comparing with a QJsonValue checks the type too: the enum's number in place of its code
        // would fail.
        QCOMPARE(o.value(u"source"), QJsonValue(raw));
        QCOMPARE(Song::fromJson(JsonNode(o))->source, source);
    }

    void unknownCodes_data()
    {
        QTest::addColumn<QString>("raw");
        // Codes match exactly, with no case folding or trimming: "kw" parses, "KW" and " kw" do
        // not.
        QTest::newRow("upper-case") << u"KW"_qs;
        // A song may carry "ov" as its customSourceId, but it is not a value of the enum.
        QTest::newRow("orvek") << u"ov"_qs;
        QTest::newRow("local") << u"local"_qs;
        QTest::newRow("empty") << QString();
        QTest::newRow("padded") << u" kw"_qs;
    }

    void unknownCodes()
    {
        QFETCH(QString, raw);
        QCOMPARE(musicsource::fromRawValue(raw), std::nullopt);
    }

    // Every list of platforms is built from the rows: a row with a gap fails here instead of a
    // platform silently missing from a chip, a share link or the health centre.
    void everySourceHasACompleteRow()
    {
        const QList<PlatformRow> &rows = musicsource::rows();
        QCOMPARE(rows.size(), musicsource::allCases().size());
        // These sets live across all rows. As each row's aliases must include its code, an alias
        // equal to another row's code is caught too.
        QSet<QString> codes, names, aliases;
        for (int i = 0; i < rows.size(); ++i) {
            const PlatformRow &row = rows.at(i);
            // The loop has no data tags, so this text is what names the failing row.
            const QString where = u"row "_qs + QString::number(i);
            // Addresses are compared, not contents: both lookups must return the element of the
            // table itself, and an equal copy would fail.
            QVERIFY2(&musicsource::row(row.source) == &row, qPrintable(where));
            QVERIFY2(musicsource::rowOf(row.code) == &row, qPrintable(where));
            QVERIFY2(QRegularExpression(u"^[a-z]{2}$"_qs).match(row.code).hasMatch(), qPrintable(where));
            QVERIFY2(!row.displayName.isEmpty(), qPrintable(where));
            QVERIFY2(row.aliases.contains(row.code), qPrintable(where));
            for (const QString &alias : row.aliases) {
                // Aliases must be stored already trimmed and in lower case; "KW" or "kw " as an
                // entry fails.
                QVERIFY2(alias == alias.trimmed().toLower(), qPrintable(where + u' ' + alias));
                // Tested before the insert, so an alias repeated within one row fails as well as
                // one shared by two rows.
                QVERIFY2(!aliases.contains(alias), qPrintable(where + u' ' + alias));
                aliases.insert(alias);
            }
            QVERIFY2(!row.webDomain.isEmpty() && row.webDomain == row.webDomain.toLower(), qPrintable(where));
            QVERIFY2(!row.sharePatterns.isEmpty(), qPrintable(where));
            for (const QString &pattern : row.sharePatterns) {
                const QRegularExpression re(pattern);
                // At least one capture group is required, so that a match yields a part of the
                // link and not just a yes. An invalid pattern has a captureCount of -1.
                QVERIFY2(re.isValid() && re.captureCount() >= 1, qPrintable(where + u' ' + pattern));
            }
            // This list may be empty, unlike sharePatterns; the loop then checks nothing.
            for (const QString &host : row.shortShareHosts)
                QVERIFY2(!host.isEmpty() && host == host.toLower(), qPrintable(where + u' ' + host));
            QVERIFY2(!codes.contains(row.code) && !names.contains(row.displayName), qPrintable(where));
            codes.insert(row.code);
            names.insert(row.displayName);
        }
        // The enum's values are 0..n-1 and each has its own row.
        QSet<MusicSource> seen;
        for (int value = 0; value < rows.size(); ++value) {
            const auto source = MusicSource(value);
            QVERIFY(!musicsource::rawValue(source).isEmpty());
            // The set drops duplicates: with five rows, two values leading to the same row would
            // leave four entries and fail the size check below.
            seen.insert(musicsource::row(source).source);
        }
        QCOMPARE(seen.size(), rows.size());
    }

    void rankListCases()
    {
        QList<MusicSource> expected;
        for (const PlatformRow &row : musicsource::rows()) {
            if (row.hasRankLists)
                expected.append(row.source);
        }
        // Lists compare position by position, so the filtered platforms must also keep the order
        // of the table.
        QCOMPARE(musicsource::rankListCases(), expected);
        // Holds only while each platform has rank lists. Adding one without them passes the check
        // above and fails this one, which then needs changing.
        QCOMPARE(musicsource::rankListCases(), musicsource::allCases());
    }

    void allCasesInOrder()
    {
        QCOMPARE(musicsource::allCases(), (QList<MusicSource>{MusicSource::kuwo, MusicSource::kugou, MusicSource::qq,
                                                              MusicSource::netease, MusicSource::migu}));
    }
};

QTEST_GUILESS_MAIN(tst_MusicSource)
#include "tst_musicsource.moc"
