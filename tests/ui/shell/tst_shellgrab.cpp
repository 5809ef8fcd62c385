/*
 * Drives the shell's QML window as a user would and checks what can be seen and reached: pictures,
 * window sizes, sheets, keyboard focus, contrast and scroll ends. Most tests follow one path: set
 * the shared theme or player style, install ShellTestHooks in an engine, load Main.qml, wait until
 * the window is exposed and settled, then send input and read item rectangles or grabbed pixels.
 * Rectangles are compared in scene coordinates, which match the window. The managers reached
 * through shared() outlive a single test, so a style set in one carries over to the next. Hooks
 * are declared before the engine and thus destroyed after it.
 */
#include "shellnavigation.h"
#include "ui/finditem.h"
#include "playerappearancemanager.h"
#include "playerviewmodel.h"
#include "shelltesthooks.h"
#include "thememanager.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QRegularExpression>
#include "scenebackend.h"
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QtQml/qqml.h>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <QLineF>
#include <QSet>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>

// Statically linked QML modules must be imported by name, or the linker may drop them and the QML
// imports fail at run time.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_PlayerPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_FavoritesPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DiscoverPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ToolsPlugin)

// Draws the shell with a current track in light and dark and keeps the pictures for a look.
class tst_ShellGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A component QML could not make (an inline header or footer in a bound file, say) leaves
    // its part out silently; every test here fails on it.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("Component is not ready"))); }
    void grabsLightAndDark();
    void twoGrabsInARowAreIdentical();
    void tabsAnswerScreenReaders();
    void windowSizesKeepEverythingInReach_data();
    void windowSizesKeepEverythingInReach();
    void seekBarWinsOverTheSheet_data();
    void seekBarWinsOverTheSheet();
    void seekBarTakesTheKeyboard();
    void sheetsKeepEveryControlInReach_data();
    void sheetsKeepEveryControlInReach();
    void bubbleDrawsRingBadgeAndCover_data();
    void bubbleDrawsRingBadgeAndCover();
    void bubbleStaysInsideTheWindow_data();
    void bubbleStaysInsideTheWindow();
    void dialogCardsKeepAReadableWidth_data();
    void dialogCardsKeepAReadableWidth();
    void paletteTextReadsOnItsBackgrounds_data();
    void paletteTextReadsOnItsBackgrounds();
    void pagesScrollClearOfTheMiniPlayer_data();
    void pagesScrollClearOfTheMiniPlayer();
};

namespace {

// The real window of the shell, its animations off; null when it did not load or they stayed on.
QQuickWindow *startShell(QQmlApplicationEngine &engine, ShellTestHooks &hooks)
{
    // Goes before load, because bindings in Main.qml are evaluated while it loads.
    hooks.installInto(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Shell/Main.qml")));
    // load reports a failure through warnings and not a return value; an empty list of root
    // objects is the sign that it did not work.
    if (engine.rootObjects().size() != 1)
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return nullptr;
    // Evaluated in the window's own context, where the name Theme resolves through the imports of
    // the QML file.
    QQmlExpression stopAnimations(qmlContext(window), window, QStringLiteral("Theme.animationDuration = 0"));
    stopAnimations.evaluate();
    // An assignment that fails, say because the property is gone, leaves the animations running.
    // The caller gets null instead of a window that would make the later measurements unsteady.
    return stopAnimations.hasError() ? nullptr : window;
}

// Whether every image under root has finished loading (status Ready or Error).
bool imagesLoaded(QQuickItem *root)
{
    // Matched by class name, since the class belongs to Qt's private headers. An image without a
    // source has status 0 and counts as loaded, so empty covers do not hold up the wait.
    if (root->inherits("QQuickImageBase")) {
        const int status = root->property("status").toInt();
        if (status == 2)   // Loading
            return false;
    }
    // Walks the visual children and includes hidden ones, so an image on a hidden page can delay
    // the result too.
    const auto children = root->childItems();
    return std::all_of(children.begin(), children.end(), [](QQuickItem *child) { return imagesLoaded(child); });
}

// Whether no loader under root is still loading.
bool loadersDone(QQuickItem *root)
{
    // Checked before the children: a loader that is still busy has not yet delivered the items
    // below it.
    if (root->inherits("QQuickLoader") && root->property("status").toInt() == 2)   // Loading
        return false;
    const auto children = root->childItems();
    return std::all_of(children.begin(), children.end(), [](QQuickItem *child) { return loadersDone(child); });
}

// The shell as a user sees it once started: its first screen, the tab icons, the mini player
// (with a track) and the full player's presenter built, every image drawn.
bool shellSettled(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    QQuickItem *home = findItem(root, QStringLiteral("tabStack_home"));
    QQuickItem *presenter = findItem(root, QStringLiteral("playerPresenter"));
    // The cheap checks come first and guard the later ones: a null home or presenter ends the
    // expression before it is used. Without the presenter's item, the full player would still have
    // to be built when a test opens it.
    return home && home->property("currentItem").value<QQuickItem *>() && presenter
        && presenter->property("item").value<QObject *>() && loadersDone(root) && imagesLoaded(root);
}

// Lets the window draw two more frames: a shape drawn into a layer shows one frame after it is made.
bool drawTwoFrames(QQuickWindow *window)
{
    for (int i = 0; i < 2; ++i) {
        // A fresh spy is set up before the update is asked for, so the swap that follows cannot be
        // missed and an earlier one is not counted.
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        // A window that is not drawn swaps no frames; the wait then ends after 20 s with false
        // instead of hanging.
        if (!swapped.wait(20000))
            return false;
    }
    return true;
}

} // namespace

void tst_ShellGrab::grabsLightAndDark()
{
    // Loads the shell directly and not through startShell, so animations stay on in this test.
    ShellTestHooks hooks;
    hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));
    hooks.setLyricLines({QStringLiteral("故事的小黄花"), QStringLiteral("从出生那年就飘着")});
    QQmlApplicationEngine engine;
    hooks.installInto(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Shell/Main.qml")));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    QVERIFY(drawTwoFrames(window));

    QHash<QString, QRgb> background;
    for (auto theme : {ThemeManager::AppTheme::Light, ThemeManager::AppTheme::Dark}) {
        ThemeManager::shared()->setSelectedTheme(theme);
        // Waits for the exact page colour of the look, so that the picture is not taken in the
        // middle of a colour change.
        QTRY_VERIFY_WITH_TIMEOUT(window->color() == (theme == ThemeManager::AppTheme::Dark ? QColor(22, 22, 24)
                                                                                          : QColor::fromRgbF(0.98f, 0.98f, 0.98f)),
                                 20000);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        const QString name = theme == ThemeManager::AppTheme::Dark ? QStringLiteral("shell-dark.png")
                                                                   : QStringLiteral("shell-light.png");
        // Saved before the brightness is judged, so a wrong look leaves its picture behind.
        QVERIFY(image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/") + name));
        // The sample lies in the middle of the width and a third of the way down.
        background.insert(name, image.pixel(image.width() / 2, image.height() / 3));
    }
    // Comes before the two checks below, because a failing QVERIFY returns at once and would leave
    // the dark look to the tests that follow.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
    // The plain page colours have a grey value of about 250 in light and 22 in dark, so the limits
    // of 200 and 60 leave room for other content at the sample point.
    QVERIFY(qGray(background.value(QStringLiteral("shell-light.png"))) > 200);
    QVERIFY(qGray(background.value(QStringLiteral("shell-dark.png"))) < 60);
}

// Nothing on the shell moves by itself once animations are off: no random widths, no timers.
void tst_ShellGrab::twoGrabsInARowAreIdentical()
{
    ShellTestHooks hooks;
    hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"));
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    QVERIFY(drawTwoFrames(window));
    const QImage first = window->grabWindow();
    // Gives pending timers and bindings a chance to run between the grabs; whatever moves by
    // itself would then differ in the second picture.
    QCoreApplication::processEvents();
    const QImage second = window->grabWindow();
    QVERIFY(!first.isNull());
    QCOMPARE(second.size(), first.size());
    // An exact comparison of the raw bytes: a single channel that is off by one fails. The sizes
    // are compared first so that a changed size gives a readable message.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(second.constBits()), second.sizeInBytes()),
             QByteArray(reinterpret_cast<const char *>(first.constBits()), first.sizeInBytes()));
}

// A screen reader finds each tab by its name and changes tabs with the press action.
void tst_ShellGrab::tabsAnswerScreenReaders()
{
    ShellTestHooks hooks;
    QQmlApplicationEngine engine;
    hooks.installInto(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Shell/Main.qml")));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    auto *tabBar = window->findChild<QQuickItem *>(QStringLiteral("tabBar"));
    QVERIFY(tabBar);
    const QStringList names{u"发现"_qs, u"搜索"_qs, u"收藏"_qs, u"下载"_qs, u"设置"_qs};
    const QStringList keys{u"home"_qs, u"search"_qs, u"favorites"_qs, u"downloads"_qs, u"settings"_qs};
    // From the last tab to the first, so that presses after the first one must change the index.
    // Starting with home would prove nothing if home was current already.
    for (int i = keys.size() - 1; i >= 0; --i) {
        QQuickItem *tab = findItem(tabBar, u"tab_"_qs + keys.at(i));
        QVERIFY(tab);
        // Asks Qt for the same interface a screen reader gets; it is null for an item without
        // accessible properties.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(tab);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), names.at(i));
        QCOMPARE(iface->role(), QAccessible::Button);
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Runs the action itself and sends no mouse click, so a tab that reacts to the pointer
        // alone fails here.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE_WITH_TIMEOUT(tabBar->property("currentIndex").toInt(), i, 20000);
    }
}

// At a phone's size and at the usual desktop sizes, in both player forms: the tab bar lies in
// the window, the player's title area is whole (nothing cut by the window or the pager), and
// Ctrl+L brings a lyric page that has room for lines.
void tst_ShellGrab::windowSizesKeepEverythingInReach_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fullScreen");
    // The first size is upright like a phone, the others are wide; the rows double it with the two
    // forms of the player.
    const QList<QSize> sizes{{430, 932}, {1366, 768}, {1280, 680}, {1920, 1080}};
    for (const QSize &size : sizes) {
        const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable(name + QStringLiteral(" sheet"))) << size << false;
        QTest::newRow(qPrintable(name + QStringLiteral(" full screen"))) << size << true;
    }
}

void tst_ShellGrab::windowSizesKeepEverythingInReach()
{
    QFETCH(QSize, size);
    QFETCH(bool, fullScreen);
    using Presentation = PlayerAppearanceManager::PlayerPresentationStyle;
    // Chosen before the shell is loaded, so that the presenter is built in this form from the
    // start.
    PlayerAppearanceManager::shared()->setPlayerPresentation(fullScreen ? Presentation::FullScreen : Presentation::Sheet);
    ShellTestHooks hooks;
    // Long texts put the title area under pressure; a short title could fit even where the layout
    // gives way.
    hooks.startTrack(QStringLiteral("夜空中最亮的星（电影《致我们终将逝去的青春》插曲 现场版）"),
                     QStringLiteral("逃跑计划 / 朴树 / 特邀嘉宾合唱团"));
    hooks.setLyricLines({QStringLiteral("夜空中最亮的星"), QStringLiteral("能否听清"), QStringLiteral("那仰望的人"),
                         QStringLiteral("心底的孤独和叹息")});
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    window->resize(size);
    // A resize is a request to the window system, so the test waits until the content has really
    // taken the size. Measuring earlier would judge the old layout.
    QTRY_COMPARE_WITH_TIMEOUT(window->contentItem()->size(), QSizeF(size), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    const QRectF inWindow(QPointF(0, 0), QSizeF(size));
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // Half a pixel of tolerance allows for fractional layouts: in a window 430 wide a right edge
    // at 430.4 passes and one at 430.6 does not.
    const auto within = [](const QRectF &inner, const QRectF &outer) {
        return inner.left() >= outer.left() - 0.5 && inner.top() >= outer.top() - 0.5
            && inner.right() <= outer.right() + 0.5 && inner.bottom() <= outer.bottom() + 0.5;
    };
    const auto describe = [](const QRectF &r) {
        return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };

    QQuickItem *tabBar = findItem(window->contentItem(), QStringLiteral("tabBar"));
    QVERIFY(tabBar && tabBar->isVisible());
    QVERIFY2(within(sceneRect(tabBar), inWindow), qPrintable(describe(sceneRect(tabBar))));
    // The tabs with the lowest and the highest index stand for the whole row.
    for (const QString &key : {u"home"_qs, u"settings"_qs}) {
        QQuickItem *tab = findItem(tabBar, u"tab_"_qs + key);
        QVERIFY(tab && tab->isVisible());
        QVERIFY2(within(sceneRect(tab), inWindow), qPrintable(key));
    }

    ShellNavigation::shared()->openFullPlayer();
    QQuickItem *screen = nullptr;
    // The screen is looked up again at each attempt, because it may come into being only after the
    // player opens.
    QTRY_VERIFY_WITH_TIMEOUT((screen = findItem(window->contentItem(), QStringLiteral("playerScreen"))) && screen->isVisible(), 20000);
    QQuickItem *presenter = findItem(window->contentItem(), QStringLiteral("playerPresenter"));
    auto *presented = presenter->property("item").value<QObject *>();
    // The player has to be in place before its rectangles are read; otherwise they would be
    // positions on the way in.
    QTRY_VERIFY_WITH_TIMEOUT(presented->property("playerIn").toBool(), 20000);
    QVERIFY2(!screen->property("landscape").toBool(), "these windows keep the upright player with its lyric page");
    // Cut with the window, so the areas below mean what can be seen. An item that lies inside the
    // pager but under the window's edge then fails.
    const QRectF shown = sceneRect(screen).intersected(inWindow);
    QQuickItem *pager = findItem(screen, QStringLiteral("pager"));
    QVERIFY(pager);
    const QRectF pagerArea = sceneRect(pager).intersected(shown);
    QQuickItem *cover = findItem(screen, QStringLiteral("playerCover"));
    QVERIFY(cover);
    QQuickItem *title = findItem(screen, QStringLiteral("titleText"));
    QVERIFY(title);
    // Height is checked as well as position: an item squeezed to nothing would still count as
    // lying within the pager.
    for (const QString &name : {u"titleText"_qs, u"artistText"_qs, u"rateButton"_qs}) {
        QQuickItem *item = findItem(screen, name);
        QVERIFY2(item && item->isVisible() && item->height() > 0, qPrintable(name));
        QVERIFY2(within(sceneRect(item), pagerArea),
                 qPrintable(name + u' ' + describe(sceneRect(item)) + QStringLiteral(" outside ") + describe(pagerArea)));
    }
    // The cover gives way: it never reaches into the title.
    QVERIFY2(sceneRect(cover).bottom() <= sceneRect(title).top() + 0.5,
             qPrintable(describe(sceneRect(cover)) + QStringLiteral(" over ") + describe(sceneRect(title))));

    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    // Index 1 of the pager is the lyric page.
    QTRY_COMPARE_WITH_TIMEOUT(pager->property("currentIndex").toInt(), 1, 20000);
    QQuickItem *lyrics = findItem(screen, QStringLiteral("lyricList"));
    QVERIFY(lyrics);
    // Retried, because the list sits beside the visible area until the pager has brought its page
    // in.
    QTRY_VERIFY2_WITH_TIMEOUT(within(sceneRect(lyrics), pagerArea), qPrintable(describe(sceneRect(lyrics))), 20000);
    QVERIFY2(sceneRect(lyrics).height() >= 150, qPrintable(describe(sceneRect(lyrics))));

    // Closes the player and waits until it is gone before the engine is torn down; the
    // presentation then goes back to the sheet for later tests.
    ShellNavigation::shared()->closeFullPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(!presented->property("playerShown").toBool(), 20000);
    PlayerAppearanceManager::shared()->setPlayerPresentation(Presentation::Sheet);
}

// A drag that starts on the seek bar belongs to the bar wherever the pointer goes: the sheet
// around the player never moves, and the song seeks once, to the x of the release.
void tst_ShellGrab::seekBarWinsOverTheSheet_data()
{
    // The pointer's way from the press, in window pixels.
    QTest::addColumn<QList<QPoint>>("path");
    QTest::newRow("diagonal") << QList<QPoint>{{15, 150}};
    // Points are measured from the press and not from the previous point: the second leg here runs
    // 150 px straight down at an x of 16.
    QTest::newRow("sideways, then down") << QList<QPoint>{{16, 0}, {16, 150}};
    // The x does not change, so the seek must go to the place of the press, 30% of the bar or
    // about 60 of 200 seconds.
    QTest::newRow("straight down") << QList<QPoint>{{0, 200}};
    // Leaves the bar far below and returns; what counts in the end is the 90 px to the right.
    QTest::newRow("down, then back up and right") << QList<QPoint>{{0, 120}, {90, 10}};
    QTest::newRow("horizontal") << QList<QPoint>{{120, 0}};
}

void tst_ShellGrab::seekBarWinsOverTheSheet()
{
    QFETCH(QList<QPoint>, path);
    PlayerAppearanceManager::shared()->setPlayerPresentation(PlayerAppearanceManager::PlayerPresentationStyle::Sheet);
    ShellTestHooks hooks;
    // The length of 200 seconds is what the fraction of the bar is multiplied with further down.
    hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"), 200);
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);

    ShellNavigation::shared()->openFullPlayer();
    QQuickItem *presenter = findItem(window->contentItem(), QStringLiteral("playerPresenter"));
    auto *presented = presenter->property("item").value<QObject *>();
    QTRY_VERIFY_WITH_TIMEOUT(presented->property("playerIn").toBool(), 20000);
    auto *sheet = presented->findChild<QObject *>(QStringLiteral("playerSheet"));
    QVERIFY(sheet);
    QQuickItem *screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = findItem(window->contentItem(), QStringLiteral("playerScreen"))), 20000);
    QQuickItem *bar = nullptr;
    // Also waits for a real width, since the press point and the expected time are both worked out
    // from it.
    QTRY_VERIFY_WITH_TIMEOUT((bar = findItem(screen, QStringLiteral("seekBar"))) && bar->width() > 100, 20000);
    QVERIFY(drawTwoFrames(window));
    // Forgets what starting the song has recorded, so the list holds just the calls of the drag.
    hooks.clearEngineCalls();

    // A second witness beside the sheet's position property: it notices the content moving even if
    // the property stays at 1.
    const QPointF screenAt = screen->mapToScene(QPointF(0, 0));
    const QPoint press = bar->mapToScene(QPointF(bar->width() * 0.3, bar->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, press);
    // The way in steps of at most 5 px, as a hand moves.
    QPoint at = press;
    for (const QPoint &leg : path) {
        const QPoint to = press + leg;
        // The leg (15, 150) is about 150.7 px long, which gives 31 steps. At least one step is
        // kept, so a leg of no length does not divide by zero.
        const int steps = std::max(1, int(std::ceil(QLineF(at, to).length() / 5)));
        // A copy is needed, because the loop moves the current point while it still measures from
        // the start of the leg.
        const QPoint from = at;
        for (int i = 1; i <= steps; ++i) {
            // Multiplied before it is divided, so the last step lands exactly on the end of the
            // leg.
            at = from + (to - from) * i / steps;
            QTest::mouseMove(window, at);
            // Looked at after each move and not just at the end: a sheet that gave way and sprang
            // back would otherwise go unnoticed. Position 1 means fully open.
            QVERIFY2(sheet->property("position").toReal() == 1.0,
                     qPrintable(QStringLiteral("the sheet moved at %1,%2").arg(at.x()).arg(at.y())));
            QCOMPARE(screen->mapToScene(QPointF(0, 0)), screenAt);
        }
    }
    // While the button is down nothing may be sent to the engine; the seek belongs to the release.
    QVERIFY(hooks.engineCalls().filter(QStringLiteral("seek")).isEmpty());
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);

    const QStringList seeks = hooks.engineCalls().filter(QStringLiteral("seek"));
    QCOMPARE(seeks.size(), 1);
    // The release point is mapped into the bar, turned into a fraction held between 0 and 1, and
    // multiplied by the length. On a bar 300 px wide, x = 210 gives 0.7 and thus 140 seconds.
    const double expected = std::clamp(bar->mapFromScene(QPointF(at)).x() / bar->width(), 0.0, 1.0) * 200;
    // The hooks record a call as text, the word seek and then the seconds, so the number is the
    // part after the space.
    const double seeked = seeks.first().section(u' ', 1).toDouble();
    QVERIFY2(std::abs(seeked - expected) < 0.6, qPrintable(seeks.first() + QStringLiteral(", expected %1").arg(expected)));
    // A downward drag that the sheet had taken could have dismissed the player, so it must still
    // be open and in its old place.
    QVERIFY(ShellNavigation::shared()->showFullPlayer());
    QCOMPARE(sheet->property("position").toReal(), 1.0);
    QCOMPARE(screen->mapToScene(QPointF(0, 0)), screenAt);
}

// A keyboard user reaches the seek bar with Tab, sees the ring around it, and seeks with the
// arrows by the bar's step.
void tst_ShellGrab::seekBarTakesTheKeyboard()
{
    PlayerAppearanceManager::shared()->setPlayerPresentation(PlayerAppearanceManager::PlayerPresentationStyle::Sheet);
    ShellTestHooks hooks;
    hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"), 200);
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    ShellNavigation::shared()->openFullPlayer();
    QQuickItem *presenter = findItem(window->contentItem(), QStringLiteral("playerPresenter"));
    auto *presented = presenter->property("item").value<QObject *>();
    QTRY_VERIFY_WITH_TIMEOUT(presented->property("playerIn").toBool(), 20000);
    QQuickItem *bar = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((bar = findItem(window->contentItem(), QStringLiteral("seekBar"))) && bar->width() > 100, 20000);
    // Tab moves on from the item that has the focus, so there must be one before the first key
    // press.
    QTRY_VERIFY_WITH_TIMEOUT(window->activeFocusItem(), 20000);

    QList<QQuickItem *> visited;
    // Limited to 40 presses, so a focus chain that leaves out the bar ends in a failed comparison
    // and not in an endless loop.
    for (int i = 0; i < 40 && window->activeFocusItem() != bar; ++i) {
        QQuickItem *before = window->activeFocusItem();
        QTest::keyClick(window, Qt::Key_Tab);
        // A press that leaves the focus where it was means a trap on the way, and the test stops
        // there.
        QTRY_VERIFY_WITH_TIMEOUT(window->activeFocusItem() != before, 20000);
        visited.append(window->activeFocusItem());
    }
    QCOMPARE(window->activeFocusItem(), bar);
    QQuickItem *ring = findItem(window->contentItem(), QStringLiteral("focusRing"));
    // The ring may sit in the window's item tree or belong to the presented player as a child
    // object, so both places are searched.
    if (!ring)
        ring = presented->findChild<QQuickItem *>(QStringLiteral("focusRing"));
    QVERIFY(ring);
    QTRY_VERIFY_WITH_TIMEOUT(ring->isVisible(), 20000);
    const QRectF ringRect = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    // The ring must enclose the whole bar, not merely touch or overlap it.
    QVERIFY(ringRect.contains(bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()))));

    hooks.clearEngineCalls();
    QTest::keyClick(window, Qt::Key_Right);
    // Comparing the whole list demands exactly one seek, to 5 seconds; a key that repeated the
    // call would fail.
    QTRY_COMPARE_WITH_TIMEOUT(hooks.engineCalls().filter(QStringLiteral("seek")), QStringList{u"seek 5"_qs}, 20000);
    QCOMPARE(window->activeFocusItem(), bar);
}

namespace {

// The part of item that shows: its rectangle cut by every clipping item above it and the window.
QRectF shownPart(QQuickItem *item, const QRectF &window)
{
    // For example, a row 40 px high at y = 460 in a window 480 high shows 20 px.
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersected(window);
    // Goes through the parents up to the root, since clips add up: a list inside a clipped sheet
    // is cut by both. Items that merely lie on top are not taken into account.
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            shown = shown.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
    }
    return shown;
}

// Every control under root that Tab can reach.
QList<QQuickItem *> tabControls(QQuickItem *root)
{
    QList<QQuickItem *> found;
    // Qt hides and disables children along with their parent, so the whole branch can be left out.
    if (!root->isVisible() || !root->isEnabled())
        return found;
    // Items without an area are skipped, as there is nothing to show. Parents come before their
    // children in the list.
    if (root->activeFocusOnTab() && root->width() > 0 && root->height() > 0)
        found.append(root);
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        found += tabControls(child);
    return found;
}

} // namespace

// Each of the player's sheets, in the smallest window allowed and the usual laptop ones: Tab
// reaches every control of the sheet, and each control it reaches shows whole inside the window
// (the sheet scrolls it into view).
void tst_ShellGrab::sheetsKeepEveryControlInReach_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<bool>("timerRunning");
    const QList<QSize> sizes{{360, 480}, {1366, 720}, {1366, 768}, {1920, 1080}};
    using Sheet = PlayerViewModel::Sheet;
    const QList<std::tuple<QString, Sheet, bool>> sheets{
        {u"more actions"_qs, Sheet::MoreActions, false},
        {u"queue"_qs, Sheet::Playlist, false},
        {u"sleep timer"_qs, Sheet::SleepTimer, false},
        {u"sleep timer running"_qs, Sheet::SleepTimer, true},
    };
    // Gives 16 rows, four sizes with four sheets; the sleep timer appears twice because its
    // content may differ while it runs.
    for (const QSize &size : sizes) {
        for (const auto &[name, sheet, running] : sheets) {
            QTest::newRow(qPrintable(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(name)))
                << size << int(sheet) << running;
        }
    }
}

void tst_ShellGrab::sheetsKeepEveryControlInReach()
{
    QFETCH(QSize, size);
    QFETCH(int, sheet);
    QFETCH(bool, timerRunning);
    PlayerAppearanceManager::shared()->setPlayerPresentation(PlayerAppearanceManager::PlayerPresentationStyle::Sheet);
    ShellTestHooks hooks;
    // Thirty songs make a list that has to scroll in a low window, and the first title is long
    // enough to press on the row's width.
    QStringList songs{QStringLiteral("夜空中最亮的星（电影《致我们终将逝去的青春》插曲 现场版）")};
    for (int i = 1; i < 30; ++i)
        songs.append(QStringLiteral("歌曲 %1").arg(i));
    hooks.startQueue(songs, QStringLiteral("逃跑计划"), 200);
    // Set before the shell is loaded, so the sheet finds a timer that is running already.
    if (timerRunning)
        hooks.player()->setSleepTimer(1800);
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    window->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(window->contentItem()->size(), QSizeF(size), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    ShellNavigation::shared()->openFullPlayer();
    QQuickItem *presenter = findItem(window->contentItem(), QStringLiteral("playerPresenter"));
    auto *presented = presenter->property("item").value<QObject *>();
    QTRY_VERIFY_WITH_TIMEOUT(presented->property("playerIn").toBool(), 20000);
    QQuickItem *screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = findItem(window->contentItem(), QStringLiteral("playerScreen"))), 20000);
    auto *vm = screen->property("viewModel").value<PlayerViewModel *>();
    QVERIFY(vm);
    // Opened through the view model and not by a click, so the test does not depend on the button
    // that leads to the sheet.
    vm->openSheet(PlayerViewModel::Sheet(sheet));
    // Indexed with the number of the Sheet value, so the order must follow that enum. The two
    // blanks hold the places of values without a name here.
    const QString names[] = {{}, {}, u"queueSheet"_qs, u"moreActionsSheet"_qs, u"sleepTimerSheet"_qs};
    auto *popup = screen->findChild<QObject *>(names[sheet]);
    QVERIFY(popup);
    // A popup reports opened once its enter transition is over, so the sheet is no longer moving.
    QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 20000);
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    QVERIFY(content);
    QVERIFY(drawTwoFrames(window));

    const QRectF inWindow(QPointF(0, 0), QSizeF(size));
    QQuickItem *ring = findItem(window->contentItem(), QStringLiteral("focusRing"));
    QVERIFY(ring);
    // A list makes and drops its rows as it scrolls: those it dropped are not asked for.
    QList<QPointer<QQuickItem>> controls;
    for (QQuickItem *control : tabControls(content))
        controls.append(control);
    // At least two are needed for the loop below: with a single control, Tab would come back to it
    // and the wait for a change of focus would fail.
    QVERIFY(controls.size() >= 2);
    QSet<QQuickItem *> reached;
    // Two presses more than there were controls leave room for a start outside the list and for
    // rows that are made while it scrolls.
    for (int i = 0; i < controls.size() + 2; ++i) {
        QQuickItem *before = window->activeFocusItem();
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(window->activeFocusItem() != before, 20000);
        QQuickItem *focused = window->activeFocusItem();
        // A focus that slips to the player behind the sheet would let the keyboard work controls
        // the user cannot see.
        QVERIFY2(content->isAncestorOf(focused), "Tab stays in the sheet");
        reached.insert(focused);
        const QRectF whole = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        const QRectF shown = shownPart(focused, inWindow);
        // Checked without a retry: by the time the focus has changed, the sheet must already have
        // scrolled the control into view. Half a pixel is allowed for rounding.
        QVERIFY2(shown.height() >= whole.height() - 0.5 && shown.width() >= whole.width() - 0.5,
                 qPrintable(QStringLiteral("%1 (%2) shows %3 of %4 px").arg(focused->objectName(),
                     focused->property("text").toString()).arg(shown.height()).arg(whole.height())));
        // The ring stands around it.
        QTRY_VERIFY_WITH_TIMEOUT(ring->isVisible()
                                     && ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).contains(whole),
                                 20000);
    }
    // Controls destroyed while scrolling have turned null in their QPointer and are passed over;
    // those still alive must have had the focus.
    for (const QPointer<QQuickItem> &control : controls) {
        if (control)
            QVERIFY2(reached.contains(control), qPrintable(control->objectName() + u' ' + control->property("text").toString()));
    }
}

namespace {

// A cover picture: a blue square.
QByteArray coverPng()
{
    QImage image(64, 64, QImage::Format_RGB32);
    // The bubble test looks for this same colour in the middle of the cover, so the two must be
    // changed together.
    image.fill(QColor(30, 90, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the format from, so it is named here.
    image.save(&buffer, "PNG");
    return png;
}

// Adds up the differences of red, green and blue and ignores alpha: 0 for equal colours, 765
// between black and white.
double colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The shell with one song current and animations off, settled; the window is the engine's.

} // namespace

// The bubble in both looks, with no cover, a cover that fails and a cover: the gradient ring
// shows against the page, the badge is dark under its white symbol, and the note stands in for
// every missing picture. The pictures are kept for a look.
void tst_ShellGrab::bubbleDrawsRingBadgeAndCover_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("cover");   // a path on the covers' host (only /cover.png answers), or empty
    QTest::addColumn<bool>("pictureShown");
    for (const bool dark : {false, true}) {
        const QString look = dark ? u"dark"_qs : u"light"_qs;
        QTest::newRow(qPrintable(look + u" no cover"_qs)) << dark << QString() << false;
        QTest::newRow(qPrintable(look + u" failing cover"_qs)) << dark << u"/missing.png"_qs << false;
        QTest::newRow(qPrintable(look + u" cover"_qs)) << dark << u"/cover.png"_qs << true;
    }
}

void tst_ShellGrab::bubbleDrawsRingBadgeAndCover()
{
    QFETCH(bool, dark);
    QFETCH(QString, cover);
    QFETCH(bool, pictureShown);
    PlayerAppearanceManager::shared()->setFloatingPlayerStyle(PlayerAppearanceManager::FloatingPlayerStyle::Bubble);
    ThemeManager::shared()->setSelectedTheme(dark ? ThemeManager::AppTheme::Dark : ThemeManager::AppTheme::Light);
    ShellTestHooks hooks;
    const QString base = QStringLiteral("https://covers.example.org");
    // The one address that gets a reply; the path used for the failing rows has no route here.
    hooks.session()->route(base + u"/cover.png"_qs, FakeUrlSession::Canned{200, coverPng()});
    hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"), 200, cover.isEmpty() ? QString() : base + cover);
    hooks.togglePlayPause();   // paused: the cover stands still for the pictures
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    QQuickItem *bubble = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((bubble = findItem(window->contentItem(), QStringLiteral("bubble"))) && bubble->width() > 0, 20000);
    QQuickItem *coverItem = findItem(bubble, QStringLiteral("bubbleCover"));
    QQuickItem *placeholder = findItem(coverItem, QStringLiteral("coverPlaceholder"));
    QQuickItem *badge = findItem(bubble, QStringLiteral("bubblePlayButton"));
    QVERIFY(coverItem && placeholder && badge);
    // The note and the picture take turns: once the picture is there, the note must be gone.
    QTRY_VERIFY_WITH_TIMEOUT(placeholder->isVisible() != pictureShown, 20000);
    // A failing picture keeps the note once its request is over.
    QTRY_VERIFY_WITH_TIMEOUT(imagesLoaded(window->contentItem()) && !findItem(coverItem, QStringLiteral("coverPicture"))->property("loading").toBool(), 20000);
    // Asked again after loading has ended. In the failing rows the note is visible from the start,
    // so the first wait could pass while the request was still running.
    QCOMPARE(placeholder->isVisible(), !pictureShown);
    QVERIFY(drawTwoFrames(window));

    const QImage image = window->grabWindow();
    QVERIFY(!image.isNull());
    // Items are measured in logical pixels, while the grab holds device pixels. With a ratio of 2,
    // x = 100 is found in column 200.
    const qreal dpr = image.devicePixelRatio();
    const QRectF box = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
    const auto pixel = [&](QPointF p) { return image.pixel(int(p.x() * dpr), int(p.y() * dpr)); };
    // Cut out with a margin of 12 device pixels and saved before the colours are judged. The row's
    // name becomes part of the file name, as in bubble-dark-no-cover.png.
    QVERIFY(image.copy(QRectF(box.topLeft() * dpr, box.size() * dpr).toRect().adjusted(-12, -12, 12, 12))
                .save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/bubble-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'))));
    // Taken 8 px to the left of the bubble, as the colour the ring has to stand out from.
    const QRgb page = pixel(QPointF(box.left() - 8, box.center().y()));
    // The ring: its pink left and top arcs stand out from the page.
    const QRgb ringLeft = pixel(QPointF(box.left() + 1.25, box.center().y()));
    // A distance of 40 out of 765 is the least the ring must keep from the page.
    QVERIFY2(colourDistance(ringLeft, page) > 40,
             qPrintable(QStringLiteral("ring %1 on page %2").arg(ringLeft, 0, 16).arg(page, 0, 16)));
    // Tells the pink from a blue or grey edge that would also differ from the page.
    QVERIFY(qRed(ringLeft) > qBlue(ringLeft));
    // The badge is dark, whatever the look.
    const QRectF badgeBox = badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height()));
    // Three pixels in from the left edge at half height, a spot beside the symbol in the middle,
    // whose white would spoil the reading.
    QVERIFY(qGray(pixel(QPointF(badgeBox.left() + 3, badgeBox.center().y()))) < 80);
    // The cover: the picture's blue, or the card with its pink note.
    const QRgb middle = pixel(box.center());
    // Some difference is allowed, because the picture is scaled and blended on its way to the
    // screen.
    if (pictureShown)
        QVERIFY2(colourDistance(middle, qRgb(30, 90, 200)) < 40, qPrintable(QString::number(middle, 16)));
    else {
        // The strokes of the note need not cross the exact centre, so a square of 21 by 21 points
        // around it is searched until one clearly reddish pixel turns up.
        bool note = false;
        for (int dx = -10; dx <= 10 && !note; ++dx) {
            for (int dy = -10; dy <= 10 && !note; ++dy) {
                const QRgb p = pixel(box.center() + QPointF(dx, dy));
                note = qRed(p) > 180 && qGreen(p) < 140 && qBlue(p) < 140;
            }
        }
        QVERIFY2(note, "the pink note in the middle");
    }
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

// In every size the window takes, and after a change of width, the whole bubble (ring and
// badge) stays inside the window, on the right side.
void tst_ShellGrab::bubbleStaysInsideTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    for (const QSize &size : {QSize(360, 480), QSize(430, 932), QSize(1366, 768), QSize(1920, 1080), QSize(2560, 1440)})
        QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))) << size;
}

void tst_ShellGrab::bubbleStaysInsideTheWindow()
{
    QFETCH(QSize, size);
    PlayerAppearanceManager::shared()->setFloatingPlayerStyle(PlayerAppearanceManager::FloatingPlayerStyle::Bubble);
    ShellTestHooks hooks;
    hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"), 200);
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    QQuickItem *bubble = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((bubble = findItem(window->contentItem(), QStringLiteral("bubble"))) && bubble->width() > 0, 20000);
    // Resized after the bubble has found its place, so the test also covers how it follows a new
    // width.
    window->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(window->contentItem()->size(), QSizeF(size), 20000);
    QQuickItem *badge = findItem(bubble, QStringLiteral("bubblePlayButton"));
    QVERIFY(badge);
    const QRectF inWindow(QPointF(0, 0), QSizeF(size));
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // The badge is checked by itself, because it may reach beyond the bubble's own rectangle. The
    // wait covers the time the bubble needs to settle after the resize.
    QTRY_VERIFY2_WITH_TIMEOUT(inWindow.contains(sceneRect(bubble)) && inWindow.contains(sceneRect(badge)),
                              qPrintable(QStringLiteral("bubble %1,%2 badge right %3 in %4 wide")
                                             .arg(sceneRect(bubble).x()).arg(sceneRect(bubble).y())
                                             .arg(sceneRect(badge).right()).arg(size.width())), 20000);
    // Its centre must lie in the right half, for instance beyond 683 in a window 1366 wide.
    QVERIFY(sceneRect(bubble).center().x() > size.width() / 2.0);
}

// A dialog's card keeps 18 px from the window's sides in a narrow window and a readable width,
// centred, in a wide one; the share dialog's buttons share their rows equally, the rows apart.
void tst_ShellGrab::dialogCardsKeepAReadableWidth_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("dialog");
    const QString confirm = u"ConfirmDialog { title: \"操作失败\"; message: \"歌单名称已存在\" }"_qs;
    const QString shareFile = u"ShareDialog { fileUrl: \"file:///tmp/%E6%99%B4%E5%A4%A9.mp3\" }"_qs;
    const QString shareText = u"ShareDialog { text: \"晴天 - 周杰伦 https://example.org/s/1\" }"_qs;
    for (const QSize &size : {QSize(360, 480), QSize(1366, 768), QSize(1920, 1080)}) {
        const QString name = QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable(name + u"confirm"_qs)) << size << confirm;
        QTest::newRow(qPrintable(name + u"share a file"_qs)) << size << shareFile;
        QTest::newRow(qPrintable(name + u"share a text"_qs)) << size << shareText;
    }
}

void tst_ShellGrab::dialogCardsKeepAReadableWidth()
{
    QFETCH(QSize, size);
    QFETCH(QString, dialog);
    ShellTestHooks hooks;
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    window->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(window->contentItem()->size(), QSizeF(size), 20000);
    QQmlComponent component(&engine);
    // The snippets hold just the dialog, so the imports that make its type known are put in front.
    component.setData(("import QtQuick\nimport Tavrin.Shell\n" + dialog).toUtf8(), QUrl());
    // Creation is split in two so that the dialog has its parent before its bindings and
    // completion handlers run. The pointer keeps ownership although a parent is set too: it
    // deletes the dialog first, and the parent then forgets it.
    std::unique_ptr<QObject> shown(component.beginCreate(qmlContext(window)));
    QVERIFY2(shown, qPrintable(component.errorString()));
    shown->setParent(window->contentItem());
    component.completeCreate();
    // Setting the property is what brings the dialog up; the wait below lasts until its opening is
    // over.
    shown->setProperty("presented", true);
    QTRY_VERIFY_WITH_TIMEOUT(shown->property("opened").toBool(), 20000);
    auto *content = shown->property("contentItem").value<QQuickItem *>();
    QQuickItem *card = findItem(content, QStringLiteral("dialogCard"));
    QVERIFY(card);
    QVERIFY(drawTwoFrames(window));
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF box = sceneRect(card);
    // 360 - 36 = 324 in the narrow window; in the wide ones the limit of 420 applies.
    QCOMPARE(box.width(), std::min(size.width() - 36.0, 420.0));
    QVERIFY2(std::abs(box.center().x() - size.width() / 2.0) < 1, qPrintable(QString::number(box.x())));
    // With a width of 324 in 360 the card starts at 18, the margin that must remain.
    QVERIFY(box.left() >= 18 - 0.5 && box.top() >= 0);

    QQuickItem *cancel = findItem(content, QStringLiteral("shareCancelButton"));
    QQuickItem *saveCopy = findItem(content, QStringLiteral("shareSaveCopyButton"));
    // The buttons are searched for in each kind of dialog; one that lacks them, or hides them,
    // simply skips the comparison.
    if (cancel && saveCopy && saveCopy->isVisible()) {
        QQuickItem *showInFolder = findItem(content, QStringLiteral("shareShowInFolderButton"));
        QVERIFY(std::abs(saveCopy->width() - showInFolder->width()) < 1);
        // The rows need 8 px between them, measured from the bottom of the upper button to the top
        // of the lower one.
        QVERIFY2(sceneRect(cancel).top() - sceneRect(saveCopy).bottom() >= 8,
                 qPrintable(QStringLiteral("取消 %1 px below the row above").arg(sceneRect(cancel).top() - sceneRect(saveCopy).bottom())));
    }
    QQuickItem *copy = findItem(content, QStringLiteral("shareCopyButton"));
    if (cancel && copy && copy->isVisible())
        QVERIFY(std::abs(cancel->width() - copy->width()) < 1);
    QQuickItem *confirmButton = findItem(content, QStringLiteral("dialogConfirmButton"));
    if (confirmButton)
        QVERIFY(std::abs(findItem(content, QStringLiteral("dialogCancelButton"))->width() - confirmButton->width()) < 1);
    const QImage image = window->grabWindow();
    QVERIFY(image.save(QStringLiteral(TAVRIN_TEST_BINARY_DIR "/dialog-%1.png")
                           .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'))));
}

namespace {

// The relative luminance of the WCAG contrast formula: the channels are made linear first and then
// weighted by how bright they look. The weights add up to 1, so black gives 0 and white 1.
double relativeLuminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A colour drawn with its opacity over an opaque background.
QColor over(const QColor &top, const QColor &below)
{
    // Each channel is mixed by the opacity: black at 50% over white gives 0.5. The result is
    // opaque, which is right only if the colour below is opaque too.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

} // namespace

// Every text colour of the palette (main, secondary, the destructive red) on both backgrounds
// (page, card), in both looks, reads at 4.5:1 or better.
void tst_ShellGrab::paletteTextReadsOnItsBackgrounds_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("background");
    // Two looks, three text colours and two backgrounds make 12 rows.
    for (const bool dark : {false, true}) {
        for (const QString &text : {u"veltuneText"_qs, u"veltuneSubText"_qs, u"systemRed"_qs}) {
            for (const QString &background : {u"veltuneDarkBG"_qs, u"veltuneCardBG"_qs}) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 on %3").arg(dark ? u"dark"_qs : u"light"_qs, text, background)))
                    << dark << text << background;
            }
        }
    }
}

void tst_ShellGrab::paletteTextReadsOnItsBackgrounds()
{
    QFETCH(bool, dark);
    QFETCH(QString, text);
    QFETCH(QString, background);
    // Set before the component is created, so that the colours read from Theme belong to this
    // look.
    ThemeManager::shared()->setSelectedTheme(dark ? ThemeManager::AppTheme::Dark : ThemeManager::AppTheme::Light);
    ShellTestHooks hooks;
    QQmlEngine engine;
    hooks.installInto(&engine);
    QQmlComponent component(&engine);
    // A small object copies the two colours into properties of its own, where C++ can read them;
    // no window is needed.
    component.setData(QStringLiteral("import QtQuick\nimport Tavrin.Shell\nQtObject { property color fg: Theme.%1; property color bg: Theme.%2 }")
                          .arg(text, background).toUtf8(), QUrl());
    std::unique_ptr<QObject> colours(component.create());
    QVERIFY2(colours, qPrintable(component.errorString()));
    const QColor bg = colours->property("bg").value<QColor>();
    // A translucent background would have no contrast of its own, as it would depend on what lies
    // beneath it.
    QCOMPARE(bg.alphaF(), 1.0f);
    // A text colour with opacity is judged as it appears on this background, not by its bare
    // value.
    const QColor fg = over(colours->property("fg").value<QColor>(), bg);
    const double a = relativeLuminance(fg) + 0.05;
    const double b = relativeLuminance(bg) + 0.05;
    // The lighter one goes on top, so the order of text and background does not matter. Black on
    // white gives 1.05 / 0.05 = 21.
    const double ratio = std::max(a, b) / std::min(a, b);
    // Reset ahead of the check, because a failing check returns immediately.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(fg.name(), bg.name()).arg(ratio, 0, 'f', 2)));
}

namespace {

// The page's vertical lists and flickables that reach its bottom edge.
void footScrollers(QQuickItem *item, double pageBottom, QList<QQuickItem *> &found)
{
    // Pages in the background are hidden, so their branches end here.
    if (!item->isVisible())
        return;
    // A list view is a flickable as well, so one test finds both kinds; lists that run sideways
    // are left out. The foot may miss the page's bottom by 2 px.
    if (item->inherits("QQuickFlickable") && item->height() > 0
        && !(item->inherits("QQuickListView") && item->property("orientation").toInt() == Qt::Horizontal)
        && item->mapToScene(QPointF(0, item->height())).y() >= pageBottom - 2) {
        found.append(item);
        // Does not look inside a scroller it has found, because inner ones move along with it.
        return;
    }
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        footScrollers(child, pageBottom, found);
}

} // namespace

// Each tab's page, scrolled to its end, shows its last control clear of the mini player
// (bubble and capsule) resting at the foot of the page.
void tst_ShellGrab::pagesScrollClearOfTheMiniPlayer_data()
{
    QTest::addColumn<bool>("bubble");
    QTest::addColumn<QString>("tab");
    for (const bool bubble : {true, false}) {
        for (const QString &tab : {u"settings"_qs, u"favorites"_qs, u"downloads"_qs, u"home"_qs}) {
            QTest::newRow(qPrintable((bubble ? u"bubble "_qs : u"capsule "_qs) + tab)) << bubble << tab;
        }
    }
}

void tst_ShellGrab::pagesScrollClearOfTheMiniPlayer()
{
    QFETCH(bool, bubble);
    QFETCH(QString, tab);
    using Style = PlayerAppearanceManager::FloatingPlayerStyle;
    PlayerAppearanceManager::shared()->setFloatingPlayerStyle(bubble ? Style::Bubble : Style::Capsule);
    ShellTestHooks hooks;
    hooks.startTrack(QStringLiteral("晴天"), QStringLiteral("周杰伦"), 200);
    QQmlApplicationEngine engine;
    QQuickWindow *window = startShell(engine, hooks);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
    window->resize(1366, 768);
    QTRY_COMPARE_WITH_TIMEOUT(window->contentItem()->size(), QSizeF(1366, 768), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(shellSettled(window), 20000);
    QQuickItem *tabBar = findItem(window->contentItem(), QStringLiteral("tabBar"));
    const QStringList keys{u"home"_qs, u"search"_qs, u"favorites"_qs, u"downloads"_qs, u"settings"_qs};
    // The index is set directly, so the position of a name in the list must match the order of the
    // tabs: settings is 4.
    tabBar->setProperty("currentIndex", keys.indexOf(tab));
    QQuickItem *stack = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((stack = findItem(window->contentItem(), u"tabStack_"_qs + tab)), 20000);
    QQuickItem *page = nullptr;
    // The page may load parts of itself later, and its height is not final before that.
    QTRY_VERIFY_WITH_TIMEOUT((page = stack->property("currentItem").value<QQuickItem *>()) && loadersDone(page), 20000);
    QQuickItem *mini = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((mini = findItem(window->contentItem(), bubble ? u"bubble"_qs : u"capsuleBar"_qs)) && mini->width() > 0, 20000);
    QVERIFY(drawTwoFrames(window));

    const double pageBottom = page->mapToScene(QPointF(0, page->height())).y();
    QList<QQuickItem *> scrollers;
    footScrollers(page, pageBottom, scrollers);
    // Reported as skipped and not as passed, since nothing was compared.
    if (scrollers.isEmpty())
        QSKIP("this page does not scroll at its foot");
    const QRectF covered = mini->mapRectToScene(QRectF(0, 0, mini->width(), mini->height()));
    for (QQuickItem *view : scrollers) {
        // The contentY that shows the very end. With an origin of 0, content of 1200, a bottom
        // margin of 100 and a view 700 high it is 600.
        const double end = view->property("originY").toDouble() + view->property("contentHeight").toDouble()
                           + view->property("bottomMargin").toDouble() - view->height();
        // Content shorter than the view would give an end above the start, such as 300 + 100 - 700
        // = -300; the top position is used in that case.
        view->setProperty("contentY", std::max(end, view->property("originY").toDouble() - view->property("topMargin").toDouble()));
        // Lists create and place their rows when they are next drawn, so the controls are
        // collected after that.
        QVERIFY(drawTwoFrames(window));
        QQuickItem *last = nullptr;
        double lowest = -1;
        for (QQuickItem *control : tabControls(view)) {
            const QRectF r = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            // Picks the lowest control that begins above the page's bottom; rows kept ready beyond
            // the edge do not count.
            if (r.bottom() > lowest && r.top() < pageBottom) {
                lowest = r.bottom();
                last = control;
            }
        }
        // A view without a control that Tab can reach has nothing the mini player could block.
        if (!last)
            continue;
        const QRectF r = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        // The whole rectangles are compared, so a control at the same height passes if it ends
        // beside the bubble.
        QVERIFY2(!r.intersects(covered),
                 qPrintable(QStringLiteral("%1 (%2) at %3..%4 under the mini player at %5..%6")
                                .arg(last->objectName(), last->property("text").toString())
                                .arg(r.top()).arg(r.bottom()).arg(covered.top()).arg(covered.bottom())));
    }
}

// QTEST_MAIN's own, with the renderer the app picks on this machine (the software one in Xvfb).
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Fixes the font resolution at 96 dpi, so text sizes and the layouts measured above do not
    // vary with the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // After the application exists, so that its platform is known, and before a test makes the
    // first window, when Qt Quick settles its renderer.
    scenebackend::chooseForThisMachine();
    tst_ShellGrab test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shellgrab.moc"
