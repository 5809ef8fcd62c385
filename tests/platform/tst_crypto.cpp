/*
 * Compares the crypto wrappers with fixed answers and checks which error code each kind of bad
 * input gives. The symmetric tests are tables whose Cipher column is turned into a library call by
 * encrypt() and decrypt(), so one body serves AES-ECB, AES-CBC and triple DES. The RSA tests load
 * one key from several encodings and expect the same cipher text from each. Hashes are compared in
 * hex and raw form, and random bytes only by length and by being different.
 */
#include "platform/crypto/crypto.h"

#include <QtTest>

// Expected values were computed with the openssl command line (enc, pkeyutl, dgst).
namespace {

// The length matters: 24 bytes is one and a half AES blocks but exactly three DES blocks. So
// without padding it is valid input for triple DES and an error for AES.
const QByteArray kPlain = QByteArrayLiteral("Tavrin known answer text");   // 24 bytes
// 32 bytes, a whole number of AES blocks, as the rows without padding need.
const QByteArray kBlocks = QByteArrayLiteral("0123456789abcdef0123456789ABCDEF");  // two blocks
const QByteArray kKey16 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// Serves both as the AES-192 key and as the triple DES key, since each takes 24 bytes.
const QByteArray kKey24 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
const QByteArray kKey32 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// 16 bytes, one AES block. encrypt() and decrypt() both pass it for CBC, so the two directions
// agree on it; the ECB modes take none.
const QByteArray kIv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

// The same RSA key as kRsaPublicPem and as kModulus with exponent 65537. This form wraps the key
// in a structure that also names the algorithm, while the RSA PUBLIC KEY form holds just modulus
// and exponent. Change one of the three and the others must change with it, along with
// kRsaOfSecret.
const QString kPublicPem = QStringLiteral(
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCsPkkFqEI1D5qYT5JvkwlPWeOw\n"
    "ODfjc9MKXxQH5rCekAZG9AcXFF9QWkZ5BFGJiGxoNNxv/dPaU0JovcvCZdPqvAaU\n"
    "zqpFC8DY/7OF7TO5uz+S/RrvHJQcWWRrvFg3Tmd6Xc/6JGz85xAwviJSXL8PLbbX\n"
    "Uk1xLtjSUaRBNE8NuwIDAQAB\n"
    "-----END PUBLIC KEY-----\n");
const QString kRsaPublicPem = QStringLiteral(
    "-----BEGIN RSA PUBLIC KEY-----\n"
    "MIGJAoGBAKw+SQWoQjUPmphPkm+TCU9Z47A4N+Nz0wpfFAfmsJ6QBkb0BxcUX1Ba\n"
    "RnkEUYmIbGg03G/909pTQmi9y8Jl0+q8BpTOqkULwNj/s4XtM7m7P5L9Gu8clBxZ\n"
    "ZGu8WDdOZ3pdz/okbPznEDC+IlJcvw8tttdSTXEu2NJRpEE0Tw27AgMBAAE=\n"
    "-----END RSA PUBLIC KEY-----\n");
// 128 bytes, the size rsaRaw() expects from the loaded key. rsaFailures() also uses it as a
// message that has the right length but is too large a number.
const QByteArray kModulus = QByteArray::fromHex(
    "AC3E4905A842350F9A984F926F93094F59E3B03837E373D30A5F1407E6B09E900646F40717145F505A4679045189886C"
    "6834DC6FFDD3DA534268BDCBC265D3EABC0694CEAA450BC0D8FFB385ED33B9BB3F92FD1AEF1C941C59646BBC58374E67"
    "7A5DCFFA246CFCE71030BE22525CBF0F2DB6D7524D712ED8D251A441344F0DBB");
// "secret" encrypted under the key above with no random padding. Raw RSA gives the same output
// each time, which is what makes a fixed answer possible.
const QByteArray kRsaOfSecret = QByteArray::fromHex(
    "5b093e8d37c2f82e9c52707c3e6f853b907e94d8857554bd3d6cd5b4529c0feba205497b13cb3b863dd0f4ed34b87e76"
    "707d64f31872d1ca87589e343d5809528634658acd1c80aed4964e328604cbf7f558a0305d0440b3cff5003c5861ad0f"
    "93dafc77d0e19c9f482ad21124d2ced5a9286af32baf530c35ba9d84c19219d7");

enum class Cipher { AesEcb, AesCbc, TripleDes };

// The IV is used for CBC alone. Each enumerator returns from inside the switch, so the Error at
// the end is reached only by a value outside the enum, and makes the calling test fail.
Result<QByteArray> encrypt(Cipher c, const QByteArray &data, const QByteArray &key, crypto::Padding p)
{
    switch (c) {
    case Cipher::AesEcb: return crypto::aesEcbEncrypt(data, key, p);
    case Cipher::AesCbc: return crypto::aesCbcEncrypt(data, key, kIv, p);
    case Cipher::TripleDes: return crypto::tripleDesEcbEncrypt(data, key, p);
    }
    return Error{};
}

// Mirrors encrypt(): the same cipher, key, IV and padding must be given to get the plain text
// back.
Result<QByteArray> decrypt(Cipher c, const QByteArray &data, const QByteArray &key, crypto::Padding p)
{
    switch (c) {
    case Cipher::AesEcb: return crypto::aesEcbDecrypt(data, key, p);
    case Cipher::AesCbc: return crypto::aesCbcDecrypt(data, key, kIv, p);
    case Cipher::TripleDes: return crypto::tripleDesEcbDecrypt(data, key, p);
    }
    return Error{};
}

} // namespace

class tst_Crypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected lengths follow from the padding. PKCS7 adds at least one byte, so 24 bytes
    // become 32 under AES, with 8 added. Without padding the output is as long as the input.
    void knownAnswers_data()
    {
        using P = crypto::Padding;
        QTest::addColumn<Cipher>("cipher");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<P>("padding");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("expected");
        auto hex = [](const char *h) { return QByteArray::fromHex(h); };
        QTest::newRow("aes-128-ecb") << Cipher::AesEcb << kKey16 << P::PKCS7 << kPlain
                                     << hex("e7ad8f455015a57308ad581ccbd6505a29e861b7b9fe586934b33c31f4c21f4f");
        QTest::newRow("aes-192-ecb") << Cipher::AesEcb << kKey24 << P::PKCS7 << kPlain
                                     << hex("75c4f477b2eb56c5ff7da693622e821f234cfdfc546e22de225cd259ee3d954a");
        QTest::newRow("aes-256-ecb") << Cipher::AesEcb << kKey32 << P::PKCS7 << kPlain
                                     << hex("28e8eadc7d25b14f0e96cee19f396fc6edc76d2b42a0abc97abe97db40b3735e");
        QTest::newRow("aes-128-cbc") << Cipher::AesCbc << kKey16 << P::PKCS7 << kPlain
                                     << hex("a162036591b13401b312e4b7d7ad591dfb66925a5794debd2e9f89538e4e5584");
        QTest::newRow("aes-192-cbc") << Cipher::AesCbc << kKey24 << P::PKCS7 << kPlain
                                     << hex("938610c8234c05978a165b4c7bf2abc5b530c1610074f97b4b77154fca42edef");
        QTest::newRow("aes-256-cbc") << Cipher::AesCbc << kKey32 << P::PKCS7 << kPlain
                                     << hex("1b00d238a2e3edea80dc3d28938bfc3cecf43c8a31e772658c84dd7d859e9628");
        QTest::newRow("aes-128-ecb no padding") << Cipher::AesEcb << kKey16 << P::None << kBlocks
                                                << hex("281567ab2f4cf0d73d3198225b8b8393a5ba2b6280d433bccfe6a0461cb88c4e");
        QTest::newRow("aes-256-cbc no padding") << Cipher::AesCbc << kKey32 << P::None << kBlocks
                                                << hex("7e87929fae07012c810d8c1dc5559c841bb9910b3ddbccd66a7112eda9d74a10");
        // The input already fills three DES blocks, so PKCS7 adds a whole block of 8 and the
        // result is 32 bytes. Its first 24 bytes equal the row below, as ECB encrypts each block
        // on its own.
        QTest::newRow("3des-ecb") << Cipher::TripleDes << kKey24 << P::PKCS7 << kPlain
                                  << hex("db0c93d72be5852a6960df1c84f6605d50b02d08ca89255fa3cf6ec88bd97d73");
        QTest::newRow("3des-ecb no padding") << Cipher::TripleDes << kKey24 << P::None << kPlain
                                             << hex("db0c93d72be5852a6960df1c84f6605d50b02d08ca89255f");
    }

    void knownAnswers()
    {
        QFETCH(Cipher, cipher);
        QFETCH(QByteArray, key);
        QFETCH(crypto::Padding, padding);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, expected);
        const auto encrypted = encrypt(cipher, plain, key, padding);
        QVERIFY2(encrypted, qPrintable(encrypted ? QString() : encrypted.error().message));
        // Compared as hex so that a mismatch prints readable text.
        QCOMPARE(encrypted->toHex(), expected.toHex());
        // Decrypts the expected bytes and not the ones just produced, so each direction is held to
        // the reference by itself.
        const auto decrypted = decrypt(cipher, expected, key, padding);
        QVERIFY(decrypted);
        QCOMPARE(*decrypted, plain);
    }

    void failures_data()
    {
        using P = crypto::Padding;
        QTest::addColumn<Cipher>("cipher");
        QTest::addColumn<bool>("encrypting");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<P>("padding");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        // AES takes keys of 16, 24 or 32 bytes; one byte short of the smallest must be refused,
        // not filled up.
        QTest::newRow("aes key of 15 bytes") << Cipher::AesEcb << true << kKey16.left(15) << P::PKCS7 << kPlain << int(crypto::BadKey);
        // A two-part key of 16 bytes is not stretched to 24; the caller has to pass all three
        // parts.
        QTest::newRow("3des key of 16 bytes") << Cipher::TripleDes << true << kKey16 << P::PKCS7 << kPlain << int(crypto::BadKey);
        // 24 bytes leave half an AES block over, and with padding off nothing may fill it.
        QTest::newRow("no padding, partial block") << Cipher::AesEcb << true << kKey16 << P::None << kPlain << int(crypto::Failed);
        // Cipher text is a whole number of blocks even when the plain text was padded, so 20 bytes
        // cannot be decrypted.
        QTest::newRow("decrypt partial block") << Cipher::AesCbc << false << kKey16 << P::PKCS7 << kPlain.left(20) << int(crypto::Failed);
        // Plain text read as cipher text: its last block does not end in valid PKCS7 padding
        // (checked below to be the case for this key).
        QTest::newRow("decrypt with bad padding") << Cipher::AesEcb << false << kKey16 << P::PKCS7 << kBlocks << int(crypto::Failed);
    }

    void failures()
    {
        QFETCH(Cipher, cipher);
        QFETCH(bool, encrypting);
        QFETCH(QByteArray, key);
        QFETCH(crypto::Padding, padding);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        const auto r = encrypting ? encrypt(cipher, input, key, padding) : decrypt(cipher, input, key, padding);
        QVERIFY(!r);
        QCOMPARE(r.error().domain, QStringLiteral("Crypto"));
        QCOMPARE(r.error().code, code);
    }

    void cbcNeedsSixteenByteIv()
    {
        // The key is valid here and only the IV is short. A bad IV shares the BadKey code, so
        // callers cannot tell the two apart by code.
        const auto r = crypto::aesCbcEncrypt(kPlain, kKey16, kIv.left(8));
        QVERIFY(!r);
        QCOMPARE(r.error().code, int(crypto::BadKey));
    }

    void rsaRaw_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("PEM public key") << QStringLiteral("pem");
        QTest::newRow("PEM RSA public key") << QStringLiteral("pkcs1");
        QTest::newRow("bare Base64 body") << QStringLiteral("bare");
        QTest::newRow("modulus and exponent") << QStringLiteral("components");
    }

    void rsaRaw()
    {
        QFETCH(QString, form);
        // Starts as an error and is replaced in one of the branches below; the last branch takes
        // whatever form the others do not name.
        Result<crypto::RsaPublicKey> key = Error{};
        if (form == u"pem") {
            key = crypto::RsaPublicKey::fromPem(kPublicPem);
        } else if (form == u"pkcs1") {
            key = crypto::RsaPublicKey::fromPem(kRsaPublicPem);
        } else if (form == u"bare") {
            // Skipping empty parts drops the piece after the final newline. That leaves 6 lines,
            // and mid(1, 4) keeps the Base64 body without the BEGIN and END lines.
            QStringList lines = kPublicPem.split(u'\n', Qt::SkipEmptyParts);
            key = crypto::RsaPublicKey::fromPem(lines.mid(1, lines.size() - 2).join(u'\n'));
        } else {
            key = crypto::RsaPublicKey::fromComponents(kModulus, QByteArray::fromHex("010001"));
        }
        QVERIFY(key);
        QCOMPARE(key->sizeInBytes(), 128);
        // Short input is the same number as its zero-padded block.
        const auto encrypted = crypto::rsaEncryptRaw(QByteArrayLiteral("secret"), *key);
        QVERIFY(encrypted);
        QCOMPARE(encrypted->toHex(), kRsaOfSecret.toHex());
        // 122 zero bytes and the 6 of "secret" fill the 128 byte block. Leading zeros do not
        // change the number, so the cipher text must match the one for the short input.
        const auto padded = crypto::rsaEncryptRaw(QByteArray(122, '\0') + "secret", *key);
        QVERIFY(padded);
        QCOMPARE(*padded, *encrypted);
    }

    void rsaFailures()
    {
        // Well-formed PEM lines around valid Base64, but AAAA decodes to three zero bytes, which
        // are no key structure.
        QCOMPARE(crypto::RsaPublicKey::fromPem(QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----")).error().code,
                 int(crypto::BadKey));
        QCOMPARE(crypto::RsaPublicKey::fromPem(QStringLiteral("not a key")).error().code, int(crypto::BadKey));
        QCOMPARE(crypto::RsaPublicKey::fromComponents({}, QByteArray::fromHex("010001")).error().code, int(crypto::BadKey));

        const auto key = crypto::RsaPublicKey::fromComponents(kModulus, QByteArray::fromHex("010001"));
        QVERIFY(key);
        // One byte longer than the 128 byte modulus. Length is not the only limit: the next case
        // has the right length and fails on its value.
        QCOMPARE(crypto::rsaEncryptRaw(QByteArray(129, 'x'), *key).error().code, int(crypto::Failed));
        // The modulus itself is not below the modulus.
        QCOMPARE(crypto::rsaEncryptRaw(kModulus, *key).error().code, int(crypto::Failed));
    }

    void hashes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QString>("sha256");
        QTest::newRow("text") << kPlain << QStringLiteral("ce1f3001fdc0bd096a817a111a8f4594")
                              << QStringLiteral("07dd4c01f3e701c366674bf3a23360b7453183d5dde7d4ef51af9a6b36ec1655");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")
                               << QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }

    // The hex forms are compared as strings, so the functions must return lower case digits. The
    // raw forms are derived from the same expected text.
    void hashes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, md5);
        QFETCH(QString, sha256);
        QCOMPARE(crypto::md5Hex(input), md5);
        QCOMPARE(crypto::sha256Hex(input), sha256);
        QCOMPARE(crypto::md5(input), QByteArray::fromHex(md5.toLatin1()));
        QCOMPARE(crypto::sha256(input), QByteArray::fromHex(sha256.toLatin1()));
    }

    void randomBytes()
    {
        const auto a = crypto::randomBytes(32);
        const auto b = crypto::randomBytes(32);
        QVERIFY(a && b);
        QCOMPARE(a->size(), 32);
        // Two draws of 32 bytes are equal by chance once in 2^256, so equality here means the
        // generator repeats itself.
        QVERIFY(*a != *b);
        // Zero bytes is a valid request with an empty result, while a negative count is an error.
        QCOMPARE(crypto::randomBytes(0)->size(), 0);
        QVERIFY(!crypto::randomBytes(-1));
    }
};

QTEST_GUILESS_MAIN(tst_Crypto)
#include "tst_crypto.moc"
