/*
 * Holds the playlist a screen was opened with and answers the base class's questions about it:
 * which key it has, how its songs are fetched and how it is starred. The property setters fill
 * m_playlist piece by piece and share one change signal. Until the source code is recognised and
 * the id is set, targetKey() stays empty and storeStarred() reports false.
 */
#include "playlistdetailviewmodel.h"

#include "appservices.h"
#include "discoverformat.h"

#include "core/library/favoriterecords.h"
#include "core/library/favoritesstore.h"

PlaylistDetailViewModel::PlaylistDetailViewModel(QObject *parent)
    : PlaylistDetailViewModel(AppServices::instance().favorites, AppServices::instance().player,
                              AppServices::instance().catalog, AppServices::instance().navigation, parent)
{
}

PlaylistDetailViewModel::PlaylistDetailViewModel(FavoritesStore *favorites, PlayerControl *player,
                                                 CatalogSource *catalog, ShellNavigation *navigation,
                                                 QObject *parent)
    : DetailViewModel(favorites, player, catalog, navigation, parent)
{
    // Whether the heart is filled depends on the source and id held here, so every playlist change
    // also announces the starred state.
    connect(this, &PlaylistDetailViewModel::playlistChanged, this, &DetailViewModel::starredChanged);
}

template <typename T>
void PlaylistDetailViewModel::set(T &field, const T &value)
{
    // Assigning an equal value is silent, so a repeated assignment of the same value does not make
    // listeners read everything again.
    if (field == value)
        return;
    field = value;
    Q_EMIT playlistChanged();
}

void PlaylistDetailViewModel::setSourceCode(const QString &code)
{
    const auto source = musicsource::fromRawValue(code);
    // An unrecognised code leaves the previous platform in m_playlist, so m_sourceKnown has to be
    // checked before that platform is used. Both are updated before set() emits, so that listeners
    // see the new state.
    m_sourceKnown = source.has_value();
    if (source)
        m_playlist.source = *source;
    set(m_sourceCode, code);
}

void PlaylistDetailViewModel::setPlaylistId(const QString &id) { set(m_playlist.sourceId, id); }
void PlaylistDetailViewModel::setTitle(const QString &title) { set(m_playlist.title, title); }
void PlaylistDetailViewModel::setCoverUrl(const QString &url) { set(m_playlist.coverURL, url); }
void PlaylistDetailViewModel::setAuthor(const QString &author) { set(m_playlist.author, author); }
// A negative total is stored as 0.
void PlaylistDetailViewModel::setTotal(int total) { set(m_playlist.total, std::max(0, total)); }
void PlaylistDetailViewModel::setPlayCount(const QString &count) { set(m_playlist.playCount, count); }

QString PlaylistDetailViewModel::countText() const
{
    return discoverformat::playlistCountText(songCount());
}

QString PlaylistDetailViewModel::targetKey() const
{
    if (!m_sourceKnown || m_playlist.sourceId.isEmpty())
        return {};
    return StarredPlaylist::playlistId(m_playlist);
}

void PlaylistDetailViewModel::fetch(CatalogSource::Completion<QList<Song>> done)
{
    catalog()->fetchPlaylistDetail(m_playlist.source, m_playlist.sourceId, std::move(done));
}

bool PlaylistDetailViewModel::storeStarred() const
{
    // The order matters: the store pointer is tested before it is used, and an incomplete playlist
    // is never looked up.
    return favorites() && !targetKey().isEmpty() && favorites()->isPlaylistStarred(m_playlist);
}

// The count passed in is ignored, because m_playlist already carries the total set through
// setTotal().
void PlaylistDetailViewModel::star(int)
{
    favorites()->starPlaylist(m_playlist);
}

void PlaylistDetailViewModel::unstar()
{
    // The source code, "_" and the platform's playlist id: the id the entry is stored under.
    favorites()->unstarPlaylist(StarredPlaylist::playlistId(m_playlist));
}
