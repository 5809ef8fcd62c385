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
        QCOMPARE(o.value(u"source"), QJsonValue(raw));
        QCOMPARE(Song::fromJson(JsonNode(o))->source, source);
    }

    void unknownCodes_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("upper-case") << u"KW"_qs;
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

    void allCasesInOrder()
    {
        QCOMPARE(musicsource::allCases(), (QList<MusicSource>{MusicSource::kuwo, MusicSource::kugou, MusicSource::qq,
                                                              MusicSource::netease, MusicSource::migu}));
    }
};

QTEST_GUILESS_MAIN(tst_MusicSource)
#include "tst_musicsource.moc"
