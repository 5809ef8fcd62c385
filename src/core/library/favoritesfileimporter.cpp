#include "favoritesfileimporter.h"

#include "platform/dispatch/dispatch.h"

#include <QFile>

namespace favoritesfileimporter {

Result<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("FavoritesImport"), -1, QStringLiteral("读取文件失败")};
    if (file.size() > kMaxFileBytes)
        return Error{QStringLiteral("FavoritesImport"), -2, QStringLiteral("文件过大，无法导入")};
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Error{QStringLiteral("FavoritesImport"), -1, QStringLiteral("读取文件失败")};
    if (bytes.size() > kMaxFileBytes)   // a file that grew while it was read
        return Error{QStringLiteral("FavoritesImport"), -2, QStringLiteral("文件过大，无法导入")};
    return bytes;
}

void read(const QString &path, QObject *context, OnPick onPick, OnError onError)
{
    dispatch::globalThenMain<Result<QByteArray>>(
        context, [path] { return readFile(path); },
        [path, onPick = std::move(onPick), onError = std::move(onError)](Result<QByteArray> result) {
            if (result)
                onPick(path, *result);
            else
                onError(result.error().message);
        });
}

} // namespace favoritesfileimporter
