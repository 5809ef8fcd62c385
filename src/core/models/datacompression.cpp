/*
 * Wraps the platform's raw DEFLATE functions behind one pair of calls with its own error domain.
 * Both public functions pass through filter, which checks the algorithm, handles empty input and
 * translates errors.
 */
#include "datacompression.h"

#include "platform/compression/compression.h"

namespace datacompression {

namespace {

enum class Operation { Encode, Decode };

Error compressionError(const char *description)
{
    return Error{QStringLiteral("CompressionError"), -1, QString::fromLatin1(description)};
}

Result<QByteArray> filter(Operation operation, const QByteArray &data, Algorithm algorithm)
{
    // Only raw DEFLATE has a stream here; the other codecs have no callers.
    if (algorithm != Algorithm::zlib)
        return compressionError("Stream init failed");
    // Empty input gives empty output in both directions without reaching the codec. The algorithm
    // check comes first, so an unsupported one fails even for empty data.
    if (data.isEmpty())
        return QByteArray();
    auto result = operation == Operation::Encode ? compression::deflateRaw(data) : compression::inflateRaw(data);
    if (!result) {
        // Every code other than StreamInitFailed, such as one for damaged input, becomes the
        // general process failure.
        return compressionError(result.error().code == compression::StreamInitFailed ? "Stream init failed"
                                                                                      : "Compression process failed");
    }
    return result;
}

} // namespace

Result<QByteArray> compressed(const QByteArray &data, Algorithm algorithm)
{
    return filter(Operation::Encode, data, algorithm);
}

Result<QByteArray> decompressed(const QByteArray &data, Algorithm algorithm)
{
    return filter(Operation::Decode, data, algorithm);
}

} // namespace datacompression
