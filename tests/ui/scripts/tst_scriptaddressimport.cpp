/*
 * Downloads scripts over real sockets from three local servers, one HTTP and two HTTPS, and checks
 * what the view model shows and keeps afterwards. initTestCase() makes the certificates and starts
 * the servers, which share one set of routes and the script text in m_script. Each test then
 * builds its own session, store, recording engine and view model, so no library entry or open
 * dialog passes from one test to the next. A session accepts the test certificates only after
 * addTrustedCertificates().
 */
#include "loopback.h"
#include "platform/defaults/settingsstore.h"
#include "platform/net/networkurlsession.h"
#include "recordingscriptengine.h"
#include "scriptimport.h"
#include "sourcemanagerviewmodel.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// Address imports through the real network session against loopback servers.
class tst_ScriptAddressImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void imports_data();
    void imports();
    void httpAsksFirst();
    void selfSignedCertificateRefused();
    void slowServerTimesOut();

private:
    void addRoutes(httplib::Server &s);
    QString base(bool https) const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(https ? u"https" : u"http")
            .arg(https ? m_https->port() : m_http->port());
    }

    QTemporaryDir m_dir;
    // Vouches for the certificate of m_https but not for that of m_selfSigned, so the same list
    // makes one server acceptable and leaves the other refused.
    QList<QSslCertificate> m_ca;
    std::unique_ptr<LoopbackServer> m_http;
    std::unique_ptr<LoopbackServer> m_https;
    std::unique_ptr<LoopbackServer> m_selfSigned;
    // Stays closed while the tests run; cleanupTestCase() opens it.
    Gate m_gate;
    // The /s.js handlers read this when a request comes in, so it has to be set before the servers
    // start and left alone afterwards.
    std::string m_script;
};

void tst_ScriptAddressImport::addRoutes(httplib::Server &s)
{
    s.Get("/s.js", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(m_script, "application/javascript");
    });
    s.Get("/page", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><body>script page</body></html>", "text/html");
    });
    s.Get("/empty.js", [](const httplib::Request &, httplib::Response &res) { res.set_content("", "text/plain"); });
    // In UTF-8 the byte 0xE9 must be followed by two more bytes. The body ends there, so it cannot
    // be decoded as UTF-8, though it reads as "café" in Latin-1.
    s.Get("/latin1.js", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("// caf\xE9", "text/plain");
    });
    // Counts down one redirect per request: /hop/3 leads to /hop/2, /hop/1 and then /s.js, so
    // /hop/n costs exactly n redirects.
    s.Get(R"(/hop/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const int n = std::stoi(req.matches[1]);
        res.set_redirect(n <= 1 ? "/s.js" : "/hop/" + std::to_string(n - 1), 302);
    });
    s.Get("/loop", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop", 302); });
    // 6 MB is 6,291,456 bytes, past the 5 MB limit. The body is plain ASCII, so nothing but its
    // size can get it refused.
    s.Get("/big.js", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(6 * 1024 * 1024, 'a'), "text/plain");
    });
    s.Get("/slow.js", [this](const httplib::Request &, httplib::Response &res) {
        m_gate.wait();
        res.set_content("// late", "text/plain");
    });
}

// QtTest runs no test function when this one fails, so the tests use the servers without checking
// them for null.
void tst_ScriptAddressImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(makeTestCertificates(m_dir.path()));
    m_ca = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("ca.pem")));
    QCOMPARE(m_ca.size(), 1);
    m_script = fixtureScript(QStringLiteral("环回源"), QStringLiteral("v1.2"), QStringLiteral("kw: kg:")).toStdString();

    auto http = std::make_unique<httplib::Server>();
    addRoutes(*http);
    m_http = std::make_unique<LoopbackServer>(std::move(http));
    auto file = [this](const char *name) { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); };
    auto https = std::make_unique<httplib::SSLServer>(file("server.pem").c_str(), file("server.key").c_str());
    QVERIFY(https->is_valid());
    addRoutes(*https);
    m_https = std::make_unique<LoopbackServer>(std::move(https));
    auto self = std::make_unique<httplib::SSLServer>(file("self.pem").c_str(), file("self.key").c_str());
    QVERIFY(self->is_valid());
    addRoutes(*self);
    m_selfSigned = std::make_unique<LoopbackServer>(std::move(self));
}

void tst_ScriptAddressImport::cleanupTestCase()
{
    // The gate opens first: a /slow.js handler may still be waiting on it, and its server could
    // not finish while that handler is blocked.
    m_gate.release();
    m_selfSigned.reset();
    m_https.reset();
    m_http.reset();
}

void tst_ScriptAddressImport::imports_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("failure");   // empty: the confirmation shows
    QTest::newRow("ok") << "/s.js" << QString();
    QTest::newRow("html page") << "/page" << "该地址返回的是网页，不是脚本文件；请使用脚本的原始文件地址";
    QTest::newRow("404") << "/missing.js" << "下载失败：服务器返回 404";
    QTest::newRow("empty body") << "/empty.js" << "下载失败：内容为空";
    QTest::newRow("invalid utf-8") << "/latin1.js" << "内容不是 UTF-8 文本，未导入";
    // These two rows pin the limit from both sides: /hop/5 reaches the script with its fifth
    // redirect, while /hop/6 would need one more.
    QTest::newRow("five redirects") << "/hop/5" << QString();
    QTest::newRow("six redirects") << "/hop/6" << "下载失败：重定向次数过多";
    QTest::newRow("redirect loop") << "/loop" << "下载失败：重定向次数过多";
    QTest::newRow("too large") << "/big.js" << "脚本过大（超过 5 MB），未导入";
}

void tst_ScriptAddressImport::imports()
{
    QFETCH(QString, path);
    QFETCH(QString, failure);
    NetworkUrlSession session;
    scriptimport::applyImportLimits(session);
    session.addTrustedCertificates(m_ca);
    MemorySettingsStore settings;
    RecordingScriptEngine engine;
    SourceManagerViewModel vm(&engine, &settings, &session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    const QString address = base(true) + path;
    vm.setRemoteUrl(address);
    vm.importFromRemoteUrl();
    // An https address goes straight to the download, without the question that httpAsksFirst()
    // covers.
    QVERIFY(!vm.showInsecureWarning());
    QVERIFY(finished.wait(30000));
    QVERIFY(!vm.isLoading());
    if (!failure.isEmpty()) {
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(vm.importErrorMessage(), failure);
        // A failed import leaves the typed address in place, so the user can correct it or try
        // again.
        QCOMPARE(vm.remoteUrl(), address);
        QVERIFY(!vm.showImportConfirm());
        QVERIFY(vm.entries().isEmpty());
        QVERIFY(!settings.contains(QStringLiteral("importedScriptInfo")));
        return;
    }
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!vm.showImportError());
    QVERIFY(vm.showImportConfirm());
    QCOMPARE(vm.pendingName(), QStringLiteral("环回源"));
    QCOMPARE(vm.pendingVersion(), QStringLiteral("1.2"));
    // The script holds the markers kw: and kg:, which gives 2. The engine has no probe set, so no
    // trial run supplies another count.
    QCOMPARE(vm.pendingSourceCount(), 2);
    QCOMPARE(vm.pendingOrigin(), QStringLiteral("127.0.0.1"));
    // A finished download must not reach the engine; confirmImport() is what causes the single
    // load checked below.
    QVERIFY(engine.loads.isEmpty());
    vm.confirmImport();
    QCOMPARE(vm.entries().size(), 1);
    QCOMPARE(engine.loads, (QList<QStringList>{{QString::fromStdString(m_script)}}));
    QVERIFY(vm.remoteUrl().isEmpty());
}

void tst_ScriptAddressImport::httpAsksFirst()
{
    NetworkUrlSession session;
    scriptimport::applyImportLimits(session);
    MemorySettingsStore settings;
    RecordingScriptEngine engine;
    SourceManagerViewModel vm(&engine, &settings, &session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(base(false) + QStringLiteral("/s.js"));
    // Declining the risk downloads nothing.
    vm.importFromRemoteUrl();
    QVERIFY(vm.showInsecureWarning());
    QCOMPARE(vm.insecureHost(), QStringLiteral("127.0.0.1"));
    QVERIFY(!vm.isLoading());
    vm.cancelInsecureDownload();
    QVERIFY(!vm.showInsecureWarning());
    // Declining also emits urlImportFinished, so the spy already holds one entry before the second
    // attempt. That is why the result of the download is read with last() and not first().
    QCOMPARE(finished.size(), 1);
    QVERIFY(!vm.showImportConfirm());
    // Accepting it downloads, and the script still waits for its own confirmation.
    vm.importFromRemoteUrl();
    vm.confirmInsecureDownload();
    // The download starts within confirmInsecureDownload() and its answer needs the event loop, so
    // the loading state can be seen here.
    QVERIFY(vm.isLoading());
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.last().first().toBool(), true);
    QVERIFY(vm.showImportConfirm());
    QVERIFY(engine.loads.isEmpty());
    vm.confirmImport();
    QCOMPARE(vm.entries().size(), 1);
}

// The test CA is trusted here too, so the refusal comes from this server's own certificate and not
// from an empty list of authorities.
void tst_ScriptAddressImport::selfSignedCertificateRefused()
{
    NetworkUrlSession session;
    scriptimport::applyImportLimits(session);
    session.addTrustedCertificates(m_ca);
    MemorySettingsStore settings;
    RecordingScriptEngine engine;
    SourceManagerViewModel vm(&engine, &settings, &session);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(QStringLiteral("https://127.0.0.1:%1/s.js").arg(m_selfSigned->port()));
    vm.importFromRemoteUrl();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(vm.importErrorMessage(), QStringLiteral("下载失败：服务器证书不受信任"));
    QVERIFY(vm.entries().isEmpty());
}

void tst_ScriptAddressImport::slowServerTimesOut()
{
    NetworkUrlSession session;
    scriptimport::applyImportLimits(session);
    session.addTrustedCertificates(m_ca);
    MemorySettingsStore settings;
    RecordingScriptEngine engine;
    SourceManagerViewModel vm(&engine, &settings, &session);
    // The server holds the answer until the test ends, so only the time-out can end the import.
    vm.setImportTimeout(200ms);
    QSignalSpy finished(&vm, &SourceManagerViewModel::urlImportFinished);
    vm.setRemoteUrl(base(true) + QStringLiteral("/slow.js"));
    vm.importFromRemoteUrl();
    // The 30 seconds only bound a broken run; the import should end after about 200 ms.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(vm.importErrorMessage(), QStringLiteral("下载失败：请求超时"));
    QVERIFY(!vm.isLoading());
}

QTEST_MAIN(tst_ScriptAddressImport)
#include "tst_scriptaddressimport.moc"
