/*
 * Turns CBOR maps into length-prefixed frames and back. frame() builds one for sending;
 * FrameReader collects received bytes and next() hands them out a map at a time, so callers repeat
 * it until it gives nullopt. Once the stream is found broken it stays so, because the next frame's
 * start can't be told.
 */
#include "core/engine/scripthostprotocol.h"

#include <QCborValue>
#include <QtEndian>

namespace scripthost {

namespace {
// Far above any real message (a script library is a few MB); a larger length is a broken stream.
constexpr quint32 kMaxFrame = 512u * 1024 * 1024;
}

QByteArray frame(const QCborMap &message)
{
    const QByteArray body = QCborValue(message).toCbor();
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    out.append(body);
    return out;
}

QCborMap errorMap(const Error &error)
{
    QCborMap map;
    map.insert(QStringLiteral("domain"), error.domain);
    map.insert(QStringLiteral("code"), error.code);
    map.insert(QStringLiteral("message"), error.message);
    return map;
}

Error errorFrom(const QCborValue &value)
{
    const QCborMap map = value.toMap();
    return Error{map.value(QStringLiteral("domain")).toString(), int(map.value(QStringLiteral("code")).toInteger()),
                 map.value(QStringLiteral("message")).toString()};
}

std::optional<QCborMap> FrameReader::next()
{
    if (m_broken || m_buffer.size() - m_pos < 4)
        return std::nullopt;
    // m_pos stays put until the body is complete, so a later call reads this length again: a body
    // of 300 bytes has the prefix 00 00 01 2C.
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_pos);
    if (length > kMaxFrame) {
        m_broken = true;
        return std::nullopt;
    }
    if (m_buffer.size() - m_pos - 4 < qsizetype(length))
        return std::nullopt;
    const QCborValue value = QCborValue::fromCbor(m_buffer.constData() + m_pos + 4, qsizetype(length));
    m_pos += 4 + qsizetype(length);
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 1024 * 1024) {
        // Dropping the consumed bytes moves the rest, so it waits until over 1 MiB has been read.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    if (!value.isMap()) {
        m_broken = true;
        return std::nullopt;
    }
    return value.toMap();
}

} // namespace scripthost
