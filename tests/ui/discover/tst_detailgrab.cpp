/*
 * Pushes detail screens onto a real tab stack in a window, one after another, and grabs each in
 * both themes. The hooks hold back a request until the test answers it, so a shot goes push, end
 * of the transition, answer, end of loading, grab. A failing step ends the test at that shot.
 */
#include "ui/tabstackview.h"
#include "detailtesthooks.h"
#include "thememanager.h"

#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DiscoverPlugin)

// Draws a loaded playlist, a failed rank list and the recent plays (with the playing row), light
// and dark, with CJK names and long titles, and keeps the pictures in the build folder for a look.
class tst_DetailGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grabs();
};

void tst_DetailGrab::grabs()
{
    // Declared before the view, so the services are destroyed after the QML engine that uses them.
    DetailTestHooks hooks;
    hooks.seedRecent();
    hooks.setPlaying(QStringLiteral("后来"), QStringLiteral("刘若英"));
    QQuickView view;
    hooks.installInto(view.engine());
    QQuickItem *stack = tabstackview::open(view);
    QVERIFY(stack);
    QVERIFY(tabstackview::run(stack, QStringLiteral("tabCurrent = true")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));

    // One picture: its name, the expression that pushes the screen, and the step that settles its
    // request. A null answer marks a screen that needs none.
    struct Shot {
        QString name;
        QString push;
        std::function<bool()> answer;
    };
    const QString base = QStringLiteral("qrc:/qt/qml/Tavrin/Discover/");
    // The later expressions pop the former screen first. The lambdas read pending() only when
    // called, so they reach the request the push has just made.
    const QList<Shot> shots{
        {QStringLiteral("discover-playlist-detail"),
         QStringLiteral("push(Qt.createComponent('%1PlaylistDetailScreen.qml'), { sourceCode: 'wy', playlistId: '3778678', "
                        "title: '华语经典老歌：那些年我们一起听过的歌，一首都不能少的青春回忆录', "
                        "coverUrl: 'https://127.0.0.1:9/cover.jpg', author: '网易云音乐', total: 6, playCount: '12万' })")
             .arg(base),
         [&] { return hooks.answerSongs(hooks.pending() - 1, -1); }},
        {QStringLiteral("discover-ranklist-failed"),
         QStringLiteral("pop(); push(Qt.createComponent('%1RankListDetailScreen.qml'), { sourceCode: 'kw', boardId: '93', "
                        "name: '飙升榜' })")
             .arg(base),
         [&] { return hooks.fail(hooks.pending() - 1, QStringLiteral("似乎已断开与互联网的连接。")); }},
        {QStringLiteral("discover-recent-plays"),
         QStringLiteral("pop(); push(Qt.createComponent('%1RecentPlaysScreen.qml'))").arg(base), nullptr},
    };
    for (const Shot &shot : shots) {
        QVERIFY(tabstackview::run(stack, shot.push));
        QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 20000);
        if (shot.answer) {
            QVERIFY(shot.answer());
            QQuickItem *screen = stack->property("currentItem").value<QQuickItem *>();
            QVERIFY(screen);
            // The answer is applied later, through the event loop, so a grab right away could
            // still show the placeholders.
            QTRY_VERIFY_WITH_TIMEOUT(!screen->property("vm").value<QObject *>()->property("isLoading").toBool(), 20000);
        }
        const QString failed = tabstackview::grabInBothThemes(view, shot.name);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

QTEST_MAIN(tst_DetailGrab)
#include "tst_detailgrab.moc"
