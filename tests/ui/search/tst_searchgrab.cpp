/*
 * Loads the real search screen on canned data and saves a light and a dark picture of its history,
 * song and playlist states. The data, the playing song and the favourite are set up before the
 * screen is loaded, then the test drives the view model through select, search and mode switch.
 * After each step it waits for the model to settle, because the answers come from worker threads.
 * Apart from one corner pixel that tells light from dark, the look is left to a person to judge.
 */
#include "searchtesthooks.h"
#include "thememanager.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Naming the static plugins here makes the linker keep them; without that the QML modules could
// not be found at run time.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SearchPlugin)

// Draws the search screen with Chinese results, history and playlists in light and dark, and
// keeps the pictures for a look.
class tst_SearchGrab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grabsLightAndDark();
};

namespace {

// Seven rows that vary what a result row has to show: Chinese and Latin text, two platforms, one
// custom source, and one title and album long enough to be elided.
QList<Song> cjkSongs()
{
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("晴天"), QStringLiteral("周杰伦")},
        {QStringLiteral("七里香"), QStringLiteral("周杰伦")},
        {QStringLiteral("后来（电影《我的少女时代》插曲·超长的标题用来检验省略号）"), QStringLiteral("刘若英")},
        {QStringLiteral("小幸运"), QStringLiteral("田馥甄")},
        {QStringLiteral("Hello"), QStringLiteral("Adele")},
        {QStringLiteral("夜曲"), QStringLiteral("周杰伦")},
        {QStringLiteral("稻香"), QStringLiteral("周杰伦")},
    };
    QList<Song> songs;
    int i = 0;
    for (const auto &r : rows) {
        ++i;
        // i counts from 1, so odd rows are kuwo and even ones netease. Row 4 is netease by number
        // but also carries the custom source myjs.
        Song s = makeSong(r.first, r.second, QString::number(i), i % 2 ? MusicSource::kuwo : MusicSource::netease,
                          i == 4 ? std::optional<QString>(QStringLiteral("myjs")) : std::nullopt);
        s.album = i == 3 ? QStringLiteral("我的少女时代 电影原声带 特别版 很长很长的专辑名") : QStringLiteral("叶惠美");
        songs.append(s);
    }
    return songs;
}

} // namespace

void tst_SearchGrab::grabsLightAndDark()
{
    SearchTestHooks hooks;
    SearchFixture &f = hooks.fixture();
    // Only page 1 is canned; a request for page 2 gets the adapter's error.
    f.adapter("kw").songPages.insert(1, cjkSongs());
    QList<Playlist> lists{makePlaylist(QStringLiteral("华语经典｜那些年我们一起听过的歌"), QStringLiteral("音乐小编"), QStringLiteral("1"), MusicSource::kuwo, 128),
                          makePlaylist(QStringLiteral("深夜电台·治愈系"), QStringLiteral("夜猫子"), QStringLiteral("2"), MusicSource::kuwo, 0)};
    f.adapter("kw").playlistPages.insert(1, lists);
    // The id matches the customSourceId of the fourth song, so that song belongs to a script
    // source that exists.
    f.scripts.sources = {QVariantMap{{QStringLiteral("id"), QStringLiteral("myjs")}, {QStringLiteral("name"), QStringLiteral("落雪")}}};
    hooks.addHistory(QStringLiteral("晴天"));
    hooks.addHistory(QStringLiteral("https://music.163.com/#/playlist?id=2829883282"));
    hooks.addHistory(QStringLiteral("这是一个超过三十四个字符的非常非常非常长的搜索词用来测试截断效果"));
    hooks.addHistory(QStringLiteral("周杰伦"));
    // A playing song and a favourite show their marks.
    hooks.parts().player->play(Track(cjkSongs().at(1), QStringLiteral("http://127.0.0.1:9/a.mp3")));
    hooks.parts().media.deliverReady();
    hooks.parts().favorites->toggleFavoriteInDefault(Track(cjkSongs().at(0)));

    QQuickView view;
    // The import path and image provider must be in place before setSource loads the screen. The
    // view is declared after the hooks, so it is destroyed first and the fakes outlive it.
    hooks.installInto(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(430, 860);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Search/SearchScreen.qml")));
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));
    QObject *vm = view.rootObject()->property("viewModel").value<QObject *>();
    QVERIFY(vm);

    // A failed check in here returns from the lambda only: the test is marked as failed, but the
    // steps after the call still run.
    auto grab = [&](const QString &name) {
        for (auto theme : {ThemeManager::AppTheme::Light, ThemeManager::AppTheme::Dark}) {
            ThemeManager::shared()->setSelectedTheme(theme);
            QTRY_VERIFY_WITH_TIMEOUT(ThemeManager::shared()->property("dark").toBool()
                                         == (theme == ThemeManager::AppTheme::Dark),
                                     20000);
            QCoreApplication::processEvents();
            const QImage image = view.grabWindow();
            QVERIFY(!image.isNull());
            const QString file = QStringLiteral(TAVRIN_TEST_BINARY_DIR "/search-%1-%2.png")
                                     .arg(name, theme == ThemeManager::AppTheme::Dark ? QStringLiteral("dark")
                                                                                      : QStringLiteral("light"));
            QVERIFY(image.save(file));
            // Measured from the image's own size, so it stays near the bottom right corner at any
            // device pixel ratio; at 430 by 860 it is pixel (427, 857).
            const QRgb corner = image.pixel(image.width() - 3, image.height() - 3);
            if (theme == ThemeManager::AppTheme::Dark)
                QVERIFY(qGray(corner) < 60);
            else
                QVERIFY(qGray(corner) > 200);
        }
    };

    grab(QStringLiteral("history"));

    // The methods are called by name, and invokeMethod returns false when no such method takes
    // these arguments, so a renamed one fails here.
    QVERIFY(QMetaObject::invokeMethod(vm, "selectSource", Q_ARG(QString, QStringLiteral("kw"))));
    vm->setProperty("searchText", QStringLiteral("周杰伦"));
    QVERIFY(QMetaObject::invokeMethod(vm, "performSearch"));
    QTRY_VERIFY_WITH_TIMEOUT(!vm->property("isSearching").toBool(), 30000);
    // A page load may still follow the first answer; the picture has to wait until none is running
    // and none is on offer.
    QTRY_VERIFY_WITH_TIMEOUT(!vm->property("isLoadingMore").toBool() && !vm->property("canLoadMore").toBool(), 30000);
    grab(QStringLiteral("songs"));

    // The search text stays and performSearch is not called again, so the wait below covers
    // whatever search the switch itself starts.
    qobject_cast<SearchViewModel *>(vm)->switchSearchMode(SearchViewModel::SearchMode::Playlists);
    QTRY_VERIFY_WITH_TIMEOUT(!vm->property("isSearching").toBool(), 30000);
    grab(QStringLiteral("playlists"));
    // The theme manager is shared by the whole process, so the dark choice of the last grab is not
    // left behind.
    ThemeManager::shared()->setSelectedTheme(ThemeManager::AppTheme::System);
}

QTEST_MAIN(tst_SearchGrab)
#include "tst_searchgrab.moc"
