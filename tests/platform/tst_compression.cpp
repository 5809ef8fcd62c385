/*
 * Packs data as raw deflate or gzip, unpacks it again, and checks both the bytes that come back
 * and the error codes for bad input. Most tests are data driven: a _data method fills a table of
 * rows, and the method of the same name runs once per row. A Format column sends the same test
 * body through either codec by way of encode() and decode(). Success is proved by round trips, by
 * fixed streams and by the gzip tool; failure by cut, damaged and oversized streams.
 */
#include "platform/compression/compression.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

namespace {

enum class Format { Raw, Gzip };

Result<QByteArray> encode(Format f, const QByteArray &data)
{
    return f == Format::Raw ? compression::deflateRaw(data) : compression::gzip(data);
}

// The cap is the largest output accepted, in bytes. Left out, it is the library's default, which
// outputCap() pins at 64 MiB.
Result<QByteArray> decode(Format f, const QByteArray &data, qint64 cap = compression::kDefaultMaxOutput)
{
    return f == Format::Raw ? compression::inflateRaw(data, cap) : compression::gunzip(data, cap);
}

// Bytes that hardly compress, so the packed form stays about as long as the input. The fixed seed
// gives the same bytes on each run, which makes a failure repeatable.
QByteArray randomBytes(qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

} // namespace

class tst_Compression : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("data");
        for (Format f : {Format::Raw, Format::Gzip}) {
            const char *name = f == Format::Raw ? "raw" : "gzip";
            QTest::addRow("%s empty", name) << f << QByteArray();
            QTest::addRow("%s short text", name) << f << QByteArrayLiteral("短文本 short text");
            QTest::addRow("%s 4096 bytes", name) << f << randomBytes(4096);
            QTest::addRow("%s 8192 bytes", name) << f << randomBytes(8192);
            // Output of many chunks both ways.
            QTest::addRow("%s 300 KB random", name) << f << randomBytes(300 * 1024);
            // 11 bytes repeated 200000 times is 2200000 bytes: a small packed input that unpacks
            // to a large output, the reverse of the random rows.
            QTest::addRow("%s 2 MB repetitive", name) << f << QByteArray("lyric line\n").repeated(200000);
        }
    }

    void roundTrip()
    {
        QFETCH(Format, format);
        QFETCH(QByteArray, data);
        const auto packed = encode(format, data);
        QVERIFY(packed);
        const auto unpacked = decode(format, *packed);
        // The conditional keeps error() from being called on a success, should the macro evaluate
        // its message even when the check passes.
        QVERIFY2(unpacked, qPrintable(unpacked ? QString() : unpacked.error().message));
        QCOMPARE(unpacked->size(), data.size());
        QCOMPARE(*unpacked, data);
    }

    // A round trip cannot show a mistake that encoder and decoder share, as the two would cancel
    // out. These fixed streams test the decoder alone.
    void readsOtherEncoders_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("packed");
        QTest::addColumn<QByteArray>("expected");
        // Written by Python's zlib (wbits -15) and gzip modules.
        QTest::newRow("raw deflate") << Format::Raw
                                     << QByteArray::fromHex("0b492c2bcacc5348afca2c5048cbac28292d4ae50a19151b151b151b566200")
                                     << QByteArray("Tavrin gzip fixture\n").repeated(50);
        QTest::newRow("gzip") << Format::Gzip
                              << QByteArray::fromHex("1f8b0800000000000203cb48cdc9c95748afca2c0000196ad2df0a000000")
                              << QByteArrayLiteral("hello gzip");
    }

    void readsOtherEncoders()
    {
        QFETCH(Format, format);
        QFETCH(QByteArray, packed);
        QFETCH(QByteArray, expected);
        const auto unpacked = decode(format, packed);
        QVERIFY(unpacked);
        QCOMPARE(*unpacked, expected);
    }

    void gzipOutputReadsWithGzipTool()
    {
        const QByteArray data = QByteArray("{\"type\":\"playList\"}\n").repeated(1000);
        const auto packed = compression::gzip(data);
        QVERIFY(packed);
        QVERIFY(packed->startsWith("\x1f\x8b"));
        QProcess gz;
        gz.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
        QVERIFY(gz.waitForStarted(20000));
        gz.write(*packed);
        // gzip reads its standard input to the end. Without closing the channel it would keep
        // waiting for more, and waitForFinished() would time out.
        gz.closeWriteChannel();
        QVERIFY(gz.waitForFinished(20000));
        QCOMPARE(gz.exitCode(), 0);
        QCOMPARE(gz.readAllStandardOutput(), data);
    }

    void truncatedStreamsFail_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("raw") << Format::Raw;
        QTest::newRow("gzip") << Format::Gzip;
    }

    void truncatedStreamsFail()
    {
        QFETCH(Format, format);
        // The random half makes up nearly all of the packed size, and the run of one letter
        // shrinks to very little. So the cut at half the packed size, further down, falls well
        // inside the random data.
        const QByteArray data = randomBytes(20000) + QByteArray(20000, 'a');
        const auto packed = encode(format, data);
        QVERIFY(packed);
        // Every cut, the gzip trailer included, is an error and never a short success.
        for (qsizetype cut = 0; cut < packed->size(); cut += (cut < 64 || cut > packed->size() - 64) ? 1 : 97) {
            // The first cut is 0, so empty input has to fail as well. Either code is accepted
            // here; only the cut in the middle must be Truncated and nothing else.
            const auto r = decode(format, packed->left(cut));
            QVERIFY2(!r, qPrintable(QStringLiteral("cut at %1 of %2 succeeded").arg(cut).arg(packed->size())));
            QVERIFY2(r.error().code == compression::Truncated || r.error().code == compression::DataError,
                     qPrintable(r.error().message));
        }
        QCOMPARE(decode(format, packed->left(packed->size() / 2)).error().code, int(compression::Truncated));
    }

    void damagedInputFails_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("input");
        QByteArray badCrc = *compression::gzip("hello gzip");
        // A gzip member ends in four bytes of CRC-32 and four of length. Size minus 6 is the third
        // CRC byte; the XOR surely changes it and leaves the length intact.
        badCrc[badCrc.size() - 6] = char(badCrc.at(badCrc.size() - 6) ^ 0x55);
        // Read as deflate, 'h' (0x68) opens a stored block. Its length is then "el", 0x6c65, and
        // the complement that must follow is "lo", 0x6f6c. They do not match, so this is bad data,
        // not a short stream.
        QTest::newRow("raw: hello") << Format::Raw << QByteArrayLiteral("hello");
        QTest::newRow("gzip: no header") << Format::Gzip << QByteArrayLiteral("plain text, not gzip");
        QTest::newRow("gzip: bad checksum") << Format::Gzip << badCrc;
    }

    void damagedInputFails()
    {
        QFETCH(Format, format);
        QFETCH(QByteArray, input);
        const auto r = decode(format, input);
        QVERIFY(!r);
        QCOMPARE(r.error().domain, QStringLiteral("Compression"));
        QCOMPARE(r.error().code, int(compression::DataError));
    }

    // The gzip trailer only gives the first size of the output: bytes after the member (which
    // are ignored) make it say anything, and the whole stream still comes out, within the cap.
    void misleadingGzipTrailer_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("says empty") << QByteArray(4, '\0');
        // The explicit length is needed: without it the literal would end at its first zero byte.
        // The trailer's length is little-endian, so these four bytes read as 1.
        QTest::newRow("says one byte") << QByteArray("\x01\0\0\0", 4);
        QTest::newRow("says 4 GiB") << QByteArray(4, '\xff');
        QTest::newRow("a second member") << *compression::gzip(QByteArray(100000, 'x'));
    }

    void misleadingGzipTrailer()
    {
        QFETCH(QByteArray, tail);
        const QByteArray data = randomBytes(70000) + QByteArray("repeat ").repeated(40000);
        const QByteArray packed = *compression::gzip(data) + tail;
        const auto whole = compression::gunzip(packed);
        QVERIFY2(whole, qPrintable(whole ? QString() : whole.error().message));
        QCOMPARE(*whole, data);
        // The cap is inclusive: output of exactly the cap passes, and a cap one byte lower gives
        // TooLarge.
        QVERIFY(compression::gunzip(packed, data.size()));
        const auto capped = compression::gunzip(packed, data.size() - 1);
        QVERIFY(!capped);
        QCOMPARE(capped.error().code, int(compression::TooLarge));
        // Takes off the tail and one byte more, so the member's own trailer is incomplete although
        // all the compressed data is there.
        QCOMPARE(compression::gunzip(packed.left(packed.size() - tail.size() - 1)).error().code, int(compression::Truncated));
    }

    void outputCap_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("raw") << Format::Raw;
        QTest::newRow("gzip") << Format::Gzip;
    }

    void outputCap()
    {
        QFETCH(Format, format);
        const QByteArray zeros(1024 * 1024, '\0');
        const auto bomb = encode(format, zeros);
        QVERIFY(bomb);
        QVERIFY(bomb->size() < 4096);   // a small input that grows 256-fold
        // The output would be 1 MiB against a cap of 64 KiB, so decoding must end in TooLarge and
        // not return the first 64 KiB as a success.
        const auto capped = decode(format, *bomb, 64 * 1024);
        QVERIFY(!capped);
        QCOMPARE(capped.error().code, int(compression::TooLarge));
        const auto exact = decode(format, *bomb, zeros.size());
        QVERIFY(exact);
        QCOMPARE(exact->size(), zeros.size());
        QCOMPARE(compression::kDefaultMaxOutput, qint64(64) * 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(tst_Compression)
#include "tst_compression.moc"
