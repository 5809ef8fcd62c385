/*
 * Gives scripts hashing, encryption, compression and text conversion under lx.utils. install()
 * wraps the helpers in script functions, and each call reads its arguments through bytesArg or
 * textArg, does the work on byte arrays and hands back a new script value. Bad or missing
 * arguments do not raise a script error here: they turn into empty bytes, an empty array, an empty
 * string or undefined, depending on the function. The helpers keep no state between calls.
 */
#include "core/engine/scriptutilities.h"

#include "platform/js/jscontext.h"

#include "core/models/datacompression.h"
#include "platform/crypto/crypto.h"

namespace scriptutils {

namespace {

// Larger requests are refused rather than allocated: a script must not exhaust memory.
constexpr int kMaxRandomBytes = 64 * 1024 * 1024;

// A missing argument, or one that does not convert to a byte list, reads as empty bytes, so
// callers need no check of their own.
QByteArray bytesArg(const QList<js::Value> &args, int i)
{
    return i < args.size() ? args.at(i).toByteList().value_or(QByteArray()) : QByteArray();
}

// A missing argument reads as the text "undefined", as JavaScript's own string conversion would
// give. So md5() hashes that word, and bufToString without a format falls through to UTF-8.
QString textArg(const QList<js::Value> &args, int i)
{
    return i < args.size() ? args.at(i).toString() : QStringLiteral("undefined");
}

} // namespace

QByteArray aesEncrypt(const QByteArray &input, const QString &mode, const QByteArray &key,
                      const QByteArray &iv)
{
    // The match is case-sensitive and looks anywhere in the name, so "aes-128-ecb" takes this
    // branch; the vector is then ignored.
    if (mode.contains(QLatin1String("ecb")))
        return crypto::aesEcbEncrypt(input, key).valueOr(QByteArray());
    // A short initialization vector is filled up with zero bytes.
    QByteArray vector = iv.left(16);
    // left(16) has already cut longer vectors, so the count is never negative: 10 bytes gain 6
    // zeros, 20 bytes are cut to 16 and gain none.
    vector.append(QByteArray(16 - vector.size(), '\0'));
    return crypto::aesCbcEncrypt(input, key, vector).valueOr(QByteArray());
}

QByteArray rsaEncrypt(const QByteArray &input, const QString &pemKey)
{
    QString cleaned = pemKey;
    cleaned.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    cleaned.remove(QStringLiteral("-----END PUBLIC KEY-----"));
    cleaned.remove(QLatin1Char('\n'));
    // The body is decoded here only as a check: strict decoding, a non-empty result and pure ASCII
    // text (Latin-1 and UTF-8 bytes agree only then) are required before the key is parsed.
    const auto decoded = QByteArray::fromBase64Encoding(cleaned.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || cleaned.toLatin1() != cleaned.toUtf8())
        return {};
    const auto key = crypto::RsaPublicKey::fromPem(cleaned);
    if (!key)
        return {};
    return crypto::rsaEncryptRaw(input, *key).valueOr(QByteArray());
}

// Unknown and empty names count as UTF-8. A new encoding must be listed here too, or bytesFromText
// returns UTF-8 before reaching its branch.
bool isUtf8Encoding(const QString &encoding)
{
    const QString e = encoding.toLower();
    return e != QLatin1String("base64") && e != QLatin1String("hex") && e != QLatin1String("binary")
        && e != QLatin1String("latin1");
}

QByteArray bytesFromText(const QString &text, const QString &encoding)
{
    if (isUtf8Encoding(encoding))
        return text.toUtf8();
    const QString e = encoding.toLower();
    if (e == QLatin1String("base64"))
        return QByteArray::fromBase64(text.toLatin1());
    if (e == QLatin1String("hex"))
        return QByteArray::fromHex(text.toLatin1());
    // Only "binary" and "latin1" get here: one byte per character, so "é" gives E9 where UTF-8
    // gives C3 A9.
    return text.toLatin1();
}

QString bufToString(const QByteArray &bytes, const QString &format)
{
    const QString f = format.toLower();
    if (f == QLatin1String("hex"))
        return QString::fromLatin1(bytes.toHex());
    if (f == QLatin1String("base64"))
        return QString::fromLatin1(bytes.toBase64());
    if (f == QLatin1String("binary") || f == QLatin1String("latin1"))
        return QString::fromLatin1(bytes);
    // Bytes that are not valid UTF-8 give an empty string, not replacement characters.
    return decodeUtf8(bytes).value_or(QString());
}

void install(const js::Context &context, const js::Value &lx)
{
    using Args = QList<js::Value>;
    const js::Value utils = context.object();
    // This local shares its name with the crypto namespace; crypto:: in the lambdas still finds
    // the namespace, since lookup before :: ignores variables.
    const js::Value crypto = context.object();
    const js::Value zlib = context.object();
    const js::Value buffer = context.object();

    crypto.setProperty(QStringLiteral("md5"), context.function(QStringLiteral("md5"), [](const js::Context &c, const Args &a) {
        return c.string(crypto::md5Hex(textArg(a, 0).toUtf8()));
    }));
    crypto.setProperty(QStringLiteral("randomBytes"), context.function(QStringLiteral("randomBytes"), [](const js::Context &c, const Args &a) {
        const int size = a.isEmpty() ? 0 : a.at(0).toInt32();
        if (size <= 0 || size > kMaxRandomBytes)
            return c.array();
        const auto bytes = crypto::randomBytes(size);
        return bytes ? c.byteList(*bytes) : c.array();
    }));
    crypto.setProperty(QStringLiteral("aesEncrypt"), context.function(QStringLiteral("aesEncrypt"), [](const js::Context &c, const Args &a) {
        return c.byteList(aesEncrypt(bytesArg(a, 0), textArg(a, 1), bytesArg(a, 2), bytesArg(a, 3)));
    }));
    crypto.setProperty(QStringLiteral("rsaEncrypt"), context.function(QStringLiteral("rsaEncrypt"), [](const js::Context &c, const Args &a) {
        return c.byteList(rsaEncrypt(bytesArg(a, 0), textArg(a, 1)));
    }));
    zlib.setProperty(QStringLiteral("_inflateSync"), context.function(QStringLiteral("_inflateSync"), [](const js::Context &c, const Args &a) {
        const auto out = datacompression::decompressed(bytesArg(a, 0));
        // Undefined marks a failure, which keeps it apart from a valid but empty result.
        return out ? c.byteList(*out) : c.undefined();
    }));
    zlib.setProperty(QStringLiteral("_deflateSync"), context.function(QStringLiteral("_deflateSync"), [](const js::Context &c, const Args &a) {
        const auto out = datacompression::compressed(bytesArg(a, 0));
        return out ? c.byteList(*out) : c.undefined();
    }));
    buffer.setProperty(QStringLiteral("from"), context.function(QStringLiteral("from"), [](const js::Context &c, const Args &a) {
        if (a.isEmpty())
            return c.array();
        if (a.at(0).isString()) {
            // An encoding that is not a string is ignored, which means UTF-8.
            const QString encoding = a.size() > 1 && a.at(1).isString() ? a.at(1).toString() : QString();
            // The usual case straight from the script's text to UTF-8.
            if (isUtf8Encoding(encoding))
                return c.byteList(a.at(0).toUtf8());
            return c.byteList(bytesFromText(a.at(0).toString(), encoding));
        }
        // An array is taken to be bytes already and returned as it is, its elements unchecked.
        if (a.at(0).isArray())
            return a.at(0);
        return c.array();
    }));
    buffer.setProperty(QStringLiteral("bufToString"), context.function(QStringLiteral("bufToString"), [](const js::Context &c, const Args &a) {
        return c.string(bufToString(bytesArg(a, 0), textArg(a, 1)));
    }));

    utils.setProperty(QStringLiteral("crypto"), crypto);
    utils.setProperty(QStringLiteral("zlib"), zlib);
    utils.setProperty(QStringLiteral("buffer"), buffer);
    lx.setProperty(QStringLiteral("utils"), utils);
}

} // namespace scriptutils
