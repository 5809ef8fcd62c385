#pragma once

// Parts shared by the download manager tests: generated audio files, a loopback server that
// serves them, a script engine that answers with the server's addresses, and player hooks.

#include "core/engine/scriptengine.h"
#include "core/library/downloadmanager.h"
#include "core/models/audioqualitymanager.h"
#include "core/player/track.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

// Audio made by ffmpeg at test time, a second or two each.
class GeneratedAudio {
public:
    // The folder has to exist already: nothing here creates it, and ffmpeg would fail.
    explicit GeneratedAudio(const QString &dir) : m_dir(dir) {}

    // name -> ffmpeg output arguments; false when ffmpeg failed.
    bool make(const QString &name, const QStringList &output, const QString &source = QStringLiteral("sine=frequency=440:duration=2"))
    {
        // The input is synthesised by lavfi, so no sample file is needed, and -y lets a file be
        // made again without a prompt.
        QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
        args << output << path(name);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        // A missing ffmpeg, a run over 60 seconds and a non-zero exit code all give false.
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
    }
    QString path(const QString &name) const { return m_dir + u'/' + name; }
    QByteArray bytes(const QString &name) const
    {
        QFile f(path(name));
        // A file that cannot be opened reads as empty, so callers that compare bytes should know
        // the file was made.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString m_dir;
};

// Serves canned bodies by path on 127.0.0.1; counts requests per path.
class AudioServer {
public:
    // Tests fill this by position, as in {200, bytes, type}, so the order of the fields matters.
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType;
        bool cutHalfway = false;  // promise the whole body, send half, drop the connection
    };

    AudioServer()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The pattern matches every path, so unknown addresses also reach this handler and are
        // counted.
        m_server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
            Answer answer;
            {
                // Held for the lookup and the count only. The answer is copied out, so a slow
                // transfer does not block serve() or hits() on the test's thread.
                QMutexLocker lock(&m_lock);
                m_hits[QString::fromStdString(req.path)] += 1;
                answer = m_answers.value(QString::fromStdString(req.path), Answer{404, "missing", "text/plain"});
            }
            res.status = answer.status;
            if (answer.cutHalfway) {
                const std::string body = answer.body.toStdString();
                // The provider runs after this handler has returned, so it captures its own copy
                // of the body.
                res.set_content_provider(body.size(), answer.contentType.toStdString(),
                                         [body](size_t offset, size_t, httplib::DataSink &sink) {
                                             // With a body of 1000 bytes the first call writes
                                             // 500; the next has offset 500, returns false and
                                             // ends the connection, though 1000 bytes were
                                             // promised.
                                             if (offset >= body.size() / 2)
                                                 return false;   // the connection goes down
                                             sink.write(body.data() + offset, body.size() / 2 - offset);
                                             return true;
                                         });
                return;
            }
            res.set_content(answer.body.toStdString(), answer.contentType.toStdString());
        });
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits until the server is listening, so a request made right after construction is
        // answered and the destructor has a running server to stop.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~AudioServer()
    {
        // Stopping makes the listening call return; join() would hang without it.
        m_server.stop();
        m_thread.join();
    }

    void serve(const QString &path, Answer answer)
    {
        QMutexLocker lock(&m_lock);
        // A second answer for the same path replaces the first.
        m_answers.insert(path, std::move(answer));
    }
    int hits(const QString &path)
    {
        QMutexLocker lock(&m_lock);
        return m_hits.value(path);
    }
    // The path needs its leading slash, as it is placed directly behind the port.
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    QMutex m_lock;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_hits;
};

// Answers address requests from a table of quality -> address, and lyric requests with text.
class ScriptedEngine final : public ScriptEngine {
    Q_OBJECT
public:
    // A quality without an entry fails, which is how a test makes the manager walk down to a lower
    // one.
    QHash<QString, QString> urlByQuality;
    // Filled together with askedInfos, in the order of the requests, so equal positions belong to
    // the same request.
    QStringList askedQualities;
    QList<QJsonObject> askedInfos;
    std::optional<QString> lyricText;
    std::optional<QString> customLyricText;
    int lyricRequests = 0;

    void resolveMusicUrl(const QString &, const QJsonObject &musicInfo, const QString &quality, int,
                         UrlCompletion completion) override
    {
        askedQualities.append(quality);
        askedInfos.append(musicInfo);
        const Result<ResolvedUrl> result = urlByQuality.contains(quality)
            ? Result<ResolvedUrl>(ResolvedUrl{urlByQuality.value(quality), QStringLiteral("测试脚本"), 0})
            : Result<ResolvedUrl>(failure());
        // Queued so that the completion runs after this call has returned. With the engine as
        // context, Qt drops the call if the engine is destroyed first.
        QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
    }
    void resolveCustomLyrics(const QString &, const QString &, TextCompletion completion) override
    {
        completion(customLyricText ? Result<QString>(*customLyricText) : Result<QString>(failure()));
    }
    void resolveLyrics(const QString &, const QJsonObject &, TextCompletion completion) override
    {
        ++lyricRequests;
        const Result<QString> result = lyricText ? Result<QString>(*lyricText) : Result<QString>(failure());
        QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
    }
    void searchSongs(const QString &, const QString &, int, SongsCompletion completion) override
    {
        completion(failure());
    }
    QList<QVariantMap> getRegisteredSources() const override { return {}; }
    int getHandlerCount(const QString &) const override { return 1; }
    QString lastResolvedScriptName() const override { return {}; }
    int lastResolvedHandlerIndex() const override { return 0; }
    void loadScripts(const QStringList &) override {}

private:
    static Error failure() { return Error{QStringLiteral("JSEngine"), -5, QStringLiteral("所有处理器执行均失败")}; }
};

// What the manager told the player, and what the player shows.
struct FakePlayer {
    std::optional<Track> current;
    QList<LyricLine> lines;
    QList<Track> queue;
    int startIndex = -1;
    int lyricFetches = 0;

    // The hooks are given by position and capture this, so the object must stay where it is.
    // Assigning a fresh FakePlayer to it is fine, because the address does not change.
    DownloadManager::PlayerHooks hooks()
    {
        return {[this] { return current; },
                [this] { return lines; },
                [this](const QList<Track> &tracks, int index) {
                    queue = tracks;
                    startIndex = index;
                },
                [this] { ++lyricFetches; }};
    }
};

// Without an address the manager has to ask for one; with one, the download can start from the
// track itself.
inline Track makeTrack(const QString &name, const QString &artist, const QString &id,
                       const std::optional<QString> &source = QStringLiteral("kw"),
                       const std::optional<QString> &audioUrl = std::nullopt)
{
    Song song;
    song.name = name;
    song.artist = artist;
    song.sourceId = id;
    song.customSourceId = source;
    return Track(song, audioUrl);
}
