#include "core/engine/scriptutilities.h"

#include "platform/js/jscontext.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <memory>

namespace scriptutils {

namespace {

// Larger requests are refused rather than allocated: a script must not exhaust memory.
constexpr int kMaxRandomBytes = 64 * 1024 * 1024;
constexpr qsizetype kMaxInflatedBytes = qsizetype(512) * 1024 * 1024;

QByteArray bytesArg(const QList<js::Value> &args, int i)
{
    return i < args.size() ? args.at(i).toByteList().value_or(QByteArray()) : QByteArray();
}

QString textArg(const QList<js::Value> &args, int i)
{
    return i < args.size() ? args.at(i).toString() : QStringLiteral("undefined");
}

std::optional<QByteArray> runZlib(const QByteArray &input, bool compress)
{
    z_stream stream{};
    const int init = compress
        ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)
        : inflateInit2(&stream, -15);
    if (init != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    QByteArray out;
    char chunk[16384];
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = compress ? deflate(&stream, Z_FINISH) : inflate(&stream, Z_FINISH);
        if (status == Z_STREAM_ERROR || status == Z_DATA_ERROR || status == Z_MEM_ERROR
            || status == Z_NEED_DICT)
            break;
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        if (out.size() > kMaxInflatedBytes) {
            status = Z_MEM_ERROR;
            break;
        }
        // Input exhausted without the end of the stream: truncated data.
        if (!compress && status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    } while (status != Z_STREAM_END);
    if (compress)
        deflateEnd(&stream);
    else
        inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray aesEncrypt(const QByteArray &input, const QString &mode, const QByteArray &key,
                      const QByteArray &iv)
{
    const bool ecb = mode.contains(QLatin1String("ecb"));
    const EVP_CIPHER *cipher = nullptr;
    switch (key.size()) {
    case 16: cipher = ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc(); break;
    case 24: cipher = ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc(); break;
    case 32: cipher = ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc(); break;
    default: return {};
    }
    // A short initialization vector is filled up with zero bytes.
    QByteArray vector = iv.left(16);
    vector.append(QByteArray(16 - vector.size(), '\0'));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr,
                                   reinterpret_cast<const unsigned char *>(key.constData()),
                                   ecb ? nullptr : reinterpret_cast<const unsigned char *>(vector.constData())) != 1)
        return {};
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto *dest = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_EncryptUpdate(ctx.get(), dest, &written,
                          reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), dest + written, &finalWritten) != 1)
        return {};
    out.truncate(written + finalWritten);
    return out;
}

QByteArray rsaEncrypt(const QByteArray &input, const QString &pemKey)
{
    QString cleaned = pemKey;
    cleaned.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    cleaned.remove(QStringLiteral("-----END PUBLIC KEY-----"));
    cleaned.remove(QLatin1Char('\n'));
    const auto decoded = QByteArray::fromBase64Encoding(cleaned.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || cleaned.toLatin1() != cleaned.toUtf8())
        return {};
    const QByteArray der = decoded.decoded;
    // SubjectPublicKeyInfo first (what PEM public-key blocks carry), then a bare PKCS #1 key.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    EVP_PKEY *raw = d2i_PUBKEY(nullptr, &p, long(der.size()));
    if (!raw) {
        p = reinterpret_cast<const unsigned char *>(der.constData());
        raw = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()));
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return {};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
        return {};
    size_t outLength = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLength, in, size_t(input.size())) != 1)
        return {};
    QByteArray out(qsizetype(outLength), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength, in,
                         size_t(input.size())) != 1)
        return {};
    out.truncate(qsizetype(outLength));
    return out;
}

std::optional<QByteArray> deflateRaw(const QByteArray &input) { return runZlib(input, true); }
std::optional<QByteArray> inflateRaw(const QByteArray &input) { return runZlib(input, false); }

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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
    return decodeUtf8(bytes).value_or(QString());
}

void install(const js::Context &context, const js::Value &lx)
{
    using Args = QList<js::Value>;
    const js::Value utils = context.object();
    const js::Value crypto = context.object();
    const js::Value zlib = context.object();
    const js::Value buffer = context.object();

    crypto.setProperty(QStringLiteral("md5"), context.function(QStringLiteral("md5"), [](const js::Context &c, const Args &a) {
        return c.string(md5Hex(textArg(a, 0)));
    }));
    crypto.setProperty(QStringLiteral("randomBytes"), context.function(QStringLiteral("randomBytes"), [](const js::Context &c, const Args &a) {
        const int size = a.isEmpty() ? 0 : a.at(0).toInt32();
        if (size <= 0 || size > kMaxRandomBytes)
            return c.array();
        QByteArray bytes(size, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), size) != 1)
            return c.array();
        return c.byteList(bytes);
    }));
    crypto.setProperty(QStringLiteral("aesEncrypt"), context.function(QStringLiteral("aesEncrypt"), [](const js::Context &c, const Args &a) {
        return c.byteList(aesEncrypt(bytesArg(a, 0), textArg(a, 1), bytesArg(a, 2), bytesArg(a, 3)));
    }));
    crypto.setProperty(QStringLiteral("rsaEncrypt"), context.function(QStringLiteral("rsaEncrypt"), [](const js::Context &c, const Args &a) {
        return c.byteList(rsaEncrypt(bytesArg(a, 0), textArg(a, 1)));
    }));
    zlib.setProperty(QStringLiteral("_inflateSync"), context.function(QStringLiteral("_inflateSync"), [](const js::Context &c, const Args &a) {
        const auto out = inflateRaw(bytesArg(a, 0));
        return out ? c.byteList(*out) : c.undefined();
    }));
    zlib.setProperty(QStringLiteral("_deflateSync"), context.function(QStringLiteral("_deflateSync"), [](const js::Context &c, const Args &a) {
        const auto out = deflateRaw(bytesArg(a, 0));
        return out ? c.byteList(*out) : c.undefined();
    }));
    buffer.setProperty(QStringLiteral("from"), context.function(QStringLiteral("from"), [](const js::Context &c, const Args &a) {
        if (a.isEmpty())
            return c.array();
        if (a.at(0).isString())
            return c.byteList(a.at(0).toString().toUtf8());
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
