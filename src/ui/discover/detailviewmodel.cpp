/*
 * Runs the request, star and playback logic that subclasses complete through targetKey(), fetch(),
 * star() and the other virtual hooks. load() numbers each request, and a nonzero m_token is both
 * the loading flag and the number an answer must match. An answer flows through setSongs() into
 * m_songList for playback and into m_model for display, and updateContent() then picks what the
 * screen shows. A star tapped before the songs are known waits in m_pendingStar until the load
 * ends.
 */
#include "detailviewmodel.h"

#include "discoverformat.h"
#include "shellnavigation.h"
#include "core/library/favoritesstore.h"
#include "core/player/playercontrol.h"
#include "core/player/track.h"
#include "core/services/discovery/ranklistservice.h"

DetailViewModel::DetailViewModel(FavoritesStore *favorites, PlayerControl *player, CatalogSource *catalog,
                                 ShellNavigation *navigation, QObject *parent)
    : QObject(parent), m_favorites(favorites), m_player(player), m_navigation(navigation), m_catalog(catalog)
{
    if (favorites)
        connect(favorites, &FavoritesStore::starredPlaylistsChanged, this, &DetailViewModel::starredChanged);
    connect(&m_model, &SongListModel::countChanged, this, &DetailViewModel::songsChanged);
}

DetailViewModel::Content DetailViewModel::content() const
{
    return m_content;
}

void DetailViewModel::updateContent()
{
    Content now = Content::Songs;
    // Songs on screen win over both other states, and loading wins over an error. A list that
    // loaded empty without a failure stays Songs.
    if (songCount() == 0 && isLoading())
        now = Content::Placeholders;
    else if (songCount() == 0 && !m_error.isEmpty() && showsErrors())
        now = Content::Error;
    if (now != m_content) {
        m_content = now;
        Q_EMIT contentChanged();
    }
}

bool DetailViewModel::canToggleStar() const
{
    if (!m_favorites || targetKey().isEmpty())
        return false;
    // Mirrors the branches of toggleStar(), so the heart is enabled exactly when a tap would do
    // something; a change to one needs the same change in the other.
    return storeStarred() || m_pendingStar || !starNeedsSongs() || songCount() > 0 || m_loadedOk || isLoading();
}

void DetailViewModel::setToken(quint64 token)
{
    const bool was = isLoading();
    m_token = token;
    // A newer request that replaces a running one swaps one nonzero token for another: loading
    // stays true and nothing is announced.
    if (was != isLoading()) {
        Q_EMIT isLoadingChanged();
        Q_EMIT starredChanged();   // canToggleStar follows the loading
    }
    updateContent();
}

void DetailViewModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
    updateContent();
}

void DetailViewModel::setSongs(const QList<Song> &songs)
{
    const int before = songCount();
    replaceSongs(songs);
    // A changed count is left to the model's countChanged, which the constructor passes on as
    // songsChanged.
    if (before == songCount())
        Q_EMIT songsChanged();   // same count, other songs: the total at a star tap follows
    updateContent();
}

void DetailViewModel::replaceSongs(const QList<Song> &songs)
{
    // Stored before the rows change, so that whoever reacts to the model's signals already finds
    // the new records in songList().
    m_songList = songs;
    QList<SongRow> rows;
    rows.reserve(songs.size());
    for (const Song &song : songs) {
        SongRow row = SongRow::from(song);
        row.id.clear();   // a platform's fresh ids on each load are no change of the row
        row.subtitle = discoverformat::songSubtitle(song.artist, song.album);
        row.durationText = discoverformat::durationText(song.duration);
        rows.append(row);
    }
    m_model.setRows(rows);
}

void DetailViewModel::setPendingStar(bool pending)
{
    if (pending == m_pendingStar)
        return;
    m_pendingStar = pending;
    Q_EMIT starredChanged();
}

void DetailViewModel::load()
{
    const QString key = targetKey();
    if (key.isEmpty() || !m_catalog)
        return;
    if (key != m_loadedKey) {
        // Another list: nothing of the former one stays on screen.
        m_loadedKey = key;
        m_loadedOk = false;
        setPendingStar(false);
        setSongs({});
    }
    // Tokens start at 1 because 0 means that no load runs. The token is set before fetch(), so
    // even an answer delivered inside that call matches it.
    const quint64 token = m_nextToken++;
    setError(QString());
    setToken(token);
    fetch([guard = QPointer<DetailViewModel>(this), token, key](const Result<QList<Song>> &result) {
        if (!guard || token != guard->m_token || key != guard->m_loadedKey)
            return;   // a newer load runs, or the screen is gone
        DetailViewModel *self = guard;
        if (result) {
            self->m_loadedOk = true;
            self->setSongs(*result);
            // Loading ends only after the songs are in; the other way round, content would switch
            // from Placeholders to an empty Songs view first. The failure branch sets its error
            // before ending the load for the same reason.
            self->setToken(0);
            self->loaded();
            if (self->m_pendingStar) {
                // Cleared without setPendingStar(), whose signal would let the heart read
                // unstarred before star() has run.
                self->m_pendingStar = false;
                if (!self->storeStarred())
                    self->star(self->songCount());
                Q_EMIT self->starredChanged();
            }
        } else {
            // Songs already on screen stay; the failure shows only where there are none.
            if (self->songCount() == 0)
                self->setError(errorDescription(result.error()));
            self->setPendingStar(false);
            self->setToken(0);
        }
    });
}

void DetailViewModel::play(int start, bool openPlayer)
{
    const QList<Song> &list = songList();
    if (!m_player || list.isEmpty() || start < 0 || start >= list.size())
        return;
    QList<Track> tracks;
    tracks.reserve(list.size());
    // Tracks come from the full records, since the model's rows have their ids cleared. The whole
    // list is queued, with start as the position to begin at.
    for (const Song &song : list)
        tracks.append(Track(song));
    m_player->setPlaylist(tracks, start);
    if (openPlayer && m_navigation)
        m_navigation->openFullPlayer();
}

void DetailViewModel::playAll()
{
    play(0, playAllOpensPlayer());
}

void DetailViewModel::playRow(int row)
{
    play(row, true);
}

void DetailViewModel::toggleStar()
{
    if (!m_favorites || targetKey().isEmpty())
        return;
    if (storeStarred()) {
        setPendingStar(false);
        unstar();
    } else if (m_pendingStar) {
        setPendingStar(false);
    } else if (!starNeedsSongs() || songCount() > 0 || m_loadedOk) {
        star(songCount());
    } else if (isLoading()) {
        // The total is not known yet: the star is stored when the songs arrive.
        setPendingStar(true);
    }
}
