#include "platform/alloc/zeroedalloc.h"
#include "platform/media/medialibs.h"
#include "platform/media/mpvplayer.h"
#include "platform/media/testaudio.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/version.h>
void *av_mallocz(size_t size);   // this binary's own
}

namespace {
using Malloc = void *(*)(size_t);
using Free = void (*)(void *);

// libavutil's own allocator, from the library the media layer loads.
struct AvAlloc {
    Malloc malloc = nullptr;
    Free free = nullptr;
};

AvAlloc avAlloc()
{
    AvAlloc a;
    const QByteArray name = "libavutil.so." + QByteArray::number(LIBAVUTIL_VERSION_MAJOR);
    if (void *handle = dlopen(name.constData(), RTLD_LAZY | RTLD_NOLOAD)) {
        a.malloc = reinterpret_cast<Malloc>(dlsym(handle, "av_malloc"));
        a.free = reinterpret_cast<Free>(dlsym(handle, "av_free"));
        dlclose(handle);
    }
    return a;
}

bool allZero(const void *block, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// Pages of [block, block + size) that are resident.
size_t residentPages(const void *block, size_t size)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(block) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + size + page - 1) & ~(page - 1);
    std::vector<unsigned char> in((end - begin) / page);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, in.data()) != 0)
        return size_t(-1);
    return size_t(std::count_if(in.cbegin(), in.cend(), [](unsigned char c) { return c & 1; }));
}
} // namespace

class tst_ZeroedAlloc : public QObject {
    Q_OBJECT

private:
    AvAlloc m_av;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(medialibs::avformat(&error), qPrintable(error));
        m_av = avAlloc();
        QVERIFY(m_av.malloc && m_av.free);
    }

    void zeroesWrittenMemory_data()
    {
        QTest::addColumn<size_t>("size");
        QTest::addColumn<size_t>("offset");
        QTest::addRow("small") << size_t(100) << size_t(0);
        QTest::addRow("just under the kernel's") << zeroedalloc::kKernelZeroedFrom - 1 << size_t(3);
        QTest::addRow("exactly the kernel's") << zeroedalloc::kKernelZeroedFrom << size_t(0);
        QTest::addRow("mpv's probe buffer, odd start") << size_t(10 * 1024 * 1024 + 64) << size_t(13);
        QTest::addRow("page-aligned ends") << size_t(3 * 1024 * 1024) << size_t(0);
    }
    void zeroesWrittenMemory()
    {
        // Memory that was written and is still mapped: every byte must read zero after, and the
        // bytes around the block must keep what they had.
        QFETCH(size_t, size);
        QFETCH(size_t, offset);
        const auto page = size_t(sysconf(_SC_PAGESIZE));
        const size_t span = size + offset + 2 * page;
        auto *area = static_cast<unsigned char *>(
            mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        QVERIFY(area != MAP_FAILED);
        auto unmap = qScopeGuard([&] { munmap(area, span); });
        std::memset(area, 0xA5, span);
        unsigned char *block = area + page + offset;
        zeroedalloc::zero(block, size);
        QVERIFY(allZero(block, size));
        for (unsigned char *p = area; p < block; ++p)
            QCOMPARE(int(*p), 0xA5);
        for (unsigned char *p = block + size; p < area + span; ++p)
            QCOMPARE(int(*p), 0xA5);
    }

    void reusedHeapBlocksComeBackZeroed()
    {
        // Large blocks served from the heap (a raised mmap threshold, as glibc's own rises), freed
        // dirty and handed out again.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        auto restore = qScopeGuard([] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
        const size_t size = 10 * 1024 * 1024 + 64;
        for (int round = 0; round < 3; ++round) {
            void *dirty = m_av.malloc(size);
            QVERIFY(dirty);
            std::memset(dirty, 0x5A, size);
            m_av.free(dirty);
            void *block = av_mallocz(size);
            QVERIFY(block);
            QCOMPARE(uintptr_t(block) % 32, uintptr_t(0));   // av_malloc's alignment, kept
            QVERIFY(allZero(block, size));
            m_av.free(block);
        }
    }

    void largeBlockTouchesOnlyItsEdges()
    {
        // The app's threshold: a large block is a fresh mapping. FFmpeg's own av_mallocz writes
        // all of it (2,561 pages for mpv's probe buffer); here only the two pages at its ends.
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        const size_t size = 10 * 1024 * 1024 + 64;
        const size_t before = zeroedalloc::largeBlocks();
        void *block = av_mallocz(size);
        QVERIFY(block);
        auto release = qScopeGuard([&] { m_av.free(block); });
        QCOMPARE(zeroedalloc::largeBlocks(), before + 1);
        QVERIFY2(residentPages(block, size) <= 2, qPrintable(QString::number(residentPages(block, size))));
        QVERIFY(allZero(block, size));
        void *small = av_mallocz(64);
        QVERIFY(small && allZero(small, 64));
        m_av.free(small);
        QCOMPARE(zeroedalloc::largeBlocks(), before + 1);
    }

    void libmpvOpensFilesThroughIt()
    {
        // mpv's own calls (its probe buffer, at each file it opens) reach this binary's function.
        QTemporaryDir dir;
        const QString tone = testaudio::makeTone(dir.path(), QStringLiteral("mp3"));
        QVERIFY2(!tone.isEmpty(), "ffmpeg could not make the fixture");
        const size_t before = zeroedalloc::largeBlocks();
        MpvPlayer player;
        QSignalSpy ready(&player, &MediaEngine::readyToPlay);
        player.load(QUrl::fromLocalFile(tone), {});
        QVERIFY(ready.wait(20000));
        QVERIFY(zeroedalloc::largeBlocks() > before);
    }
};

QTEST_GUILESS_MAIN(tst_ZeroedAlloc)
#include "tst_zeroedalloc.moc"
