/*
 * Checks that fonts opened by path in this process are read without leaving their files mapped,
 * and that the glyphs are unharmed by it. Text is drawn through Qt and the process's memory map is
 * searched for font files; faces opened directly with FreeType are compared with a face over the
 * same file held in memory; and the number of open descriptors must be unchanged after good and
 * bad opens. The evidence comes from /proc/self, so the tests need Linux, along with one installed
 * CJK collection that is checked for first.
 */
#include "platform/fonts/fontfilestream.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

namespace {
const QString kCjkFont = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
// Mixes Chinese, Latin letters, digits and three spaces; the glyph test counts on the spaces being
// the only characters without an outline.
const QString kText = QStringLiteral("发现好音乐 正在播放 Tavrin 0:42");

// Listing the folder opens a descriptor of its own, which may be counted too. That is the same in
// each call, so only the difference between two counts means something. QDir::System is needed for
// descriptors such as pipes and sockets, whose links point to no real path.
int openFiles() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()); }

// Font files this process has mapped.
QStringList mappedFonts()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The placeholder makes the list non-empty, so a map that cannot be read fails the test
    // instead of passing as "nothing mapped".
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    QStringList fonts;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // A line of the map ends with the path of the mapped file, so comparing the end is enough;
        // lower case also catches names like FONT.TTC.
        const QByteArray lower = line.toLower();
        if (lower.endsWith(".ttc") || lower.endsWith(".otf") || lower.endsWith(".ttf"))
            fonts.append(QString::fromUtf8(line));
    }
    return fonts;
}

QFont cjkFont()
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(15);
    return font;
}
} // namespace

class TestFontFileStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // When initTestCase fails, QtTest runs none of the other tests, so a missing font gives
        // one clear message.
        QVERIFY2(QFile::exists(kCjkFont), "fonts-noto-cjk is installed by scripts/bootstrap");
    }

    void thisBinarysOpenerIsCalled() { QVERIFY(fontfilestream::active()); }

    // What the change is for: text in a CJK face is drawn, and no font file stays mapped.
    void textDrawsWithNoFontFileMapped()
    {
        // QFontInfo tells which font was really chosen. Without this check a fallback could draw
        // the text and the test would pass with no CJK font involved.
        QVERIFY(QFontInfo(cjkFont()).family().contains(QLatin1String("CJK")));
        QImage image(400, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setFont(cjkFont());
            painter.setPen(Qt::black);
            painter.drawText(image.rect(), Qt::AlignCenter, kText);
            // Asks for a second weight, so the check on mapped files covers more than one font
            // request.
            QFont bold = cjkFont();
            bold.setBold(true);
            painter.setFont(bold);
            painter.drawText(image.rect(), Qt::AlignLeft, kText);
        }
        // Counts pixels darker than mid grey on the white background, to prove that glyphs were
        // drawn and the empty map is not just the result of no font being loaded.
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        }
        QVERIFY2(dark > 200, "the text was not drawn");
        QCOMPARE(mappedFonts(), QStringList());
    }

    // Glyphs read through the stream are those FreeType reads from the whole file in memory:
    // outlines point for point, and the bitmaps drawn from them.
    void glyphsMatchTheFileReadWhole()
    {
        FT_Library library = nullptr;
        QCOMPARE(FT_Init_FreeType(&library), FT_Err_Ok);
        QFile file(kCjkFont);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // FT_New_Memory_Face does not copy the data, so these bytes must stay alive until the face
        // "whole" is done with.
        const QByteArray bytes = file.readAll();
        FT_Face streamed = nullptr;
        FT_Face whole = nullptr;
        // Both faces use index 2 of the collection; with different indexes the glyph numbers could
        // not be compared.
        QCOMPARE(FT_New_Face(library, QFile::encodeName(kCjkFont).constData(), 2, &streamed), FT_Err_Ok);
        QCOMPARE(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(bytes.constData()), FT_Long(bytes.size()), 2,
                                    &whole), FT_Err_Ok);
        QCOMPARE(FT_Set_Pixel_Sizes(streamed, 0, 18), FT_Err_Ok);
        QCOMPARE(FT_Set_Pixel_Sizes(whole, 0, 18), FT_Err_Ok);
        // The text's glyphs, then glyphs spread over the whole collection, out of order.
        QList<FT_UInt> glyphs;
        for (const QChar c : kText) {
            const FT_UInt glyph = FT_Get_Char_Index(streamed, c.unicode());
            QCOMPARE(glyph, FT_Get_Char_Index(whole, c.unicode()));
            // Index 0 stands for a missing glyph. Two faces that both lack the character would
            // otherwise agree and prove nothing.
            QVERIFY(glyph != 0);
            glyphs.append(glyph);
        }
        QCOMPARE(streamed->num_glyphs, whole->num_glyphs);
        // The large stride makes the reads jump back and forth in the file. With 65535 glyphs, for
        // example, i = 8 gives 63352 and i = 9 gives 71271 - 65535 = 5736.
        for (FT_Long i = 0; i < 600; ++i)
            glyphs.append(FT_UInt((i * 7919) % streamed->num_glyphs));
        for (const FT_UInt glyph : glyphs) {
            // Without scaling or hinting the outline is in the font's own units, so the points
            // compare exactly as stored.
            QCOMPARE(FT_Load_Glyph(streamed, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), FT_Err_Ok);
            QCOMPARE(FT_Load_Glyph(whole, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), FT_Err_Ok);
            const FT_Outline &a = streamed->glyph->outline;
            const FT_Outline &b = whole->glyph->outline;
            // The counts come first, because the loop below uses the count of one outline to index
            // both.
            QCOMPARE(a.n_points, b.n_points);
            QCOMPARE(a.n_contours, b.n_contours);
            QCOMPARE(streamed->glyph->metrics.horiAdvance, whole->glyph->metrics.horiAdvance);
            QCOMPARE(streamed->glyph->metrics.vertAdvance, whole->glyph->metrics.vertAdvance);
            for (int i = 0; i < a.n_points; ++i) {
                QCOMPARE(a.points[i].x, b.points[i].x);
                QCOMPARE(a.points[i].y, b.points[i].y);
            }
            // Loading again overwrites the face's single glyph slot, so the outlines above must
            // not be used from here on.
            QCOMPARE(FT_Load_Glyph(streamed, glyph, FT_LOAD_RENDER), FT_Err_Ok);
            QCOMPARE(FT_Load_Glyph(whole, glyph, FT_LOAD_RENDER), FT_Err_Ok);
            const FT_Bitmap &p = streamed->glyph->bitmap;
            const FT_Bitmap &q = whole->glyph->bitmap;
            QCOMPARE(p.rows, q.rows);
            QCOMPARE(p.width, q.width);
            QCOMPARE(p.pitch, q.pitch);
            // The pitch is the byte width of a row and may be negative for rows stored bottom up,
            // hence the absolute value. A space has no rows and compares as two empty arrays.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(p.buffer), int(p.rows) * std::abs(p.pitch)),
                     QByteArray(reinterpret_cast<const char *>(q.buffer), int(q.rows) * std::abs(q.pitch)));
        }
        // Of the text, only the space has no outline.
        int empty = 0;
        // The list starts with one glyph for each character of the text, so the same index serves
        // both.
        for (qsizetype i = 0; i < kText.size(); ++i) {
            QCOMPARE(FT_Load_Glyph(streamed, glyphs.at(i), FT_LOAD_NO_SCALE), FT_Err_Ok);
            empty += streamed->glyph->outline.n_points == 0;
        }
        QCOMPARE(empty, int(kText.count(QLatin1Char(' '))));
        FT_Done_Face(streamed);
        FT_Done_Face(whole);
        FT_Done_FreeType(library);
    }

    // Faces opened and closed give their file back; asking for the face count works.
    void facesCloseTheirFiles()
    {
        FT_Library library = nullptr;
        QCOMPARE(FT_Init_FreeType(&library), FT_Err_Ok);
        const QByteArray path = QFile::encodeName(kCjkFont);
        const int before = openFiles();
        for (int i = 0; i < 20; ++i) {
            FT_Face face = nullptr;
            // Index -1 only asks how many faces the file has. Even rounds do that and odd rounds
            // open face 2, so ten of each are opened and closed.
            QCOMPARE(FT_New_Face(library, path.constData(), i % 2 ? 2 : -1, &face), FT_Err_Ok);
            QVERIFY(face);
            QVERIFY(face->num_faces > 1);   // a collection
            // Glyphs are loaded only from a real face, not from one opened for the count.
            if (i % 2) {
                QCOMPARE(FT_Set_Pixel_Sizes(face, 0, 20), FT_Err_Ok);
                QCOMPARE(FT_Load_Char(face, 0x97F3, FT_LOAD_RENDER), FT_Err_Ok);   // 音
                QVERIFY(face->glyph->bitmap.rows > 0);
            }
            FT_Done_Face(face);
        }
        // A descriptor lost in each round would show here as twenty too many.
        QCOMPARE(openFiles(), before);
        FT_Done_FreeType(library);
    }

    void badFilesFailAndLeakNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("empty") << "empty";
        QTest::newRow("not a font") << "text";
        QTest::newRow("cut short") << "cut";
    }
    void badFilesFailAndLeakNothing()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("font.ttc"));
        // The kind "missing" creates nothing, and "empty" opens the file for writing but puts
        // nothing in it.
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind != u"missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == u"text")
                file.write(QByteArray(5000, 'x'));
            // The first 4096 bytes begin like a real collection, but most of the data they refer
            // to is cut off, so the failure comes later than with plain text.
            if (kind == u"cut") {
                QFile source(kCjkFont);
                QVERIFY(source.open(QIODevice::ReadOnly));
                file.write(source.read(4096));
            }
        }
        FT_Library library = nullptr;
        QCOMPARE(FT_Init_FreeType(&library), FT_Err_Ok);
        const int before = openFiles();
        FT_Face face = nullptr;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(FT_New_Face(library, name.constData(), 2, &face) != FT_Err_Ok);
        QCOMPARE(openFiles(), before);
        // A null path or a null library must come back as an error, not a crash, and must open
        // nothing either.
        QVERIFY(FT_New_Face(library, nullptr, 0, &face) != FT_Err_Ok);
        QVERIFY(FT_New_Face(nullptr, name.constData(), 0, &face) != FT_Err_Ok);
        QCOMPARE(openFiles(), before);
        FT_Done_FreeType(library);
    }
};

// Fonts and painting need a GUI application object, so the guiless variant would not do here.
QTEST_MAIN(TestFontFileStream)
#include "tst_fontfilestream.moc"
