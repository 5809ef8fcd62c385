/*
 * Runs a real HTTP server on a free local port and answers with small fixed or echoed replies, so
 * that scripts can be tested over actual sockets. The constructor registers the routes, binds,
 * starts the listening thread and returns once the server runs; hostMap() then tells the engine
 * where the test host names lead. Routes run on the server's own threads while the test runs on
 * its thread, so whatever they share is guarded by one mutex. Two routes stay open until the
 * destructor releases them.
 */
#pragma once

#include "core/models/datacompression.h"
#include "platform/crypto/crypto.h"

#include <httplib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The loopback HTTP server that the fixture scripts talk to (as api.loop.test and
// lyrics.loop.test, through the host map).
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_server.Get("/url", [this](const httplib::Request &req, httplib::Response &res) {
            remember(req);
            const std::string id = req.get_param_value("id");
            // The failure is in the JSON code while the HTTP status stays 200, so a script has to
            // look into the body to notice it.
            if (id == "missing") {
                res.set_content(R"({"code":404,"msg":"no such song"})", "application/json");
                return;
            }
            const std::string url = "http://cdn.loop.test/" + req.get_param_value("source") + "/" + id + "-"
                + req.get_param_value("quality") + ".mp3";
            res.set_content(R"({"code":0,"data":{"url":")" + url + R"("}})", "application/json");
        });
        m_server.Get("/lyric", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("[00:01.00]歌词 " + req.get_param_value("id"), "text/plain; charset=utf-8");
        });
        m_server.Post("/search", [this](const httplib::Request &req, httplib::Response &res) {
            remember(req);
            const QJsonObject query = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            // One song, whose name is the keyword from the request, so the reply shows that the
            // posted JSON was read.
            const QJsonObject item{{"songmid", "s1"}, {"name", query["keyword"]}, {"singer", "Singer"},
                                   {"albumName", "Album"}, {"duration", 215000}};
            const QJsonObject body{{"list", QJsonArray{item}}, {"total", 1}};
            res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        });
        m_server.Post("/packed", [this](const httplib::Request &req, httplib::Response &res) {
            remember(req);
            const QByteArray key = QByteArray::fromStdString(req.body);
            const QByteArray secret = QByteArray::fromBase64(key.mid(4));
            // The body has to be "key=" followed by base64 text that decodes to exactly 128 bytes;
            // anything else gets status 400. mid(4) above cuts off the four characters of "key=".
            if (!key.startsWith("key=") || secret.size() != 128) {
                res.status = 400;
                return;
            }
            const QByteArray info = "{\"link\":\"http://cdn.loop.test/wy/" + QByteArray::fromStdString(req.get_param_value("id")) + ".flac\"}";
            // Base64 on top of the compression, because the packed bytes could not stand in a JSON
            // string as they are. The script has to undo both steps to reach the link.
            const QByteArray packed = datacompression::compressed(info).valueOr(QByteArray()).toBase64();
            res.set_content(R"({"packed":")" + packed.toStdString() + R"("})", "application/json");
        });
        m_server.Get("/API/jhlrcgc.php", [](const httplib::Request &req, httplib::Response &res) {
            const std::string id = req.get_param_value("id");
            const std::string lyric = "[00:00.00]" + id + "/" + req.get_param_value("msg");
            // A few ids answer as the service does when it has nothing, or in other shapes.
            if (id == "none") {
                res.set_content("no lyric found", "text/plain");
            } else if (id == "object") {
                res.set_content(R"({"lyric":")" + lyric + R"("})", "application/json");
            } else if (id == "packed") {
                // qCompress puts a four-byte length in front of the stream, which an HTTP client
                // would not understand; mid(4) removes it.
                const QByteArray body = qCompress(QByteArray::fromStdString(lyric)).mid(4);   // zlib's own stream
                res.set_header("Content-Encoding", "deflate");
                res.set_content(body.toStdString(), "application/octet-stream");   // a type the server leaves alone
            } else {
                res.set_content(lyric, "text/plain");
            }
        });
        m_server.Post("/form-url", [this](const httplib::Request &req, httplib::Response &res) {
            remember(req);
            const std::string id = req.get_param_value("id");
            // The type is compared as a whole, so a charset added behind it is refused as well.
            // The fields are read with get_param_value, which also covers those of a form body.
            if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded" || id.empty()) {
                res.set_content(R"({"code":400,"msg":"bad form"})", "application/json");
                return;
            }
            res.set_content(R"({"code":200,"data":"http://cdn.loop.test/)" + req.get_param_value("source") + "/" + id + "-"
                                + req.get_param_value("quality") + "-" + req.get_param_value("ver") + R"(.mp3"})",
                            "application/json");
        });
        m_server.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            std::string fields;
            // The parts of a multipart form are in files, so they are added behind the type and
            // the body: a field a with the value 1 shows up as "a=1;".
            for (const auto &[name, file] : req.files)
                fields += name + "=" + file.content + ";";
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body + fields, "text/plain");
        });
        // Notes each arrival (waitForArrival) and answers with an address at once.
        m_server.Get("/arrive", [this](const httplib::Request &req, httplib::Response &res) {
            {
                // The inner block ends the lock before notify_all, so the woken thread does not
                // have to wait for the mutex again.
                std::lock_guard lock(m_mutex);
                m_arrived.push_back(req.get_param_value("id"));
            }
            m_arrival.notify_all();
            res.set_content(R"({"url":"http://cdn.loop.test/arrived/)" + req.get_param_value("id") + R"(.mp3"})",
                            "application/json");
        });
        m_server.Get("/hold", [this](const httplib::Request &, httplib::Response &res) {
            std::unique_lock lock(m_mutex);
            // Occupies a server thread until the destructor sets m_release, or for 60 seconds at
            // the longest, so a forgotten request cannot hang the run for good.
            m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_release; });
            res.set_content("late", "text/plain");
        });
        // A byte now and then, never the end: a request that neither answers nor fails.
        m_server.Get("/drip", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink &sink) {
                std::unique_lock lock(m_mutex);
                // True means the server is being taken down; returning false then ends the
                // transfer. On the 100 ms timeout one more blank is sent, which JSON allows before
                // a value, so the reader has no cause to fail.
                if (m_released.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_release; }))
                    return false;
                // The write may block on a slow client, and the other routes need this mutex in
                // the meantime.
                lock.unlock();
                return sink.write(" ", 1);
            });
        });
        // The name has to consist of letters, digits and underscores; one with a dot or a hyphen
        // does not match the pattern.
        m_server.Get(R"(/raw/(\w+))", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(m_mutex);
            const auto it = m_raw.find(req.matches[1].str());
            if (it == m_raw.end()) {
                res.status = 404;
                return;
            }
            for (const auto &[name, value] : it->second.headers)
                res.set_header(name, value);
            res.set_content(it->second.body, "application/octet-stream");
        });
        // Binding happens before the thread starts, so the port is known here and goes into
        // hostMap().
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Without this wait a test could send its first request, or destroy the server, before the
        // thread is listening.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~LoopbackServer()
    {
        {
            // Waiting routes must be let go before the server stops; otherwise the join below
            // would sit out their time limits. The flag is set under the mutex so that a route
            // just about to wait cannot miss it.
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
        m_server.stop();
        // The routes capture this, so the thread has to end before the members are destroyed.
        m_thread.join();
    }

    int port() const { return m_port; }
    QString hostMap() const
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        return QStringLiteral("api.loop.test=%1;lyrics.loop.test=%1").arg(base);
    }
    // Serves body under /raw/name with these extra headers.
    void setRaw(const std::string &name, const QByteArray &body, std::multimap<std::string, std::string> headers = {})
    {
        std::lock_guard lock(m_mutex);
        // Takes the place of an earlier entry of the same name; requests that follow get the new
        // body.
        m_raw[name] = Raw{body.toStdString(), std::move(headers)};
    }
    // Blocks this thread, without any event loop, until a request for id reached /arrive.
    bool waitForArrival(const std::string &id, std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested before waiting, so an arrival that came earlier counts. Ids are
        // not removed, so each test step needs an id of its own. False means the bound ran out.
        return m_arrival.wait_for(lock, bound, [&] { return std::find(m_arrived.begin(), m_arrived.end(), id) != m_arrived.end(); });
    }
    httplib::Request lastRequest()
    {
        std::lock_guard lock(m_mutex);
        // A copy, made under the lock, because a route may overwrite m_last at any moment. Routes
        // that do not call remember(), such as /lyric and /arrive, leave it untouched.
        return m_last;
    }

private:
    void remember(const httplib::Request &req)
    {
        std::lock_guard lock(m_mutex);
        m_last = req;
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    struct Raw {
        std::string body;
        std::multimap<std::string, std::string> headers;
    };
    // Guards m_release, m_arrived, m_raw and m_last; both condition variables wait on it.
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    std::condition_variable m_arrival;
    std::vector<std::string> m_arrived;
    std::map<std::string, Raw> m_raw;
    httplib::Request m_last;
};
