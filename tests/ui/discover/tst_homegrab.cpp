/*
 * Shows the real home screen in one window, brings it into a series of states and grabs each in
 * both themes. The hooks play the server: nothing is answered until a step calls them, so each
 * picture has a known content. All steps share one view and one set of hooks and start from the
 * state the step before left, so their order matters: the rank-list step closes the tag picker,
 * and the error step retries boards already loaded. The platform menu is grabbed last, as its
 * probe point must be worked out from the open menu.
 */
#include "ui/tabstackview.h"
#include "hometesthooks.h"
#include "thememanager.h"

#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DiscoverPlugin)

// Draws the home tab with the playlist square, the tag picker over it and the rank-list mode,
// light and dark, with CJK names, long titles and covers, and keeps the pictures in the build
// folder for a look.
class tst_HomeGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grabs();
};

void tst_HomeGrab::grabs()
{
    using tabstackview::evaluate;
    using tabstackview::run;
    HomeTestHooks hooks;
    HomeTestHooks::cacheCover();
    QQuickView view;
    hooks.installInto(view.engine());
    QQuickItem *stack = tabstackview::open(view);
    QVERIFY(stack);
    QVERIFY(run(stack, QStringLiteral("push(Qt.createComponent('qrc:/qt/qml/Tavrin/Discover/HomeScreen.qml'))")));
    QVERIFY(run(stack, QStringLiteral("tabCurrent = true")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));
    // The stack is busy while the pushed screen slides in; a grab before the end would catch it
    // half way.
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 20000);
    hooks.answerTags();

    // probe: a point of page (or picker) background, which must follow the theme.
    struct Shot { QString name; std::function<void()> setup; QPoint probe = QPoint(-3, -3); };
    // The first entry does nothing on purpose: the square has had no answer yet, so the skeleton
    // is on display.
    const QList<Shot> shots{
        {QStringLiteral("home-skeleton"), [] {}},
        {QStringLiteral("home-square"), [&] {
             hooks.answerSquare(6);
             QTRY_VERIFY_WITH_TIMEOUT(evaluate(stack, QStringLiteral("currentItem.viewModel.playlists.rowCount()")).toInt() == 6, 20000);
         }},
        {QStringLiteral("home-tagpicker"), [&] {
             QVERIFY(run(stack, QStringLiteral("currentItem.viewModel.selectedTag = { id: '6', name: '流行' }")));
             QVERIFY(run(stack, QStringLiteral("currentItem.viewModel.openTagSelection()")));
         }, QPoint(30, -115)},
        {QStringLiteral("home-ranklist"), [&] {
             QVERIFY(run(stack, QStringLiteral("currentItem.viewModel.closeTagSelection()")));
             hooks.setLanding(QStringLiteral("rankList"));
             // The boards can be answered only once the rank-list mode has sent its request, so
             // the step waits for that.
             QTRY_VERIFY_WITH_TIMEOUT(hooks.pendingBoardRequests() == 1, 20000);
             hooks.answerBoards(5);
             QTRY_VERIFY_WITH_TIMEOUT(evaluate(stack, QStringLiteral("currentItem.rankList.viewModel.boards.rowCount()")).toInt() == 5, 20000);
         }},
        {QStringLiteral("home-ranklist-error"), [&] {
             QVERIFY(run(stack, QStringLiteral("currentItem.rankList.viewModel.retry()")));
             hooks.failBoards();
             QTRY_VERIFY_WITH_TIMEOUT(evaluate(stack, QStringLiteral("currentItem.rankList.viewModel.errorText")).toString().size() > 0, 20000);
         }},
    };
    for (const Shot &shot : shots) {
        shot.setup();
        // A failed QVERIFY inside a setup lambda returns from the lambda alone, so the loop has to
        // stop the test itself.
        if (QTest::currentTestFailed())
            return;
        const QString failed = tabstackview::grabInBothThemes(view, shot.name, shot.probe);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // The platform menu follows the look: probed beside its check mark, inside the menu.
    hooks.setLanding(QStringLiteral("playlist"));
    auto *button = stack->findChild<QQuickItem *>(QStringLiteral("platformButton"));
    // The button is looked up again on each poll, since it may not be there or visible right after
    // the landing change.
    QTRY_VERIFY_WITH_TIMEOUT((button = stack->findChild<QQuickItem *>(QStringLiteral("platformButton"))) && button->isVisible(), 20000);
    auto *menu = button->property("menu").value<QObject *>();
    QVERIFY(menu);
    QVERIFY(QMetaObject::invokeMethod(menu, "open"));
    QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 20000);
    auto *menuItem = menu->property("contentItem").value<QQuickItem *>();
    QVERIFY(menuItem);
    // Six pixels in from the right edge and four up from the bottom, turned from menu into window
    // coordinates.
    const QPointF probe = menuItem->mapToScene(QPointF(menuItem->width() - 6, menuItem->height() - 4));
    const QString failed = tabstackview::grabInBothThemes(view, QStringLiteral("home-platform-menu"), probe.toPoint());
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(QMetaObject::invokeMethod(menu, "close"));
    // The theme manager is shared, so it is put back to the system theme at the end.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

QTEST_MAIN(tst_HomeGrab)
#include "tst_homegrab.moc"
