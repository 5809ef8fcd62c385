/*
 * Mirrors the local library into a list model and plays from it. Rows are rebuilt in the order of
 * the library's songs, one for each song, so a row number doubles as an index into that list, and
 * play() depends on this.
 */
#include "localmedialibraryviewmodel.h"

#include "appservices.h"
#include "shellnavigation.h"
#include "core/player/playercontrol.h"
#include "core/player/track.h"
#include "core/library/locallibrarymanager.h"
#include "toolslogic.h"

LocalMediaLibraryViewModel::LocalMediaLibraryViewModel(QObject *parent)
    : LocalMediaLibraryViewModel(AppServices::instance().localLibrary, AppServices::instance().player,
                                 AppServices::instance().navigation, parent)
{
}

LocalMediaLibraryViewModel::LocalMediaLibraryViewModel(LocalLibraryManager *library, PlayerControl *player,
                                                       ShellNavigation *navigation, QObject *parent)
    : QObject(parent), m_library(library), m_player(player), m_navigation(navigation), m_model(this)
{
    m_model.attach(player, nullptr, nullptr);
    if (!m_library)
        return;
    refreshRows();
    // The rows are rebuilt before the signal goes out, so a handler that reads count and the model
    // finds them in agreement.
    connect(m_library, &LocalLibraryManager::songsChanged, this, [this] {
        refreshRows();
        Q_EMIT songsChanged();
    });
    connect(m_library, &LocalLibraryManager::busyChanged, this, &LocalMediaLibraryViewModel::busyChanged);
}

void LocalMediaLibraryViewModel::refreshRows()
{
    QList<SongRow> rows;
    for (const Song &song : m_library->songs()) {
        SongRow row = SongRow::from(song);
        row.id.clear();   // every listing gives the songs new ids: no change of the row
        row.localPath = QUrl(m_library->fileUrlText(song)).toLocalFile();
        rows.append(std::move(row));
    }
    m_model.setRows(rows);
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
    // Some pickers match case, so mp3 yields both *.mp3 and *.MP3. A mixed spelling such as Mp3
    // may then need the second filter, which accepts everything.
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
    // The row comes from the view and may be out of date if the library has shrunk since.
    if (row < 0 || row >= songs.size())
        return;
    QList<Track> queue;
    // No song is skipped, so row stays the right start index in the queue.
    queue.reserve(songs.size());
    for (const Song &song : songs)
        queue << Track(song, m_library->fileUrlText(song));
    m_player->setPlaylist(queue, row);
    if (m_navigation)
        m_navigation->openFullPlayer();
}
