/*
 * Provides local HTTP(S) servers, a gate for stalling their handlers, and throwaway certificates
 * made by the openssl command-line tool. A server runs on its own thread from construction to
 * destruction, while Gate passes a signal from the test's thread to a waiting handler.
 */
#pragma once

#include <httplib.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtDebug>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A loopback HTTP(S) server on its own thread; the system picks its port.
class LoopbackServer {
public:
    // Binding happens before the thread starts, so port() is final once the constructor returns.
    // The thread keeps this pointer, so the object must stay where it is.
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server) : m_server(std::move(server))
    {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
    }
    // Stopping first makes the listen call return; joining without it would hang. Release a Gate
    // that a handler waits on beforehand, or the join can take up to its 60 seconds.
    ~LoopbackServer()
    {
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

// Holds a request until released (or a long bound passes), so time-outs need no sleeping.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        // The condition covers a release that came before the wait as well as spurious wake-ups.
        // The gate stays open afterwards, so later waits return at once.
        cv.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

inline bool runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // Also catches a tool that cannot be started, as waitForFinished then returns false.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "openssl" << args << p.readAllStandardError();
        return false;
    }
    return true;
}

// In dir: a test CA (ca.pem), a server certificate it signed for 127.0.0.1 (server.pem,
// server.key) and a self-signed one for the same address (self.pem, self.key).
inline bool makeTestCertificates(const QString &dir)
{
    auto s = [](const char *text) { return QString::fromLatin1(text); };
    // No passphrase on the keys, otherwise openssl would stop and ask for one.
    const QStringList ec{s("-newkey"), s("ec"), s("-pkeyopt"), s("ec_paramgen_curve:prime256v1"), s("-nodes")};
    const QString san = s("subjectAltName=IP:127.0.0.1,DNS:localhost");
    // Signing a request with x509 does not take over its extensions by default, so the server's
    // address comes from this file.
    QFile ext(dir + s("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before openssl reads it.
    ext.close();
    // The order matters: signing needs the CA and the request first, and the chain stops at the
    // first failure.
    return runOpenssl(dir, QStringList{s("req"), s("-x509")} + ec
                               + QStringList{s("-keyout"), s("ca.key"), s("-out"), s("ca.pem"), s("-days"), s("2"),
                                             s("-subj"), s("/CN=Tavrin Scripts Test CA"), s("-addext"),
                                             s("basicConstraints=critical,CA:TRUE"), s("-addext"),
                                             s("keyUsage=critical,keyCertSign,cRLSign")})
           && runOpenssl(dir, QStringList{s("req")} + ec
                                  + QStringList{s("-keyout"), s("server.key"), s("-out"), s("server.csr"), s("-subj"),
                                                s("/CN=127.0.0.1")})
           && runOpenssl(dir, {s("x509"), s("-req"), s("-in"), s("server.csr"), s("-CA"), s("ca.pem"), s("-CAkey"),
                               s("ca.key"), s("-CAcreateserial"), s("-days"), s("2"), s("-extfile"), s("server.ext"),
                               s("-out"), s("server.pem")})
           && runOpenssl(dir, QStringList{s("req"), s("-x509")} + ec
                                  + QStringList{s("-keyout"), s("self.key"), s("-out"), s("self.pem"), s("-days"), s("2"),
                                                s("-subj"), s("/CN=127.0.0.1"), s("-addext"), san});
}
