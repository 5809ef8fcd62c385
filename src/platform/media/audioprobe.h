#pragma once

#include "platform/error.h"
#include "platform/net/urlsession.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// What libavformat reads from an audio file or stream. Blocking: call it on dispatch::global
// (or use probeAsync), never on the main thread.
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

// Opens a local file or an http(s) address (with request headers) and reads its first audio
// stream. Fails when there is none or the data cannot be read. Remote addresses go through the
// host map and are read with verified TLS and a time-out.
Result<AudioInfo> probe(const QUrl &url, const HttpHeaders &headers = {});
Result<AudioInfo> probeFile(const QString &path);

// The system's CA bundle file (for verified TLS in the media libraries), or empty.
QString systemCaFile();

// probe() on the global pool; done runs on the main thread unless context is gone.
void probeAsync(const QUrl &url, const HttpHeaders &headers, QObject *context,
                std::function<void(Result<AudioInfo>)> done);
} // namespace audioprobe
