#include "compression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace compression {

namespace {

constexpr int kRawWindowBits = -15;
constexpr int kGzipWindowBits = 15 + 16;
constexpr qsizetype kRawChunk = 4096;
constexpr qsizetype kGzipChunk = 8192;

Error error(Code code, const char *message)
{
    return Error{QStringLiteral("Compression"), code, QString::fromLatin1(message)};
}

enum class Direction { Encode, Decode };

// Runs one zlib stream over the whole input, collecting output one chunk at a time.
Result<QByteArray> run(Direction direction, const QByteArray &input, int windowBits, qsizetype chunk,
                       qint64 maxOutput)
{
    if (input.size() > std::numeric_limits<uInt>::max())
        return error(DataError, "input too large");
    z_stream zs{};
    const int init = direction == Direction::Encode
        ? deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY)
        : inflateInit2(&zs, windowBits);
    if (init != Z_OK)
        return error(StreamInitFailed, "stream init failed");
    struct End {
        z_stream &zs;
        Direction direction;
        ~End() { direction == Direction::Encode ? deflateEnd(&zs) : inflateEnd(&zs); }
    } end{zs, direction};

    QByteArray out;
    QByteArray buffer(chunk, Qt::Uninitialized);
    // zlib never writes through next_in.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    zs.avail_in = uInt(input.size());
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
        zs.avail_out = uInt(chunk);
        const uInt inBefore = zs.avail_in;
        const int rc = direction == Direction::Encode ? deflate(&zs, Z_FINISH) : inflate(&zs, Z_NO_FLUSH);
        const qsizetype produced = chunk - qsizetype(zs.avail_out);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR)
            return error(DataError, zs.msg ? zs.msg : "damaged data");
        if (out.size() + produced > maxOutput)
            return error(TooLarge, "decoded data too large");
        out.append(buffer.constData(), produced);
        if (rc == Z_STREAM_END)
            return out;
        // All input was handed over at once: a step without progress means the input ended
        // inside the stream.
        if (produced == 0 && zs.avail_in == inBefore)
            return error(Truncated, "truncated stream");
    }
}

// Decodes one whole zlib stream straight into the result, which starts at sizeHint (the size
// a gzip trailer gives) so a document is neither copied out of a chunk nor regrown as it comes.
// The same errors and cap as run(): the output never holds more than maxOutput + 1 bytes.
Result<QByteArray> inflateWhole(const QByteArray &input, int windowBits, qsizetype sizeHint, qint64 maxOutput)
{
    if (input.size() > std::numeric_limits<uInt>::max())
        return error(DataError, "input too large");
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return error(StreamInitFailed, "stream init failed");
    struct End {
        z_stream &zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};

    // One byte past the cap is room enough to see that the cap is passed.
    const qint64 limit = std::min<qint64>(maxOutput, std::numeric_limits<qsizetype>::max() - 1) + 1;
    QByteArray out(qsizetype(std::clamp<qint64>(sizeHint, 1, limit)), Qt::Uninitialized);
    qsizetype produced = 0;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    zs.avail_in = uInt(input.size());
    for (;;) {
        if (produced == out.size())
            out.resize(qsizetype(std::min<qint64>(std::max<qint64>(2 * qint64(out.size()), 8192), limit)));
        const qsizetype room = std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        zs.avail_out = uInt(room);
        const uInt inBefore = zs.avail_in;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const qsizetype step = room - qsizetype(zs.avail_out);
        produced += step;
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR)
            return error(DataError, zs.msg ? zs.msg : "damaged data");
        if (produced > maxOutput)
            return error(TooLarge, "decoded data too large");
        if (rc == Z_STREAM_END) {
            const bool roomy = out.size() - produced > 64 * 1024;   // a hint far too large
            out.truncate(produced);
            if (roomy)
                out.squeeze();
            return out;
        }
        // All input was handed over at once: a step without progress means the input ended
        // inside the stream.
        if (step == 0 && zs.avail_in == inBefore)
            return error(Truncated, "truncated stream");
    }
}

// What a gzip member says it decodes to (its last four bytes, modulo 4 GiB), as a first size:
// only a hint, since bytes may follow the member and the trailer is not checked yet.
qsizetype gzipSizeHint(const QByteArray &data)
{
    if (data.size() < 18)
        return 8192;
    const auto *t = reinterpret_cast<const uchar *>(data.constData() + data.size() - 4);
    const quint32 size = quint32(t[0]) | quint32(t[1]) << 8 | quint32(t[2]) << 16 | quint32(t[3]) << 24;
    // Deflate expands at most about 1032 to 1: a larger claim is not the trailer.
    return qsizetype(std::min<qint64>(size, 1032 * qint64(data.size())));
}

} // namespace

Result<QByteArray> deflateRaw(const QByteArray &data)
{
    return run(Direction::Encode, data, kRawWindowBits, kRawChunk, std::numeric_limits<qint64>::max());
}

Result<QByteArray> inflateRaw(const QByteArray &data, qint64 maxOutput)
{
    return inflateWhole(data, kRawWindowBits, std::max<qsizetype>(4 * data.size(), kRawChunk), maxOutput);
}

Result<QByteArray> gzip(const QByteArray &data)
{
    return run(Direction::Encode, data, kGzipWindowBits, kGzipChunk, std::numeric_limits<qint64>::max());
}

Result<QByteArray> gunzip(const QByteArray &data, qint64 maxOutput)
{
    return inflateWhole(data, kGzipWindowBits, gzipSizeHint(data), maxOutput);
}

struct StreamDecoder::State {
    z_stream zs{};
    bool initialised = false;
    QByteArray input;          // the piece being decoded; zlib reads it in place
    bool inputTaken = false;   // handed to zlib
};

StreamDecoder::StreamDecoder(Format format) : m_state(new State), m_format(format) {}

StreamDecoder::~StreamDecoder()
{
    if (m_state->initialised)
        inflateEnd(&m_state->zs);
    delete m_state;
}

Result<QByteArray> StreamDecoder::feed(const QByteArray &piece)
{
    if (m_failed)
        return error(DataError, "damaged data");
    push(piece);
    QByteArray out;
    while (hasMore()) {
        auto part = step(kStepOutput);
        if (!part)
            return part;
        out.append(*part);
    }
    return out;
}

void StreamDecoder::push(const QByteArray &piece)
{
    if (m_failed || m_finished || piece.isEmpty())
        return;
    Q_ASSERT(!m_more);
    m_state->input = piece;
    m_state->inputTaken = false;
    m_more = true;
}

Result<QByteArray> StreamDecoder::step(qsizetype maxOutput)
{
    if (m_failed)
        return error(DataError, "damaged data");
    if (!m_more || m_finished) {
        m_more = false;
        return QByteArray();
    }
    z_stream &zs = m_state->zs;
    QByteArray &input = m_state->input;
    if (!m_state->inputTaken) {
        if (input.size() > std::numeric_limits<uInt>::max()) {
            m_failed = true;
            return error(DataError, "input too large");
        }
        if (!m_state->initialised) {
            int bits = kGzipWindowBits;
            if (m_format == Format::Deflate) {
                // A zlib header is a multiple of 31 with method 8; anything else is raw DEFLATE.
                const bool zlibHeader = input.size() >= 2 && (uchar(input[0]) & 0x0f) == 8
                    && ((uchar(input[0]) << 8) | uchar(input[1])) % 31 == 0;
                bits = zlibHeader ? 15 : kRawWindowBits;
            }
            if (inflateInit2(&zs, bits) != Z_OK) {
                m_failed = true;
                return error(StreamInitFailed, "stream init failed");
            }
            m_state->initialised = true;
            m_started = true;
        }
        zs.next_in = reinterpret_cast<Bytef *>(input.data());
        zs.avail_in = uInt(input.size());
        m_state->inputTaken = true;
    }
    maxOutput = std::clamp<qsizetype>(maxOutput, 1, std::numeric_limits<uInt>::max());
    QByteArray out(maxOutput, Qt::Uninitialized);
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(maxOutput);
    for (;;) {
        const uInt inBefore = zs.avail_in;
        const uInt outBefore = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
            m_failed = true;
            m_more = false;
            input.clear();
            return error(DataError, zs.msg ? zs.msg : "damaged data");
        }
        if (rc == Z_STREAM_END) {
            // Bytes after the end of the stream are ignored.
            m_finished = true;
            break;
        }
        if (zs.avail_out == 0 || zs.avail_in == 0 || rc == Z_BUF_ERROR
            || (zs.avail_in == inBefore && zs.avail_out == outBefore))
            break;
    }
    out.resize(maxOutput - qsizetype(zs.avail_out));
    // A full output may leave more inside zlib even when all input is taken.
    m_more = !m_finished && (zs.avail_in > 0 || zs.avail_out == 0);
    if (!m_more)
        input.clear();
    return out;
}

} // namespace compression
