#include "localmedialibraryviewmodel.h"

#include "appservices.h"
#include "shellnavigation.h"
#include "core/player/playercontrol.h"
#include "core/player/track.h"
#include "core/library/locallibrarymanager.h"
#include "toolslogic.h"

int LocalSongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_songs.size());
}

QVariant LocalSongListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_songs.size())
        return {};
    const Song &song = m_songs.at(index.row());
    switch (role) {
    case NameRole: return song.name;
    case ArtistRole: return song.artist;
    default: return {};
    }
}

QHash<int, QByteArray> LocalSongListModel::roleNames() const
{
    return {{NameRole, "name"}, {ArtistRole, "artist"}};
}

void LocalSongListModel::setSongs(const QList<Song> &songs)
{
    // Every listing gives every song a new id: the rows are new rows.
    beginResetModel();
    m_songs = songs;
    endResetModel();
}

LocalMediaLibraryViewModel::LocalMediaLibraryViewModel(QObject *parent)
    : LocalMediaLibraryViewModel(AppServices::instance().localLibrary, AppServices::instance().player,
                                 AppServices::instance().navigation, parent)
{
}

LocalMediaLibraryViewModel::LocalMediaLibraryViewModel(LocalLibraryManager *library, PlayerControl *player,
                                                       ShellNavigation *navigation, QObject *parent)
    : QObject(parent), m_library(library), m_player(player), m_navigation(navigation), m_model(this)
{
    if (!m_library)
        return;
    m_model.setSongs(m_library->songs());
    connect(m_library, &LocalLibraryManager::songsChanged, this, [this] {
        m_model.setSongs(m_library->songs());
        Q_EMIT songsChanged();
    });
    connect(m_library, &LocalLibraryManager::busyChanged, this, &LocalMediaLibraryViewModel::busyChanged);
}

int LocalMediaLibraryViewModel::count() const
{
    return m_library ? int(m_library->songs().size()) : 0;
}

QString LocalMediaLibraryViewModel::countText() const
{
    return QStringLiteral("共 %1 首").arg(count());
}

bool LocalMediaLibraryViewModel::isBusy() const
{
    return m_library && m_library->isBusy();
}

QStringList LocalMediaLibraryViewModel::nameFilters() const
{
    QStringList patterns;
    for (const QString &ext : locallibrary::acceptedExtensions())
        patterns << u"*." + ext << u"*." + ext.toUpper();
    return {QStringLiteral("音频文件 (%1)").arg(patterns.join(u' ')), QStringLiteral("所有文件 (*)")};
}

void LocalMediaLibraryViewModel::importFiles(const QList<QUrl> &urls)
{
    if (m_library)
        m_library->importFiles(urls);
}

void LocalMediaLibraryViewModel::play(int row)
{
    if (!m_library || !m_player)
        return;
    const QList<Song> &songs = m_library->songs();
    if (row < 0 || row >= songs.size())
        return;
    QList<Track> queue;
    queue.reserve(songs.size());
    for (const Song &song : songs)
        queue << Track(song, m_library->fileUrlText(song));
    m_player->setPlaylist(queue, row);
    if (m_navigation)
        m_navigation->openFullPlayer();
}
