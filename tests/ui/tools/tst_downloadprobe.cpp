/*
 * Runs the download probe against a small HTTP server in the same process and checks the outcome
 * it reports. Each test gets a new server and session from init, asks for one address through
 * probe, which turns the callback into a return value, and compares the outcome with what the
 * server saw. Handlers run on the server's threads, so the request count is atomic and the kept
 * Range header has a mutex. One handler blocks on a gate, which cleanup must open before it takes
 * the server down.
 */
#include "downloadprobe.h"
#include "platform/net/networkurlsession.h"
#include "ui/scripts/loopback.h"

#include <QtTest>

#include <atomic>

// The download probe over the real URL session against a loopback server: what it sends, what
// it reads of a server that ignores Range, and how it ends when the server never answers.
class tst_DownloadProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void sendsRangeAndPassesAudio();
    void readsOnlyTheFirstBytesWhenRangeIsIgnored();
    void failsHtmlPage();
    void hungServerTimesOut();
    void refusesOtherSchemes_data();
    void refusesOtherSchemes();

private:
    std::optional<healthprobe::Outcome> probe(const QString &url, std::chrono::milliseconds timeout = healthprobe::kTimeout);
    // Needs the server from init, since the port is read from it.
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(QLatin1String(path)); }

    Gate m_gate;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<NetworkUrlSession> m_session;
    // Guards m_range, which a server thread writes and the test reads.
    std::mutex m_mutex;
    std::string m_range;
    // Counted by each route, so a test can show that nothing was sent, or nothing sent twice.
    std::atomic<int> m_requests{0};
};

namespace {
// Begins with the ID3 mark and is filled up to size. The length 10 must be given: without it the
// string would end at the first zero byte.
std::string audioBytes(size_t size)
{
    std::string bytes("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
    bytes.resize(size, '\x22');
    return bytes;
}
} // namespace

void tst_DownloadProbe::init()
{
    // Qt Test uses one object for all test functions, so the gate and the counter still hold the
    // state of the test before.
    m_gate.open = false;
    m_requests = 0;
    auto server = std::make_unique<httplib::Server>();
    server->Get("/range.mp3", [this](const httplib::Request &req, httplib::Response &res) {
        ++m_requests;
        {
            std::lock_guard lock(m_mutex);
            m_range = req.get_header_value("Range");
        }
        // Answers 206 with 2048 bytes whatever range was asked; whether the range was right is
        // checked from m_range.
        res.status = 206;
        res.set_content(audioBytes(2048), "audio/mpeg");
    });
    server->Get("/whole.mp3", [this](const httplib::Request &, httplib::Response &res) {
        ++m_requests;
        // Ignores Range: the whole 8 MB file, sent in chunks as it is read.
        res.status = 200;
        // Called again with a growing offset, at most 64 KB each time. Only the piece at offset 0
        // carries the audio mark; a failed write, as when the reader has gone, ends the transfer.
        res.set_content_provider(8 * 1024 * 1024, "audio/mpeg", [](size_t offset, size_t length, httplib::DataSink &sink) {
            const std::string chunk = offset == 0 ? audioBytes(std::min<size_t>(length, 64 * 1024))
                                                  : std::string(std::min<size_t>(length, 64 * 1024), '\x33');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server->Get("/page", [this](const httplib::Request &, httplib::Response &res) {
        ++m_requests;
        res.status = 200;
        // The filler makes the page longer than 2048 bytes, so the probe cannot fail it for being
        // short.
        res.set_content("<!DOCTYPE html><html><body>" + std::string(3000, 'x') + "</body></html>", "text/html");
    });
    server->Get("/hang", [this](const httplib::Request &, httplib::Response &res) {
        ++m_requests;
        m_gate.wait();
        res.set_content(audioBytes(2048), "audio/mpeg");
    });
    m_server = std::make_unique<LoopbackServer>(std::move(server));
    // Stopping a server that has not started listening yet would leave it listening for good.
    QVERIFY(QTest::qWaitFor([this] { return m_server->server().is_running(); }, 20000));
    m_session = std::make_unique<NetworkUrlSession>();
}

void tst_DownloadProbe::cleanup()
{
    // The order matters. A handler still waiting at the gate would keep the server from stopping,
    // so the gate opens first; then the session goes, and with it the client's side, before the
    // server.
    m_gate.release();
    m_session.reset();
    m_server.reset();
}

std::optional<healthprobe::Outcome> tst_DownloadProbe::probe(const QString &address, std::chrono::milliseconds timeout)
{
    std::optional<healthprobe::Outcome> outcome;
    // The outcome comes through the event loop, which the wait below keeps running.
    healthprobe::start(m_session.get(), address, timeout, this, [&outcome](healthprobe::Outcome o) { outcome = o; });
    // No outcome within the bound is returned as none, for the caller to fail on.
    static_cast<void>(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 30000));
    return outcome;
}

void tst_DownloadProbe::sendsRangeAndPassesAudio()
{
    const auto outcome = probe(url("/range.mp3"));
    QVERIFY(outcome);
    QVERIFY(outcome->requested);
    QCOMPARE(outcome->status, 206);
    QVERIFY(outcome->passed);
    QCOMPARE(outcome->bodyBytes, qint64(2048));
    std::lock_guard lock(m_mutex);
    // Both ends of a range count, so 0-2047 asks for 2048 bytes.
    QCOMPARE(QByteArray::fromStdString(m_range), QByteArray("bytes=0-2047"));
}

void tst_DownloadProbe::readsOnlyTheFirstBytesWhenRangeIsIgnored()
{
    const auto outcome = probe(url("/whole.mp3"));
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 200);
    QVERIFY(outcome->passed);
    // Exactly the probe's limit out of 8 MB: the probe stops reading by itself and still passes
    // the file.
    QCOMPARE(outcome->bodyBytes, healthprobe::kProbeBytes);
}

void tst_DownloadProbe::failsHtmlPage()
{
    const auto outcome = probe(url("/page"));
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 200);
    // Shows that a real body was read and then judged as not being audio.
    QVERIFY(outcome->bodyBytes > 512);
    QVERIFY(!outcome->passed);
}

void tst_DownloadProbe::hungServerTimesOut()
{
    // Far below the 30 seconds that the helper waits, so the outcome must come from the probe's
    // own timeout.
    const auto outcome = probe(url("/hang"), std::chrono::milliseconds(300));
    QVERIFY(outcome);
    QVERIFY(outcome->requested);
    // No status line arrived before the timeout. The request did go out, once, and was not
    // repeated.
    QCOMPARE(outcome->status, 0);
    QVERIFY(!outcome->passed);
    QCOMPARE(m_requests.load(), 1);
}

void tst_DownloadProbe::refusesOtherSchemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/range.mp3");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("no host") << QStringLiteral("http:///range.mp3");
    QTest::newRow("not an address") << QStringLiteral("晴天.mp3");
    QTest::newRow("empty") << QString();
}

void tst_DownloadProbe::refusesOtherSchemes()
{
    QFETCH(QString, address);
    const auto outcome = probe(address);
    // A refused address still reports an outcome, so a caller waiting for the callback is not left
    // hanging.
    QVERIFY(outcome);
    QVERIFY(!outcome->requested);
    QVERIFY(!outcome->passed);
    QCOMPARE(m_requests.load(), 0);
}

QTEST_GUILESS_MAIN(tst_DownloadProbe)
#include "tst_downloadprobe.moc"
