/*
 * Keeps a flat copy of the player's playlist as rows and tells which of them belong to the current
 * track. The player's signals drive it: reload() rebuilds the copy inside a model reset, while
 * followCurrent() leaves the rows as they are. Both update m_currentId, and data() compares it
 * with a row's id on each read, so the mark itself is stored in no row.
 */
#include "queuelistmodel.h"

#include "core/player/playercontrol.h"

QueueListModel::QueueListModel(PlayerControl *player, QObject *parent)
    : QAbstractListModel(parent), m_player(player)
{
    connect(m_player, &PlayerControl::playlistChanged, this, &QueueListModel::reload);
    connect(m_player, &PlayerControl::currentTrackChanged, this, &QueueListModel::followCurrent);
    reload();
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.title;
    case ArtistRole:
        return row.artist;
    case NumberRole:
        return index.row() + 1;
    case IsCurrentRole:
        // A null id stands for no current track and marks nothing.
        return !m_currentId.isNull() && row.id == m_currentId;
    }
    return {};
}

QHash<int, QByteArray> QueueListModel::roleNames() const
{
    return {{TitleRole, "title"}, {ArtistRole, "artist"}, {NumberRole, "number"}, {IsCurrentRole, "isCurrent"}};
}

QString QueueListModel::heading() const
{
    return QStringLiteral("播放列表 (%1)").arg(m_rows.size());
}

void QueueListModel::play(int row)
{
    if (row < 0 || row >= m_player->playlist().size())
        return;
    // Held by value, so it stays usable whatever play() does to the playlist.
    const Track track = m_player->playlist().at(row);
    m_player->play(track);
    // Looked up again after play(), as the row may no longer fit; a track that is gone leaves the
    // index alone.
    const qsizetype first = m_player->playlist().indexOf(track);
    if (first >= 0)
        m_player->setCurrentIndex(int(first));
}

void QueueListModel::reload()
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(m_player->playlist().size());
    for (const Track &track : m_player->playlist())
        m_rows.append(Row{track.id(), track.name(), track.artist()});
    m_currentId = m_player->currentTrack() ? m_player->currentTrack()->id() : QUuid();
    endResetModel();
    Q_EMIT countChanged();
}

void QueueListModel::followCurrent()
{
    const QUuid next = m_player->currentTrack() ? m_player->currentTrack()->id() : QUuid();
    if (next == m_currentId)
        return;
    const QUuid previous = m_currentId;
    // Set before the signals, because views answer dataChanged by calling data(), which reads it.
    m_currentId = next;
    // Runs through to the end, since a track queued twice has its mark on both rows.
    for (int i = 0; i < m_rows.size(); ++i) {
        const QUuid &id = m_rows.at(i).id;
        if ((!previous.isNull() && id == previous) || (!next.isNull() && id == next))
            Q_EMIT dataChanged(index(i), index(i), {IsCurrentRole});
    }
}
