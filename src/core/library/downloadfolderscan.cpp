/*
 * Reads the download folder in one pass and answers from that listing what the downloads list
 * needs to know about its songs. The pass fills the file list, a name-to-size table and an index
 * of lyric names; the songs are then checked against the table and the index, so the folder is not
 * listed again per song. Lyric files are opened only when their name fits a song. All results go
 * into the returned value and no state is shared between calls.
 */
#include "downloadfolderscan.h"

#include "core/library/downloadrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Reads the whole file, since broken UTF-8 or a text of nothing but blanks can't be told from the
// name or size.
bool readableLyrics(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    return !decoder.hasError() && !text.trimmed().isEmpty();
}

// The lyric files of the folder, listed once: exact names, and each name's match key.
struct LyricIndex {
    QSet<QString> names;
    QList<QPair<QString, QString>> keyed;   // {match key, file name}

    // Goes through the candidate names from the most specific to the bare title, testing the exact
    // file name and then the match keys for each. The first readable file ends the search; an
    // unreadable one lets it go on.
    bool has(const QString &folder, const DownloadedSong &song) const
    {
        using namespace downloadrules;
        const QString base = baseName(QFileInfo(song.localPath).fileName());
        QStringList candidates{base, stripQualitySuffix(base), song.artist + QStringLiteral(" - ") + song.name,
                               song.name + QStringLiteral(" - ") + song.artist, song.name};
        if (song.id.startsWith(QStringLiteral("local:"))) {
            // Six is the length of the "local:" prefix; what follows is the lower-cased base name
            // the song was imported under.
            const QString rest = song.id.mid(6);
            candidates << rest << stripQualitySuffix(rest);
        }
        const QString artistKey = normalizeForMatch(song.artist);
        QSet<QString> seen;
        for (const QString &candidate : std::as_const(candidates)) {
            const QString key = normalizeForMatch(candidate);
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            const QString exact = candidate + QStringLiteral(".lrc");
            if (names.contains(exact) && isSafeFileName(exact) && readableLyrics(folder + u'/' + exact))
                return true;
            for (const auto &[fileKey, name] : keyed) {
                if (lyricKeyMatches(fileKey, key, artistKey) && readableLyrics(folder + u'/' + name))
                    return true;
            }
        }
        // The id is tried last. An empty id is ruled out, as it would look for a file called just
        // ".lrc".
        const QString byId = song.id + QStringLiteral(".lrc");
        return !song.id.isEmpty() && names.contains(byId) && isSafeFileName(byId)
               && readableLyrics(folder + u'/' + byId);
    }
};

} // namespace

DownloadFolderScan DownloadFolderScan::read(const QString &folder, const QList<DownloadedSong> &songs,
                                            const QDateTime &now)
{
    DownloadFolderScan scan;
    QDir dir(folder);
    if (!dir.exists())
        return scan;
    LyricIndex lyrics;
    QHash<QString, qint64> sizes;
    // Hidden entries are not asked for, which on Unix keeps the ".part-" files of transfers out.
    // System adds such things as broken links, whose missing modification time is replaced by now
    // below.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    scan.files.reserve(entries.size());
    for (const QFileInfo &info : entries) {
        const QDateTime modified = info.lastModified();
        const qint64 size = info.isFile() ? info.size() : 0;
        scan.files.append(DownloadFile{info.fileName(), size, modified.isValid() ? modified : now,
                                       QUrl::fromLocalFile(info.absoluteFilePath())});
        if (info.isFile())
            sizes.insert(info.fileName(), size);
        if (info.isFile() && info.suffix().compare(u"lrc", Qt::CaseInsensitive) == 0) {
            // The exact lookup appends a lower-case ".lrc", so Song.LRC is found through its key
            // and not through names.
            lyrics.names.insert(info.fileName());
            lyrics.keyed.append({downloadrules::normalizeForMatch(downloadrules::baseName(info.fileName())),
                                 info.fileName()});
        }
    }
    std::stable_sort(scan.files.begin(), scan.files.end(), [](const DownloadFile &a, const DownloadFile &b) {
        return a.modificationDate > b.modificationDate;
    });
    for (const DownloadedSong &song : songs) {
        const auto size = sizes.constFind(song.localPath);
        if (size != sizes.cend())
            scan.audioSizes.insert(song.localPath, *size);
        if (lyrics.has(folder, song))
            scan.songsWithLyrics.insert(song.localPath);
    }
    return scan;
}
