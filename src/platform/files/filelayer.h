#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The system calls behind files::writeAtomically and the read of a picked file. Tests install a
// layer of their own to make a write fail the way a full or read-only disk does, or a read hang;
// the app always uses the system's.
namespace files {

class FileLayer {
public:
    virtual ~FileLayer() = default;
    // Each returns what the system call does: -1 with errno set on failure.
    // Creates and opens a new file from a mkstemp-style template, filling in its name.
    virtual int createTemporary(QByteArray &pathTemplate);
    virtual ssize_t write(int fd, const char *data, size_t size);
    virtual int sync(int fd);
    virtual int close(int fd);
    virtual int rename(const QByteArray &from, const QByteArray &to);
    virtual ssize_t read(int fd, char *data, size_t size);
};

// The layer in use.
FileLayer &fileLayer();
// Installs layer (null: the system's again). Only while no write runs: tests only.
void setFileLayer(FileLayer *layer);

// The cause of a failed file operation in the user's words, from errno.
QString describeErrno(int error);

} // namespace files
