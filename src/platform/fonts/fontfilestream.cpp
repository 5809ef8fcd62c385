#include "fontfilestream.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FreeType's read callback; a count of 0 is a seek, answered non-zero when out of range.
unsigned long readAt(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count)
{
    if (count == 0)
        return offset > stream->size ? 1 : 0;
    const int fd = int(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (unsigned long)got;
    }
    return done;
}

// Called by FreeType when the face is done with, or when opening it failed.
void closeStream(FT_Stream stream)
{
    ::close(int(stream->descriptor.value));
    std::free(stream);
}

} // namespace

// Same contract and errors as FreeType's own, which maps the file instead.
extern "C" __attribute__((visibility("default"))) FT_Error FT_New_Face(FT_Library library, const char *pathname,
                                                                          FT_Long faceIndex, FT_Face *face)
{
    if (!library)
        return FT_Err_Invalid_Library_Handle;
    if (!pathname)
        return FT_Err_Invalid_Argument;
    const int fd = ::open(pathname, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FT_Err_Cannot_Open_Resource;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FT_Err_Cannot_Open_Resource;
    }
    if (info.st_size <= 0) {
        ::close(fd);
        return FT_Err_Cannot_Open_Stream;
    }
    auto *stream = static_cast<FT_Stream>(std::calloc(1, sizeof(FT_StreamRec)));
    if (!stream) {
        ::close(fd);
        return FT_Err_Out_Of_Memory;
    }
    stream->descriptor.value = fd;
    stream->size = (unsigned long)info.st_size;
    stream->read = readAt;
    stream->close = closeStream;
    FT_Open_Args args {};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    // From here FreeType owns the stream: it calls closeStream on failure and at FT_Done_Face.
    return FT_Open_Face(library, &args, faceIndex, face);
}

namespace fontfilestream {

bool active()
{
    return reinterpret_cast<void *>(dlsym(RTLD_DEFAULT, "FT_New_Face")) == reinterpret_cast<void *>(&FT_New_Face);
}

} // namespace fontfilestream
