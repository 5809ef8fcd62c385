#include "filelocations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString ensureDir(const QString &path, bool privateDir = false)
{
    QDir().mkpath(path);
    if (privateDir)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

const FileLocations &FileLocations::standard()
{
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

Status writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return Error{QStringLiteral("Files"), -1, QStringLiteral("cannot create folder %1").arg(info.absolutePath())};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("Files"), -2, file.errorString()};
    if (file.write(bytes) != bytes.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return Error{QStringLiteral("Files"), -3, message};
    }
    if (!file.commit())
        return Error{QStringLiteral("Files"), -4, file.errorString()};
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
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path, target))
        return Error{QStringLiteral("Files"), -6, QStringLiteral("cannot set aside %1").arg(path)};
    return target;
}

} // namespace files
