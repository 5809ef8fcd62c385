/*
 * Routes file operations through a replaceable object found by one atomic pointer, and turns errno
 * values into user text.
 */
#include "filelayer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace files {

namespace {
FileLayer &systemLayer()
{
    static FileLayer layer;
    return layer;
}
std::atomic<FileLayer *> installed{nullptr};
} // namespace

// mkostemp overwrites the trailing XXXXXX in the caller's buffer, so pathTemplate holds the real
// file name afterwards.
int FileLayer::createTemporary(QByteArray &pathTemplate) { return ::mkostemp(pathTemplate.data(), O_CLOEXEC); }
ssize_t FileLayer::write(int fd, const char *data, size_t size) { return ::write(fd, data, size); }
int FileLayer::sync(int fd) { return ::fsync(fd); }
int FileLayer::close(int fd) { return ::close(fd); }
int FileLayer::rename(const QByteArray &from, const QByteArray &to) { return ::rename(from.constData(), to.constData()); }
ssize_t FileLayer::read(int fd, char *data, size_t size) { return ::read(fd, data, size); }

FileLayer &fileLayer()
{
    // Null means no layer is installed, and the system one answers.
    FileLayer *layer = installed.load(std::memory_order_acquire);
    return layer ? *layer : systemLayer();
}

void setFileLayer(FileLayer *layer)
{
    // Only the pointer is stored: the layer stays the caller's and must outlive its use here.
    installed.store(layer, std::memory_order_release);
}

QString describeErrno(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EDQUOT:
        return QStringLiteral("磁盘配额已用完");
    case EFBIG:
        return QStringLiteral("文件超出大小限制");
    case EROFS:
        return QStringLiteral("磁盘为只读");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case ENAMETOOLONG:
        return QStringLiteral("文件名过长");
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
        return QStringLiteral("保存位置不可用");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多");
    // Takes every errno not listed, 0 included, so callers get a non-empty text whatever they
    // pass.
    default:
        return QStringLiteral("无法写入文件");
    }
}

} // namespace files
