#include "recentplaysviewmodel.h"

#include "appservices.h"
#include "shellnavigation.h"

#include "core/library/recentplaymanager.h"
#include "core/player/playercontrol.h"
#include "core/player/track.h"

RecentPlaysViewModel::RecentPlaysViewModel(QObject *parent)
    : RecentPlaysViewModel(AppServices::instance().recentPlays, AppServices::instance().player,
                           AppServices::instance().navigation, parent)
{
}

RecentPlaysViewModel::RecentPlaysViewModel(RecentPlayManager *recent, PlayerControl *player, ShellNavigation *navigation,
                                           QObject *parent)
    : QObject(parent), m_recent(recent), m_player(player), m_navigation(navigation)
{
    connect(&m_model, &DetailSongListModel::countChanged, this, &RecentPlaysViewModel::isEmptyChanged);
    if (recent)
        connect(recent, &RecentPlayManager::recentSongsChanged, this, &RecentPlaysViewModel::refreshSongs);
    if (player)
        connect(player, &PlayerControl::currentTrackChanged, this, &RecentPlaysViewModel::refreshNowPlaying);
    refreshNowPlaying();
    refreshSongs();
}

void RecentPlaysViewModel::refreshSongs()
{
    m_model.setSongs(m_recent ? m_recent->recentSongs() : QList<Song>());
}

void RecentPlaysViewModel::refreshNowPlaying()
{
    const auto &track = m_player ? m_player->currentTrack() : std::optional<Track>();
    m_model.setNowPlaying(track ? track->name() : QString(), track ? track->artist() : QString(), track.has_value());
}

void RecentPlaysViewModel::playRow(int row)
{
    if (!m_recent || !m_player)
        return;
    // The list of the moment of the tap; playing reorders the history afterwards.
    const QList<Song> songs = m_recent->recentSongs();
    if (row < 0 || row >= songs.size())
        return;
    QList<Track> tracks;
    tracks.reserve(songs.size());
    for (const Song &song : songs)
        tracks.append(Track(song));
    m_player->setPlaylist(tracks, row);
    if (m_navigation)
        m_navigation->openFullPlayer();
}

void RecentPlaysViewModel::clear()
{
    if (m_recent)
        m_recent->clear();
}
