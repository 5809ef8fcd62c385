/*
 * Loads the player screen into a real window for a table of themes, sizes, pages and lyric styles,
 * waits until it has settled, saves a PNG and checks the brightness of one corner. A second test
 * compares the pictures made by CoverImageProvider pixel by pixel with the same shapes painted by
 * hand. The window test depends on shared singletons: image cache, appearance manager and theme
 * manager are set before the QML loads, and the last two are put back at its end.
 */
#include "ui/finditem.h"
#include "coverimageprovider.h"
#include "imageloader.h"
#include "playerappearancemanager.h"
#include "playertesthooks.h"
#include "thememanager.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin is dropped by the linker unless something refers to it, and the
// imports in the inline QML below would then fail.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_PlayerPlugin)

// Draws the player with a long CJK title, a cover and a lyric in light and dark, portrait and
// landscape, and keeps the pictures for a look.
class tst_PlayerGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grabs_data();
    void grabs();
    void stillPicturesAreDrawnOnce();
};

namespace {

// Serves both as the cache key and as the track's cover, so the two must stay the same for the
// player to find the picture without a download.
const QString kCover = QStringLiteral("https://img.example.org/cover.jpg");

void cacheCover()
{
    QImage image(400, 400, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 400, 400);
    gradient.setColorAt(0, QColor(40, 90, 200));
    gradient.setColorAt(1, QColor(230, 120, 60));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(200, 200), 60, 60);
    // Painting ends before the image is handed to the cache, so that what is stored is finished
    // and no longer has a painter on it.
    painter.end();
    ImageCache::shared()->insert(ImageLoader::keyFor(QUrl(kCover)), image);
}

} // namespace

void tst_PlayerGrab::grabs_data()
{
    // The columns are filled in this order by the << chains below, and QFETCH finds them by name
    // and type.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("immersive");
    // The row name also ends up in the file name, here player-portrait-cover-light.png, so it must
    // be unique and usable as part of a path.
    QTest::newRow("portrait-cover-light") << false << 430 << 880 << 0 << false;
    QTest::newRow("portrait-cover-dark") << true << 430 << 880 << 0 << false;
    QTest::newRow("portrait-lyrics-light") << false << 430 << 880 << 1 << false;
    QTest::newRow("portrait-lyrics-dark") << true << 430 << 880 << 1 << false;
    QTest::newRow("portrait-lyrics-immersive-light") << false << 430 << 880 << 1 << true;
    QTest::newRow("portrait-lyrics-immersive-dark") << true << 430 << 880 << 1 << true;
    QTest::newRow("landscape-light") << false << 1000 << 560 << 0 << false;
    QTest::newRow("landscape-dark") << true << 1000 << 560 << 0 << false;
}

void tst_PlayerGrab::grabs()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, page);
    QFETCH(bool, immersive);
    using Style = PlayerAppearanceManager::LyricDisplayStyle;
    PlayerAppearanceManager::shared()->setLyricDisplayStyle(immersive ? Style::Immersive : Style::Standard);
    // Comes before the queue starts, so the cover is already cached when the player first wants
    // it.
    cacheCover();
    PlayerTestHooks hooks;
    hooks.startQueue({QStringLiteral("夜空中最亮的星（电影《致我们终将逝去的青春》插曲 现场版）"), QStringLiteral("平凡之路")},
                     QStringLiteral("逃跑计划 / 朴树 / 特邀嘉宾合唱团"), kCover);
    hooks.setLyricLines({QStringLiteral("夜空中最亮的星"), QStringLiteral("能否听清"),
                         QStringLiteral("那仰望的人 心底的孤独和叹息"), QStringLiteral("夜空中最亮的星 / 能否记起"),
                         QStringLiteral("曾与我同行 消失在风里的身影"), QStringLiteral("我祈祷拥有一颗透明的心灵")});
    hooks.setQuality(QStringLiteral("flac24bit"));
    hooks.openFullPlayer();
    // The hooks space lyric lines five seconds apart, so 11 s falls in the third line (from 10 s);
    // the later move to 16 s reaches the fourth (from 15 s).
    hooks.playAt(11);
    ThemeManager::shared()->setSelectedTheme(dark ? ThemeManager::AppTheme::Dark : ThemeManager::AppTheme::Light);

    QQmlApplicationEngine engine;
    // Must precede loadData, which creates PlayerScreen at once.
    hooks.installInto(&engine);
    engine.loadData(QStringLiteral("import QtQuick\nimport Tavrin.Shell\nimport Tavrin.Player\n"
                                   "Window { width: %1; height: %2; visible: true; color: Theme.veltuneDarkBG\n"
                                   "  Component.onCompleted: Theme.animationDuration = 0\n"
                                   "  PlayerScreen { objectName: \"screen\"; anchors.fill: parent } }")
                        .arg(width)
                        .arg(height)
                        .toUtf8());
    // A QML error leaves the list of root objects empty, so this is where a broken import or a
    // typo in the string shows up.
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    if (page == 1) {
        QQuickItem *pager = findItem(window->contentItem(), QStringLiteral("pager"));
        QVERIFY(pager);
        pager->setProperty("currentIndex", 1);
        hooks.playAt(16);   // the cursor moves: the list centres the sung line
    }
    // The result is only checked after the picture is saved, so a run in which the cover never
    // appears still leaves an image to look at. The item is looked up afresh on each try because
    // it may not exist yet.
    const bool coverShown = QTest::qWaitFor([window] {
        QQuickItem *cover = findItem(window->contentItem(), QStringLiteral("coverImage"));
        return cover && cover->isVisible();
    }, 20000);
    // The layout fades in and the pager slides: grab once both have settled.
    QVERIFY(QTest::qWaitFor([window] {
        QQuickItem *layout = findItem(window->contentItem(), QStringLiteral("playerLayout"));
        return layout && qFuzzyCompare(layout->opacity(), 1.0);
    }, 20000));
    if (page == 1) {
        QVERIFY(QTest::qWaitFor([window] {
            QQuickItem *list = findItem(window->contentItem(), QStringLiteral("lyricList"));
            // The page has arrived when the list's left edge is less than one pixel from the
            // window's: 0.4 passes, while 215, halfway through a 430 wide slide, keeps waiting.
            return list && std::abs(list->mapToScene(QPointF(0, 0)).x()) < 1;
        }, 20000));
    }
    const QImage image = window->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/player-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()))));
    QVERIFY(coverShown);
    // The light and dark looks differ where nothing but the background shows.
    const QRgb corner = image.pixel(2, image.height() - 2);
    // The gap between the limits is deliberate slack that belongs to neither theme: a grey of 128
    // fails in light and in dark.
    QVERIFY2(dark ? qGray(corner) < 110 : qGray(corner) > 150, qPrintable(QString::number(qGray(corner))));
    // Both managers outlive this row, so they go back to their neutral values for whatever runs
    // next in the process.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
    PlayerAppearanceManager::shared()->setLyricDisplayStyle(Style::Standard);
}

namespace {
// Takes the largest gap in a single channel over the whole picture: (10,20,30) against (12,20,25)
// gives 5. The loops follow the size of a, so b must be at least as large; callers compare sizes
// first.
int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}
} // namespace

// The background and the shapes under the cover come as pictures drawn once: they look as the
// view drew them piece by piece (the blur scaled to fill under the tint; shadow and fill), and
// the background of an opaque cover is opaque, so nothing beneath it is drawn with it.
void tst_PlayerGrab::stillPicturesAreDrawnOnce()
{
    // Ten bands of 50 rows with hues 36 degrees apart make a vertical shift or a wrong scale
    // visible in the comparison.
    QImage cover(500, 500, QImage::Format_RGB32);
    QPainter painter(&cover);
    for (int i = 0; i < 10; ++i)
        painter.fillRect(0, i * 50, 500, 50, QColor::fromHsv(i * 36, 200, 230));
    painter.end();
    const QSize size(430, 720);
    const QColor tint = QColor::fromRgbF(0, 0, 0, 0.5);
    const QImage backdrop = CoverImageProvider::backdrop(cover, size, tint);
    QCOMPARE(backdrop.size(), size);
    QVERIFY(!backdrop.hasAlphaChannel());
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter view(&expected);
    view.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage blurred = CoverImageProvider::blurred(cover);
    // Scales until both sides are covered: a square picture becomes 720 x 720 for a 430 x 720
    // view. It then starts at x = (430 - 720) / 2 = -145, losing 145 pixels on either side, with
    // its top at 0.
    const QSizeF covering = QSizeF(blurred.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
    view.drawImage(QRectF(QPointF((size.width() - covering.width()) / 2, 0), covering), blurred);
    view.fillRect(expected.rect(), tint);
    view.end();
    // Two steps out of 255 are allowed for rounding between the two ways of drawing.
    QVERIFY2(largestDifference(backdrop, expected) <= 2, qPrintable(QString::number(largestDifference(backdrop, expected))));
    // A translucent cover keeps what is under it showing.
    QImage translucent(500, 500, QImage::Format_ARGB32_Premultiplied);
    translucent.fill(Qt::transparent);
    QVERIFY(CoverImageProvider::backdrop(translucent, size, tint).hasAlphaChannel());

    // The shapes: drawn by the view as three rounded rectangles, here in one picture.
    const double side = 200;
    // A radius of half the side turns the rounded square into a circle, which is why ellipses can
    // stand in for it below.
    const QImage shade = CoverImageProvider::shade(side, side / 2, QSize(208, 212));
    QCOMPARE(shade.size(), QSize(208, 212));
    QImage shapes(208, 212, QImage::Format_ARGB32_Premultiplied);
    shapes.fill(Qt::transparent);
    QPainter draw(&shapes);
    draw.setRenderHint(QPainter::Antialiasing);
    draw.setPen(Qt::NoPen);
    draw.setBrush(QColor::fromRgbF(0, 0, 0, 0.10));
    // The wide shadow reaches from y = 4 to 212; the two 200 pixel circles end at y = 200, leaving
    // a strip where only this one shows.
    draw.drawEllipse(QRectF(0, 4, 208, 208));
    draw.drawEllipse(QRectF(4, 0, 200, 200));
    draw.setBrush(QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.2f));
    draw.drawEllipse(QRectF(4, 0, 200, 200));
    draw.end();
    QVERIFY(largestDifference(shade, shapes) <= 2);
    QCOMPARE(qAlpha(shade.pixel(0, 0)), 0);
    // At the centre three layers overlap, for an alpha of 1 - 0.9 * 0.9 * 0.8, about 0.35; at y =
    // 209 only the wide shadow is left, about 0.10.
    QVERIFY(qAlpha(shade.pixel(104, 100)) > qAlpha(shade.pixel(104, 209)));
    QVERIFY(qAlpha(shade.pixel(104, 209)) > 0);
}

QTEST_MAIN(tst_PlayerGrab)
#include "tst_playergrab.moc"
