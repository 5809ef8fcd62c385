/*
 * Runs a probe script in the real helper process against a loopback HTTP server and checks which
 * addresses the script may reach. initTestCase() starts the server, describes one outside host to
 * the helper through the environment, imports the probe and waits until it is loaded. ask() then
 * sends a target through resolveMusicUrl() and returns the script's answer as text. The tests
 * share one helper, one library and one hit counter, so each sets the access it needs before it
 * asks.
 */
#include "core/engine/scripthostengine.h"
#include "core/engine/scriptlibrary.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <httplib.h>

#include <QSignalSpy>
#include <QtTest>

#include <thread>

// Scripts in the real helper reach this machine and the local network only when the user
// lets them: by address, by a name of loopback and through a redirect, all refused first.
class tst_ScriptLocalNetwork : public QObject {
    Q_OBJECT
private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Raised on the server's threads and read on the test's thread, hence atomic.
    std::atomic<int> m_secretHits{0};
    // The library keeps a pointer to the settings and the engine one to the library. Members are
    // destroyed from the bottom up, so each goes before what it points to.
    std::unique_ptr<MemorySettingsStore> m_settings;
    std::unique_ptr<ScriptLibrary> m_library;
    std::unique_ptr<ScriptHostEngine> m_engine;
    QString m_id;

    // The handler hands back what its request brought, or the error it got.
    static QString probeScript()
    {
        // The promise is resolved in both cases and never rejected, so a refusal comes back as an
        // ordinary answer starting with "err:". The announced source and quality, kw and 128k,
        // must match what ask() requests.
        return QStringLiteral(
            "/**\n * @name Probe\n * @version 1\n */\n"
            "lx.on('request', function (req) { return new Promise(function (resolve) {"
            " lx.request(req.info.musicInfo.target, {}, function (err, resp) {"
            "  resolve(err ? 'err:' + err : 'body:' + resp.body); }); }); });"
            "lx.send('inited', { sources: { kw: { name: 'kw', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });");
    }

    QString ask(const QString &target)
    {
        std::optional<Result<ScriptEngine::ResolvedUrl>> out;
        // The target travels as an extra field of the song info, where the script picks it up. The
        // callback writes to a local, so the wait below has to follow in this function.
        m_engine->resolveMusicUrl(QStringLiteral("kw"), QJsonObject{{"songmid", "1"}, {"target", target}},
                                  QStringLiteral("128k"), 0, [&out](Result<ScriptEngine::ResolvedUrl> r) { out = r; });
        if (!QTest::qWaitFor([&] { return out.has_value(); }, 120000))
            return QStringLiteral("no answer");
        // "failed:" marks an error of the engine itself, so it cannot be mistaken for the script's
        // own "err:".
        return out->hasValue() ? out->value().url : QStringLiteral("failed:") + out->error().message;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server.Get("/secret", [this](const httplib::Request &, httplib::Response &res) {
            ++m_secretHits;
            res.set_content("secret", "text/plain");
        });
        // The port is read when a request comes in, after the bind below has set it.
        m_server.Get("/outside/to-local", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(m_port) + "/secret", 302);
        });
        m_server.Get("/outside/hello", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("outside", "text/plain");
        });
        // Binding on this thread makes the port known before the listening thread starts and
        // before the host map is built from it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The helper reads the map from its environment: one outside host, nothing else.
        qputenv("TAVRIN_HOST_MAP", QStringLiteral("outside.test=http://127.0.0.1:%1/outside").arg(m_port).toUtf8());

        // The environment is set above, ahead of the engine: a process gets its copy when it is
        // launched, so a later change would not reach the helper.
        m_settings = std::make_unique<MemorySettingsStore>();
        m_library = std::make_unique<ScriptLibrary>(m_settings.get());
        m_id = m_library->importScript(probeScript(), QStringLiteral("Probe"), QStringLiteral("1"), 1, false);
        m_engine = std::make_unique<ScriptHostEngine>(m_library.get(), QStringLiteral(TAVRIN_SCRIPT_HOST_PATH));
        m_engine->start();
        bool loaded = false;
        m_engine->afterLoad([&loaded] { loaded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 120000);
        // The probe is the first script of an empty library, so it runs without being switched on
        // and registers one handler.
        QCOMPARE(m_engine->getHandlerCount("request"), 1);
    }
    void cleanupTestCase()
    {
        // The engine goes first, while the server still answers. The server has to be stopped
        // before join(), which would otherwise wait forever, and a thread left joinable would end
        // the program in its destructor.
        m_engine.reset();
        m_server.stop();
        m_thread.join();
    }

    void localAddresses_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("answer");
        const QString port = QString::number(m_port);
        // The message ends with the refused host, so each row also checks which host was blamed.
        const QString refused = QStringLiteral("err:已阻止访问本机或局域网地址 ");
        // Rows run in order on one helper: the script is given access in the last ones.
        QTest::newRow("by address") << "http://127.0.0.1:" + port + "/secret" << false << refused + "127.0.0.1";
        QTest::newRow("by a name of loopback") << "http://localhost:" + port + "/secret" << false << refused + "localhost";
        QTest::newRow("by a redirect from a mapped host") << "http://outside.test/to-local" << false << refused + "127.0.0.1";
        QTest::newRow("mapped host") << "http://outside.test/hello" << false << "body:outside";
        QTest::newRow("by address, allowed") << "http://127.0.0.1:" + port + "/secret" << true << "body:secret";
        QTest::newRow("by a redirect, allowed") << "http://outside.test/to-local" << true << "body:secret";
    }
    void localAddresses()
    {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QFETCH(QString, answer);
        // Set for every row, since the library outlives the row and would carry the last choice
        // over.
        m_library->setLocalNetworkAccess(m_id, allowed);
        const int hitsBefore = m_secretHits;
        QCOMPARE(ask(target), answer);
        // The count shows that the request was stopped before it reached the server, not merely
        // that its answer was withheld.
        if (answer.startsWith(u"err:"))
            QCOMPARE(int(m_secretHits), hitsBefore);
    }

    void userToldOncePerScriptAndHost()
    {
        // The rows before this test end with access allowed, so it has to be taken away again.
        m_library->setLocalNetworkAccess(m_id, false);
        QSignalSpy told(m_engine.get(), &ScriptHostEngine::localAddressRefused);
        const QString port = QString::number(m_port);
        // Hosts the earlier refusals did not name; each is told once however often it is tried.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(ask("http://[::1]:" + port + "/secret").startsWith(u"err:"));
            QVERIFY(ask("http://127.0.0.2:" + port + "/secret").startsWith(u"err:"));
        }
        // Four attempts on two hosts give two signals, the first for "::1", reported without the
        // brackets of the URL.
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 30000);
        QCOMPARE(told.at(0), (QVariantList{"Probe", "::1"}));
        QCOMPARE(told.at(1), (QVariantList{"Probe", "127.0.0.2"}));
        QCOMPARE(m_library->localNetworkAccess(m_id), false);
        // The records keep their own format: the choice is stored beside them.
        m_library->setLocalNetworkAccess(m_id, true);
        QCOMPARE(m_settings->stringList(settingkeys::kScriptLocalNetworkAccess.name).value_or(QStringList()), QStringList{m_id});
        // "ocal" matches both "local" and "Local", so neither spelling of such a field may appear
        // in the records.
        QVERIFY(!m_settings->data(settingkeys::kImportedScripts.name).value_or(QByteArray()).contains("ocal"));
        // Removing the script also clears its id from the access list, so no permission outlives
        // the script it was given to.
        m_library->remove(m_id);
        QVERIFY(m_settings->stringList(settingkeys::kScriptLocalNetworkAccess.name).value_or(QStringList()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_ScriptLocalNetwork)
#include "tst_scriptlocalnetwork.moc"
