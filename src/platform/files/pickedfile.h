#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

// Reading a file the user picked. A pick may name anything: a FIFO or a device (whose read never
// ends), or a file on a network share that stopped answering. Only regular files are read (after
// following links), never more than the caller's limit, on the I/O pool and with a deadline, so
// no pick can hang a screen or keep the app from quitting.
namespace files {

enum class PickedReadFailure { NotAFile, Unreadable, TooLarge, TimedOut };

struct PickedRead {
    std::optional<PickedReadFailure> failure;   // none: bytes hold the whole file
    QByteArray bytes;
    bool ok() const { return !failure; }
};

inline constexpr std::chrono::milliseconds kPickedReadDeadline = std::chrono::seconds(20);

// The failure in the user's words (no file name).
QString describe(PickedReadFailure failure);

// Reads path when it is a regular file of at most maxBytes; blocking, for a worker thread. Gives
// up (Unreadable) once the app is quitting.
PickedRead readPickedFile(const QString &path, qint64 maxBytes);

// readPickedFile on the I/O pool. done runs exactly once on the main thread, with TimedOut when
// the read has not ended by the deadline (a later result is dropped), unless context is gone.
void readPickedFileInBackground(const QString &path, qint64 maxBytes, QObject *context,
                                std::function<void(PickedRead)> done, Clock *clock = nullptr,
                                std::chrono::milliseconds deadline = kPickedReadDeadline);

} // namespace files
