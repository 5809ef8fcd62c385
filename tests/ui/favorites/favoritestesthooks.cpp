/*
 * Builds a favourites store with chosen contents on a temporary folder and publishes it, with a
 * fake player and navigation, as the services the app looks up. The constructor seeds an empty
 * store, and each later seed replaces the whole fixture and then installs the services again,
 * because the former pointers led into the old fixture. The query methods read whichever fixture
 * is current, so a manager or path taken from it must not be kept across a seed. The destructor
 * uninstalls the services.
 */
#include "favoritestesthooks.h"

#include "appservices.h"
#include "imageloader.h"
#include "playerappearancemanager.h"
#include "thememanager.h"

#include <QQmlEngine>

namespace {

// An empty cover string becomes nullopt, so a song without a cover has no value there rather than
// an empty URL.
FavoritedSong cjkSong(const QString &id, const QString &name, const QString &artist, const QString &cover = {})
{
    return FavoritesFixture::song(id, name, artist, cover.isEmpty() ? std::nullopt : std::optional<QString>(cover));
}

} // namespace

FavoritesTestHooks::FavoritesTestHooks(QObject *parent) : QObject(parent)
{
    // Gives m_fixture its first value, which the other methods dereference unchecked. "empty"
    // matches no branch in seed(), so the new fixture stays as built.
    seed(QStringLiteral("empty"));
}

FavoritesTestHooks::~FavoritesTestHooks()
{
    // The destructor body runs before the members are destroyed, so the services go while the
    // player, navigation and fixture they point to still exist.
    AppServices::uninstall();
}

void FavoritesTestHooks::install()
{
    AppServices services;
    // A raw pointer into m_fixture, as are the settings and clock below: valid only until the next
    // seed().
    services.favorites = &m_fixture->manager();
    services.player = &m_player;
    services.navigation = &m_navigation;
    services.settings = &m_fixture->settings();
    services.clock = &m_fixture->clock();
    // This and the next two come from shared() and not from the fixture, so seeding does not
    // rebuild them.
    services.appearance = PlayerAppearanceManager::shared();
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    AppServices::install(services);
}

void FavoritesTestHooks::installInto(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider, so it is not deleted here.
    engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
}

void FavoritesTestHooks::seed(const QString &kind)
{
    // The new fixture is complete before the assignment destroys the old one and its folder. From
    // then until install() below, the installed services still refer to the old one.
    m_fixture = std::make_unique<FavoritesFixture>();
    using F = FavoritesFixture;
    if (kind == u"four") {
        m_fixture->seed({F::playlist(QStringLiteral("A"), QStringLiteral("晨跑 A"), {}, 4),
                         F::playlist(QStringLiteral("B"), QStringLiteral("通勤 B"), {}, 3),
                         F::playlist(QStringLiteral("C"), QStringLiteral("夜读 C"),
                                     {cjkSong(QStringLiteral("s1"), QStringLiteral("晴天"), QStringLiteral("周杰伦")),
                                      cjkSong(QStringLiteral("s2"), QStringLiteral("稻香"), QStringLiteral("周杰伦")),
                                      cjkSong(QStringLiteral("s3"), QStringLiteral("后来"), QStringLiteral("刘若英"))},
                                     2),
                         F::playlist(QStringLiteral("D"), QStringLiteral("周末 D"), {}, 1),
                         F::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"), {}, 1)});
        // Set after the fixture's seed(), which rebuilds the manager. The settings are new with
        // each fixture, so no sort choice carries over from an earlier kind.
        m_fixture->manager().setSortOption(PlaylistSortOption::manual);
    } else if (kind == u"showcase") {
        // A loopback host, so loading a cover sends nothing out to the network.
        const QString cover = QStringLiteral("https://127.0.0.1:9/cover.jpg");
        // The second list holds the starred entries. Their ids are composed by the fixture: the
        // first becomes "tx_leaderboard_26", the second "wy_3778678".
        m_fixture->seed(
            {F::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"),
                         {cjkSong(QStringLiteral("s1"), QStringLiteral("晴天"), QStringLiteral("周杰伦"), cover),
                          cjkSong(QStringLiteral("s2"), QStringLiteral("一首名字特别特别长的歌曲用来看看标题会不会被截断显示"),
                                  QStringLiteral("陈奕迅 / 王菲 / 林忆莲 / 张学友 合唱版本")),
                          cjkSong(QStringLiteral("s3"), QStringLiteral("Love Story (Taylor's Version)"),
                                  QStringLiteral("Taylor Swift")),
                          cjkSong(QStringLiteral("s4"), QStringLiteral("后来"), QStringLiteral("刘若英"))},
                         5),
             F::playlist(QStringLiteral("p1"), QStringLiteral("深夜 emo 时刻：一个人听的歌单，名字也很长很长很长"),
                         {cjkSong(QStringLiteral("s5"), QStringLiteral("夜曲"), QStringLiteral("周杰伦"))}, 4),
             F::playlist(QStringLiteral("p2"), QStringLiteral("健身房 🏋️"), {}, 3)},
            {F::starred(QStringLiteral("tx"), QStringLiteral("26"), QStringLiteral("热歌榜"), QStringLiteral("leaderboard"),
                        std::nullopt, std::nullopt, 3),
             F::starred(QStringLiteral("wy"), QStringLiteral("3778678"), QStringLiteral("华语经典老歌：那些年我们一起听过的歌"),
                        QStringLiteral("playlist"), QStringLiteral("网易云音乐官方歌单编辑部"), cover, 2),
             F::starred(QStringLiteral("zz"), QStringLiteral("1"), QStringLiteral("未知平台的榜单"), QStringLiteral("leaderboard"),
                        std::nullopt, std::nullopt, 1)});
        m_fixture->manager().setSortOption(PlaylistSortOption::manual);
    } else if (kind == u"many") {
        QList<FavoritedSong> songs;
        // Ids run from m0 to m1233, which gives a playlist with a four-digit song count.
        for (int i = 0; i < 1234; ++i)
            songs.append(cjkSong(QStringLiteral("m%1").arg(i), QStringLiteral("歌曲 %1").arg(i), QStringLiteral("歌手")));
        m_fixture->seed({F::playlist(QStringLiteral("M"), QStringLiteral("很多歌"), songs, 2),
                         F::playlist(QStringLiteral("liked"), QStringLiteral("我喜欢"), {}, 1)});
    }
    install();
}

// Reads the order back from disk after flushing pending writes, where storedOrder() asks the
// manager in memory. A file that cannot be decoded gives an empty list.
QStringList FavoritesTestHooks::writtenOrder() const
{
    QStringList ids;
    if (const auto written = favoritesfile::decodePlaylists(m_fixture->storedPlaylistsFile())) {
        for (const FavoritePlaylist &p : *written)
            ids.append(p.id);
    }
    return ids;
}

// An unknown playlist and one without songs both give an empty list.
QStringList FavoritesTestHooks::songIds(const QString &playlistId)
{
    QStringList ids;
    if (const auto p = m_fixture->manager().playlist(playlistId)) {
        for (const FavoritedSong &s : p->songs)
            ids.append(s.id);
    }
    return ids;
}

// With duplicate names the first in the manager's order wins; no match gives an empty string.
QString FavoritesTestHooks::playlistIdNamed(const QString &name)
{
    for (const FavoritePlaylist &p : m_fixture->manager().playlists()) {
        if (p.name == name)
            return p.id;
    }
    return {};
}

QString FavoritesTestHooks::playlistName(const QString &playlistId)
{
    const auto p = m_fixture->manager().playlist(playlistId);
    return p ? p->name : QString();
}

QUrl FavoritesTestHooks::fixtureUrl(const QString &name) const
{
    // The macro must expand to a string literal, since it is joined to the folder name at compile
    // time.
    return QUrl::fromLocalFile(QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/fixtures/") + name);
}

// Only builds the path, without creating anything. It lies in the current fixture's folder, so the
// same name gives another URL after a seed.
QUrl FavoritesTestHooks::tempUrl(const QString &name) const
{
    return QUrl::fromLocalFile(m_fixture->root() + u'/' + name);
}

bool FavoritesTestHooks::exists(const QUrl &url) const
{
    // A URL that is not a local file converts to an empty path, which gives false.
    return QFile::exists(url.toLocalFile());
}
