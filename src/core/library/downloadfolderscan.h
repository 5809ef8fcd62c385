#pragma once

#include "core/library/downloadedsong.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// One read of the download folder for the downloads screen: its files, the size of each song's
// audio file and which songs have a lyric file. Pure file reads; any thread.
struct DownloadFolderScan {
    QList<DownloadFile> files;              // visible entries, newest first
    QHash<QString, qint64> audioSizes;      // by the song's localPath; absent when the file is gone
    QSet<QString> songsWithLyrics;          // localPaths of songs with a readable lyric file

    static DownloadFolderScan read(const QString &folder, const QList<DownloadedSong> &songs, const QDateTime &now);
};
