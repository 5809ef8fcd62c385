#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace js {
class Context;
class Value;
}

// The byte-level tools that scripts find under lx.utils.
namespace scriptutils {

// Installs lx.utils.crypto, lx.utils.zlib and lx.utils.buffer on lx.
void install(const js::Context &context, const js::Value &lx);

// Empty on failure; ECB when mode contains "ecb", CBC otherwise, PKCS #7 padding always.
QByteArray aesEncrypt(const QByteArray &input, const QString &mode, const QByteArray &key,
                      const QByteArray &iv);
// Raw RSA (no padding) with a PEM public key body; empty on failure.
QByteArray rsaEncrypt(const QByteArray &input, const QString &pemKey);
QString bufToString(const QByteArray &bytes, const QString &format);
// Strict UTF-8 decoding; nullopt for invalid input.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// Bytes of text in an encoding: "base64", "hex", "binary"/"latin1", else UTF-8.
QByteArray bytesFromText(const QString &text, const QString &encoding);
// True when bytesFromText gives UTF-8 for this encoding name.
bool isUtf8Encoding(const QString &encoding);
// A gzip, zlib or raw DEFLATE body inflated; nullopt when it is none of them or when the
// result would pass limit (then tooLarge is set).
std::optional<QByteArray> inflateBody(const QByteArray &bytes, qint64 limit, bool *tooLarge);

} // namespace scriptutils
