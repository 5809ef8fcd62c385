/*
 * Reads the format, codec, bit rate, duration and sample details of an audio source through
 * libavformat, which is loaded at run time. probe() does the work on the calling thread: it turns
 * the address and headers into libavformat options, opens the source, scans its streams and fills
 * an AudioInfo. probeFile() and probeAsync() both end in probe(). One Interrupt carries the
 * deadline and the cancel token for the whole call, and libavformat polls it through a callback,
 * so a waiting read can end early.
 */
#include "audioprobe.h"

#include "platform/dispatch/dispatch.h"
#include "platform/media/medialibs.h"

#include <QFile>
#include <QScopeGuard>

#include <optional>

namespace {

Error probeError(const QString &message, int code = audioprobe::Failed)
{
    return Error{QString::fromLatin1(audioprobe::kDomain), code, message};
}

// What libavformat asks between reads (and while it waits for data): give up now?
struct Interrupt {
    std::chrono::steady_clock::time_point deadline;
    audioprobe::CancelToken cancel;

    // A null token never cancels; shutdown counts as cancellation, so a quitting app gets
    // Cancelled rather than DeadlinePassed.
    bool cancelled() const { return (cancel && cancel->isCancelled()) || dispatch::isShuttingDown(); }
    bool expired() const { return std::chrono::steady_clock::now() >= deadline; }
    static int check(void *opaque)
    {
        const auto *self = static_cast<const Interrupt *>(opaque);
        return self->cancelled() || self->expired() ? 1 : 0;
    }
};

QString avErrorText(const medialibs::AvFormat &av, int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av.strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

} // namespace

namespace audioprobe {

QString systemCaFile()
{
    for (const char *path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return {};
}

Result<AudioInfo> probe(const QUrl &address, const HttpHeaders &headers, std::chrono::milliseconds deadline,
                        const CancelToken &cancel)
{
    // The clock starts when the probe runs, so time that a probeAsync() task spends queued does
    // not count against the deadline.
    const Interrupt interrupt{std::chrono::steady_clock::now() + deadline, cancel};
    if (interrupt.cancelled())
        return probeError(QStringLiteral("probe cancelled"), Cancelled);
    QString missing;
    const medialibs::AvFormat *lib = medialibs::avformat(&missing);
    if (!lib)
        return probeError(missing);
    const medialibs::AvFormat &av = *lib;
    const QUrl url = address.isLocalFile() ? address : hostmap::apply(address);
    const QString scheme = url.scheme().toLower();
    QByteArray target;
    AVDictionary *options = nullptr;
    if (url.isLocalFile()) {
        target = QFile::encodeName(url.toLocalFile());
        av.dict_set(&options, "protocol_whitelist", "file", 0);
    } else if (scheme == u"http" || scheme == u"https") {
        target = url.toEncoded();
        // Only the transport of the address itself: no playlists pulling in other protocols.
        av.dict_set(&options, "protocol_whitelist", "http,https,tcp,tls", 0);
        // A single read waits no longer than the whole probe may take (microseconds).
        av.dict_set(&options, "rw_timeout", QByteArray::number(qint64(deadline.count()) * 1000).constData(), 0);
        av.dict_set(&options, "tls_verify", "1", 0);
        const QString ca = systemCaFile();
        if (!ca.isEmpty())
            av.dict_set(&options, "ca_file", QFile::encodeName(ca).constData(), 0);
        // The user agent has an option of its own; the other headers are joined into one block
        // with a line end after each, such as "Accept: audio/mpeg\r\n".
        QByteArray extra;
        for (const auto &[name, value] : headers) {
            if (name.compare("user-agent", Qt::CaseInsensitive) == 0)
                av.dict_set(&options, "user_agent", value.constData(), 0);
            else
                extra += name + ": " + value + "\r\n";
        }
        if (!extra.isEmpty())
            av.dict_set(&options, "headers", extra.constData(), 0);
    } else {
        return probeError(QStringLiteral("unsupported address"));
    }

    // Reads no more than a few MB to find the format and streams, whatever the source holds.
    av.dict_set(&options, "probesize", "2000000", 0);
    const auto stopped = [&interrupt]() -> std::optional<Error> {
        if (interrupt.cancelled())
            return probeError(QStringLiteral("probe cancelled"), Cancelled);
        if (interrupt.expired())
            return probeError(QStringLiteral("probe took too long"), DeadlinePassed);
        return std::nullopt;
    };

    AVFormatContext *context = av.alloc_context();
    if (!context) {
        av.dict_free(&options);
        return probeError(QStringLiteral("out of memory"));
    }
    // Set before open_input, since opening already reads from the source. The context keeps only a
    // pointer, so interrupt has to outlive it; check() only reads through that pointer, which is
    // what allows the const_cast.
    context->interrupt_callback.callback = &Interrupt::check;
    context->interrupt_callback.opaque = const_cast<Interrupt *>(&interrupt);
    // On failure open_input frees the context and sets it to null.
    int rc = av.open_input(&context, target.constData(), nullptr, &options);
    // open_input leaves the entries it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av.dict_free(&options);
    if (rc < 0)
        return stopped().value_or(probeError(avErrorText(av, rc)));
    // Every return from here on closes the context, while interrupt, declared earlier, still
    // exists for the callback.
    auto closer = qScopeGuard([&context, &av] { av.close_input(&context); });
    rc = av.find_stream_info(context, nullptr);
    // Comes before the rc test so that an interrupted scan is reported as cancelled or late, not
    // as a libavformat error or a half-filled result.
    if (auto stop = stopped())
        return *stop;
    if (rc < 0)
        return probeError(avErrorText(av, rc));
    const int index = av.find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return probeError(QStringLiteral("no audio stream"));
    const AVStream *stream = context->streams[index];
    const AVCodecParameters *par = stream->codecpar;

    AudioInfo info;
    info.format = QString::fromLatin1(context->iformat->name);
    info.codec = QString::fromLatin1(av.codec_name(par->codec_id));
    // Falls back to the container's overall rate, which covers all its streams; a negative value
    // becomes 0, meaning unknown.
    info.bitRate = par->bit_rate > 0 ? par->bit_rate : qMax<int64_t>(context->bit_rate, 0);
    // The container's duration counts in AV_TIME_BASE units, so 215000000 gives 215 s; the
    // stream's counts in its own time base, so 9481500 ticks of 1/44100 s give 215 s too. If
    // neither is known, the value stays 0.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        info.durationSeconds = double(context->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        info.durationSeconds = double(stream->duration) * av_q2d(stream->time_base);
    // Lossy codecs have no sample depth of their own (0), whatever the container says.
    info.bitsPerSample = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample
                                                      : av.exact_bits_per_sample(par->codec_id);
    info.sampleRate = par->sample_rate;
    return info;
}

Result<AudioInfo> probeFile(const QString &path, std::chrono::milliseconds deadline, const CancelToken &cancel)
{
    return probe(QUrl::fromLocalFile(path), {}, deadline, cancel);
}

CancelToken probeAsync(const QUrl &url, const HttpHeaders &headers, QObject *context,
                       std::function<void(Result<AudioInfo>)> done, std::chrono::milliseconds deadline)
{
    auto cancel = std::make_shared<Cancellation>();
    // The task can outlive this call, so it captures copies; the token is shared, which lets the
    // caller's cancel() reach the running probe.
    dispatch::ioThenMain<Result<AudioInfo>>(
        context, [url, headers, deadline, cancel] { return probe(url, headers, deadline, cancel); }, std::move(done));
    return cancel;
}

} // namespace audioprobe
