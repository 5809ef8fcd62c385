// The body decoding of scripts' answers, apart from the script context's tools: the app uses it
// without linking the JavaScript engine.
#include "core/engine/scriptutilities.h"

#include <QStringDecoder>

#include <zlib.h>

namespace scriptutils {

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {

std::optional<QByteArray> inflateWith(const QByteArray &bytes, int windowBits, qint64 limit, bool *tooLarge)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray out;
    char chunk[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        if (out.size() > limit) {
            *tooLarge = true;
            inflateEnd(&stream);
            return std::nullopt;
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;   // input ended before the stream did
    }
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return complete ? std::optional<QByteArray>(out) : std::nullopt;
}

} // namespace

std::optional<QByteArray> inflateBody(const QByteArray &bytes, qint64 limit, bool *tooLarge)
{
    *tooLarge = false;
    // 15 + 32: a gzip or zlib header, told apart by the header itself.
    if (auto out = inflateWith(bytes, 15 + 32, limit, tooLarge); out || *tooLarge)
        return out;
    return inflateWith(bytes, -15, limit, tooLarge);
}

} // namespace scriptutils
