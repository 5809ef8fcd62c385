/*
 * Puts fake platforms, a real player and a favourites store behind the app-wide AppServices, so
 * screens created afterwards run on them. The constructor does the wiring and the destructor
 * undoes it. In between, a test cans answers for kw, reads back the recorded calls and starts over
 * with reset. Changes in the player and the navigation reach QML through the one changed signal.
 */
#include "searchtesthooks.h"

#include "imageloader.h"
#include "appservices.h"

#include <QQmlEngine>

SearchTestHooks::SearchTestHooks(QObject *parent) : QObject(parent)
{
    m_fixture.player = m_parts.player.get();
    m_fixture.favorites = m_parts.favorites.get();
    m_fixture.dataDir = m_parts.dir.path();
    // services() copies the player, favourites and folder as they stand now, so the three
    // assignments have to come first.
    AppServices::install(m_fixture.services());
    connect(&m_fixture.navigation, &ShellNavigation::showFullPlayerChanged, this, &SearchTestHooks::changed);
    connect(m_parts.player.get(), &AudioPlayer::playlistChanged, this, &SearchTestHooks::changed);
    connect(m_parts.player.get(), &AudioPlayer::currentIndexChanged, this, &SearchTestHooks::changed);
}

SearchTestHooks::~SearchTestHooks()
{
    // The body runs before the members are destroyed, so the services are withdrawn while the
    // fakes still exist.
    AppServices::uninstall();
}

bool SearchTestHooks::showFullPlayer() const { return m_fixture.navigation.showFullPlayer(); }
int SearchTestHooks::queueLength() const { return int(m_parts.player->playlist().size()); }
int SearchTestHooks::currentIndex() const { return m_parts.player->currentIndex(); }

void SearchTestHooks::setKwPages(int fullPages, int pageSize)
{
    ThreadedAdapter &kw = m_fixture.adapter("kw");
    kw.songPages.clear();
    for (int p = 1; p <= fullPages; ++p) {
        QList<Song> songs;
        for (int i = 0; i < pageSize; ++i) {
            // Numbering runs on across pages: with pageSize 30, page 2 starts at 30, so no title
            // or id repeats.
            const QString n = QString::number((p - 1) * pageSize + i);
            songs.append(makeSong(QStringLiteral("歌曲") + n, QStringLiteral("歌手"), n));
        }
        kw.songPages.insert(p, songs);
    }
    // A page without an entry answers with an error, so the end of the results needs an explicit
    // empty list.
    kw.songPages.insert(fullPages + 1, QList<Song>());
}

void SearchTestHooks::setKwPlaylists(int count)
{
    QList<Playlist> lists;
    for (int i = 0; i < count; ++i)
        lists.append(makePlaylist(QStringLiteral("歌单%1").arg(i), QStringLiteral("作者"), QString::number(i)));
    m_fixture.adapter("kw").playlistPages.insert(1, lists);
}

QStringList SearchTestHooks::calls(const QString &code) const
{
    return m_fixture.adapters.value(code)->calls;
}

void SearchTestHooks::addHistory(const QString &term)
{
    m_fixture.history.add(term);
}

void SearchTestHooks::reset()
{
    m_fixture.history.clear();
    for (auto &a : m_fixture.adapters) {
        a->calls.clear();
        a->songPages.clear();
        a->playlistPages.clear();
    }
    m_fixture.navigation.closeFullPlayer();
    m_parts.player->setPlaylist({}, 0);
    Q_EMIT changed();
}

void SearchTestHooks::installInto(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider.
    engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
}
