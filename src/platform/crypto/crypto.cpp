/*
 * Provides AES and 3DES ciphers, unpadded RSA public-key encryption, hashes and random bytes, and
 * reports failures as Error values. Everything except the hashes goes through one shared table of
 * libcrypto functions, filled on first use and only read afterwards. The cipher entry points check
 * key and IV sizes, fetch the table and meet in runCipher(). RSA works in two stages: a key is
 * first built from text or from its numbers, then passed to the encryption. An existing key
 * implies a loaded table, so the code that uses keys takes the table without checking it.
 */
#include "crypto.h"

#include "platform/libs/lazylibrary.h"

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

// libcrypto is loaded at its first use, not linked (see lazylibrary): it is one of the largest
// libraries a start would otherwise load and relocate before main(), and nothing before the
// first frame needs it. The table is resolved once (thread-safe).
struct Lib {
    // decltype only reads the type from the OpenSSL header and never evaluates the name, so these
    // fields match the real signatures without making the binary need libcrypto at link time.
    decltype(&::EVP_CIPHER_CTX_new) cipherCtxNew;
    decltype(&::EVP_CIPHER_CTX_free) cipherCtxFree;
    decltype(&::EVP_CipherInit_ex2) cipherInit;
    decltype(&::EVP_CIPHER_CTX_set_padding) cipherSetPadding;
    decltype(&::EVP_CIPHER_CTX_get_block_size) cipherBlockSize;
    decltype(&::EVP_CipherUpdate) cipherUpdate;
    decltype(&::EVP_CipherFinal_ex) cipherFinal;
    decltype(&::EVP_aes_128_cbc) aes128Cbc;
    decltype(&::EVP_aes_128_ecb) aes128Ecb;
    decltype(&::EVP_aes_192_cbc) aes192Cbc;
    decltype(&::EVP_aes_192_ecb) aes192Ecb;
    decltype(&::EVP_aes_256_cbc) aes256Cbc;
    decltype(&::EVP_aes_256_ecb) aes256Ecb;
    decltype(&::EVP_des_ede3_ecb) desEde3Ecb;
    decltype(&::EVP_PKEY_free) pkeyFree;
    decltype(&::EVP_PKEY_get_size) pkeySize;
    decltype(&::EVP_PKEY_CTX_free) pkeyCtxFree;
    decltype(&::EVP_PKEY_CTX_new_from_name) pkeyCtxFromName;
    decltype(&::EVP_PKEY_CTX_new_from_pkey) pkeyCtxFromPkey;
    decltype(&::EVP_PKEY_fromdata_init) pkeyFromDataInit;
    decltype(&::EVP_PKEY_fromdata) pkeyFromData;
    decltype(&::EVP_PKEY_encrypt_init) pkeyEncryptInit;
    decltype(&::EVP_PKEY_CTX_set_rsa_padding) pkeySetRsaPadding;
    decltype(&::EVP_PKEY_encrypt) pkeyEncrypt;
    decltype(&::OSSL_DECODER_CTX_new_for_pkey) decoderCtxNew;
    decltype(&::OSSL_DECODER_CTX_free) decoderCtxFree;
    decltype(&::OSSL_DECODER_from_data) decoderFromData;
    decltype(&::OSSL_PARAM_BLD_new) paramBldNew;
    decltype(&::OSSL_PARAM_BLD_free) paramBldFree;
    decltype(&::OSSL_PARAM_BLD_push_BN) paramBldPushBn;
    decltype(&::OSSL_PARAM_BLD_to_param) paramBldToParam;
    decltype(&::OSSL_PARAM_free) paramFree;
    decltype(&::BN_bin2bn) bnBin2bn;
    decltype(&::BN_is_zero) bnIsZero;
    decltype(&::BN_free) bnFree;
    decltype(&::RAND_bytes) randBytes;
};

// An empty error means the table may be used. With any other text the table must not be called,
// since its entries start out null.
struct LoadedLib {
    Lib table{};
    QString error;
};

// The static local runs the loader once, and threads arriving meanwhile wait for it. A failed load
// is kept as well: later calls get the same error and no new attempt is made while the process
// runs.
const LoadedLib &libState()
{
    static const LoadedLib state = [] {
        using lazylibrary::symbol;
        LoadedLib s;
        Lib &t = s.table;
        // The major version of the headers: the structures and calls used here must match.
        s.error = lazylibrary::load("crypto", int(OPENSSL_VERSION_MAJOR), {
            symbol(t.cipherCtxNew, "EVP_CIPHER_CTX_new"),
            symbol(t.cipherCtxFree, "EVP_CIPHER_CTX_free"),
            symbol(t.cipherInit, "EVP_CipherInit_ex2"),
            symbol(t.cipherSetPadding, "EVP_CIPHER_CTX_set_padding"),
            symbol(t.cipherBlockSize, "EVP_CIPHER_CTX_get_block_size"),
            symbol(t.cipherUpdate, "EVP_CipherUpdate"),
            symbol(t.cipherFinal, "EVP_CipherFinal_ex"),
            symbol(t.aes128Cbc, "EVP_aes_128_cbc"),
            symbol(t.aes128Ecb, "EVP_aes_128_ecb"),
            symbol(t.aes192Cbc, "EVP_aes_192_cbc"),
            symbol(t.aes192Ecb, "EVP_aes_192_ecb"),
            symbol(t.aes256Cbc, "EVP_aes_256_cbc"),
            symbol(t.aes256Ecb, "EVP_aes_256_ecb"),
            symbol(t.desEde3Ecb, "EVP_des_ede3_ecb"),
            symbol(t.pkeyFree, "EVP_PKEY_free"),
            symbol(t.pkeySize, "EVP_PKEY_get_size"),
            symbol(t.pkeyCtxFree, "EVP_PKEY_CTX_free"),
            symbol(t.pkeyCtxFromName, "EVP_PKEY_CTX_new_from_name"),
            symbol(t.pkeyCtxFromPkey, "EVP_PKEY_CTX_new_from_pkey"),
            symbol(t.pkeyFromDataInit, "EVP_PKEY_fromdata_init"),
            symbol(t.pkeyFromData, "EVP_PKEY_fromdata"),
            symbol(t.pkeyEncryptInit, "EVP_PKEY_encrypt_init"),
            symbol(t.pkeySetRsaPadding, "EVP_PKEY_CTX_set_rsa_padding"),
            symbol(t.pkeyEncrypt, "EVP_PKEY_encrypt"),
            symbol(t.decoderCtxNew, "OSSL_DECODER_CTX_new_for_pkey"),
            symbol(t.decoderCtxFree, "OSSL_DECODER_CTX_free"),
            symbol(t.decoderFromData, "OSSL_DECODER_from_data"),
            symbol(t.paramBldNew, "OSSL_PARAM_BLD_new"),
            symbol(t.paramBldFree, "OSSL_PARAM_BLD_free"),
            symbol(t.paramBldPushBn, "OSSL_PARAM_BLD_push_BN"),
            symbol(t.paramBldToParam, "OSSL_PARAM_BLD_to_param"),
            symbol(t.paramFree, "OSSL_PARAM_free"),
            symbol(t.bnBin2bn, "BN_bin2bn"),
            symbol(t.bnIsZero, "BN_is_zero"),
            symbol(t.bnFree, "BN_free"),
            symbol(t.randBytes, "RAND_bytes"),
        });
        return s;
    }();
    return state;
}

// The table, or null with the reason in *error.
const Lib *lib(QString *error = nullptr)
{
    const LoadedLib &state = libState();
    // This test is the only gate to the table, so callers must check for null unless they hold
    // something that libcrypto already made.
    if (!state.error.isEmpty()) {
        if (error)
            *error = state.error;
        return nullptr;
    }
    return &state.table;
}

Error cryptoError(Code code, const QString &message)
{
    return Error{QStringLiteral("Crypto"), code, message};
}

// The caller picks the code, so a missing library shows up as that operation's own kind of
// failure: Failed for ciphers, BadKey for building keys, NoRandom for random bytes.
Error unavailable(Code code, const QString &why)
{
    return cryptoError(code, QStringLiteral("OpenSSL is not available: ") + why);
}

// Owners of what libcrypto made; only a loaded library hands out anything to free.
struct CipherCtxFree {
    // unique_ptr skips its deleter for a null pointer, so lib() is dereferenced here only when a
    // context was really created. The same holds for the other deleters below.
    void operator()(EVP_CIPHER_CTX *p) const { lib()->cipherCtxFree(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *p) const { lib()->pkeyCtxFree(p); }
};
struct DecoderCtxFree {
    void operator()(OSSL_DECODER_CTX *p) const { lib()->decoderCtxFree(p); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD *p) const { lib()->paramBldFree(p); }
};
struct ParamsFree {
    void operator()(OSSL_PARAM *p) const { lib()->paramFree(p); }
};
struct BigNumFree {
    void operator()(BIGNUM *p) const { lib()->bnFree(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using DecoderCtx = std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxFree>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree>;
using Params = std::unique_ptr<OSSL_PARAM, ParamsFree>;
using BigNum = std::unique_ptr<BIGNUM, BigNumFree>;

// Takes over the caller's reference to the key. Copies of the result share one EVP_PKEY, which is
// freed when the last copy goes. Unlike unique_ptr, shared_ptr runs a custom deleter even for a
// null pointer, hence the check inside.
std::shared_ptr<evp_pkey_st> ownKey(EVP_PKEY *key)
{
    return std::shared_ptr<evp_pkey_st>(key, [](EVP_PKEY *p) {
        if (p)
            lib()->pkeyFree(p);
    });
}

// A borrowed view: it is valid only while the array lives unchanged. An empty array still gives a
// non-null pointer, so code that wants to pass "none" has to pass nullptr itself.
const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// keySize is in bytes, so 16 selects AES-128 and 32 selects AES-256. Other sizes give null, which
// aes() rules out before calling.
const EVP_CIPHER *aesCipher(const Lib &c, qsizetype keySize, bool cbc)
{
    switch (keySize) {
    case 16: return cbc ? c.aes128Cbc() : c.aes128Ecb();
    case 24: return cbc ? c.aes192Cbc() : c.aes192Ecb();
    case 32: return cbc ? c.aes256Cbc() : c.aes256Ecb();
    default: return nullptr;
    }
}

// The shared path of all ciphers: set up a context, feed the whole input in one update, then
// finish. Key and IV sizes must already fit the cipher, because OpenSSL receives them here as bare
// pointers without lengths.
Result<QByteArray> runCipher(const Lib &c, const EVP_CIPHER *cipher, bool encrypt, const QByteArray &data,
                             const QByteArray &key, const QByteArray &iv, Padding padding)
{
    // The EVP calls count in int. Keeping one maximum block in reserve lets the output, which can
    // be longer than the input, fit an int too.
    if (data.size() > std::numeric_limits<int>::max() - EVP_MAX_BLOCK_LENGTH)
        return cryptoError(Failed, QStringLiteral("input too large"));
    CipherCtx ctx(c.cipherCtxNew());
    // An empty IV becomes nullptr, as ECB has none. The context must be initialised before the
    // padding and block size calls below, which act on the chosen cipher.
    if (!ctx || !c.cipherInit(ctx.get(), cipher, bytes(key), iv.isEmpty() ? nullptr : bytes(iv), encrypt ? 1 : 0,
                              nullptr))
        return cryptoError(Failed, QStringLiteral("cipher setup failed"));
    // With padding off the input must be a whole number of blocks: 20 bytes for AES make
    // cipherFinal fail, while PKCS7 would fill them up to 32.
    c.cipherSetPadding(ctx.get(), padding == Padding::PKCS7 ? 1 : 0);
    // Padding adds at most one block. For AES, 16 bytes of input grow to 32, exactly the 16 + 16
    // reserved here.
    QByteArray out(data.size() + c.cipherBlockSize(ctx.get()), Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    int tail = 0;
    // The final call continues where the update stopped. Encrypting 20 bytes with AES and PKCS7,
    // the update writes 16, the final call pads the other 4 into a second block of 16, and the
    // result is cut to 32. When decrypting with padding, the last block is held back until the
    // final call, which checks and strips the padding.
    if (!c.cipherUpdate(ctx.get(), dst, &written, bytes(data), int(data.size()))
        || !c.cipherFinal(ctx.get(), dst + written, &tail)) {
        return cryptoError(Failed, encrypt ? QStringLiteral("encryption failed")
                                           : QStringLiteral("decryption failed (wrong key, padding or length)"));
    }
    out.truncate(written + tail);
    return out;
}

// Sizes are checked before the library is fetched, so a wrong key or IV length gives BadKey even
// where OpenSSL cannot be loaded.
Result<QByteArray> aes(bool encrypt, bool cbc, const QByteArray &data, const QByteArray &key, const QByteArray &iv,
                       Padding padding)
{
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        return cryptoError(BadKey, QStringLiteral("AES key must be 16, 24 or 32 bytes"));
    if (cbc && iv.size() != 16)
        return cryptoError(BadKey, QStringLiteral("AES-CBC needs a 16-byte IV"));
    QString why;
    const Lib *c = lib(&why);
    if (!c)
        return unavailable(Failed, why);
    return runCipher(*c, aesCipher(*c, key.size(), cbc), encrypt, data, key, iv, padding);
}

// The 24 bytes are three DES keys of 8 bytes each. Blocks are 8 bytes, so PKCS7 turns 10 bytes of
// data into 16.
Result<QByteArray> tripleDes(bool encrypt, const QByteArray &data, const QByteArray &key, Padding padding)
{
    if (key.size() != 24)
        return cryptoError(BadKey, QStringLiteral("3DES key must be 24 bytes"));
    QString why;
    const Lib *c = lib(&why);
    if (!c)
        return unavailable(Failed, why);
    return runCipher(*c, c->desEde3Ecb(), encrypt, data, key, QByteArray(), padding);
}

// An owned public key read from PEM or DER, or null.
EVP_PKEY *decodeKey(const Lib &c, const QByteArray &encoded, const char *format)
{
    // Declared before ctx because the decoder keeps this address and writes the key through it;
    // ctx is then destroyed first.
    EVP_PKEY *key = nullptr;
    DecoderCtx ctx(c.decoderCtxNew(&key, format, nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    // The decoder moves the pointer and the length past what it reads, so it gets local copies.
    const unsigned char *in = bytes(encoded);
    size_t length = size_t(encoded.size());
    if (!ctx || !c.decoderFromData(ctx.get(), &in, &length)) {
        if (key)
            c.pkeyFree(key);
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

// Accepts PEM text with its BEGIN line, or the bare base64 of the DER bytes. Input that is neither
// leaves key null and ends in the same BadKey error as an unreadable key.
Result<RsaPublicKey> RsaPublicKey::fromPem(const QString &pem)
{
    QString why;
    const Lib *c = lib(&why);
    if (!c)
        return unavailable(BadKey, why);
    // Characters outside Latin-1 are not preserved here, so they cannot pass as key data. In the
    // bare form only line breaks are removed; the strict base64 decoding rejects other stray
    // characters, inner spaces included.
    const QByteArray text = pem.trimmed().toLatin1();
    EVP_PKEY *key = nullptr;
    if (text.contains("-----BEGIN")) {
        key = decodeKey(*c, text, "PEM");
    } else if (auto der = QByteArray::fromBase64Encoding(QByteArray(text).replace('\n', "").replace('\r', ""),
                                                         QByteArray::AbortOnBase64DecodingErrors)) {
        key = decodeKey(*c, *der, "DER");
    }
    if (!key)
        return cryptoError(BadKey, QStringLiteral("cannot read the RSA public key"));
    return RsaPublicKey(ownKey(key));
}

// Both numbers are unsigned with the most significant byte first: the exponent bytes 01 00 01 mean
// 65537.
Result<RsaPublicKey> RsaPublicKey::fromComponents(const QByteArray &modulus, const QByteArray &exponent)
{
    QString why;
    const Lib *c = lib(&why);
    if (!c)
        return unavailable(BadKey, why);
    BigNum n(c->bnBin2bn(bytes(modulus), int(modulus.size()), nullptr));
    BigNum e(c->bnBin2bn(bytes(exponent), int(exponent.size()), nullptr));
    // An empty array converts to the number 0, so the zero test is what catches it.
    if (!n || !e || c->bnIsZero(n.get()) || c->bnIsZero(e.get()))
        return cryptoError(BadKey, QStringLiteral("RSA modulus and exponent must not be empty"));
    ParamBld builder(c->paramBldNew());
    // The builder stores only pointers to n and e, so both must stay alive until paramBldToParam
    // has run.
    if (!builder || !c->paramBldPushBn(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !c->paramBldPushBn(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return cryptoError(BadKey, QStringLiteral("cannot build the RSA public key"));
    Params params(c->paramBldToParam(builder.get()));
    PkeyCtx ctx(c->pkeyCtxFromName(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    // These EVP calls may return negative values as well as 0 on failure, so a plain truth test
    // would take some failures for success.
    if (!params || !ctx || c->pkeyFromDataInit(ctx.get()) <= 0
        || c->pkeyFromData(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return cryptoError(BadKey, QStringLiteral("cannot build the RSA public key"));
    return RsaPublicKey(ownKey(key));
}

// The modulus length, 256 for a 2048-bit key. rsaEncryptRaw() uses it both as the input limit and
// as the output size.
int RsaPublicKey::sizeInBytes() const
{
    return lib()->pkeySize(m_key.get());   // a key exists only once the library is loaded
}

Result<QByteArray> rsaEncryptRaw(const QByteArray &data, const RsaPublicKey &key)
{
    const Lib *c = lib();   // loaded: the key was made with it
    const int size = key.sizeInBytes();
    // Must come before the padding below, which would otherwise ask for a negative number of
    // zeros.
    if (data.size() > size)
        return cryptoError(Failed, QStringLiteral("input longer than the RSA modulus"));
    // Without RSA padding OpenSSL wants input exactly as long as the modulus. Zeros in front leave
    // the big-endian number unchanged: 100 bytes under a 256-byte key get 156 zeros.
    const QByteArray block = QByteArray(size - data.size(), '\0') + data;
    PkeyCtx ctx(c->pkeyCtxFromPkey(nullptr, key.get(), nullptr));
    // Goes in as the room in out and comes back as the number of bytes written.
    size_t outLength = size_t(size);
    QByteArray out(size, Qt::Uninitialized);
    // Input of full length can still fail here, since its value as a number must be below the
    // modulus.
    if (!ctx || c->pkeyEncryptInit(ctx.get()) <= 0 || c->pkeySetRsaPadding(ctx.get(), RSA_NO_PADDING) <= 0
        || c->pkeyEncrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength, bytes(block),
                          size_t(block.size())) <= 0)
        return cryptoError(Failed, QStringLiteral("RSA encryption failed (input not below the modulus?)"));
    out.truncate(qsizetype(outLength));
    return out;
}

// The hashes use Qt and not the table, so they neither trigger the load nor depend on its outcome.
QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// 32 lowercase hex digits for the 16-byte digest.
QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(md5(data).toHex());
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// 64 lowercase hex digits for the 32-byte digest.
QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(sha256(data).toHex());
}

Result<QByteArray> randomBytes(qsizetype count)
{
    // RAND_bytes takes an int, so larger counts are refused instead of being cut by the cast
    // below.
    if (count < 0 || count > std::numeric_limits<int>::max())
        return cryptoError(NoRandom, QStringLiteral("invalid byte count"));
    QByteArray out(count, Qt::Uninitialized);
    // Zero bytes succeed without touching the library.
    if (count == 0)
        return out;
    QString why;
    const Lib *c = lib(&why);
    if (!c)
        return unavailable(NoRandom, why);
    // Only 1 means success. On any other result the buffer may still hold uninitialised memory, so
    // it is dropped.
    if (c->randBytes(reinterpret_cast<unsigned char *>(out.data()), int(count)) != 1)
        return cryptoError(NoRandom, QStringLiteral("the random source failed"));
    return out;
}

// Pays the loading cost now, so a later call does not. The outcome is not reported here: a failed
// load appears as an error from the first operation that needs the table.
void preload()
{
    lib();
}

} // namespace crypto
