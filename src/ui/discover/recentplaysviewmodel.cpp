/*
 * Shows the play history as a song list and turns a tap on a row into playback. When the history
 * signals a change, the whole row list is rebuilt and handed to the model, whose count decides
 * isEmpty. playRow does not play from the model: it reads the history again and uses the row as an
 * index there, so rows must stay in the history's order with none left out.
 */
#include "recentplaysviewmodel.h"

#include "appservices.h"
#include "discoverformat.h"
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
    // isEmpty is computed from the model's count, so the count's signal serves as its notification
    // too.
    connect(&m_model, &SongListModel::countChanged, this, &RecentPlaysViewModel::isEmptyChanged);
    m_model.attach(player, nullptr, nullptr);
    if (recent)
        connect(recent, &RecentPlayManager::recentSongsChanged, this, &RecentPlaysViewModel::refreshSongs);
    refreshSongs();
}

void RecentPlaysViewModel::refreshSongs()
{
    QList<SongRow> rows;
    if (m_recent) {
        for (const Song &song : m_recent->recentSongs()) {
            SongRow row = SongRow::from(song);
            row.id.clear();   // a platform's fresh ids on each load are no change of the row
            row.subtitle = discoverformat::recentSubtitle(song.artist, song.source);
            row.durationText = discoverformat::durationText(song.duration);
            rows.append(row);
        }
    }
    m_model.setRows(rows);
}

void RecentPlaysViewModel::playRow(int row)
{
    if (!m_recent || !m_player)
        return;
    // The list of the moment of the tap; playing reorders the history afterwards.
    const QList<Song> songs = m_recent->recentSongs();
    // Checked against the list just read, which can be shorter than the rows on screen; an empty
    // history refuses every row.
    if (row < 0 || row >= songs.size())
        return;
    QList<Track> tracks;
    tracks.reserve(songs.size());
    for (const Song &song : songs)
        tracks.append(Track(song));
    // Tracks are built one per song in the same order, so the row is also the start index.
    m_player->setPlaylist(tracks, row);
    if (m_navigation)
        m_navigation->openFullPlayer();
}

void RecentPlaysViewModel::clear()
{
    if (m_recent)
        m_recent->clear();
}
