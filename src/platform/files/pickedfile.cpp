/*
 * Reads a picked file in bounded chunks on an I/O thread while a timer on the main thread limits
 * how long the caller waits. The blocking part opens the path, checks the type and size of what it
 * opened, then reads while polling the shutdown flag. The background part shares one small state
 * object between timer and read, and whichever reaches the main thread first takes the callback
 * out of it.
 */
#include "pickedfile.h"

#include "filelayer.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"

#include <QFile>
#include <QPointer>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

QString describe(PickedReadFailure failure)
{
    switch (failure) {
    case PickedReadFailure::NotAFile:
        return QStringLiteral("所选的不是普通文件");
    case PickedReadFailure::Unreadable:
        return QStringLiteral("读取文件失败");
    case PickedReadFailure::TooLarge:
        return QStringLiteral("文件过大");
    case PickedReadFailure::TimedOut:
        return QStringLiteral("读取文件超时（%1 秒内未读完），文件所在位置可能没有响应")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(kPickedReadDeadline).count());
    }
    return QString();
}

PickedRead readPickedFile(const QString &path, qint64 maxBytes)
{
    const auto fail = [](PickedReadFailure failure) { return PickedRead{failure, {}}; };
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(PickedReadFailure::Unreadable);
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor, not the path, so the checks hold for the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        return fail(PickedReadFailure::Unreadable);
    if (!S_ISREG(info.st_mode))
        return fail(PickedReadFailure::NotAFile);
    if (info.st_size > maxBytes)
        return fail(PickedReadFailure::TooLarge);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    PickedRead result;
    // One byte past the limit, so a file that grows while read is caught too.
    const qint64 limit = maxBytes + 1;
    result.bytes.reserve(qsizetype(std::min<qint64>(limit, std::max<qint64>(info.st_size, 0) + 1)));
    char buffer[64 * 1024];
    while (result.bytes.size() < limit) {
        if (dispatch::isShuttingDown())
            return fail(PickedReadFailure::Unreadable);
        // Never asks beyond the limit: with maxBytes 100000 the limit is 100001, so after a full
        // 65536-byte chunk at most 34465 more are requested.
        const size_t want = size_t(std::min<qint64>(qint64(sizeof buffer), limit - result.bytes.size()));
        const ssize_t got = fileLayer().read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(PickedReadFailure::Unreadable);
        }
        if (got == 0)
            break;
        result.bytes.append(buffer, qsizetype(got));
    }
    // Exactly maxBytes passes; the one extra byte is what proves the file longer.
    if (result.bytes.size() > maxBytes)
        return fail(PickedReadFailure::TooLarge);
    return result;
}

void readPickedFileInBackground(const QString &path, qint64 maxBytes, QObject *context,
                                std::function<void(PickedRead)> done, Clock *clock,
                                std::chrono::milliseconds deadline)
{
    if (!clock)
        clock = Clock::system();
    // Main thread only: the deadline and the result both arrive there, and the first one wins.
    struct Pending {
        std::function<void(PickedRead)> done;
        Clock::TimerId timer = 0;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    QPointer<QObject> guard(context);
    const auto settle = [pending, guard, clock](PickedRead read) {
        if (!pending->done)
            return;
        if (pending->timer)
            clock->cancel(pending->timer);
        auto done = std::move(pending->done);
        // An empty done marks the request as settled, so the later of the two arrivals returns at
        // the top.
        pending->done = nullptr;
        if (guard)
            done(std::move(read));
    };
    // schedule() never runs its closure inside the call, so the id is stored before the closure
    // can reset it.
    pending->timer = clock->schedule(deadline, [pending, settle] {
        // This timer has already fired, so settle has nothing to cancel.
        pending->timer = 0;
        settle(PickedRead{PickedReadFailure::TimedOut, {}});
    });
    // The deadline does not interrupt the read: after a timeout it keeps its pool thread until it
    // ends by itself.
    dispatch::io([path, maxBytes, settle] {
        PickedRead read = readPickedFile(path, maxBytes);
        // Posted without the context, so settle still cancels the timer when the context is gone.
        dispatch::main([settle, read = std::move(read)]() mutable { settle(std::move(read)); });
    });
}

} // namespace files
