#pragma once

#include <cstddef>

// FFmpeg's av_mallocz zeroes what it allocates with memset. mpv asks it for a 10 MB probe buffer
// at every file it opens and fills a few kilobytes of it; the memset alone wrote all 10 MB, about
// 2,600 page faults (some 10 ms here) before each song could start, and made the whole buffer
// resident while the file was probed. This binary's own av_mallocz (exported, so it is the one
// FFmpeg's libraries and libmpv call) allocates through FFmpeg's av_malloc as before and zeroes
// large blocks by handing their whole pages back to the kernel, which reads them as zeros again:
// only the pages the probe fills are ever touched.
//
// Linking: the object must be in the executable itself, with the symbol exported; linking the
// platform_alloc object library does both.
namespace zeroedalloc {
// Blocks from this size up are zeroed through the kernel; smaller ones with memset.
constexpr std::size_t kKernelZeroedFrom = 1024 * 1024;

// Zeroes size bytes at block, which must be private anonymous memory the caller owns whole.
void zero(void *block, std::size_t size);

// How many blocks of at least kKernelZeroedFrom this process's av_mallocz handed out.
std::size_t largeBlocks();
}
