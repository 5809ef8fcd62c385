/*
 * Handles local URLs only: saveCopy() reports a refusal at once and a worker's result later, both
 * through copyFinished, while showInFolder() ignores other URLs and reports nothing.
 */
#include "fileshare.h"

#include "platform/dispatch/dispatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

void FileShare::saveCopy(const QUrl &source, const QUrl &destination)
{
    if (!source.isLocalFile() || !destination.isLocalFile()) {
        Q_EMIT copyFinished(false, QStringLiteral("保存失败"));
        return;
    }
    const QString from = source.toLocalFile();
    const QString to = destination.toLocalFile();
    dispatch::globalThenMain<bool>(
        this,
        [from, to] {
            // Canonical paths resolve symbolic links, so a destination that leads back to the
            // source counts as saved without copying.
            if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
                return true;
            // Copy beside the target first so a failed copy never destroys an existing file.
            const QString partial = to + QStringLiteral(".part");
            // QFile::copy() refuses to overwrite, so a partial file left by an earlier attempt
            // would make this one fail.
            QFile::remove(partial);
            if (!QFile::copy(from, partial))
                return false;
            // QFile::rename() does not replace an existing file either, so the old target goes
            // first, and only once the copy is complete.
            QFile::remove(to);
            return QFile::rename(partial, to);
        },
        [this](bool ok) { Q_EMIT copyFinished(ok, ok ? QStringLiteral("已保存") : QStringLiteral("保存失败")); });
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
    // Blocks the calling thread for up to 3000 ms; an error reply or a timeout leads to the folder
    // fallback.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
