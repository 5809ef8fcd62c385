/*
 * Gives the detail screens a set of fake services and lets a test drive them. The constructor
 * calls reset(), which builds a new set and publishes it through AppServices. A test then answers
 * or fails catalog requests by index, seeds the history or the current song, and reads back what
 * was starred. One fixed list of showcase songs feeds the answers, the history and the player, so
 * that their songs can match.
 */
#include "detailtesthooks.h"

#include "appservices.h"
#include "detailfixture.h"
#include "imageloader.h"
#include "playerappearancemanager.h"
#include "thememanager.h"

#include "core/player/track.h"

#include <QQmlEngine>

namespace {

// The rows cover layout edge cases: a very long title, several artists, an empty album with
// duration 0, and two sources other than the default kuwo. Their ids run from 1 to 6.
QList<Song> showcase()
{
    using detailfixture::song;
    return {
        song(QStringLiteral("1"), QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("叶惠美"), 269),
        song(QStringLiteral("2"), QStringLiteral("一首名字特别特别长的歌曲用来看看标题在窄窗口里会不会被截断"),
             QStringLiteral("陈奕迅 / 王菲 / 林忆莲 / 张学友"), QStringLiteral("合唱版本 (Live)"), 312),
        song(QStringLiteral("3"), QStringLiteral("Love Story (Taylor's Version)"), QStringLiteral("Taylor Swift"),
             QStringLiteral("Fearless"), 235),
        song(QStringLiteral("4"), QStringLiteral("后来"), QStringLiteral("刘若英"), QString(), 0),
        song(QStringLiteral("5"), QStringLiteral("夜曲"), QStringLiteral("周杰伦"), QStringLiteral("十一月的萧邦"), 226,
             MusicSource::netease),
        song(QStringLiteral("6"), QStringLiteral("小幸运"), QStringLiteral("田馥甄"), QStringLiteral("我的少女时代"), 265,
             MusicSource::qq),
    };
}

} // namespace

DetailTestHooks::DetailTestHooks(QObject *parent) : QObject(parent)
{
    reset();
}

DetailTestHooks::~DetailTestHooks()
{
    // Members are destroyed after this body, so the services are withdrawn while the objects they
    // point to still exist.
    AppServices::uninstall();
}

void DetailTestHooks::reset()
{
    // The old history holds a pointer to the old settings store, so it goes first, before that
    // store is replaced below.
    m_recent.reset();
    m_catalog = std::make_unique<FakeCatalogSource>();
    m_favorites = std::make_unique<FakeFavoritesStore>();
    m_player = std::make_unique<FakePlayerControl>();
    m_navigation = std::make_unique<ShellNavigation>(nullptr);
    m_settings = std::make_unique<MemorySettingsStore>();
    m_recent = std::make_unique<RecentPlayManager>(m_settings.get());
    // Must come last: until then AppServices still holds pointers to the set just destroyed.
    install();
}

void DetailTestHooks::install()
{
    AppServices services;
    services.catalog = m_catalog.get();
    services.favorites = m_favorites.get();
    services.player = m_player.get();
    services.navigation = m_navigation.get();
    services.settings = m_settings.get();
    services.recentPlays = m_recent.get();
    // These last three are shared objects that reset() does not rebuild, so changes to them carry
    // over from one test to the next.
    services.appearance = PlayerAppearanceManager::shared();
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    AppServices::install(services);
}

void DetailTestHooks::installInto(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
}

bool DetailTestHooks::answerSongs(int index, int count)
{
    QList<Song> list;
    // A negative count sends the six showcase songs as they are, and 0 sends an empty list. A
    // count of 8 sends all six and then the first two again, as numbers 7 and 8.
    if (count < 0) {
        list = showcase();
    } else {
        const QList<Song> names = showcase();
        for (int i = 0; i < count; ++i) {
            Song s = names.at(i % names.size());
            // Repeated songs need ids of their own to stay distinct. The first six get the same
            // source ids, 1 to 6, that they have in the showcase.
            s.id = QUuid::createUuid();
            s.sourceId = QString::number(i + 1);
            list.append(s);
        }
    }
    return m_catalog->answer<QList<Song>>(index, list);
}

bool DetailTestHooks::fail(int index, const QString &message)
{
    // The error goes out as the same result type that answerSongs() uses, so both answer the same
    // kind of request.
    return m_catalog->answer<QList<Song>>(index, Error{QStringLiteral("NSURLErrorDomain"), -1009, message});
}

QStringList DetailTestHooks::starredIds() const
{
    QStringList ids;
    for (const StarredPlaylist &s : m_favorites->starredPlaylists())
        ids << s.id;
    return ids;
}

int DetailTestHooks::starredTotal(const QString &id) const
{
    for (const StarredPlaylist &s : m_favorites->starredPlaylists()) {
        if (s.id == id)
            return int(s.total);
    }
    // Tells a playlist that is not starred from a starred one whose total is 0.
    return -1;
}

void DetailTestHooks::seedRecent()
{
    const QList<Song> list = showcase();
    // Added from last to first, so the first showcase song is the most recent play and heads the
    // history.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        m_recent->add(*it);
}

void DetailTestHooks::setPlaying(const QString &name, const QString &artist)
{
    // The showcase song of that name and artist itself: rows know the current song by its key.
    for (const Song &song : showcase()) {
        if (song.name == name && song.artist == artist)
            return m_player->setCurrent(Track(song));
    }
    // No showcase song matched, so a stand-alone one is made, with the fixture's default album,
    // duration and source.
    m_player->setCurrent(Track(detailfixture::song(QStringLiteral("playing"), name, artist)));
}
