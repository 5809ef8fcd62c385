#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>

// Where the app keeps its files. Passed to every manager that stores files, so tests point
// them at a temporary folder.
struct FileLocations {
    QString dataDir;    // the "documents" folder: favourites, downloads, settings database
    QString cacheDir;   // caches: seek cache, images, drawn artwork
    QString tempDir;    // private temporary folder (mode 0700): share and export copies

    // XDG-respecting standard folders (QStandardPaths), created on first call.
    static const FileLocations &standard();
    // Three folders below root (data, cache, tmp), created; for tests.
    static FileLocations under(const QString &root);
};

namespace files {

// Writes bytes to path atomically: either the whole new content is in place, synced to the
// disk, or the old file is untouched (byte for byte) and the error says why in the user's
// words ("磁盘空间不足"). Creates missing parent folders. A link at path is replaced, not
// followed. The system calls go through fileLayer() (filelayer.h).
Status writeAtomically(const QString &path, const QByteArray &bytes);

// The mode of a file saved for the user: readable by others (a media server, another user), as
// an editor saves files.
inline constexpr unsigned kSavedFileMode = 0644;
// Gives a file made from a private temporary (0600) or copied from one the saved-file mode.
bool giveSavedFileMode(const QString &path);

enum class ReadOutcome { Missing, Read, Failed };

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Missing;
    QByteArray bytes;
    Error error;   // set when Failed
};

// Reads a whole file (Missing when it does not exist, Failed when it cannot be read).
ReadResult readAll(const QString &path);

// Renames a stored file that cannot be read or decoded to "<name>.unreadable-<yyyyMMdd-hhmmss>"
// beside it, so nothing may overwrite it; returns the new path, or an error when the rename
// failed (then the caller must not write over path either).
Result<QString> setAside(const QString &path);

} // namespace files
