#pragma once

#include "platform/error.h"

#include <QByteArray>

// Whole-buffer zlib streams. Decoding stops with an error at the output cap, so a small crafted
// input cannot exhaust memory, and an input that ends before its stream does is an error, never
// a short success. Pure functions; any thread.
// Errors: domain "Compression", codes below.
namespace compression {

enum Code {
    StreamInitFailed = -1,   // zlib refused to set up the stream
    DataError = -2,          // damaged or foreign input
    Truncated = -3,          // the input ended before the end of the stream
    TooLarge = -4,           // the decoded bytes would pass the cap
};

inline constexpr qint64 kDefaultMaxOutput = 64 * 1024 * 1024;

// Raw DEFLATE (no header, no checksum). Decoding writes straight into the result.
Result<QByteArray> deflateRaw(const QByteArray &data);
Result<QByteArray> inflateRaw(const QByteArray &data, qint64 maxOutput = kDefaultMaxOutput);

// gzip (RFC 1952, window bits 31). Decoding writes straight into a result sized from the
// member's trailer. Bytes after the gzip member are ignored.
Result<QByteArray> gzip(const QByteArray &data);
Result<QByteArray> gunzip(const QByteArray &data, qint64 maxOutput = kDefaultMaxOutput);

// A gzip or zlib stream that arrives in pieces (an HTTP body). Decodes as it goes, in steps of
// bounded output, so a damaged stream is found at once and a caller checks its cap after each
// step: a small piece that decodes to gigabytes never is held whole. One thread at a time.
class StreamDecoder {
public:
    enum class Format {
        Gzip,      // RFC 1952
        Deflate,   // HTTP "deflate": a zlib stream, or raw DEFLATE as some servers send it
    };
    explicit StreamDecoder(Format format);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // Output of one bounded step: small enough to check a cap between steps.
    static constexpr qsizetype kStepOutput = 256 * 1024;

    // The decoded bytes of the next piece, all at once; DataError for damaged data (the decoder
    // is then spent). Bytes after the end of the stream are ignored. For pieces from outside
    // use push() and step(), which never make more than asked for in one go.
    Result<QByteArray> feed(const QByteArray &piece);
    // Takes the next piece; only when hasMore() is false.
    void push(const QByteArray &piece);
    // Decodes the pushed piece up to maxOutput bytes; call again while hasMore().
    Result<QByteArray> step(qsizetype maxOutput = kStepOutput);
    // Whether the pushed piece may give more output.
    bool hasMore() const { return m_more; }
    // Whether any input came, and whether the stream ended where it should.
    bool started() const { return m_started; }
    bool finished() const { return m_finished; }

private:
    struct State;
    State *m_state = nullptr;
    Format m_format;
    bool m_started = false;
    bool m_finished = false;
    bool m_failed = false;
    bool m_more = false;
};

} // namespace compression
