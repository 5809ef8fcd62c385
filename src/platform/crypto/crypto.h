#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

// Ciphers, hashes and random bytes over OpenSSL 3, for the platforms' request and lyric formats
// and the scripts' utilities. Pure functions; any thread.
// Errors: domain "Crypto", codes below.
namespace crypto {

enum Code {
    BadKey = -1,        // key or IV of the wrong size, or a public key that cannot be read
    Failed = -2,        // the operation failed (bad padding, input not a whole number of blocks, ...)
    NoRandom = -3,      // the random source failed
};

enum class Padding { PKCS7, None };

// AES with a 16, 24 or 32 byte key (AES-128/192/256). Without padding the input must be a whole
// number of 16-byte blocks.
Result<QByteArray> aesEcbEncrypt(const QByteArray &data, const QByteArray &key, Padding padding = Padding::PKCS7);
Result<QByteArray> aesEcbDecrypt(const QByteArray &data, const QByteArray &key, Padding padding = Padding::PKCS7);
// iv: 16 bytes.
Result<QByteArray> aesCbcEncrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv,
                                 Padding padding = Padding::PKCS7);
Result<QByteArray> aesCbcDecrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv,
                                 Padding padding = Padding::PKCS7);

// Three-key triple DES (24-byte key), ECB. Without padding the input must be a whole number of
// 8-byte blocks.
Result<QByteArray> tripleDesEcbEncrypt(const QByteArray &data, const QByteArray &key, Padding padding = Padding::PKCS7);
Result<QByteArray> tripleDesEcbDecrypt(const QByteArray &data, const QByteArray &key, Padding padding = Padding::PKCS7);

// An RSA public key.
class RsaPublicKey {
public:
    // PEM text ("BEGIN PUBLIC KEY" or "BEGIN RSA PUBLIC KEY"), or the bare Base64 body of a
    // "PUBLIC KEY" block.
    static Result<RsaPublicKey> fromPem(const QString &pem);
    // Big-endian unsigned modulus and exponent bytes.
    static Result<RsaPublicKey> fromComponents(const QByteArray &modulus, const QByteArray &exponent);

    int sizeInBytes() const;
    evp_pkey_st *get() const { return m_key.get(); }

private:
    explicit RsaPublicKey(std::shared_ptr<evp_pkey_st> key) : m_key(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> m_key;
};

// Textbook RSA (no padding): data is read as one big-endian number, which must be smaller than
// the modulus; shorter input is left-padded with zero bytes. The result is as long as the modulus.
Result<QByteArray> rsaEncryptRaw(const QByteArray &data, const RsaPublicKey &key);

QByteArray md5(const QByteArray &data);
QString md5Hex(const QByteArray &data);        // lowercase
QByteArray sha256(const QByteArray &data);
QString sha256Hex(const QByteArray &data);     // lowercase

// Bytes from the system's secure random source.
Result<QByteArray> randomBytes(qsizetype count);

// libcrypto is loaded at the first call that needs it (a few ms); this loads it now, so a first
// request does not wait for it. Any thread; later calls do nothing.
void preload();

} // namespace crypto
