#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QCborMap>

#include <optional>

// The messages between the app and the script host process: each one CBOR map, preceded by
// its length as four big-endian bytes.
namespace scripthost {

// The host's file name; it is looked for beside the app's own executable.
inline constexpr char kExecutableName[] = "tavrin-script-host";

QByteArray frame(const QCborMap &message);

QCborMap errorMap(const Error &error);
Error errorFrom(const QCborValue &value);

// Takes whole messages off a byte stream.
class FrameReader {
public:
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next whole message, or nullopt when more bytes are needed (or the stream is broken).
    std::optional<QCborMap> next();
    bool isBroken() const { return m_broken; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_broken = false;
};

} // namespace scripthost
