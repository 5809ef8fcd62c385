#include "zeroedalloc.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/version.h>
}

#define ZEROEDALLOC_TEXT(x) #x
#define ZEROEDALLOC_NUMBER(x) ZEROEDALLOC_TEXT(x)
#define ZEROEDALLOC_AVUTIL_MAJOR ZEROEDALLOC_NUMBER(LIBAVUTIL_VERSION_MAJOR)

namespace zeroedalloc {

namespace {
std::atomic<std::size_t> g_largeBlocks{0};

using Malloc = void *(*)(std::size_t);
std::atomic<Malloc> g_avMalloc{nullptr};

// The av_malloc that the caller's own libraries provide. libmpv and its FFmpeg libraries are
// loaded local to their handle, outside the global scope, so the name is looked up from the
// calling library down its dependencies.
Malloc avMalloc(void *caller)
{
    if (Malloc known = g_avMalloc.load(std::memory_order_acquire))
        return known;
    Dl_info info{};
    Malloc found = nullptr;
    if (dladdr(caller, &info) != 0 && info.dli_fname) {
        if (void *handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD)) {
            found = reinterpret_cast<Malloc>(dlsym(handle, "av_malloc"));
            dlclose(handle);
        }
    }
    // A caller outside FFmpeg (a test) gets the libavutil this was built against, if loaded.
    if (!found) {
        if (void *handle = dlopen("libavutil.so." ZEROEDALLOC_AVUTIL_MAJOR, RTLD_LAZY | RTLD_NOLOAD)) {
            found = reinterpret_cast<Malloc>(dlsym(handle, "av_malloc"));
            dlclose(handle);
        }
    }
    if (!found)
        found = reinterpret_cast<Malloc>(dlsym(RTLD_DEFAULT, "av_malloc"));
    if (found)
        g_avMalloc.store(found, std::memory_order_release);
    return found;
}
} // namespace

void zero(void *block, std::size_t size)
{
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t end = begin + size;
    const std::uintptr_t pagesBegin = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t pagesEnd = end & ~(page - 1);
    if (size < kKernelZeroedFrom || pagesEnd <= pagesBegin) {
        std::memset(block, 0, size);
        return;
    }
    std::memset(block, 0, pagesBegin - begin);
    std::memset(reinterpret_cast<void *>(pagesEnd), 0, end - pagesEnd);
    // Private anonymous pages given back read as zeros at their next touch. Locked pages (and
    // hugetlbfs pages cut through) refuse: those are written.
    if (madvise(reinterpret_cast<void *>(pagesBegin), pagesEnd - pagesBegin, MADV_DONTNEED) != 0)
        std::memset(reinterpret_cast<void *>(pagesBegin), 0, pagesEnd - pagesBegin);
}

std::size_t largeBlocks() { return g_largeBlocks.load(std::memory_order_relaxed); }

} // namespace zeroedalloc

// FFmpeg's own is av_malloc followed by memset; this differs only in how large blocks are zeroed.
extern "C" __attribute__((visibility("default"))) void *av_mallocz(std::size_t size)
{
    const zeroedalloc::Malloc avMalloc = zeroedalloc::avMalloc(__builtin_return_address(0));
    if (!avMalloc)
        return nullptr;
    void *block = avMalloc(size);
    if (!block)
        return nullptr;
    if (size >= zeroedalloc::kKernelZeroedFrom)
        zeroedalloc::g_largeBlocks.fetch_add(1, std::memory_order_relaxed);
    zeroedalloc::zero(block, size);
    return block;
}
