/*
 * Checks raw DEFLATE packing and unpacking of byte arrays, where each call returns a Result
 * holding either bytes or an error. Round trips use text, seeded random bytes and inputs chosen
 * for an exact packed size. Other tests decode a fixed stream made elsewhere, feed in damaged or
 * foreign bytes, and ask for algorithms that are refused.
 */
#include "core/models/datacompression.h"

#include <QRandomGenerator>
#include <QtTest>

using datacompression::Algorithm;

namespace {

// The same size and seed give the same bytes on every run, so the sizes found by searching stay
// stable. Random bytes hardly compress, which keeps the packed size close to the input size.
QByteArray noise(qsizetype n, quint32 seed)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

// Random bytes whose raw DEFLATE is exactly `target` bytes long (stored blocks grow by a fixed
// overhead, so a search over the input size finds one).
QByteArray inputCompressingTo(qsizetype target)
{
    // For a target of 4096 this tries inputs of 4032 to 4096 bytes. The fixed seed makes each
    // candidate the previous one plus one byte.
    for (qsizetype n = target - 64; n <= target; ++n) {
        const QByteArray input = noise(n, 7);
        if (datacompression::compressed(input)->size() == target)
            return input;
    }
    // Reached when no size in the window fits. The callers notice: roundTrip rejects empty data,
    // and exactChunkSizes gets 0 instead of 4096.
    return {};
}

void expectError(const Result<QByteArray> &r, const QString &description)
{
    // A failed check returns from this helper only, so the calling test goes on to its next line
    // with the failure already recorded.
    QVERIFY(!r);
    QCOMPARE(r.error().domain, u"CompressionError"_qs);
    QCOMPARE(r.error().code, -1);
    QCOMPARE(r.error().message, description);
}

} // namespace

class tst_DataCompression : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyInput()
    {
        const auto packed = datacompression::compressed(QByteArray());
        QVERIFY(packed);
        QVERIFY(packed->isEmpty());
        const auto unpacked = datacompression::decompressed(QByteArray());
        QVERIFY(unpacked);
        QVERIFY(unpacked->isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("lyric text") << QByteArray("[00:01.00]晴天\n[00:05.20]故事的小黄花\n").repeated(40);
        QTest::newRow("far larger than a chunk") << noise(100 * 1024, 1);
        QTest::newRow("output of exactly 4096 bytes") << inputCompressingTo(4096);
        QTest::newRow("output of exactly 8192 bytes") << inputCompressingTo(8192);
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!data.isEmpty());
        const QByteArray original = data;
        const auto packed = datacompression::compressed(data, Algorithm::zlib);
        QVERIFY(packed);
        QCOMPARE(data, original);   // input untouched
        const auto unpacked = datacompression::decompressed(*packed, Algorithm::zlib);
        QVERIFY(unpacked);
        QCOMPARE(*unpacked, original);
    }

    void exactChunkSizes()
    {
        // An output that ends exactly on a chunk boundary has no partly filled last chunk;
        // dropping or repeating the final full one would show up as a wrong size.
        QCOMPARE(datacompression::compressed(inputCompressingTo(4096))->size(), 4096);
        QCOMPARE(datacompression::compressed(inputCompressingTo(8192))->size(), 8192);
    }

    void readsStandardRawDeflate()
    {
        // zlib deflate without header (Python: zlib.compressobj(9, DEFLATED, -15)).
        const QByteArray packed = QByteArray::fromHex("0b492c2bcacc5348afca2c5048cbac28292d4ae50a19151b151b151b566200");
        const auto unpacked = datacompression::decompressed(packed);
        QVERIFY(unpacked);
        // The line is 20 bytes long, so the 31-odd packed bytes must expand to exactly 1000.
        QCOMPARE(*unpacked, QByteArray("Tavrin gzip fixture\n").repeated(50));
    }

    void foreignInputFails_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("hello") << QByteArray("hello");
        // Read as raw DEFLATE, 0x78 opens a stored block. Its length bytes 9c cb and check bytes
        // 48 cd are not complements, so decoding fails.
        QTest::newRow("zlib header stream") << QByteArray::fromHex("789ccb48cdc9c90700062c0215");
        const QByteArray packed = *datacompression::compressed(noise(50000, 3));
        QTest::newRow("truncated") << packed.left(packed.size() / 2);
        // Nearly all the data can be decoded here, yet a stream without its end must give an
        // error, not a shorter result.
        QTest::newRow("last byte missing") << packed.chopped(1);
    }

    void foreignInputFails()
    {
        QFETCH(QByteArray, input);
        expectError(datacompression::decompressed(input), u"Compression process failed"_qs);
    }

    void otherAlgorithmsFail_data()
    {
        QTest::addColumn<Algorithm>("algorithm");
        QTest::newRow("lz4") << Algorithm::lz4;
        QTest::newRow("lzma") << Algorithm::lzma;
        QTest::newRow("lzfse") << Algorithm::lzfse;
    }

    void otherAlgorithmsFail()
    {
        QFETCH(Algorithm, algorithm);
        expectError(datacompression::compressed("data", algorithm), u"Stream init failed"_qs);
        expectError(datacompression::decompressed("data", algorithm), u"Stream init failed"_qs);
        // The algorithm is checked before the shortcut for empty input: the same empty bytes
        // succeed in emptyInput with the default algorithm.
        expectError(datacompression::compressed(QByteArray(), algorithm), u"Stream init failed"_qs);
    }

    void algorithmNumbers()
    {
        // Pins the numeric values, so reordering or renumbering the enum fails here.
        QCOMPARE(int(Algorithm::zlib), 0x205);
        QCOMPARE(int(Algorithm::lz4), 0x100);
        QCOMPARE(int(Algorithm::lzma), 0x306);
        QCOMPARE(int(Algorithm::lzfse), 0x801);
    }
};

QTEST_GUILESS_MAIN(tst_DataCompression)
#include "tst_datacompression.moc"
