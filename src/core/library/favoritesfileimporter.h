#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

// Brings the bytes of a file the user picked for a favourites import into memory off the main
// thread and reports on the main thread. The phone's wait for a cloud download and its scoped
// file access have no desktop meaning: the file is simply read.
namespace favoritesfileimporter {

// Largest file read; larger picks fail rather than fill memory.
inline constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

using OnPick = std::function<void(const QString &path, const QByteArray &bytes)>;
using OnError = std::function<void(const QString &message)>;

// Exactly one of onPick and onError runs, on a later main-thread turn, unless context is gone
// by then, at the latest when the picked-file deadline passes. Errors: "FavoritesImport" -1
// "读取文件失败", -2 "文件过大，无法导入", -3 not a regular file (a FIFO, a device, a folder), -4
// the read did not end in time.
void read(const QString &path, QObject *context, OnPick onPick, OnError onError);

// The synchronous read behind read(); a worker thread.
Result<QByteArray> readFile(const QString &path);

} // namespace favoritesfileimporter
