#include "crypto.h"

#include <QCryptographicHash>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <limits>

namespace crypto {

namespace {

Error cryptoError(Code code, const QString &message)
{
    return Error{QStringLiteral("Crypto"), code, message};
}

template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DecoderCtx = std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

std::shared_ptr<evp_pkey_st> ownKey(EVP_PKEY *key)
{
    return std::shared_ptr<evp_pkey_st>(key, EVP_PKEY_free);
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

const EVP_CIPHER *aesCipher(qsizetype keySize, bool cbc)
{
    switch (keySize) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

Result<QByteArray> runCipher(const EVP_CIPHER *cipher, bool encrypt, const QByteArray &data, const QByteArray &key,
                             const QByteArray &iv, Padding padding)
{
    if (data.size() > std::numeric_limits<int>::max() - EVP_MAX_BLOCK_LENGTH)
        return cryptoError(Failed, QStringLiteral("input too large"));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_CipherInit_ex2(ctx.get(), cipher, bytes(key), iv.isEmpty() ? nullptr : bytes(iv),
                                    encrypt ? 1 : 0, nullptr))
        return cryptoError(Failed, QStringLiteral("cipher setup failed"));
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding == Padding::PKCS7 ? 1 : 0);
    QByteArray out(data.size() + EVP_CIPHER_CTX_get_block_size(ctx.get()), Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    int tail = 0;
    if (!EVP_CipherUpdate(ctx.get(), dst, &written, bytes(data), int(data.size()))
        || !EVP_CipherFinal_ex(ctx.get(), dst + written, &tail)) {
        return cryptoError(Failed, encrypt ? QStringLiteral("encryption failed")
                                           : QStringLiteral("decryption failed (wrong key, padding or length)"));
    }
    out.truncate(written + tail);
    return out;
}

Result<QByteArray> aes(bool encrypt, bool cbc, const QByteArray &data, const QByteArray &key, const QByteArray &iv,
                       Padding padding)
{
    const EVP_CIPHER *cipher = aesCipher(key.size(), cbc);
    if (!cipher)
        return cryptoError(BadKey, QStringLiteral("AES key must be 16, 24 or 32 bytes"));
    if (cbc && iv.size() != 16)
        return cryptoError(BadKey, QStringLiteral("AES-CBC needs a 16-byte IV"));
    return runCipher(cipher, encrypt, data, key, iv, padding);
}

Result<QByteArray> tripleDes(bool encrypt, const QByteArray &data, const QByteArray &key, Padding padding)
{
    if (key.size() != 24)
        return cryptoError(BadKey, QStringLiteral("3DES key must be 24 bytes"));
    return runCipher(EVP_des_ede3_ecb(), encrypt, data, key, QByteArray(), padding);
}

// An owned public key read from PEM or DER, or null.
EVP_PKEY *decodeKey(const QByteArray &encoded, const char *format)
{
    EVP_PKEY *key = nullptr;
    DecoderCtx ctx(OSSL_DECODER_CTX_new_for_pkey(&key, format, nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    const unsigned char *in = bytes(encoded);
    size_t length = size_t(encoded.size());
    if (!ctx || !OSSL_DECODER_from_data(ctx.get(), &in, &length)) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

} // namespace

Result<QByteArray> aesEcbEncrypt(const QByteArray &data, const QByteArray &key, Padding padding)
{
    return aes(true, false, data, key, {}, padding);
}

Result<QByteArray> aesEcbDecrypt(const QByteArray &data, const QByteArray &key, Padding padding)
{
    return aes(false, false, data, key, {}, padding);
}

Result<QByteArray> aesCbcEncrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv, Padding padding)
{
    return aes(true, true, data, key, iv, padding);
}

Result<QByteArray> aesCbcDecrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv, Padding padding)
{
    return aes(false, true, data, key, iv, padding);
}

Result<QByteArray> tripleDesEcbEncrypt(const QByteArray &data, const QByteArray &key, Padding padding)
{
    return tripleDes(true, data, key, padding);
}

Result<QByteArray> tripleDesEcbDecrypt(const QByteArray &data, const QByteArray &key, Padding padding)
{
    return tripleDes(false, data, key, padding);
}

Result<RsaPublicKey> RsaPublicKey::fromPem(const QString &pem)
{
    const QByteArray text = pem.trimmed().toLatin1();
    EVP_PKEY *key = nullptr;
    if (text.contains("-----BEGIN")) {
        key = decodeKey(text, "PEM");
    } else if (auto der = QByteArray::fromBase64Encoding(QByteArray(text).replace('\n', "").replace('\r', ""),
                                                         QByteArray::AbortOnBase64DecodingErrors)) {
        key = decodeKey(*der, "DER");
    }
    if (!key)
        return cryptoError(BadKey, QStringLiteral("cannot read the RSA public key"));
    return RsaPublicKey(ownKey(key));
}

Result<RsaPublicKey> RsaPublicKey::fromComponents(const QByteArray &modulus, const QByteArray &exponent)
{
    BigNum n(BN_bin2bn(bytes(modulus), int(modulus.size()), nullptr));
    BigNum e(BN_bin2bn(bytes(exponent), int(exponent.size()), nullptr));
    if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get()))
        return cryptoError(BadKey, QStringLiteral("RSA modulus and exponent must not be empty"));
    ParamBld builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return cryptoError(BadKey, QStringLiteral("cannot build the RSA public key"));
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return cryptoError(BadKey, QStringLiteral("cannot build the RSA public key"));
    return RsaPublicKey(ownKey(key));
}

int RsaPublicKey::sizeInBytes() const
{
    return EVP_PKEY_get_size(m_key.get());
}

Result<QByteArray> rsaEncryptRaw(const QByteArray &data, const RsaPublicKey &key)
{
    const int size = key.sizeInBytes();
    if (data.size() > size)
        return cryptoError(Failed, QStringLiteral("input longer than the RSA modulus"));
    const QByteArray block = QByteArray(size - data.size(), '\0') + data;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    size_t outLength = size_t(size);
    QByteArray out(size, Qt::Uninitialized);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0
        || EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength, bytes(block),
                            size_t(block.size())) <= 0)
        return cryptoError(Failed, QStringLiteral("RSA encryption failed (input not below the modulus?)"));
    out.truncate(qsizetype(outLength));
    return out;
}

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(md5(data).toHex());
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(sha256(data).toHex());
}

Result<QByteArray> randomBytes(qsizetype count)
{
    if (count < 0 || count > std::numeric_limits<int>::max())
        return cryptoError(NoRandom, QStringLiteral("invalid byte count"));
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(count)) != 1)
        return cryptoError(NoRandom, QStringLiteral("the random source failed"));
    return out;
}

} // namespace crypto
