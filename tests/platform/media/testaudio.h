/*
 * Makes short sine-tone files with ffmpeg and serves them, or fixed bodies, from an HTTP server
 * bound to loopback. A test makes a tone in its own folder, registers it under a path with a
 * delivery mode, and hands the resulting URL to the code being tested. Requests run on httplib's
 * threads while the test registers paths and reads back headers on its own, so the shared tables
 * sit behind one mutex. Stalled responses wait on a condition variable that stop() releases, and
 * that release has to come before the server thread is joined.
 */
#pragma once

// Audio fixtures made at test time with ffmpeg, and a loopback HTTP server that serves them.

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testaudio {

// A sine tone of seconds in dir; ext picks the container ("mp3", "flac", "m4a"). Empty on failure.
inline QString makeTone(const QString &dir, const QString &ext, double seconds = 4.0)
{
    // Length and container form the name, so 4.0 and "mp3" give tone-4s.mp3, and the 30-second
    // tone gets a file of its own.
    const QString path = QDir(dir).filePath(QStringLiteral("tone-%1s.%2").arg(seconds).arg(ext));
    // A tone made earlier in the same folder is reused, so repeated calls cost no ffmpeg run.
    if (QFile::exists(path))
        return path;
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
    if (ext == u"mp3")
        args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a") << QStringLiteral("128k");
    else if (ext == u"m4a")
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k");
    else if (ext == u"flac")
        args << QStringLiteral("-sample_fmt") << QStringLiteral("s16");
    args << QStringLiteral("-y") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // An ffmpeg that cannot be started fails here too, because waitForFinished() then returns
    // false.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// Returns the raw bytes. A file that cannot be opened gives an empty string, just as an empty file
// does.
inline std::string readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

inline std::string contentType(const QString &path)
{
    if (path.endsWith(u".mp3"))
        return "audio/mpeg";
    if (path.endsWith(u".flac"))
        return "audio/flac";
    // Whatever is neither mp3 nor flac lands here, m4a included.
    return "audio/mp4";
}

// A loopback server on its own thread. Files are registered under a path; each request's
// headers are recorded. "Stalling" paths send half the body and then hold the connection open
// until the server stops; "dropping" paths send half and close.
class Server {
public:
    enum class Mode { Whole, Stall, Drop };

    Server()
    {
        // Binding first fixes the port before the thread starts, so url() is valid once the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_server.Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); });
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~Server() { stop(); }

    void stop()
    {
        {
            // The flag changes under the mutex the stalled responses wait with; otherwise one
            // could test it, miss the notification and sleep on.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_release.notify_all();
        // Stalled responses are released before this, since the join below waits for the server
        // loop, which waits for its workers. The joinable() check makes a second call harmless, as
        // when the destructor follows an explicit stop().
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    void add(const QString &path, const QString &file, Mode mode = Mode::Whole)
    {
        std::lock_guard lock(m_mutex);
        // The file is read now and kept in memory, so later changes on disk are not served. Adding
        // the same path again replaces the entry.
        m_files[path.toStdString()] = {readFile(file), contentType(file), mode};
    }
    // A fixed answer (JSON, text) under path.
    void addBody(const QString &path, const std::string &body, const std::string &type)
    {
        std::lock_guard lock(m_mutex);
        m_files[path.toStdString()] = {body, type, Mode::Whole};
    }
    // Requests whose header name is not value answer 403.
    void requireHeader(const std::string &name, const std::string &value)
    {
        std::lock_guard lock(m_mutex);
        m_required[name] = value;
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    // Counts refused and unknown paths as well, because serve() increments before it checks
    // anything.
    int requestCount() const { return m_requests.load(); }
    std::string lastHeader(const std::string &name) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_lastHeaders.find(name);
        return it == m_lastHeaders.end() ? std::string() : it->second;
    }

private:
    struct Entry { std::string body; std::string type; Mode mode; };

    void serve(const httplib::Request &req, httplib::Response &res)
    {
        ++m_requests;
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            // Only the latest request's headers are kept, so a header it did not send reads back
            // as an empty string from lastHeader().
            m_lastHeaders.clear();
            for (const auto &[k, v] : req.headers)
                m_lastHeaders[k] = v;
            for (const auto &[k, v] : m_required) {
                if (req.get_header_value(k) != v) {
                    res.status = 403;
                    return;
                }
            }
            auto it = m_files.find(req.path);
            if (it == m_files.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            // Copied so that the lock is released before the body is sent.
            entry = it->second;
        }
        if (entry.mode == Mode::Whole) {
            // Plain bodies (with ranges handled by httplib) for whole files.
            res.set_content(entry.body, entry.type);
            return;
        }
        // httplib calls the provider after serve() has returned, so the body is owned by the
        // lambda.
        auto body = std::make_shared<std::string>(entry.body);
        const Mode mode = entry.mode;
        // The full size is announced but only half is delivered. For 1000 bytes, the call at
        // offset 0 writes 500 and returns true; the next, at offset 500, drops or stalls.
        res.set_content_provider(body->size(), entry.type,
            [this, body, mode](size_t offset, size_t, httplib::DataSink &sink) {
                const size_t half = body->size() / 2;
                if (offset < half) {
                    sink.write(body->data() + offset, half - offset);
                    return true;
                }
                if (mode == Mode::Drop)
                    return false;
                std::unique_lock lock(m_mutex);
                // Waiting gives up the mutex, so other requests and stop() can still take it.
                m_release.wait(lock, [this] { return m_stopping; });
                return false;
            });
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Guards m_stopping and the three maps. It is mutable so that lastHeader() can lock it while
    // const.
    mutable std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_stopping = false;
    std::map<std::string, Entry> m_files;
    std::map<std::string, std::string> m_required;
    std::map<std::string, std::string> m_lastHeaders;
    std::atomic<int> m_requests{0};
};

} // namespace testaudio
