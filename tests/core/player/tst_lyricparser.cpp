/*
 * Covers the way from lyric text to screen: parsing timed lines, pairing them with translations,
 * unpacking encrypted lyrics and drawing a line onto a cover. encryptQrc and qrcXml build the
 * encrypted input on the spot, so the decoding tests need no stored samples and can change the key
 * or the size. Parsed lines are reduced to time and text by rows before they are compared with the
 * tables. The size tests check both sides of lrc::kMaxLyricSize.
 */
#include "core/player/lyricartwork.h"
#include "core/player/lyricparser.h"
#include "platform/crypto/crypto.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QtTest>

#include <zlib.h>

namespace {
// What the platform sends: a zlib stream of the text, 3DES-ECB encrypted (zero-filled to whole
// blocks), written as hex.
QString encryptQrc(const QString &text, const QByteArray &key = LyricParser::defaultQrcKey())
{
    const QByteArray plain = text.toUtf8();
    // compressBound gives the largest size the result can need. compress2 then overwrites size
    // with the real length, and packed is cut to it below.
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray packed(int(size), '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(plain.constData()),
              uLong(plain.size()), 9);
    packed.resize(int(size));
    // The cipher works on blocks of 8 bytes: 13 bytes grow to 16. The zlib stream marks its own
    // end, so the added zeros do not become part of the text.
    while (packed.size() % 8)
        packed.append('\0');
    const auto cipher = crypto::tripleDesEcbEncrypt(packed, key, crypto::Padding::None);
    // A failed encryption comes out as an empty string.
    return cipher ? QString::fromLatin1(cipher->toHex().toUpper()) : QString();
}

QString qrcXml(const QString &content)
{
    QString escaped = content;
    // The ampersand goes first; the other way round, the one in &quot; would be escaped again and
    // come back as text.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    // Line breaks in the content stay raw inside the attribute. A standard XML reader would turn
    // them into spaces, yet decodesQrc expects separate lines back, so the decoder has to keep
    // them.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<QrcInfos><LyricInfo LyricCount=\"1\">"
                          "<Lyric_1 LyricType=\"1\" LyricContent=\"") + escaped + QStringLiteral("\"/></LyricInfo></QrcInfos>");
}

using Rows = QList<QPair<double, QString>>;
// Leaves out the id, which differs from line to line and could not be written in a table.
Rows rows(const QList<LyricLine> &lines)
{
    Rows out;
    for (const LyricLine &l : lines)
        out.append({l.time, l.content});
    return out;
}
} // namespace

class tst_LyricParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesLrc_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("expected");
        // The fraction is read by its number of digits, and a colon may stand before it: .50 is
        // 0.5 s, .250 is 0.25 s, and [01:04:10] is 60 + 4 + 0.10 = 64.1.
        QTest::newRow("forms of time tags")
            << QStringLiteral("[00:01.50]a\n[00:02]b\n[00:03.250]c\n[01:04:10]d")
            << Rows{{1.5, QStringLiteral("a")}, {2.0, QStringLiteral("b")}, {3.25, QStringLiteral("c")}, {64.1, QStringLiteral("d")}};
        QTest::newRow("metadata, blank text and junk skipped")
            << QStringLiteral("[ti:晴天]\n[ar:周杰伦]\n[00:01.00]\n[00:02.00]  故事的小黄花  \nplain line\n")
            << Rows{{2.0, QStringLiteral("故事的小黄花")}};
        // A text with two tags gives two lines, and the result is ordered by time, not by place in
        // the file.
        QTest::newRow("several tags, sorted, CRLF")
            << QStringLiteral("[00:10.00][00:02.00]副歌\r\n[00:05.00]主歌\r\n")
            << Rows{{2.0, QStringLiteral("副歌")}, {5.0, QStringLiteral("主歌")}, {10.0, QStringLiteral("副歌")}};
        QTest::newRow("brackets inside the text stay") << QStringLiteral("[00:01.00]a [live] b")
                                                       << Rows{{1.0, QStringLiteral("a [live] b")}};
        QTest::newRow("empty") << QString() << Rows{};
        // The first four lines break the tag form in turn: no digit after the point, four-digit
        // minutes, three-digit seconds, a four-digit fraction. None of them gives a line. In the
        // last one the tags end at "e", so [00:x] is ordinary text.
        QTest::newRow("malformed tags end the tag run")
            << QStringLiteral("[00:12.]a\n[1234:00]b\n[00:123]c\n[00:01.1234]d\n[00:01.5]e[00:x]f")
            << Rows{{1.5, QStringLiteral("e[00:x]f")}};
        // Minutes may run to three digits: 100 × 60 + 1 + 0.5 = 6001.5. A lone CR also ends a
        // line.
        QTest::newRow("three-digit minutes, colon fraction, CR only")
            << QStringLiteral("[100:01:5]x\r[000:02.05]y") << Rows{{2.05, QStringLiteral("y")}, {6001.5, QStringLiteral("x")}};
        QTest::newRow("spaces around tags and text") << QStringLiteral("  [00:03.00][00:01.00]  z  ")
                                                     << Rows{{1.0, QStringLiteral("z")}, {3.0, QStringLiteral("z")}};
    }

    void manyTagsOnOneLine()
    {
        // 80 000 tags in front of one text: one pass, one line per tag, sorted.
        QString text;
        // Counts down from 799.99 s to 0, so the input arrives in reverse and the parser has to
        // sort it.
        for (int i = 80000 - 1; i >= 0; --i)
            text += lrc::formatTime(i / 100.0);
        text += QStringLiteral("副歌");
        const auto lines = lrc::parse(text);
        QCOMPARE(lines.size(), 80000);
        QCOMPARE(lines.first().time, 0.0);
        QVERIFY(qAbs(lines.last().time - 799.99) < 1e-9);
        QCOMPARE(lines.last().content, QStringLiteral("副歌"));
    }

    void oversizedLyricRefused_data()
    {
        QTest::addColumn<QString>("text");
        // A tag is 10 characters, so this comes to 20 million characters and one more for the
        // text.
        QTest::newRow("2 million tags") << lrc::formatTime(1).repeated(2000000) + QStringLiteral("x");
        // Tag and filler make 10 + (cap - 9), which is the cap plus one.
        QTest::newRow("one past the cap") << QStringLiteral("[00:01.00]") + QString(lrc::kMaxLyricSize - 9, u'x');
    }
    void oversizedLyricRefused()
    {
        QFETCH(QString, text);
        QVERIFY(lrc::parse(text).isEmpty());
        // At the cap it is still taken.
        const QString atCap = QStringLiteral("[00:01.00]") + QString(lrc::kMaxLyricSize - 10, u'x');
        // Here 10 + (cap - 10) is the cap itself, so the limit is inclusive.
        QCOMPARE(lrc::parse(atCap).size(), qsizetype(1));
    }

    void encryptedLyricDecodesWithinTheCap()
    {
        // A few kilobytes that would inflate past the cap are refused, not decoded.
        const QString huge = QStringLiteral("[00:01.00]") + QString(lrc::kMaxLyricSize, u'a');
        const Lyric refused = LyricParser::parseTX(encryptQrc(huge), std::nullopt, std::nullopt);
        // An oversized lyric gives an empty text, not one cut off at the cap.
        QCOMPARE(refused.lyric, QString());
        // This run of one letter also packs very small, but half the cap fits. Together the two
        // cases show that the unpacked size decides, not the packing ratio.
        const QString large = QStringLiteral("[00:01.00]") + QString(lrc::kMaxLyricSize / 2, u'a');
        const Lyric taken = LyricParser::parseTX(encryptQrc(large), std::nullopt, std::nullopt);
        QCOMPARE(taken.lyric, large);
    }
    void parsesLrc()
    {
        QFETCH(QString, text);
        QFETCH(Rows, expected);
        const auto lines = lrc::parse(text);
        const Rows got = rows(lines);
        // Checked first, because the loop uses the same index on both lists and QCOMPARE leaves
        // the test on a mismatch.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            // Times such as 64.1 have no exact binary form, so they are compared within a
            // tolerance.
            QVERIFY2(qAbs(got[i].first - expected[i].first) < 1e-9, qPrintable(QString::number(got[i].first)));
            QCOMPARE(got[i].second, expected[i].second);
        }
        // Every line has its own identity.
        if (lines.size() > 1)
            QVERIFY(lines[0].id != lines[1].id);
    }

    void pairsTranslations()
    {
        // Pairing goes by time with a little slack: 1.001 still meets 1.00. The translation at
        // 4.00 has no original line and is dropped, so three lines remain.
        const auto lines = lrc::parseBilingual(
            QStringLiteral("[00:01.00]Hello\n[00:02.00]World\n[00:03.00]Again"),
            QStringLiteral("[00:01.001]你好\n[00:02.00]//\n[00:04.00]多余"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].translation, std::optional<QString>(QStringLiteral("你好")));
        QCOMPARE(lines[1].translation, std::nullopt);   // placeholder
        QCOMPARE(lines[2].translation, std::nullopt);   // no line at that time
        QCOMPARE(lrc::formatTime(64.1), QStringLiteral("[01:04.10]"));
    }

    void decodesQrc()
    {
        // Times are in milliseconds, start then duration, before a line and after each word. 1000
        // becomes [00:01.00] in the plain text and the word times vanish. The quotes around 花
        // check the escaping on the way.
        const QString qrc = encryptQrc(qrcXml(QStringLiteral("[ti:晴天]\n[1000,2000]故(1000,500)事(1500,500)\n[3000,1500]\"花\"(3000,1500)")));
        // The translation is plain timed text with no XML around it, so parseTX has to accept both
        // forms.
        const QString trans = encryptQrc(QStringLiteral("[00:01.00]The story\n[00:03.00]Flower"));
        const QString roma = encryptQrc(qrcXml(QStringLiteral("[1000,2000]gu(1000,500) shi(1500,500)")));
        const Lyric lyric = LyricParser::parseTX(qrc, trans, roma);
        QCOMPARE(lyric.lyric, QStringLiteral("[ti:晴天]\n[00:01.00]故事\n[00:03.00]\"花\""));
        // The word times survive in chase, while lyric holds the version without them.
        QVERIFY(lyric.chase && lyric.chase->contains(QStringLiteral("故(1000,500)")));
        QCOMPARE(lyric.trans, std::optional<QString>(QStringLiteral("[00:01.00]The story\n[00:03.00]Flower")));
        QCOMPARE(lyric.roma, std::optional<QString>(QStringLiteral("[00:01.00]gu shi")));
        // The [ti:] header stays in the lyric text but gives no line, hence two lines, the second
        // at 3 s with its translation.
        const auto lines = lrc::parseBilingual(lyric.lyric, *lyric.trans);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1].translation, std::optional<QString>(QStringLiteral("Flower")));
    }

    void undecodableQrcLeavesFieldsEmpty_data()
    {
        QTest::addColumn<std::optional<QString>>("qrc");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("not hex") << std::optional<QString>(QStringLiteral("[00:01.00]plain"));
        // Valid hex, but 3 bytes do not fill a block of 8.
        QTest::newRow("odd blocks") << std::optional<QString>(QStringLiteral("ABCDEF"));
        // Well-formed hex in whole blocks; under the default key it decrypts to bytes that are no
        // zlib stream.
        QTest::newRow("wrong key") << std::optional<QString>(encryptQrc(QStringLiteral("[00:01.00]x"), QByteArray(24, 'k')));
        // 32 hex digits are 16 bytes, two whole blocks, so the form is fine and the content has to
        // be what fails.
        QTest::newRow("random data") << std::optional<QString>(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    }
    void undecodableQrcLeavesFieldsEmpty()
    {
        QFETCH(std::optional<QString>, qrc);
        // One bad value serves as lyric and translation, since they report failure differently:
        // lyric becomes an empty string, trans stays unset.
        const Lyric lyric = LyricParser::parseTX(qrc, qrc, std::nullopt);
        QCOMPARE(lyric.lyric, QString());
        QCOMPARE(lyric.trans, std::nullopt);
        QCOMPARE(lyric.roma, std::nullopt);
        QCOMPARE(lyric.chase, std::nullopt);
    }

    void keyIsASetting()
    {
        MemorySettingsStore settings;
        // With nothing stored, the built-in key applies.
        QCOMPARE(LyricParser::qrcKey(settings), LyricParser::defaultQrcKey());
        // 24 bytes is the full key length of triple DES. It is stored as text, so the bytes must
        // pass through Latin-1 unchanged.
        const QByteArray other(24, 'z');
        settings.setString(settingkeys::kQrcLyricKey.name, QString::fromLatin1(other));
        QCOMPARE(LyricParser::qrcKey(settings), other);
        const QString qrc = encryptQrc(QStringLiteral("[00:01.00]钥匙"), other);
        QCOMPARE(LyricParser::parseTX(qrc, std::nullopt, std::nullopt, LyricParser::qrcKey(settings)).lyric,
                 QStringLiteral("[00:01.00]钥匙"));
        // The same data without the key argument yields nothing, which shows that the line above
        // worked because of the setting.
        QCOMPARE(LyricParser::parseTX(qrc, std::nullopt, std::nullopt).lyric, QString());
    }

    void drawsLyricArtwork()
    {
        QImage cover(400, 400, QImage::Format_RGB32);
        // One flat colour, so a pixel that differs from it was changed by the drawing.
        cover.fill(QColor(200, 40, 40));
        const auto drawn = imageWithLyrics(cover, QStringLiteral("窗外的麻雀 在电线杆上多嘴"));
        QVERIFY(drawn);
        QCOMPARE(drawn->size(), cover.size());
        // The top is the cover; the bottom band is darkened and carries light text.
        QCOMPARE(QColor(drawn->pixel(200, 20)), QColor(200, 40, 40));
        // Untouched cover counts as neither: its lightness is (200 + 40) / 2 = 120, below 200, and
        // its red is 200, above 150. The band checked has 100 × 400 = 40 000 pixels, so the limits
        // of 50 and 1000 leave room for different fonts.
        int light = 0;
        int darkened = 0;
        for (int y = 300; y < 400; ++y) {
            for (int x = 0; x < 400; ++x) {
                const QColor c(drawn->pixel(x, y));
                light += c.lightness() > 200;
                darkened += c.red() < 150 && c.red() > 50;
            }
        }
        QVERIFY(light > 50);
        QVERIFY(darkened > 1000);
        // A null cover gives no image at all.
        QVERIFY(!imageWithLyrics(QImage(), QStringLiteral("x")));
    }
};

// Drawing text needs fonts, and so a GUI application, unlike tests that run with
// QTEST_GUILESS_MAIN.
QTEST_MAIN(tst_LyricParser)
#include "tst_lyricparser.moc"
