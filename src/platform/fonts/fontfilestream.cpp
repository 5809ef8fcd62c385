#include "fontfilestream.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FreeType reads a glyph in pieces of a few bytes (index offsets, the font-dict select, metrics,
// then the outline): small reads go through a few cached blocks, so the pieces that lie together
// cost one read of the file (about four a glyph instead of seven).
constexpr unsigned long kBlockSize = 4096;
constexpr int kBlocks = 4;

struct Block {
    unsigned long start = ~0ul;
    unsigned long length = 0;
    unsigned char bytes[kBlockSize];
};

// What FreeType holds as its stream; the record comes first, so FreeType's pointer is ours.
struct FileStream {
    FT_StreamRec record;
    int fd = -1;
    int nextVictim = 0;
    Block blocks[kBlocks];
};

unsigned long readFully(int fd, unsigned long offset, unsigned char *buffer, unsigned long count)
{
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

const Block *blockAt(FileStream *file, unsigned long start)
{
    for (const Block &block : file->blocks) {
        if (block.start == start)
            return &block;
    }
    Block &block = file->blocks[file->nextVictim];
    file->nextVictim = (file->nextVictim + 1) % kBlocks;
    block.start = start;
    block.length = readFully(file->fd, start, block.bytes, kBlockSize);
    return &block;
}

// FreeType's read callback; a count of 0 is a seek, answered non-zero when out of range.
unsigned long readAt(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count)
{
    if (count == 0)
        return offset > stream->size ? 1 : 0;
    auto *file = reinterpret_cast<FileStream *>(stream);
    if (count > kBlockSize / 2)
        return readFully(file->fd, offset, buffer, count);
    unsigned long done = 0;
    while (done < count) {
        const unsigned long at = offset + done;
        const Block *block = blockAt(file, at - at % kBlockSize);
        const unsigned long inBlock = at - block->start;
        if (inBlock >= block->length)
            break;   // past the end of the file
        const unsigned long piece = std::min(count - done, block->length - inBlock);
        std::memcpy(buffer + done, block->bytes + inBlock, piece);
        done += piece;
    }
    return done;
}

// Called by FreeType when the face is done with, or when opening it failed.
void closeStream(FT_Stream stream)
{
    auto *file = reinterpret_cast<FileStream *>(stream);
    ::close(file->fd);
    delete file;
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
    auto *file = new (std::nothrow) FileStream;
    if (!file) {
        ::close(fd);
        return FT_Err_Out_Of_Memory;
    }
    file->fd = fd;
    file->record = FT_StreamRec {};
    file->record.descriptor.value = fd;
    file->record.size = (unsigned long)info.st_size;
    file->record.read = readAt;
    file->record.close = closeStream;
    FT_Open_Args args {};
    args.flags = FT_OPEN_STREAM;
    args.stream = &file->record;
    // From here FreeType owns the stream: it calls closeStream on failure and at FT_Done_Face.
    return FT_Open_Face(library, &args, faceIndex, face);
}

namespace fontfilestream {

bool active()
{
    return reinterpret_cast<void *>(dlsym(RTLD_DEFAULT, "FT_New_Face")) == reinterpret_cast<void *>(&FT_New_Face);
}

} // namespace fontfilestream
