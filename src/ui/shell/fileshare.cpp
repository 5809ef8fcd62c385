/*
 * Turns a save picker's answer into a local path, copies a file there, and points the desktop's
 * file manager at a file. A copy passes through the path helpers in a fixed order: resolve the
 * destination, add a missing extension, refuse the source itself, then copy in the background. The
 * outcome comes back as a signal carrying the text for the user. No state is kept between calls,
 * so the background step works on its own copies of the two paths.
 */
#include "fileshare.h"

#include "platform/dispatch/dispatch.h"
#include "platform/files/filelocations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {

// Canonical paths resolve symbolic links, so two routes to one file match. A file that does not
// exist has an empty canonical path and matches nothing.
bool samePath(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString FileShare::withSourceExtension(const QString &target, const QString &source)
{
    // For "Mr. Brightside" the text after the last dot holds a space and is longer than five
    // characters, so a ".flac" source gives "Mr. Brightside.flac"; "song.mp3" stays as it is.
    static const QRegularExpression extension(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QString own = QFileInfo(source).suffix();
    if (own.isEmpty() || extension.match(QFileInfo(target).suffix()).hasMatch())
        return target;
    return target + u'.' + own;
}

QUrl FileShare::suggestedSaveUrl(Folder preferred, const QString &fileName)
{
    const QString wanted = QStandardPaths::writableLocation(
        preferred == Folder::Music ? QStandardPaths::MusicLocation : QStandardPaths::DocumentsLocation);
    const QString folder = !wanted.isEmpty() && QFileInfo(wanted).isDir() ? wanted : QDir::homePath();
    return QUrl::fromLocalFile(folder + u'/' + fileName);
}

QString FileShare::pickedPath(const QUrl &picked, const QUrl &folder, const QString &fallbackName)
{
    const QString base = folder.isLocalFile() ? folder.toLocalFile() : QDir::homePath();
    const auto inFolder = [&fallbackName](const QString &dir) {
        return fallbackName.isEmpty() ? QString() : QDir::cleanPath(dir + u'/' + fallbackName);
    };
    // With no answer, fallbackName is used only if the caller gave a local folder; the home folder
    // is not assumed here.
    if (picked.isEmpty())
        return folder.isLocalFile() ? inFolder(base) : QString();
    QString path;
    if (picked.isLocalFile()) {
        path = QDir::cleanPath(picked.toLocalFile());
    } else {
        if (!picked.scheme().isEmpty() && picked.scheme() != u"file")
            return {};   // another scheme names no file of this machine
        path = picked.path();
        if (path.isEmpty())
            return {};
        // A bare "a.flac" with folder /music becomes /music/a.flac.
        path = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : base + u'/' + path);
    }
    // A folder was chosen, not a file in it.
    if (QFileInfo(path).isDir())
        return inFolder(path);
    return path;
}

QUrl FileShare::pickedUrl(const QUrl &picked, const QUrl &folder, const QString &fallbackName)
{
    const QString path = pickedPath(picked, folder, fallbackName);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString FileShare::writeFailureReason(const QString &target, qint64 bytes)
{
    const QFileInfo info(target);
    const QFileInfo dir(info.absolutePath());
    // The order matters: a missing folder is also not writable, so testing permission first would
    // give the wrong reason.
    if (!dir.exists())
        return QStringLiteral("所选文件夹不存在");
    if (!dir.isDir())
        return QStringLiteral("所选位置不是文件夹");
    if (info.isDir())
        return QStringLiteral("所选位置是一个文件夹，请输入文件名");
    if (!dir.isWritable() || (info.exists() && !info.isWritable()))
        return QStringLiteral("没有写入该位置的权限");
    const QStorageInfo storage(dir.absoluteFilePath());
    if (storage.isValid() && storage.isReadOnly())
        return QStringLiteral("所选位置是只读的");
    // For 10000 bytes, less than 14096 free counts as a full disk.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < bytes + 4096)
        return QStringLiteral("磁盘空间不足");
    return QStringLiteral("无法写入所选位置");
}

void FileShare::saveCopy(const QUrl &source, const QUrl &destination)
{
    const QString from = source.isLocalFile() ? source.toLocalFile() : QString();
    QString to = pickedPath(destination);
    // Done before the same-file check: typing "song" beside the source song.flac becomes
    // song.flac, which is then refused.
    if (!to.isEmpty() && !from.isEmpty())
        to = withSourceExtension(to, from);
    if (from.isEmpty() || to.isEmpty()) {
        // This refusal is emitted before saveCopy() returns, unlike the result of a real copy.
        Q_EMIT copyFinished(false, QStringLiteral("保存失败：无法写入所选位置"));
        return;
    }
    // The plain comparison also catches a source that no longer exists, which has no canonical
    // path.
    if (samePath(from, to) || QDir::cleanPath(from) == to) {
        Q_EMIT copyFinished(false, QStringLiteral("保存失败：请选择其他位置"));
        return;
    }
    dispatch::globalThenMain<QString>(
        this,
        [from, to]() -> QString {
            // Copy beside the target first so a failed copy never destroys an existing file.
            const QString partial = to + QStringLiteral(".part");
            // QFile::copy does not overwrite, so a leftover partial file would make it fail.
            QFile::remove(partial);
            if (QFile::copy(from, partial)) {
                // A copy takes its source's mode; the user's own copy is an ordinary saved file.
                files::giveSavedFileMode(partial);
                QFile target(to);
                // QFile::rename does not replace an existing file either, hence the removal first.
                if ((!target.exists() || target.remove()) && QFile::rename(partial, to))
                    return {};
            }
            // Removed before the reason is sought, so that its bytes do not count against the free
            // space measured there.
            QFile::remove(partial);
            return writeFailureReason(to, QFileInfo(from).size());
        },
        [this](const QString &failure) {
            Q_EMIT copyFinished(failure.isEmpty(),
                                failure.isEmpty() ? QStringLiteral("已保存") : QStringLiteral("保存失败：") + failure);
        });
}

void FileShare::showInFolder(const QUrl &file)
{
    if (!file.isLocalFile())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    // Waits up to 3000 ms; an error or a timeout is not a ReplyMessage and leads to opening the
    // folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
