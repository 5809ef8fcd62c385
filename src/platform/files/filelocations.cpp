/*
 * Creates the app's folders and does whole-file writes, reads and renames in them. A write goes
 * through the replaceable file layer into a temporary neighbour that takes the target's name only
 * as the last step that can fail. Reading tells a missing file from a failed one, so a caller can
 * start afresh in the first case and call setAside() in the second. Failures come back as values
 * with a negative code for the stage that failed.
 */
#include "filelocations.h"

#include "platform/files/filelayer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ensureDir(const QString &path, bool privateDir = false)
{
    QDir().mkpath(path);
    // Set after mkpath, so a folder that already existed with wider permissions is narrowed too.
    if (privateDir)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

const FileLocations &FileLocations::standard()
{
    // The folders are made once, by the first caller; C++ makes other threads wait until this
    // initialisation has finished.
    static const FileLocations locations = [] {
        FileLocations l;
        l.dataDir = ensureDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        l.cacheDir = ensureDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
        l.tempDir = ensureDir(l.cacheDir + QStringLiteral("/tmp"), true);
        return l;
    }();
    return locations;
}

FileLocations FileLocations::under(const QString &root)
{
    FileLocations l;
    l.dataDir = ensureDir(root + QStringLiteral("/data"));
    l.cacheDir = ensureDir(root + QStringLiteral("/cache"));
    l.tempDir = ensureDir(root + QStringLiteral("/tmp"), true);
    return l;
}

namespace files {

bool giveSavedFileMode(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), kSavedFileMode) == 0;
}

Status writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Error{QStringLiteral("Files"), -1, QStringLiteral("无法创建文件夹")};
    FileLayer &layer = fileLayer();
    // The new content goes to a file beside the old one, is synced, and only then renamed over
    // it: a write that fails at any step (a full disk often shows only at the sync or the close)
    // leaves the old file as it was.
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName())
                           + ".XXXXXX";
    // Being in the target's own folder keeps the rename within one directory: for /a/b.txt the
    // template is /a/.b.txt.XXXXXX.
    const int fd = layer.createTemporary(temporary);
    if (fd < 0)
        return Error{QStringLiteral("Files"), -2, describeErrno(errno)};
    // The errno value comes in as an argument because close and unlink may change errno before it
    // is described. openFd is -1 once the descriptor has gone through close, since closing it
    // again could hit a descriptor another thread has just opened.
    const auto fail = [&temporary](int code, int error, int openFd) -> Status {
        if (openFd >= 0)
            ::close(openFd);
        ::unlink(temporary.constData());
        return Error{QStringLiteral("Files"), code, describeErrno(error)};
    };
    // Readable by others as an ordinary saved file is; an existing file keeps its mode.
    struct stat existing {};
    ::fchmod(fd, ::stat(QFile::encodeName(path).constData(), &existing) == 0 ? (existing.st_mode & 07777) : kSavedFileMode);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = layer.write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would loop forever, so it is reported as a full
        // disk.
        if (n <= 0)
            return fail(-3, n < 0 ? errno : ENOSPC, fd);
        // A write may take only part: of 10 bytes with 4 written, the next round offers the
        // remaining 6 from offset 4.
        data += n;
        left -= n;
    }
    if (layer.sync(fd) != 0)
        return fail(-4, errno, fd);
    if (layer.close(fd) != 0)
        return fail(-4, errno, -1);
    if (layer.rename(temporary, QFile::encodeName(path)) != 0)
        return fail(-4, errno, -1);
    // The rename itself reaches the disk with the folder; a failure here loses nothing.
    if (const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

ReadResult readAll(const QString &path)
{
    ReadResult r;
    QFile file(path);
    if (!file.exists()) {
        r.outcome = ReadOutcome::Missing;
        return r;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        r.outcome = ReadOutcome::Failed;
        r.error = Error{QStringLiteral("Files"), -5, file.errorString()};
        return r;
    }
    r.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        r.outcome = ReadOutcome::Failed;
        r.error = Error{QStringLiteral("Files"), -5, file.errorString()};
        // An error midway can leave the first part of the file in bytes; it is dropped so no
        // caller takes it for the whole.
        r.bytes.clear();
        return r;
    }
    r.outcome = ReadOutcome::Read;
    return r;
}

Result<QString> setAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // Names already taken within the same second get a counter: the first has no suffix, the next
    // ends in -2, then -3.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path, target))
        return Error{QStringLiteral("Files"), -6, QStringLiteral("cannot set aside %1").arg(path)};
    return target;
}

} // namespace files
