#include "core/models/musicsource.h"
#include "core/models/musicsourceprotocol.h"
#include "core/services/addresspolicy.h"
#include "core/services/sourceservices.h"

#include <QtTest>

// Every platform's row reaches its adapter and address policy through the one switch, and they
// agree with the row.
class tst_SourceServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyRowHasItsServices_data()
    {
        QTest::addColumn<MusicSource>("source");
        for (const PlatformRow &row : musicsource::rows())
            QTest::newRow(qPrintable(row.code)) << row.source;
    }

    void everyRowHasItsServices()
    {
        QFETCH(MusicSource, source);
        const PlatformRow &row = musicsource::row(source);
        const PlatformServices services = platformServices(source);
        QVERIFY(services.adapter);
        QVERIFY(services.addressPolicy);

        MusicSourceProtocol *adapter = services.adapter();
        QVERIFY(adapter);
        QCOMPARE(serviceFor(source), adapter);
        QCOMPARE(adapter->id(), row.code);
        QCOMPARE(adapter->name(), row.displayName);

        const PlatformAddressPolicy &policy = services.addressPolicy();
        QCOMPARE(policy.source, row.code);
        QVERIFY(policy.refererHost);
        QVERIFY(!policy.referer.isEmpty());
        QCOMPARE(addresspolicy::forSource(row.code), &policy);
        QCOMPARE(addresspolicy::all().count(&policy), 1);
    }

    // The Referer rules are tried in a fixed order: QQ's, which matches "qqmusic" anywhere in a
    // host, before the suffix rules of the others; the mirror's host rule last.
    void refererOrder_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("referer");
        QTest::newRow("qq inside a kuwo host") << u"qqmusic.sycdn.kuwo.cn"_qs << QByteArray("https://y.qq.com/");
        QTest::newRow("kuwo") << u"other.sycdn.kuwo.cn"_qs << QByteArray("https://www.kuwo.cn/");
        QTest::newRow("migu") << u"freetyst.nf.migu.cn"_qs << QByteArray("https://music.migu.cn/");
        QTest::newRow("mirror") << u"music-api.gdstudio.xyz"_qs << QByteArray("https://music-api.gdstudio.xyz/");
        QTest::newRow("unknown") << u"example.org"_qs << QByteArray();
    }

    void refererOrder()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, referer);
        QCOMPARE(addresspolicy::refererFor(host), referer);
    }

    void policiesListedOnce()
    {
        const auto &all = addresspolicy::all();
        QCOMPARE(all.size(), musicsource::rows().size() + 1);
        QCOMPARE(all.first()->source, u"tx"_qs);
        QVERIFY(all.last()->source.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_SourceServices)
#include "tst_sourceservices.moc"
