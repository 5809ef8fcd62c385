#include "songlink.h"

#include <QTest>

class tst_SongLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_data();
    void parses();
    void dropped_data();
    void dropped();
    void limits_data();
    void limits();
};

void tst_SongLink::parses_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("sourceId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<int>("platform");
    QTest::addColumn<QVariant>("customSource");   // invalid: absent
    QTest::addColumn<QVariant>("cover");
    QTest::newRow("kugou") << "veltune://song?id=123&name=A&artist=B&source=kg" << "123" << "A" << "B"
                           << int(MusicSource::kugou) << QVariant(QStringLiteral("kg")) << QVariant();
    // Without a source the platform falls back to kuwo and customSourceId stays unset, which the
    // invalid QVariant stands for.
    QTest::newRow("no source") << "veltune://song?id=1&name=A&artist=B" << "1" << "A" << "B"
                               << int(MusicSource::kuwo) << QVariant() << QVariant();
    // A source that selects no platform still parses: the platform is kuwo, and the raw text is
    // kept in customSourceId.
    QTest::newRow("orvek") << "veltune://song?id=9&name=A&artist=B&source=ov" << "9" << "A" << "B"
                           << int(MusicSource::kuwo) << QVariant(QStringLiteral("ov")) << QVariant();
    // Source matching is case-sensitive, so "KG" does not select kugou as "kg" does.
    QTest::newRow("upper-case source") << "veltune://song?id=9&name=A&artist=B&source=KG" << "9" << "A" << "B"
                                       << int(MusicSource::kuwo) << QVariant(QStringLiteral("KG")) << QVariant();
    // The artist may be empty but has to be present; the "no artist" row in dropped_data() is the
    // other half of this rule.
    QTest::newRow("empty artist") << "veltune://song?id=1&name=A&artist=" << "1" << "A" << ""
                                  << int(MusicSource::kuwo) << QVariant() << QVariant();
    QTest::newRow("last id wins") << "veltune://song?id=1&id=2&name=A&artist=B" << "2" << "A" << "B"
                                  << int(MusicSource::kuwo) << QVariant() << QVariant();
    QTest::newRow("order and extras") << "veltune://song?x=1&artist=B&cover=https%3A%2F%2Fc.example%2Fa.jpg&name=A&id=5"
                                      << "5" << "A" << "B" << int(MusicSource::kuwo) << QVariant()
                                      << QVariant(QStringLiteral("https://c.example/a.jpg"));
    // Percent escapes are decoded as UTF-8, but a plus stays a plus and does not become a space as
    // in form data.
    QTest::newRow("percent and plus") << "veltune://song?id=1&name=%E6%99%B4%E5%A4%A9+1&artist=%E5%91%A8"
                                      << "1" << QStringLiteral("晴天+1") << QStringLiteral("周")
                                      << int(MusicSource::kuwo) << QVariant() << QVariant();
}

void tst_SongLink::parses()
{
    QFETCH(QString, link);
    QFETCH(QString, sourceId);
    QFETCH(QString, name);
    QFETCH(QString, artist);
    QFETCH(int, platform);
    QFETCH(QVariant, customSource);
    QFETCH(QVariant, cover);
    const auto song = songlink::parse(link);
    // QVERIFY leaves the slot on failure, so the lines below do not dereference an empty optional.
    QVERIFY(song);
    QCOMPARE(song->sourceId, sourceId);
    QCOMPARE(song->name, name);
    QCOMPARE(song->artist, artist);
    QCOMPARE(int(song->source), platform);
    QCOMPARE(song->customSourceId.has_value(), customSource.isValid());
    if (customSource.isValid())
        QCOMPARE(*song->customSourceId, customSource.toString());
    QCOMPARE(song->coverURL.has_value(), cover.isValid());
    if (cover.isValid())
        QCOMPARE(*song->coverURL, cover.toString());
    QCOMPARE(song->album, QString());
    QCOMPARE(song->duration, 0.0);
    QVERIFY(!song->rawJson);
    QVERIFY(songlink::parse(link)->id != song->id);   // a fresh id every time
}

void tst_SongLink::dropped_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("no artist") << "veltune://song?id=1&name=A";
    // The last id counts even when it has no value; the parser must not fall back to the earlier
    // id=1.
    QTest::newRow("last id without value") << "veltune://song?id=1&name=A&artist=B&id";
    // Scheme and host are matched with their case. QUrl lower-cases both, so a check made on its
    // result would let this row and the next one through.
    QTest::newRow("capital scheme") << "VELTUNE://song?id=1&name=A&artist=B";
    QTest::newRow("capital host") << "veltune://Song?id=1&name=A&artist=B";
    QTest::newRow("other host") << "veltune://track?id=1&name=A&artist=B";
    QTest::newRow("no slashes") << "veltune:song?id=1&name=A&artist=B";
    QTest::newRow("no query") << "veltune://song";
    QTest::newRow("other scheme") << "https://song?id=1&name=A&artist=B";
    QTest::newRow("empty") << "";
}

void tst_SongLink::dropped()
{
    QFETCH(QString, link);
    QVERIFY(!songlink::parse(link));
}

void tst_SongLink::limits_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("refusal");   // empty: accepted
    const auto link = [](qsizetype id, qsizetype name, qsizetype artist, qsizetype cover = 0) {
        QString text = QStringLiteral("veltune://song?id=") + QString(id, u'1') + QStringLiteral("&name=")
            + QString(name, u'歌') + QStringLiteral("&artist=") + QString(artist, u'a');
        if (cover > 0)
            text += QStringLiteral("&cover=") + QString(cover, u'c');
        return text;
    };
    const QString idTooLong = QStringLiteral("歌曲链接中的歌曲编号过长，无法打开");
    const QString textTooLong = QStringLiteral("歌曲链接中的歌名或歌手过长，无法打开");
    const QString linkTooLong = QStringLiteral("歌曲链接过长，无法打开");
    // 32 fixed characters plus 256 + 512 + 512 make 1312, far below the link limit, so this row
    // tests the field limits alone.
    QTest::newRow("fields at their limits") << link(256, 512, 512) << QString();
    QTest::newRow("id one over") << link(257, 1, 1) << idTooLong;
    QTest::newRow("name one over") << link(1, 513, 1) << textTooLong;
    QTest::newRow("artist one over") << link(1, 1, 513) << textTooLong;
    // Length of the link without any cover text: 18 + 1 + 6 + 1 + 8 + 1 + 7 = 42, so a cover of
    // 8150 characters gives exactly 8192. size() counts UTF-16 units, so the one 歌 counts as 1 and
    // not as its 3 UTF-8 bytes.
    const qsizetype base = link(1, 1, 1, 1).size() - 1;
    QTest::newRow("link at 8 KB") << link(1, 1, 1, 8192 - base) << QString();
    QTest::newRow("link one over 8 KB") << link(1, 1, 1, 8193 - base) << linkTooLong;
    QTest::newRow("huge link") << link(1, 1, 1, 4 * 1024 * 1024) << linkTooLong;
    // Percent-encoded text counts as decoded for the fields, as sent for the link.
    QTest::newRow("encoded name at the limit")
        << QStringLiteral("veltune://song?id=1&artist=a&name=") + QStringLiteral("%E6%AD%8C").repeated(512) << QString();
}

void tst_SongLink::limits()
{
    QFETCH(QString, link);
    QFETCH(QString, refusal);
    // A marker value, so that an accepted link which still wrote or cleared the message is
    // noticed.
    QString message = QStringLiteral("untouched");
    const auto song = songlink::parse(link, &message);
    if (refusal.isEmpty()) {
        QVERIFY(song);
        QCOMPARE(message, QStringLiteral("untouched"));
    } else {
        QVERIFY(!song);
        QCOMPARE(message, refusal);
    }
}

QTEST_GUILESS_MAIN(tst_SongLink)
#include "tst_songlink.moc"
