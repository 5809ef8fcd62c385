/*
 * Seeds a store, opens the favourites screen on a tab stack in a real window, then runs a list of
 * set-up scripts and grabs a picture after each. The states build on one another: the detail
 * screen is pushed over the list and editing starts on that same screen, so the order of the list
 * matters.
 */
#include "ui/tabstackview.h"
#include "favoritestesthooks.h"
#include "thememanager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_FavoritesPlugin)

// Draws the favourites tab and a playlist in normal and edit mode, light and dark, with CJK
// names, long titles and covers, and keeps the pictures in the build folder for a look.
class tst_FavoritesGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grabs();
};

void tst_FavoritesGrab::grabs()
{
    FavoritesTestHooks hooks;
    hooks.seed(QStringLiteral("showcase"));
    QQuickView view;
    hooks.installInto(view.engine());
    QQuickItem *stack = tabstackview::open(view);
    QVERIFY(stack);
    QVERIFY(tabstackview::run(stack, QStringLiteral("tabCurrent = true")));
    QVERIFY(tabstackview::run(stack, QStringLiteral(
        "push(Qt.createComponent('qrc:/qt/qml/Tavrin/Favorites/FavoritesScreen.qml'), { pickersEnabled: false })")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));

    // An empty setup means the stack is grabbed as it stands.
    struct Shot { QString name; QString setup; };
    const QList<Shot> shots{
        {QStringLiteral("favorites"), QString()},
        {QStringLiteral("favorites-detail"),
         QStringLiteral("push(Qt.createComponent('qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml'), "
                        "{ playlistId: 'liked' })")},
        {QStringLiteral("favorites-detail-edit"),
         QStringLiteral("currentItem.vm.startEditing(); currentItem.vm.tapRow('s2'); currentItem.vm.tapRow('s3')")},
    };
    for (const Shot &shot : shots) {
        if (!shot.setup.isEmpty())
            QVERIFY(tabstackview::run(stack, shot.setup));
        // Waits for the stack to stop being busy, so that the picture shows the settled screen.
        QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 20000);
        // The result is empty on success, otherwise it is the failure message.
        const QString failed = tabstackview::grabInBothThemes(view, shot.name);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    // The theme manager is shared, so the grabbed themes must not stay selected.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

QTEST_MAIN(tst_FavoritesGrab)
#include "tst_favoritesgrab.moc"
