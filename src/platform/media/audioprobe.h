#pragma once

#include "platform/error.h"
#include "platform/net/urlsession.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// What libavformat reads from an audio file or stream. Blocking: call it on dispatch::io (or
// use probeAsync), never on the main thread nor on the global pool that saves use.
struct AudioInfo {
    QString format;          // container short name, e.g. "mp3", "flac", "mov,mp4,m4a,3gp,3g2,mj2"
    QString codec;           // codec of the first audio stream, e.g. "mp3", "flac", "aac"
    qint64 bitRate = 0;      // bits per second; 0 when unknown
    double durationSeconds = 0;   // 0 when unknown
    int bitsPerSample = 0;   // 0 when the codec has none (lossy formats)
    int sampleRate = 0;

    friend bool operator==(const AudioInfo &, const AudioInfo &) = default;
};

namespace audioprobe {
inline constexpr char kDomain[] = "AudioProbe";

// Error codes: the data could not be read or holds no audio; the probe was cancelled; it ran
// past its deadline (or the app quits).
enum Code { Failed = -1, Cancelled = -2, DeadlinePassed = -3 };

// Whole-probe deadlines: a remote address (however slowly it drips) and a local file.
inline constexpr std::chrono::milliseconds kUrlDeadline{8000};
inline constexpr std::chrono::milliseconds kFileDeadline{5000};

// Stops a running probe from any thread: its reads give up within a moment and it fails with
// Cancelled. Shared by the caller and the probe.
class Cancellation {
public:
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_cancelled{false};
};
using CancelToken = std::shared_ptr<Cancellation>;

// Opens a local file or an http(s) address (with request headers) and reads its first audio
// stream. Fails when there is none or the data cannot be read. Remote addresses go through the
// host map and are read with verified TLS. Every read of the probe is given up once the
// deadline has passed, cancel (optional) is cancelled, or the app quits (dispatch::isShuttingDown).
Result<AudioInfo> probe(const QUrl &url, const HttpHeaders &headers = {},
                        std::chrono::milliseconds deadline = kUrlDeadline, const CancelToken &cancel = {});
// A local file; only ever call it for a regular file (a FIFO or device can block the open).
Result<AudioInfo> probeFile(const QString &path, std::chrono::milliseconds deadline = kFileDeadline,
                            const CancelToken &cancel = {});

// The system's CA bundle file (for verified TLS in the media libraries), or empty.
QString systemCaFile();

// probe() on the I/O pool; done runs once on the main thread unless context is gone (a cancelled
// probe answers Cancelled). The returned token cancels it.
CancelToken probeAsync(const QUrl &url, const HttpHeaders &headers, QObject *context,
                       std::function<void(Result<AudioInfo>)> done, std::chrono::milliseconds deadline = kUrlDeadline);
} // namespace audioprobe
