/*
 * Runs the network session against two loopback servers, one plain and one TLS, that share one set
 * of routes, and checks what reaches the completion: status, body, final address or error code.
 * initTestCase makes a short-lived certificate chain and starts both servers before the tests;
 * cleanupTestCase opens the gate and then stops them. Many tests build a request and pass it to
 * fetch, which spins the event loop until the completion has run. Handlers run on server threads,
 * so the state they share with the tests is locked, atomic, or set before the first request.
 */
#include "platform/compression/compression.h"
#include "platform/net/networkurlsession.h"

#include <httplib.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

// Lets an optional body be a test column, so that "no body" and "empty body" can be separate rows.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

using namespace std::chrono_literals;

namespace {

// A loopback server on its own thread; its port is picked by the system.
class TestServer {
public:
    explicit TestServer(std::unique_ptr<httplib::Server> server) : m_server(std::move(server))
    {
        // Requests held at the gate keep their threads for a while: room enough for the rest.
        m_server->new_task_queue = [] { return new httplib::ThreadPool(64); };
        // Binding happens on the calling thread, so port() is usable as soon as the constructor
        // returns; only the accept loop moves to the new thread. Routes must be registered before
        // this object is built.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
    }
    ~TestServer()
    {
        // Stopping makes listen_after_bind return, which lets the join finish. The join must come
        // before the members are destroyed, because the thread uses m_server and a std::thread
        // destroyed while joinable ends the process.
        m_server->stop();
        m_thread.join();
    }
    httplib::Server &server() { return *m_server; }
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Holds /slow requests until released, so time-outs and cancels need no sleeping.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Goes from false to true once and is not reset, so after release() later waits return at
    // once.
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        // The 20 second limit lets a handler finish even if nobody opens the gate.
        cv.wait_for(lock, 20s, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

template <typename T>
struct Outcome {
    // Empty until the completion runs. A delivered error fills it too, so ready() says "answered",
    // not "succeeded".
    std::optional<Result<T>> result;
    bool ready() const { return result.has_value(); }
};

bool runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    // The commands use bare file names such as ca.pem, which resolve against this directory.
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished also returns false when the program could not be started, so a machine
    // without openssl fails here and not later in a TLS test.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "openssl" << args << p.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

class tst_NetworkUrlSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void response_data();
    void response();
    void absentAndEmptyBody_data();
    void absentAndEmptyBody();
    void redirects_data();
    void redirects();
    void timeOut();
    void untrustedCertificateRejected();
    void unsupportedSchemeFailsLater_data();
    void unsupportedSchemeFailsLater();
    void downloadWithProgress();
    void cancelDeliversLater();
    void completionDroppedWithContext();
    void hostMapApplied();
    void bodyCap_data();
    void bodyCap();
    void overallDeadline_data();
    void overallDeadline();
    void encodedBody_data();
    void encodedBody();
    void gigabyteGzipStopsAtTheCap();
    void localNetworkClassified_data();
    void localNetworkClassified();
    void localAddressesRefused_data();
    void localAddressesRefused();
    void checkedNameConnectsToItsAddress();

private:
    QString base(bool https) const
    {
        // The numeric host matches the IP entry in the server certificate, so the TLS name check
        // passes for addresses built here.
        return QStringLiteral("%1://127.0.0.1:%2").arg(https ? u"https" : u"http").arg(https ? m_https->port() : m_http->port());
    }
    Result<UrlResponse> fetch(NetworkUrlSession &session, const UrlRequest &request);
    void addRoutes(httplib::Server &s);

    // Holds the keys, the certificates and the downloaded files, and removes them when the test
    // object goes.
    QTemporaryDir m_dir;
    QList<QSslCertificate> m_ca;
    std::unique_ptr<TestServer> m_http;
    std::unique_ptr<TestServer> m_https;
    Gate m_gate;
    // Filled before the servers start and only read afterwards, so the /big handler needs no lock.
    QByteArray m_big;
    // Guards m_seenPath, which the /prefix handler writes on a server thread and hostMapApplied
    // reads on the test's thread.
    std::mutex m_seenMutex;
    std::string m_seenPath;
    // Atomic because /host counts on a server thread while localAddressesRefused reads on the
    // test's thread.
    std::atomic<int> m_hostHits{0};
};

namespace {

// Text that compresses but not to nothing, so decoding takes many steps.
QByteArray patterned(qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    // Gives "0 7919 15838 ..." and wraps at i = 13, where 102947 leaves 2944. The sequence depends
    // on nothing but the size, so the server and the test can each build the same bytes.
    for (qsizetype i = 0; out.size() < size; ++i)
        out.append(QByteArray::number(i * 7919 % 100003)).append(' ');
    // The last number appended may run past the requested size.
    out.truncate(size);
    return out;
}

// 1 GiB of zeros as a gzip stream of about 1 MB, made a piece at a time.
const QByteArray &gigabyteOfZeros()
{
    // Built at the first call and kept. Initialising a local static is thread-safe, which matters
    // because both the test and the server's handler call this.
    static const QByteArray packed = [] {
        z_stream zs{};
        // 31 is the largest window, 15, plus 16, which tells zlib to write a gzip header and
        // trailer instead of its own.
        deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
        QByteArray zeros(1024 * 1024, '\0');
        QByteArray out;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        // 1024 rounds of the same 1 MiB buffer make 1 GiB without ever holding it in memory.
        // deflate advances next_in, so the pointer is set back each round.
        for (int i = 0; i < 1024; ++i) {
            zs.next_in = reinterpret_cast<Bytef *>(zeros.data());
            zs.avail_in = uInt(zeros.size());
            // Z_FINISH goes with the last piece alone: it writes out what is still buffered and
            // the trailer, after which the stream takes no more input.
            const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
            // A full output buffer may mean that more is waiting. Once a call leaves room in it,
            // the input has been taken in and the next piece can follow.
            do {
                zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
                zs.avail_out = uInt(buffer.size());
                deflate(&zs, flush);
                // avail_out is the space left over, so the difference is what this call wrote.
                out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
            } while (zs.avail_out == 0);
        }
        deflateEnd(&zs);
        return out;
    }();
    return packed;
}

// On Linux ru_maxrss is in kilobytes. It is a high-water mark that does not fall when memory is
// freed, so a difference between two calls also catches a short peak.
qint64 peakResidentKb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// Called for each server before it starts listening. Several handlers capture this object, so the
// servers must be gone before it is.
void tst_NetworkUrlSession::addRoutes(httplib::Server &s)
{
    s.Get("/hello", [](const httplib::Request &, httplib::Response &res) {
        res.status = 200;
        res.set_header("X-One", "1");
        res.set_header("X-Two", "2");
        res.set_content("hello", "text/plain");
    });
    // Sends back what arrived as method|X-Test|body, so one comparison shows whether a redirect
    // kept or changed them. The 201 tells this route apart from /hello.
    auto echo = [](const httplib::Request &req, httplib::Response &res) {
        res.status = 201;
        res.set_content(req.method + "|" + req.get_header_value("X-Test") + "|" + req.body, "text/plain");
    };
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Get("/echo", echo);
    // An empty body with status 200 counts as a body; the 204 of the next route does not.
    // absentAndEmptyBody relies on that difference.
    s.Get("/empty", [](const httplib::Request &, httplib::Response &res) { res.set_content("", "text/plain"); });
    s.Get("/nocontent", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
    // /hop/2 leads to /hop/1, then /hop/0, then /hello: n + 1 redirects in all.
    s.Get(R"(/hop/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const int n = std::stoi(req.matches[1]);
        res.set_redirect(n == 0 ? "/hello" : "/hop/" + std::to_string(n - 1), 302);
    });
    // A 303 asks the client to go on with GET, while the 307 below asks it to repeat the method
    // and body. Both end at /echo, which shows what the client did.
    s.Post("/see-other", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/echo", 303); });
    s.Post("/keep", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/echo", 307); });
    s.Get("/loop", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop", 302); });
    // Always points at the plain server, so asking the TLS server for it is a step down from https
    // to http.
    s.Get("/to-http", [this](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(m_http->port()) + "/hello", 302);
    });
    s.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
        m_gate.wait();
        res.set_content("late", "text/plain");
    });
    s.Get("/big", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(m_big.toStdString(), "application/octet-stream");
    });
    // N bytes, announced or chunked.
    s.Get(R"(/sized/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        // set_content sends a Content-Length, so a client can refuse an oversized answer before
        // reading its body.
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    s.Get(R"(/chunked/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const size_t total = std::stoul(req.matches[1]);
        // httplib calls the provider again and again with the number of bytes sent so far. No
        // length is announced, so the client has to count.
        res.set_chunked_content_provider("application/octet-stream", [total](size_t offset, httplib::DataSink &sink) {
            if (offset >= total) {
                sink.done();
                return true;
            }
            // For 150000 bytes this makes 36 full chunks, 147456 bytes, and a last one of 2544.
            const std::string chunk(std::min<size_t>(4096, total - offset), 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    // Never ends on its own: only the client going away stops it.
    s.Get("/endless", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink &sink) {
            const std::string chunk(64 * 1024, 'x');
            // Once the client has closed the connection the write fails, and returning false ends
            // the response.
            return sink.write(chunk.data(), chunk.size());
        });
    });
    // One byte now and then, for ever: each byte keeps an idle time-out from firing.
    s.Get("/drip", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(50ms);
            return sink.write("x", 1);
        });
    });
    s.Get("/drip-redirect", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/drip", 302); });
    s.Get("/gzip-good", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray packed = compression::gzip(QByteArray("decoded text")).value();
        res.set_header("Content-Encoding", "gzip");
        res.set_content(packed.toStdString(), "application/octet-stream");
    });
    s.Get("/deflate-good", [](const httplib::Request &, httplib::Response &res) {
        // qCompress puts a four-byte length before its zlib data, and a decoder for HTTP's deflate
        // coding would stumble over it.
        const QByteArray packed = qCompress(QByteArray("decoded text")).mid(4);   // a zlib stream
        res.set_header("Content-Encoding", "deflate");
        res.set_content(packed.toStdString(), "application/octet-stream");
    });
    s.Get("/gzip-bomb", [](const httplib::Request &, httplib::Response &res) {
        // 20 MiB of zeros, far above the 1,000,000 byte cap in encodedBody, yet small enough when
        // packed to pass a check on the transferred size.
        const QByteArray packed = compression::gzip(QByteArray(20 * 1024 * 1024, '\0')).value();
        res.set_header("Content-Encoding", "gzip");
        res.set_content(packed.toStdString(), "application/octet-stream");
    });
    s.Get("/gzip-gigabyte", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray &packed = gigabyteOfZeros();
        res.set_header("Content-Encoding", "gzip");
        res.set_content(packed.constData(), size_t(packed.size()), "application/octet-stream");
    });
    s.Get("/gzip-large", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Encoding", "gzip");
        const QByteArray packed = compression::gzip(patterned(3 * 1024 * 1024)).value();
        res.set_content(packed.constData(), size_t(packed.size()), "application/octet-stream");
    });
    s.Get("/gzip-broken", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Encoding", "gzip");
        // The length is given because the fourth byte is zero and would otherwise end the string.
        // These bytes open a valid gzip header, so the data is taken for gzip at first and fails
        // later.
        const std::string junk = std::string("\x1f\x8b\x08\x00", 4) + "this is no gzip stream at all";
        res.set_content(junk, "application/octet-stream");
    });
    s.Get("/gzip-truncated", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray packed = compression::gzip(QByteArray(4000, 'z')).value();
        res.set_header("Content-Encoding", "gzip");
        // The first half is valid gzip without its end. A decoder that looked for errors but not
        // for the end of the stream would pass this off as a complete, shorter body.
        res.set_content(packed.left(packed.size() / 2).toStdString(), "application/octet-stream");
    });
    // The Host header it was sent, and a count of arrivals: a refused request never gets here.
    s.Get("/host", [this](const httplib::Request &req, httplib::Response &res) {
        ++m_hostHits;
        res.set_content(req.get_header_value("Host"), "text/plain");
    });
    // A relative target: the client must keep the host name it used, which
    // checkedNameConnectsToItsAddress checks.
    s.Get("/host-jump", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/host", 302); });
    // An absolute target on loopback, in contrast to /host-jump: it leaves the mapped host and
    // names a local address outright.
    s.Get("/outside/to-local", [this](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(m_http->port()) + "/host", 302);
    });
    s.Get("/outside/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("outside", "text/plain"); });
    s.Get(R"(/prefix/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(m_seenMutex);
            // Stores the value of q, not the query as sent: /prefix/where?q=1 is recorded as
            // "/prefix/where?1".
            m_seenPath = req.path + "?" + req.get_param_value("q");
        }
        // The target includes the prefix, as a server behind the map knows only its own paths; the
        // session has to take it off again.
        if (req.path == "/prefix/jump")
            res.set_redirect("/prefix/landing?q=2", 302);
        else
            res.set_content("mapped", "text/plain");
    });
}

void tst_NetworkUrlSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path();
    QFile ext(d + QStringLiteral("/server.ext"));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    // Tests reach the servers both by numeric address and by the name localhost, so the
    // certificate needs an entry of each kind.
    ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Makes the test's own root, self-signed because of -x509. -nodes leaves the key without a
    // pass phrase, so openssl does not stop to ask for one.
    QVERIFY(runOpenssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                              + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                            QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                            QStringLiteral("-subj"), QStringLiteral("/CN=Tavrin Test CA"),
                                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}));
    QVERIFY(runOpenssl(d, QStringList{QStringLiteral("req")} + ec
                              + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                            QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}));
    // Signs the server's request with that root and takes the extensions from server.ext. This
    // needs the files of both earlier commands, so the order is fixed.
    QVERIFY(runOpenssl(d, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                           QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                           QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                           QStringLiteral("server.pem")}));
    m_ca = QSslCertificate::fromPath(d + QStringLiteral("/ca.pem"));
    // fromPath returns an empty list when it can read nothing. Failing here is clearer than an
    // untrusted-certificate error in the TLS tests.
    QCOMPARE(m_ca.size(), 1);

    // 307200 bytes of repeating a to z, so a lost or misplaced block in a download changes the
    // content unless it is a multiple of 26 long.
    m_big.resize(300 * 1024);
    for (qsizetype i = 0; i < m_big.size(); ++i)
        m_big[i] = char('a' + i % 26);

    auto http = std::make_unique<httplib::Server>();
    addRoutes(*http);
    m_http = std::make_unique<TestServer>(std::move(http));
    auto https = std::make_unique<httplib::SSLServer>((d + QStringLiteral("/server.pem")).toLocal8Bit().constData(),
                                                      (d + QStringLiteral("/server.key")).toLocal8Bit().constData());
    // False when the certificate or the key could not be loaded.
    QVERIFY(https->is_valid());
    addRoutes(*https);
    m_https = std::make_unique<TestServer>(std::move(https));
    // A failed bind leaves a port that is not positive.
    QVERIFY(m_http->port() > 0 && m_https->port() > 0);
}

void tst_NetworkUrlSession::cleanupTestCase()
{
    // Requests still held in /slow would keep their server threads for up to 20 seconds, and
    // stopping a server waits for them.
    m_gate.release();
    m_https.reset();
    // Goes last because handlers on the TLS server read m_http's port.
    m_http.reset();
}

void tst_NetworkUrlSession::init()
{
    // The map outlives a test, and one that fails half-way does not clean up. QtTest calls this
    // before each data row as well.
    hostmap::setMapForTesting(QString());
}

Result<UrlResponse> tst_NetworkUrlSession::fetch(NetworkUrlSession &session, const UrlRequest &request)
{
    Outcome<UrlResponse> out;
    session.dataTask(request, this, [&out](Result<UrlResponse> r) { out.result = std::move(r); });
    // The lambda runs from this loop, while out is still alive. Without an answer in 20 seconds
    // the caller gets an error result, so a lost completion fails the test and does not hang it.
    if (!QTest::qWaitFor([&] { return out.ready(); }, 20000))
        return Error{QStringLiteral("test"), 0, QStringLiteral("no completion")};
    return *out.result;
}

void tst_NetworkUrlSession::response_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expected");
    // Each case runs over both schemes, so TLS must not alter status, headers or body.
    for (const bool https : {false, true}) {
        const char *s = https ? "https " : "http ";
        QTest::addRow("%sGET", s) << https << QByteArray("GET") << "/hello" << std::optional<QByteArray>()
                                  << 200 << QByteArray("hello");
        QTest::addRow("%sPOST", s) << https << QByteArray("POST") << "/echo" << std::optional<QByteArray>("a=1&b=2")
                                   << 201 << QByteArray("POST|x|a=1&b=2");
        // A body that is present but empty: the echo ends after the second bar.
        QTest::addRow("%sPUT empty", s) << https << QByteArray("PUT") << "/echo" << std::optional<QByteArray>("")
                                        << 201 << QByteArray("PUT|x|");
        // No route matches, and a 404 is still a result, not an error. The empty expected value
        // means the content of the error page is not compared.
        QTest::addRow("%s404", s) << https << QByteArray("GET") << "/missing" << std::optional<QByteArray>()
                                  << 404 << QByteArray();
    }
}

void tst_NetworkUrlSession::response()
{
    QFETCH(bool, https);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(int, status);
    QFETCH(QByteArray, expected);

    NetworkUrlSession session;
    session.addTrustedCertificates(m_ca);
    UrlRequest request;
    request.url = QUrl(base(https) + path);
    request.method = method;
    request.body = body;
    request.headers = {{"X-Test", "x"}, {"Content-Type", "text/plain"}};
    const auto r = fetch(session, request);
    // The message asks for error() only if there is one, so it does no harm when it is evaluated
    // for a successful result.
    QVERIFY2(r.hasValue(), qPrintable(r.hasValue() ? QString() : r.error().message));
    QCOMPARE(r->status, status);
    QCOMPARE(r->finalUrl, request.url);
    if (status == 200) {
        // Header names match regardless of case: the server sent X-One and X-Two.
        QCOMPARE(r->header("x-one"), QByteArray("1"));
        QCOMPARE(r->header("X-TWO"), QByteArray("2"));
    }
    QVERIFY(r->body.has_value());
    if (!expected.isEmpty())
        QCOMPARE(*r->body, expected);
}

void tst_NetworkUrlSession::absentAndEmptyBody_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hasBody");
    QTest::newRow("empty 200") << QByteArray("GET") << "/empty" << 200 << true;
    QTest::newRow("204") << QByteArray("GET") << "/nocontent" << 204 << false;
    // addRoutes registers no HEAD handler; httplib answers HEAD from the GET route and leaves out
    // the body.
    QTest::newRow("HEAD") << QByteArray("HEAD") << "/hello" << 200 << false;
}

void tst_NetworkUrlSession::absentAndEmptyBody()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, hasBody);
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(base(false) + path);
    request.method = method;
    const auto r = fetch(session, request);
    QVERIFY(r.hasValue());
    QCOMPARE(r->status, status);
    QCOMPARE(r->body.has_value(), hasBody);
    if (hasBody)
        QVERIFY(r->body->isEmpty());
}

void tst_NetworkUrlSession::redirects_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("finalPath");   // empty: an error
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errorCode");
    QTest::newRow("three hops") << false << QByteArray("GET") << "/hop/2" << "/hello" << QByteArray("hello") << 0;
    QTest::newRow("https hops") << true << QByteArray("GET") << "/hop/1" << "/hello" << QByteArray("hello") << 0;
    // The echo shows GET with X-Test still there and the body "data" dropped.
    QTest::newRow("303 turns POST into GET") << false << QByteArray("POST") << "/see-other" << "/echo"
                                             << QByteArray("GET|x|") << 0;
    QTest::newRow("307 keeps POST") << false << QByteArray("POST") << "/keep" << "/echo"
                                    << QByteArray("POST|x|data") << 0;
    QTest::newRow("loop") << false << QByteArray("GET") << "/loop" << QString() << QByteArray()
                          << int(neterror::TooManyRedirects);
    // The code is the one for a failed secure connection, so a caller does not mistake the refusal
    // for an ordinary redirect problem.
    QTest::newRow("https to http refused") << true << QByteArray("GET") << "/to-http" << QString() << QByteArray()
                                           << int(neterror::SecureConnectionFailed);
}

void tst_NetworkUrlSession::redirects()
{
    QFETCH(bool, https);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, finalPath);
    QFETCH(QByteArray, body);
    QFETCH(int, errorCode);
    NetworkUrlSession session;
    session.addTrustedCertificates(m_ca);
    UrlRequest request;
    request.url = QUrl(base(https) + path);
    request.method = method;
    request.headers = {{"X-Test", "x"}};
    if (method == "POST")
        request.body = QByteArray("data");
    const auto r = fetch(session, request);
    if (finalPath.isEmpty()) {
        QVERIFY(!r.hasValue());
        QCOMPARE(r.error().code, errorCode);
        QCOMPARE(r.error().domain, QString::fromLatin1(neterror::kDomain));
        return;
    }
    QVERIFY2(r.hasValue(), qPrintable(r.hasValue() ? QString() : r.error().message));
    // Only /echo puts bars in its answer, and it replies 201; /hello replies 200.
    QCOMPARE(r->status, 200 + (body.contains('|') ? 1 : 0));
    QCOMPARE(r->finalUrl, QUrl(base(https) + finalPath));
    QCOMPARE(r->bodyOrEmpty(), body);
}

void tst_NetworkUrlSession::timeOut()
{
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(base(false) + QStringLiteral("/slow"));
    // Far shorter than the gate's 20 seconds, so the client's time-out comes first.
    request.timeout = 300ms;
    const auto r = fetch(session, request);
    QVERIFY(!r.hasValue());
    QCOMPARE(r.error().code, int(neterror::TimedOut));
}

void tst_NetworkUrlSession::untrustedCertificateRejected()
{
    NetworkUrlSession session;   // without the test CA
    UrlRequest request;
    request.url = QUrl(base(true) + QStringLiteral("/hello"));
    const auto r = fetch(session, request);
    QVERIFY(!r.hasValue());
    // Asks for the specific certificate code. The same server is accepted in response() once the
    // CA has been added, so trust is the one thing that differs.
    QCOMPARE(r.error().code, int(neterror::ServerCertificateUntrusted));
}

void tst_NetworkUrlSession::unsupportedSchemeFailsLater_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    QTest::newRow("file") << "file:///etc/passwd" << int(neterror::UnsupportedURL);
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << int(neterror::UnsupportedURL);
    QTest::newRow("data") << "data:text/plain,hi" << int(neterror::UnsupportedURL);
    // The scheme is supported here but the host is empty, which has a code of its own.
    QTest::newRow("no host") << "http:///path" << int(neterror::BadURL);
}

void tst_NetworkUrlSession::unsupportedSchemeFailsLater()
{
    QFETCH(QString, url);
    QFETCH(int, code);
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(url);
    Outcome<UrlResponse> out;
    session.dataTask(request, this, [&out](Result<UrlResponse> r) { out.result = std::move(r); });
    QVERIFY(!out.ready());   // never inside the starting call
    QTRY_VERIFY_WITH_TIMEOUT(out.ready(), 20000);
    QVERIFY(!out.result->hasValue());
    QCOMPARE(out.result->error().code, code);
}

void tst_NetworkUrlSession::downloadWithProgress()
{
    NetworkUrlSession session;
    session.setDownloadDir(m_dir.path());
    session.addTrustedCertificates(m_ca);
    UrlRequest request;
    request.url = QUrl(base(true) + QStringLiteral("/big"));
    QList<QPair<qint64, qint64>> progress;
    Outcome<DownloadResponse> out;
    // Progress calls and the completion both run from the loop below, on this thread, so the list
    // needs no lock.
    session.downloadTask(request, this, [&](qint64 received, qint64 total) { progress.append({received, total}); },
                         [&out](Result<DownloadResponse> r) { out.result = std::move(r); });
    QTRY_VERIFY_WITH_TIMEOUT(out.ready(), 20000);
    QVERIFY(out.result->hasValue());
    const DownloadResponse &d = out.result->value();
    QCOMPARE(d.status, 200);
    QCOMPARE(d.size, m_big.size());
    QFile file(d.filePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == m_big);
    // The delivered file is still there after the completion has run, and the test has to delete
    // it.
    file.remove();
    QVERIFY(!progress.isEmpty());
    // The last report must cover the whole file, 307200 of 307200, and not stop one block short.
    QCOMPARE(progress.last().first, m_big.size());
    QCOMPARE(progress.last().second, m_big.size());
    // Equal neighbours are allowed; a step backwards is not.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i).first >= progress.at(i - 1).first);
}

void tst_NetworkUrlSession::cancelDeliversLater()
{
    NetworkUrlSession session;
    session.setDownloadDir(m_dir.path());
    // Compared with the listing afterwards instead of with an empty one, so files from other tests
    // do not matter.
    const QStringList before = QDir(m_dir.path()).entryList({QStringLiteral("tavrin-download-*")});
    UrlRequest request;
    request.url = QUrl(base(false) + QStringLiteral("/slow"));
    Outcome<UrlResponse> data;
    Outcome<DownloadResponse> download;
    const auto a = session.dataTask(request, this, [&](Result<UrlResponse> r) { data.result = std::move(r); });
    const auto b = session.downloadTask(request, this, {}, [&](Result<DownloadResponse> r) { download.result = std::move(r); });
    // The event loop has not run since the tasks were started, so this also covers a cancel that
    // comes before any answer could.
    session.cancel(a);
    session.cancel(b);
    QVERIFY(!data.ready() && !download.ready());
    QTRY_VERIFY_WITH_TIMEOUT(data.ready() && download.ready(), 20000);
    QCOMPARE(data.result->error().code, int(neterror::Cancelled));
    QCOMPARE(download.result->error().code, int(neterror::Cancelled));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("tavrin-download-*")}), before);   // partial file removed
}

void tst_NetworkUrlSession::completionDroppedWithContext()
{
    NetworkUrlSession session;
    auto *context = new QObject;
    UrlRequest slow;
    slow.url = QUrl(base(false) + QStringLiteral("/slow"));
    bool called = false;
    const auto id = session.dataTask(slow, context, [&called](Result<UrlResponse>) { called = true; });
    // The receiver goes first and the cancel follows, so the cancelled result is due for an object
    // that no longer exists.
    delete context;
    session.cancel(id);
    // Deliveries are queued in order: once this later one has arrived, the first was dropped.
    UrlRequest later;
    // An unsupported scheme fails without any network traffic, so this delivery does not depend on
    // a server.
    later.url = QUrl(QStringLiteral("ftp://127.0.0.1/x"));
    bool laterCalled = false;
    session.dataTask(later, this, [&laterCalled](Result<UrlResponse>) { laterCalled = true; });
    QTRY_VERIFY_WITH_TIMEOUT(laterCalled, 20000);
    QVERIFY(!called);
}

void tst_NetworkUrlSession::hostMapApplied()
{
    // The request is for https, while the map sends it to the plain server with /prefix put before
    // its path.
    hostmap::setMapForTesting(QStringLiteral("api.example.test=http://127.0.0.1:%1/prefix").arg(m_http->port()));
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(QStringLiteral("https://api.example.test/where?q=1"));
    auto r = fetch(session, request);
    QVERIFY2(r.hasValue(), qPrintable(r.hasValue() ? QString() : r.error().message));
    QCOMPARE(r->bodyOrEmpty(), QByteArray("mapped"));
    // Callers see the address they asked for, not the loopback one that was really used.
    QCOMPARE(r->finalUrl, request.url);
    {
        // The inner block frees the lock before the next fetch. The handler takes the same mutex
        // on a server thread, so holding it across fetch would block the answer.
        std::lock_guard lock(m_seenMutex);
        QCOMPARE(QString::fromStdString(m_seenPath), QStringLiteral("/prefix/where?1"));
    }
    // A redirect inside the mapped server keeps the original host in the final address.
    request.url = QUrl(QStringLiteral("https://api.example.test/jump"));
    r = fetch(session, request);
    QVERIFY(r.hasValue());
    // The server redirected to /prefix/landing?q=2 on its own address. Following it, the session
    // takes off the prefix and puts back https and the original host.
    QCOMPARE(r->finalUrl, QUrl(QStringLiteral("https://api.example.test/landing?q=2")));
    std::lock_guard lock(m_seenMutex);
    QCOMPARE(QString::fromStdString(m_seenPath), QStringLiteral("/prefix/landing?2"));
}

void tst_NetworkUrlSession::bodyCap_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("accepted");
    for (const bool download : {false, true}) {
        const char *kind = download ? "download" : "data";
        QTest::addRow("%s at the cap", kind) << "/sized/100000" << download << true;
        // 100001 bytes with a Content-Length, against a cap of 100000. The chunked row below
        // announces nothing and can be refused only by counting.
        QTest::addRow("%s one past the cap, announced", kind) << "/sized/100001" << download << false;
        QTest::addRow("%s chunked at the cap", kind) << "/chunked/100000" << download << true;
        QTest::addRow("%s chunked past the cap", kind) << "/chunked/150000" << download << false;
        // Passes only if the client gives up at the cap, because this answer has no end to wait
        // for.
        QTest::addRow("%s endless", kind) << "/endless" << download << false;
    }
}

void tst_NetworkUrlSession::bodyCap()
{
    QFETCH(QString, path);
    QFETCH(bool, download);
    QFETCH(bool, accepted);
    NetworkUrlSession session;
    session.setDownloadDir(m_dir.path());
    UrlRequest request;
    request.url = QUrl(base(false) + path);
    request.maxBodyBytes = 100000;
    const QStringList before = QDir(m_dir.path()).entryList({QStringLiteral("tavrin-download-*")});
    // Stays -1 when no body was delivered, so a missing result cannot pass as an empty one.
    qint64 size = -1;
    std::optional<Error> error;
    if (download) {
        Outcome<DownloadResponse> out;
        session.downloadTask(request, this, {}, [&out](Result<DownloadResponse> r) { out.result = std::move(r); });
        QTRY_VERIFY_WITH_TIMEOUT(out.ready(), 30000);
        if (out.result->hasValue()) {
            size = out.result->value().size;
            // Removed here so that the listing at the end also matches for accepted downloads.
            QFile::remove(out.result->value().filePath);
        } else {
            error = out.result->error();
        }
    } else {
        const auto r = fetch(session, request);
        if (r.hasValue())
            size = r->bodyOrEmpty().size();
        else
            error = r.error();
    }
    if (accepted) {
        QVERIFY2(!error, qPrintable(error ? error->message : QString()));
        QCOMPARE(size, 100000);
    } else {
        QVERIFY(error);
        QCOMPARE(error->code, int(neterror::DataLengthExceedsMaximum));
        QCOMPARE(error->message, QStringLiteral("响应内容过大"));
    }
    // A refused download must not leave its partial file behind.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("tavrin-download-*")}), before);
}

void tst_NetworkUrlSession::overallDeadline_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fromLimits");
    QTest::newRow("request deadline") << "/drip" << false;
    // The request sets no deadline of its own in this row, so the session's limit has to apply.
    QTest::newRow("session default") << "/drip" << true;
    // The slow answer comes after a redirect, and the deadline must still end it there.
    QTest::newRow("across a redirect") << "/drip-redirect" << false;
}

void tst_NetworkUrlSession::overallDeadline()
{
    QFETCH(QString, path);
    QFETCH(bool, fromLimits);
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(base(false) + path);
    request.timeout = 10min;   // the drip never lets this one fire
    if (fromLimits) {
        NetworkUrlSession::Limits limits;
        // Changes this one limit and keeps the defaults of the others.
        limits.dataDeadline = 500ms;
        session.setLimits(limits);
    } else {
        request.deadline = 500ms;
    }
    const auto r = fetch(session, request);
    QVERIFY(!r.hasValue());
    QCOMPARE(r.error().code, int(neterror::TimedOut));
}

void tst_NetworkUrlSession::encodedBody_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("acceptEncoding");   // the caller's own, if any
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("error");                   // 0: success
    const QByteArray text("decoded text");
    // A maximum of 0 does not mean "accept nothing": the twelve decoded bytes arrive.
    QTest::newRow("gzip") << "/gzip-good" << QByteArray() << qint64(0) << text << 0;
    QTest::newRow("deflate") << "/deflate-good" << QByteArray() << qint64(0) << text << 0;
    // A caller that sets Accept-Encoding itself gets the bytes as sent. The expected value comes
    // from the same gzip call on the same text as the server's.
    QTest::newRow("caller asks for gzip: raw")
        << "/gzip-good" << QByteArray("gzip") << qint64(0) << compression::gzip(text).value() << 0;
    QTest::newRow("broken gzip") << "/gzip-broken" << QByteArray() << qint64(0) << QByteArray()
                                 << int(neterror::CannotDecodeContentData);
    // Must be an error and not a success with the part that could be decoded.
    QTest::newRow("truncated gzip") << "/gzip-truncated" << QByteArray() << qint64(0) << QByteArray()
                                    << int(neterror::CannotDecodeContentData);
    // 10 KB on the wire that would decode to 20 MB: the cap counts decoded bytes.
    QTest::newRow("gzip bomb") << "/gzip-bomb" << QByteArray() << qint64(1000000) << QByteArray()
                               << int(neterror::DataLengthExceedsMaximum);
}

void tst_NetworkUrlSession::encodedBody()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(qint64, maxBytes);
    QFETCH(QByteArray, expected);
    QFETCH(int, error);
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(base(false) + path);
    request.maxBodyBytes = maxBytes;
    if (!acceptEncoding.isEmpty())
        request.setHeader("Accept-Encoding", acceptEncoding);
    const auto r = fetch(session, request);
    if (error == 0) {
        QVERIFY2(r.hasValue(), qPrintable(r.hasValue() ? QString() : r.error().message));
        QCOMPARE(r->bodyOrEmpty(), expected);
        return;
    }
    // On an unexpected success this prints the first 64 bytes as hex, as they may not be readable
    // text.
    QVERIFY2(!r.hasValue(), r.hasValue() ? r->bodyOrEmpty().left(64).toHex().constData() : "");
    QCOMPARE(r.error().code, error);
}

// About 1 MB on the wire that would inflate to 1 GiB: decoding stops at the cap, in steps, so
// memory stays near the cap and the answer is refused.
void tst_NetworkUrlSession::gigabyteGzipStopsAtTheCap()
{
    // Also builds the stream now, on this thread, so that the memory it takes falls before the
    // first measurement.
    QVERIFY(gigabyteOfZeros().size() < 4 * 1024 * 1024);
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(base(false) + u"/gzip-gigabyte"_qs);
    // 16 MiB is one sixty-fourth of the decoded size.
    request.maxBodyBytes = 16 * 1024 * 1024;
    const qint64 before = peakResidentKb();
    const auto r = fetch(session, request);
    QVERIFY(!r.hasValue());
    QCOMPARE(r.error().code, int(neterror::DataLengthExceedsMaximum));
    const qint64 grownMb = (peakResidentKb() - before) / 1024;
    // Lies well above the 16 MiB cap, leaving room for buffers and for the server in this same
    // process, and well below the 1024 MiB of a full decode.
    QVERIFY2(grownMb < 200, qPrintable(QString::number(grownMb)));

    // A large answer within the cap arrives whole, in order, across many steps.
    request.url = QUrl(base(false) + u"/gzip-large"_qs);
    request.maxBodyBytes = 4 * 1024 * 1024;
    const auto large = fetch(session, request);
    QVERIFY2(large.hasValue(), qPrintable(large.hasValue() ? QString() : large.error().message));
    // patterned() is called afresh with the size the server used, so a lost, repeated or swapped
    // step shows up as a difference.
    QCOMPARE(large->bodyOrEmpty(), patterned(3 * 1024 * 1024));
}

// The test functions defined further down still run: the slot list comes from the class
// declaration, not from where the bodies stand.
QTEST_GUILESS_MAIN(tst_NetworkUrlSession)
#include "tst_networkurlsession.moc"

void tst_NetworkUrlSession::localNetworkClassified_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("local");
    // Rows sit on both sides of the range edges: the private block from 172.16 ends with 172.31,
    // so 172.15 and 172.32 are outside, and febf is the last link-local prefix before fec0. An
    // IPv4 address wrapped in IPv6 is judged by the IPv4 part.
    const std::pair<const char *, bool> rows[] = {
        {"127.0.0.1", true}, {"127.255.0.9", true}, {"10.0.0.1", true}, {"10.255.255.255", true},
        {"172.16.0.1", true}, {"172.31.255.254", true}, {"172.15.255.255", false}, {"172.32.0.1", false},
        {"192.168.0.1", true}, {"192.169.0.1", false}, {"169.254.1.1", true}, {"169.253.1.1", false},
        {"0.0.0.0", true}, {"0.1.2.3", true}, {"8.8.8.8", false}, {"100.64.0.1", false}, {"11.0.0.1", false},
        {"::1", true}, {"::", true}, {"fc00::1", true}, {"fd12:3456::1", true}, {"fe80::1", true},
        {"febf::1", true}, {"fec0::1", false}, {"::ffff:192.168.1.1", true}, {"::ffff:127.0.0.1", true},
        {"::ffff:8.8.8.8", false}, {"2001:4860:4860::8888", false}, {"2606:4700::1111", false},
    };
    for (const auto &[address, local] : rows)
        QTest::newRow(address) << QString::fromLatin1(address) << local;
}

void tst_NetworkUrlSession::localNetworkClassified()
{
    QFETCH(QString, address);
    QFETCH(bool, local);
    const QHostAddress parsed(address);
    // A mistyped row would parse to a null address, and the check below would then say nothing
    // about the range it was meant for.
    QVERIFY(!parsed.isNull());
    QCOMPARE(netpolicy::isLocalNetworkAddress(parsed), local);
}

void tst_NetworkUrlSession::localAddressesRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("refusesLocal");
    QTest::addColumn<QString>("refusedHost");   // empty: answered
    QTest::addColumn<QByteArray>("body");
    // QtTest runs initTestCase before the data functions, so the server already exists here.
    const QString port = QString::number(m_http->port());
    QTest::newRow("loopback address") << "http://127.0.0.1:" + port + "/host" << true << "127.0.0.1" << QByteArray();
    // The refusal names the address in its full dotted form, not as it was typed.
    QTest::newRow("loopback in short form") << "http://127.1:" + port + "/host" << true << "127.0.0.1" << QByteArray();
    QTest::newRow("IPv6 loopback") << "http://[::1]:" + port + "/host" << true << "::1" << QByteArray();
    // For a name, the refusal reports the name and not the address it resolved to.
    QTest::newRow("name of loopback") << "http://localhost:" + port + "/host" << true << "localhost" << QByteArray();
    // The mapped host may be reached although its target is loopback, but a redirect to a loopback
    // address is checked anew and refused.
    QTest::newRow("redirect from a mapped host") << "http://outside.test/to-local" << true << "127.0.0.1" << QByteArray();
    QTest::newRow("mapped host") << "http://outside.test/hello" << true << "" << QByteArray("outside");
    // Without the flag the same address is answered, and the body is the Host header the server
    // received.
    QTest::newRow("not asked to refuse") << "http://127.0.0.1:" + port + "/host" << false << ""
                                         << QByteArray("127.0.0.1:" + port.toLatin1());
    QTest::newRow("not asked, through the redirect") << "http://outside.test/to-local" << false << ""
                                                     << QByteArray("127.0.0.1:" + port.toLatin1());
}

void tst_NetworkUrlSession::localAddressesRefused()
{
    QFETCH(QString, url);
    QFETCH(bool, refusesLocal);
    QFETCH(QString, refusedHost);
    QFETCH(QByteArray, body);
    hostmap::setMapForTesting(QStringLiteral("outside.test=http://127.0.0.1:%1/outside").arg(m_http->port()));
    NetworkUrlSession session;
    UrlRequest request;
    request.url = QUrl(url);
    request.refusesLocalAddresses = refusesLocal;
    // The counter runs on across rows, so the check at the end compares with this value and not
    // with zero.
    const int hitsBefore = m_hostHits;
    const auto r = fetch(session, request);
    if (refusedHost.isEmpty()) {
        QVERIFY2(r.hasValue(), qPrintable(r.hasValue() ? QString() : r.error().message));
        QCOMPARE(r->bodyOrEmpty(), body);
        return;
    }
    QVERIFY(!r.hasValue());
    QCOMPARE(r.error().code, int(neterror::LocalAddressRefused));
    QCOMPARE(neterror::refusedHost(r.error()), refusedHost);
    // Refused before any connection: the server never saw it.
    QCOMPARE(int(m_hostHits), hitsBefore);
}

void tst_NetworkUrlSession::checkedNameConnectsToItsAddress()
{
    // Loopback stands in for a public address here: the name is resolved, its address checked
    // and connected to, and the server still sees the name, TLS checks the certificate's name
    // and a relative redirect stays on the name.
    netpolicy::allowLoopbackForTesting(true);
    // The permission is shared by the whole process. The guard takes it back even when a failed
    // check returns early, or later refusals would not happen.
    const auto restore = qScopeGuard([] { netpolicy::allowLoopbackForTesting(false); });
    NetworkUrlSession session;
    session.addTrustedCertificates(m_ca);
    for (const bool https : {false, true}) {
        const int port = https ? m_https->port() : m_http->port();
        // Uses the name, so over https the certificate's DNS entry has to match and not its IP
        // entry.
        const QString origin = QStringLiteral("%1://localhost:%2").arg(https ? u"https" : u"http").arg(port);
        UrlRequest request;
        request.url = QUrl(origin + QStringLiteral("/host-jump"));
        // Keeps the address check switched on; loopback passes it only through the permission
        // above.
        request.refusesLocalAddresses = true;
        const auto r = fetch(session, request);
        QVERIFY2(r.hasValue(), qPrintable(r.hasValue() ? QString() : r.error().message));
        // The Host header still carries the name and port, although the connection went to the
        // address that was checked.
        QCOMPARE(r->bodyOrEmpty(), QByteArray("localhost:" + QByteArray::number(port)));
        QCOMPARE(r->finalUrl, QUrl(origin + QStringLiteral("/host")));
    }
}
