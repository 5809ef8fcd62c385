/*
 * Checks the address rewriting in both directions: apply moves a request onto the base address
 * listed for its host, and unapply restores the original host with a scheme the caller gives. Both
 * read a map held outside the test object, so each row installs it first.
 */
#include "platform/net/urlsession.h"

#include <QtTest>

class tst_HostMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void apply_data();
    void apply();
    void unapply_data();
    void unapply();
};

// The entry without "=" and the one with an ftp base must be skipped without losing the valid
// entry after them.
static const QString kMap = QStringLiteral(
    "api.example.com=http://127.0.0.1:8080/api.example.com; Other.Host=https://127.0.0.1:8443/p/ ;"
    "broken;bad=ftp://x;plain.host=http://127.0.0.1:9000");

void tst_HostMap::apply_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("path and query kept")
        << "https://api.example.com/v1/list?id=3&x=%20" << "http://127.0.0.1:8080/api.example.com/v1/list?id=3&x=%20";
    QTest::newRow("host case ignored") << "http://API.Example.com/a" << "http://127.0.0.1:8080/api.example.com/a";
    QTest::newRow("no path") << "http://api.example.com" << "http://127.0.0.1:8080/api.example.com";
    QTest::newRow("base path trailing slash") << "http://other.host/a/b" << "https://127.0.0.1:8443/p/a/b";
    // The request's port 444 plays no part in the match and is replaced by the base's port.
    QTest::newRow("no base path") << "https://plain.host:444/x" << "http://127.0.0.1:9000/x";
    // Decoding %2F would turn one path segment into two.
    QTest::newRow("encoded path kept") << "http://plain.host/a%2Fb%20c" << "http://127.0.0.1:9000/a%2Fb%20c";
    QTest::newRow("unmapped") << "https://example.org/a" << "https://example.org/a";
    QTest::newRow("non-web base ignored") << "http://bad/a" << "http://bad/a";
    QTest::newRow("subdomain not mapped") << "http://x.api.example.com/a" << "http://x.api.example.com/a";
}

void tst_HostMap::apply()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    hostmap::setMapForTesting(kMap);
    QCOMPARE(hostmap::apply(QUrl(in)).toString(QUrl::FullyEncoded), out);
}

void tst_HostMap::unapply_data()
{
    QTest::addColumn<QString>("mapped");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("out");
    // The mapped address is http although the original was https, so the scheme has to be passed
    // in.
    QTest::newRow("mapped back") << "http://127.0.0.1:8080/api.example.com/v1?a=1" << "https"
                                 << "https://api.example.com/v1?a=1";
    // A plain text prefix test would accept this, as ".community" starts with ".com".
    QTest::newRow("prefix must match whole segment") << "http://127.0.0.1:8080/api.example.community/x" << "https"
                                                     << "http://127.0.0.1:8080/api.example.community/x";
    QTest::newRow("other port") << "http://127.0.0.1:8081/api.example.com/v1" << "https"
                                << "http://127.0.0.1:8081/api.example.com/v1";
    // Without a match the scheme argument is ignored too: https stays https.
    QTest::newRow("unmapped") << "https://example.org/a" << "http" << "https://example.org/a";
}

void tst_HostMap::unapply()
{
    QFETCH(QString, mapped);
    QFETCH(QString, scheme);
    QFETCH(QString, out);
    hostmap::setMapForTesting(kMap);
    QCOMPARE(hostmap::unapply(QUrl(mapped), scheme).toString(QUrl::FullyEncoded), out);
}

QTEST_GUILESS_MAIN(tst_HostMap)
#include "tst_hostmap.moc"
