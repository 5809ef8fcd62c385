/*
 * Turns each kind of failed picked-file read into a "FavoritesImport" error with a message for the
 * user, shared by the blocking and the background entry.
 */
#include "favoritesfileimporter.h"

#include "platform/files/pickedfile.h"

namespace favoritesfileimporter {

namespace {
Result<QByteArray> toResult(files::PickedRead read)
{
    if (read.ok())
        return std::move(read.bytes);
    const QString domain = QStringLiteral("FavoritesImport");
    // failure is read only here, after ok() was false. An unreadable file leaves the switch and
    // takes the general error below it.
    switch (*read.failure) {
    case files::PickedReadFailure::TooLarge:
        return Error{domain, -2, QStringLiteral("文件过大，无法导入")};
    case files::PickedReadFailure::NotAFile:
        return Error{domain, -3, QStringLiteral("读取文件失败：") + files::describe(*read.failure)};
    case files::PickedReadFailure::TimedOut:
        return Error{domain, -4, QStringLiteral("读取文件失败：") + files::describe(*read.failure)};
    case files::PickedReadFailure::Unreadable:
        break;
    }
    return Error{domain, -1, QStringLiteral("读取文件失败")};
}
} // namespace

Result<QByteArray> readFile(const QString &path)
{
    return toResult(files::readPickedFile(path, kMaxFileBytes));
}

void read(const QString &path, QObject *context, OnPick onPick, OnError onError)
{
    // Both callbacks move into the closure, and the path is copied in so that onPick can name its
    // file. Only the message of an error reaches onError; the code stays behind.
    files::readPickedFileInBackground(
        path, kMaxFileBytes, context,
        [path, onPick = std::move(onPick), onError = std::move(onError)](files::PickedRead read) {
            Result<QByteArray> result = toResult(std::move(read));
            if (result)
                onPick(path, *result);
            else
                onError(result.error().message);
        });
}

} // namespace favoritesfileimporter
