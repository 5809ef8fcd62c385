/*
 * Drives a screen with two lists, downloaded songs and the files of the download folder. Songs
 * come from the store at once; sizes, lyric badges and the files come from m_scan, which refresh()
 * fills in the background. Changes of either source, the search text or the selection end in
 * rebuildRows, which filters and builds both lists anew. The selection is one set of ids for both
 * tabs, emptied whenever setEditMode is called. Deleting with a question takes two steps: an ask
 * method stores the target in m_pendingDelete, and confirmDelete looks it up again in the current
 * rows.
 */
#include "downloadsviewmodel.h"

#include "downloadsformat.h"

#include "core/library/downloadsstore.h"
#include "core/player/playercontrol.h"
#include "platform/dispatch/dispatch.h"
#include "appservices.h"
#include "shellnavigation.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Compared with the exact file name. The row that carries it can be neither selected nor deleted,
// though it can still be shared.
constexpr auto kIndexFile = "downloaded_songs.json";

// Finds the store's song behind a row. The rows are sorted and filtered, so the row number says
// nothing about the place in the store's list and the local path links the two. Gives null for a
// row out of range and for a song that the store no longer has.
const DownloadedSong *songAt(const DownloadsStore *downloads, const SongListModel &rows, int row)
{
    if (row < 0 || row >= rows.rows().size())
        return nullptr;
    const QString &localPath = rows.rows().at(row).localPath;
    for (const DownloadedSong &song : downloads->downloadedSongs()) {
        if (song.localPath == localPath)
            return &song;
    }
    return nullptr;
}

} // namespace

DownloadsViewModel::DownloadsViewModel(QObject *parent)
    : DownloadsViewModel(AppServices::instance().downloads, AppServices::instance().player,
                         AppServices::instance().navigation, parent)
{
}

DownloadsViewModel::DownloadsViewModel(DownloadsStore *downloads, PlayerControl *player, ShellNavigation *navigation,
                                       QObject *parent)
    : QObject(parent), m_downloads(downloads), m_player(player), m_navigation(navigation)
{
    // The player's current song marks its rows by key; a player change touches only those rows.
    m_songRows.attach(player, nullptr, nullptr);
    // Uses the store without a null check, as do the calls after it, so downloads must be given;
    // only navigation may be null here.
    connectSources();
    // The songs appear at once, still without sizes and badges; the scan started next adds these
    // and the files.
    rebuildRows();
    refresh();
}

void DownloadsViewModel::connectSources()
{
    // The rows are first rebuilt with the scan at hand, so a song that is gone leaves the list
    // without waiting for the folder to be read.
    connect(m_downloads, &DownloadsStore::downloadedSongsChanged, this, [this] {
        Q_EMIT songCountChanged();
        rebuildRows();
        // New or changed songs need their sizes and lyric badges.
        refresh();
    });
    // No rebuild is needed here, since a finished scan ends in rebuildRows.
    connect(m_downloads, &DownloadsStore::rawFilesRefreshTokenChanged, this, &DownloadsViewModel::refresh);
    // A new order leaves sizes and files as they were, so the folder is not read again.
    connect(m_downloads, &DownloadsStore::sortOptionChanged, this, [this] {
        Q_EMIT sortOptionChanged();
        rebuildRows();
    });
    if (m_navigation) {
        // The window has one toast; the shell shows what its navigation carries.
        connect(this, &DownloadsViewModel::toastRequested, m_navigation, &ShellNavigation::showToast);
    }
}

// ---- Tabs, search, sort ----

QStringList DownloadsViewModel::tabNames() const
{
    return {QStringLiteral("歌曲"), QStringLiteral("文件")};
}

// Any value other than 1 means the songs tab. The rows need no rebuild because both lists are kept
// filled; contentChanged is sent because the empty state depends on the tab.
void DownloadsViewModel::setSelectedTab(int tab)
{
    const bool files = tab == 1;
    if (files == m_filesTab)
        return;
    m_filesTab = files;
    Q_EMIT selectedTabChanged();
    Q_EMIT contentChanged();
}

void DownloadsViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    rebuildRows();
}

QString DownloadsViewModel::searchPlaceholder() const
{
    return m_filesTab ? QStringLiteral("搜索文件名") : QStringLiteral("搜索歌曲/歌手");
}

int DownloadsViewModel::songCount() const
{
    return int(m_downloads->downloadedSongs().size());
}

QString DownloadsViewModel::sortOption() const
{
    return downloadsort::rawValue(m_downloads->sortOption());
}

QStringList DownloadsViewModel::sortOptions() const
{
    QStringList labels;
    for (DownloadSortOption option : downloadsort::allCases())
        labels << downloadsort::rawValue(option);
    return labels;
}

// An unknown label is ignored. sortOptionChanged is not sent from here: the store reports the
// change, and the connection made in connectSources passes it on and reorders the rows.
void DownloadsViewModel::chooseSortOption(const QString &label)
{
    if (const auto option = downloadsort::fromRawValue(label))
        m_downloads->setSortOption(*option);
}

bool DownloadsViewModel::showsList() const
{
    // Counts the rows left after filtering, so a search without matches gives false even when
    // there are downloads.
    return m_filesTab ? m_fileRows.rowCount() > 0 : m_songRows.rowCount() > 0;
}

QString DownloadsViewModel::emptyIcon() const
{
    return downloadsformat::emptyState(downloadsformat::content(m_filesTab, !showsList(), m_searchText)).icon;
}

QString DownloadsViewModel::emptyTitle() const
{
    return downloadsformat::emptyState(downloadsformat::content(m_filesTab, !showsList(), m_searchText)).title;
}

QString DownloadsViewModel::emptySubtitle() const
{
    return downloadsformat::emptyState(downloadsformat::content(m_filesTab, !showsList(), m_searchText)).subtitle;
}

// ---- Rows ----

void DownloadsViewModel::rebuildRows()
{
    using namespace downloadsformat;
    // Already lower-cased, and the texts below are lower-cased too, which makes the search ignore
    // case. An empty keyword lets every row through.
    const QString keyword = searchKeyword(m_searchText);

    QList<SongRow> songRows;
    for (const DownloadedSong &song : m_downloads->sortedSongs()) {
        if (!keyword.isEmpty() && !song.name.toLower().contains(keyword) && !song.artist.toLower().contains(keyword))
            continue;
        const auto size = m_scan.audioSizes.constFind(song.localPath);
        const QString cover = song.coverUrl.value_or(QString());
        const QUrl coverUrl(cover);
        SongRow row = SongRow::from(song);
        row.coverUrl = coverUrl.isValid() && !cover.isEmpty() ? cover : QString();
        // A song that the scan has not seen gets a blank size. formatSize(0) would show "0 KB", as
        // if the size were known.
        row.sizeText = size != m_scan.audioSizes.cend() ? formatSize(*size) : QString();
        row.hasLyrics = m_scan.songsWithLyrics.contains(song.localPath);
        row.selected = m_selected.contains(song.id);
        songRows.append(std::move(row));
    }

    QList<DownloadFileRow> fileRows;
    for (const DownloadFile &file : std::as_const(m_scan.files)) {
        const QString display = displayName(file.name);
        // Looks at the shortened name, so "mp3" does not find "Song.mp3", nor does a tag that
        // displayName removed.
        if (!keyword.isEmpty() && !display.toLower().contains(keyword))
            continue;
        fileRows.append(DownloadFileRow{
            .fileId = file.name,
            .displayName = display,
            .sizeText = formatSize(file.size),
            .dateText = formatDate(file.modificationDate),
            .url = file.url,
            .isAudio = file.isAudio(),
            .isLyrics = file.isLyrics(),
            .isProtected = file.name == QLatin1String(kIndexFile),
            .isSelected = m_selected.contains(file.name),
        });
    }

    // Rows that come back (a search cleared) are shown anew: this list fades removed rows out.
    if (m_songRows.bringsNewRows(songRows))
        m_songRows.replaceRows(songRows);
    else
        m_songRows.setRows(songRows);
    m_fileRows.setRows(std::move(fileRows));
    // Sent after both models are filled, because showsList and the empty texts are read from them.
    Q_EMIT contentChanged();
}

// Reads the folder on a worker, one scan at a time. Calls made during a scan are not queued one by
// one but set a flag: three calls in that time lead to a single further scan, which starts after
// the running one and so sees the latest state.
void DownloadsViewModel::refresh()
{
    if (m_scanning) {
        m_rescanPending = true;
        return;
    }
    m_scanning = true;
    Q_EMIT scanningChanged();
    const quint64 generation = ++m_scanGeneration;
    // Folder, songs and time are taken here and captured by value, so the worker does not reach
    // into this object or the store.
    const QString folder = m_downloads->downloadDirectory();
    const QList<DownloadedSong> songs = m_downloads->downloadedSongs();
    const QDateTime now = QDateTime::currentDateTime();
    dispatch::globalThenMain<DownloadFolderScan>(
        this, [folder, songs, now] { return DownloadFolderScan::read(folder, songs, now); },
        [this, generation](DownloadFolderScan scan) {
            // Must be false before the refresh() below, which would otherwise only set the pending
            // flag again and never start the scan.
            m_scanning = false;
            if (generation == m_scanGeneration)
                m_scan = std::move(scan);
            // Done even when another scan follows, so the rows already show what this one found.
            rebuildRows();
            if (m_rescanPending) {
                m_rescanPending = false;
                refresh();
            } else {
                // Sent only when no scan follows. Otherwise refresh() sets m_scanning back to true
                // and signals that itself.
                Q_EMIT scanningChanged();
            }
        });
}

// ---- Edit mode ----

void DownloadsViewModel::setEditMode(bool on)
{
    // The selection is dropped on every call, even if the mode stays the same. The rows carry a
    // selected flag of their own, so they are rebuilt, but only when there was something to
    // unmark.
    const bool hadSelection = !m_selected.isEmpty();
    m_selected.clear();
    if (on != m_editMode) {
        m_editMode = on;
        Q_EMIT editModeChanged();
    }
    if (hadSelection) {
        Q_EMIT selectionChanged();
        rebuildRows();
    }
}

void DownloadsViewModel::enterEditMode()
{
    setEditMode(true);
}

void DownloadsViewModel::cancelEditMode()
{
    setEditMode(false);
}

void DownloadsViewModel::toggleSelected(const QString &id)
{
    // remove() tells whether the id was in the set; if it was not, the tap selects it. The id is a
    // song's id on one tab and a file name on the other.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    Q_EMIT selectionChanged();
    rebuildRows();
}

void DownloadsViewModel::deleteSelected()
{
    if (m_filesTab) {
        QList<DownloadFile> files;
        QSet<QString> shown;
        // Works from the rows on screen: a selected file that the search hides is not deleted. The
        // rows give only names, and the store is handed the matching DownloadFile entries of the
        // scan.
        for (const DownloadFileRow &row : m_fileRows.rows()) {
            if (row.isSelected && !row.isProtected)
                shown.insert(row.fileId);
        }
        for (const DownloadFile &file : std::as_const(m_scan.files)) {
            if (shown.contains(file.name))
                files.append(file);
        }
        if (!files.isEmpty())
            m_downloads->deleteRawFiles(files);
    } else {
        QSet<QString> shown;
        // Here too, songs that the search hides are left alone even when selected.
        for (const SongRow &row : m_songRows.rows()) {
            if (row.selected)
                shown.insert(row.id);
        }
        QList<DownloadedSong> songs;
        for (const DownloadedSong &song : m_downloads->downloadedSongs()) {
            if (shown.contains(song.id))
                songs.append(song);
        }
        if (!songs.isEmpty())
            m_downloads->deleteSongs(songs);
    }
    // Runs even if nothing was deleted, and also drops what is left of the selection.
    setEditMode(false);
}

QString DownloadsViewModel::importText() const
{
    // A total above 0 also means that an import is running; otherwise the text is empty.
    return m_importTotal > 0 ? QStringLiteral("正在导入 %1/%2").arg(m_importDone).arg(m_importTotal) : QString();
}

// ---- Row actions ----

void DownloadsViewModel::tapSong(int row)
{
    const DownloadedSong *song = songAt(m_downloads, m_songRows, row);
    if (!song)
        return;
    // In edit mode a tap selects and never plays, so this comes before the look at the file.
    if (m_editMode) {
        toggleSelected(song->id);
        return;
    }
    // Asked of the disk at the moment of the tap, since the file may have gone after the last
    // scan. The rescan then brings the rows up to date.
    if (!QFileInfo::exists(m_downloads->getFullPath(*song).toLocalFile())) {
        Q_EMIT toastRequested(QStringLiteral("歌曲文件不存在，无法播放"));
        refresh();
        return;
    }
    m_downloads->playDownloadedSong(*song);
    if (m_navigation)
        m_navigation->openFullPlayer();
}

void DownloadsViewModel::deleteSong(int row)
{
    // Hands over a copy, which stays whole whatever the deletion does to the store's list.
    if (const DownloadedSong *song = songAt(m_downloads, m_songRows, row))
        m_downloads->deleteSong(DownloadedSong(*song));
}

void DownloadsViewModel::setPendingDelete(PendingDelete pending)
{
    m_pendingDelete = std::move(pending);
    Q_EMIT pendingDeleteChanged();
}

void DownloadsViewModel::askDeleteSong(int row)
{
    if (row < 0 || row >= m_songRows.rows().size())
        return;
    const SongRow &song = m_songRows.rows().at(row);
    // Keeps the local path and not the row number, because a scan or a search can move the rows
    // while the question is open.
    setPendingDelete({PendingDelete::Song, song.localPath,
                      QStringLiteral("确定删除「%1」吗？歌曲文件和歌词将从下载目录中删除。").arg(song.title)});
}

void DownloadsViewModel::askDeleteFile(int row)
{
    if (row < 0 || row >= m_fileRows.rows().size() || m_fileRows.rows().at(row).isProtected)
        return;
    const QString name = m_fileRows.rows().at(row).fileId;
    setPendingDelete({PendingDelete::File, name, QStringLiteral("确定删除文件「%1」吗？").arg(name)});
}

void DownloadsViewModel::askDeleteSelected()
{
    if (m_selected.isEmpty())
        return;
    setPendingDelete({PendingDelete::Selected, QString(),
                      QStringLiteral("确定删除选中的%1项吗？").arg(m_selected.size())});
}

void DownloadsViewModel::confirmDelete()
{
    // Copied because the next line empties the member. Clearing it first closes the question
    // before the deletion changes any rows.
    const PendingDelete pending = m_pendingDelete;
    setPendingDelete({});
    switch (pending.kind) {
    case PendingDelete::None:
        return;
    case PendingDelete::Selected:
        deleteSelected();
        return;
    case PendingDelete::Song:
        // Looks for the row anew: a song asked about at row 4 is found at row 3 if one above it
        // has gone meanwhile. If it is no longer shown, nothing is deleted.
        for (qsizetype i = 0; i < m_songRows.rows().size(); ++i) {
            if (m_songRows.rows().at(i).localPath == pending.id)
                return deleteSong(int(i));
        }
        return;
    case PendingDelete::File:
        // Same search by file name; deleteFile then checks again that the row is not protected.
        for (qsizetype i = 0; i < m_fileRows.rows().size(); ++i) {
            if (m_fileRows.rows().at(i).fileId == pending.id)
                return deleteFile(int(i));
        }
        return;
    }
}

void DownloadsViewModel::cancelDelete()
{
    if (m_pendingDelete.kind != PendingDelete::None)
        setPendingDelete({});
}

void DownloadsViewModel::shareSong(int row)
{
    const DownloadedSong *found = songAt(m_downloads, m_songRows, row);
    if (!found)
        return;
    QPointer<DownloadsStore> downloads(m_downloads);
    const DownloadedSong song = *found;
    // The copy of a large file must not hold the window.
    dispatch::globalThenMain<QUrl>(
        this, [downloads, song] { return downloads ? downloads->getExportShareURL(song) : QUrl(); },
        [this](QUrl url) {
            // Without a valid URL no share is requested, and no message is shown.
            if (url.isValid())
                Q_EMIT shareRequested(url);
        });
}

void DownloadsViewModel::tapFile(int row)
{
    // Outside edit mode a tap on a file does nothing.
    if (!m_editMode || row < 0 || row >= m_fileRows.rows().size())
        return;
    const DownloadFileRow &file = m_fileRows.rows().at(row);
    if (!file.isProtected)
        toggleSelected(file.fileId);
}

void DownloadsViewModel::deleteFile(int row)
{
    if (row < 0 || row >= m_fileRows.rows().size() || m_fileRows.rows().at(row).isProtected)
        return;
    const QString name = m_fileRows.rows().at(row).fileId;
    // The row holds only what is displayed, so the entry to delete is taken from the scan by its
    // name; with no such entry nothing happens.
    for (const DownloadFile &file : std::as_const(m_scan.files)) {
        if (file.name == name) {
            m_downloads->deleteRawFile(file);
            return;
        }
    }
}

void DownloadsViewModel::shareFile(int row)
{
    if (row >= 0 && row < m_fileRows.rows().size())
        Q_EMIT shareRequested(m_fileRows.rows().at(row).url);
}

void DownloadsViewModel::importFiles(const QList<QUrl> &urls)
{
    // One import at a time: a call during a running import is dropped, not queued.
    if (urls.isEmpty() || m_importTotal > 0)
        return;
    m_importDone = 0;
    m_importTotal = int(urls.size());
    Q_EMIT importChanged();
    // The callbacks can run after this object is gone; the guarded pointer is then null and they
    // return at once.
    QPointer<DownloadsViewModel> self(this);
    m_downloads->importLocalFilesInBackground(
        urls,
        [self](int done, int) {
            if (!self)
                return;
            // The total stays the number of URLs given at the start; the callback's second number
            // is not used.
            self->m_importDone = done;
            Q_EMIT self->importChanged();
        },
        [self] {
            if (!self)
                return;
            // A total of 0 blanks importText and lets the next import begin.
            self->m_importDone = self->m_importTotal = 0;
            Q_EMIT self->importChanged();
        });
}
