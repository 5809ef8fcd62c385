/*
 * Exercises atomic writing, whole-file reading, setting a file aside and the bounded reading of a
 * picked file, against real files in a temporary folder that each test makes for itself. Failures
 * come from two sides: a file layer put in place of the system's that fails or hangs one kind of
 * call, and real obstacles such as a size limit, a full small disk or a plain file where a folder
 * is needed. The installed layer is shared state, so a test that swaps it must put the system's
 * back. After a failed write the old bytes must still be readable.
 */
#include "platform/files/filelayer.h"
#include "platform/files/filelocations.h"
#include "platform/files/pickedfile.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "fakes/smalldisk.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <future>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A file layer that fails one step the way a full, read-only or broken disk does.
class FailingLayer final : public files::FileLayer {
public:
    // The one kind of call that fails. Calls of the other kinds reach the real layer, so a real
    // temporary file can exist when the failure comes and the test can see whether it was removed.
    enum Step { Create, Write, Sync, Close, Rename };
    // The error is an errno value such as ENOSPC, handed out again on each failing call.
    FailingLayer(Step step, int error) : m_step(step), m_error(error) {}
    int createTemporary(QByteArray &pathTemplate) override
    {
        // On failure the real call is not made, so no file appears and pathTemplate stays as the
        // caller passed it.
        return m_step == Create ? fail() : FileLayer::createTemporary(pathTemplate);
    }
    ssize_t write(int fd, const char *data, size_t size) override
    {
        // Fails from the first write on. A write that gets part of its data out before failing is
        // tested in failedWriteLeavesOldFileIntact.
        return m_step == Write ? fail() : FileLayer::write(fd, data, size);
    }
    int sync(int fd) override { return m_step == Sync ? fail() : FileLayer::sync(fd); }
    int close(int fd) override
    {
        if (m_step != Close)
            return FileLayer::close(fd);
        FileLayer::close(fd);   // the system frees the descriptor even when close reports an error
        // Set after the real close, which could otherwise overwrite errno with its own value.
        return fail();
    }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        return m_step == Rename ? fail() : FileLayer::rename(from, to);
    }

private:
    // Follows the system call convention: the cause goes into errno and the result is -1, so the
    // code under test cannot tell it from a real failure.
    int fail()
    {
        errno = m_error;
        return -1;
    }
    Step m_step;
    int m_error;
};

// A layer whose reads hang until released, like a file on a network share that stopped answering.
class HangingReadLayer final : public files::FileLayer {
public:
    ssize_t read(int fd, char *data, size_t size) override
    {
        // Signals before it blocks, so a test that has acquired m_started knows that a read is
        // under way and not merely queued.
        m_started.release();
        // Each read uses up one permit, so the test must release at least as many as there will be
        // reads, or a later one blocks again.
        m_release.acquire();
        return FileLayer::read(fd, data, size);
    }
    // Starts at zero and gains one permit for each read that has begun.
    QSemaphore m_started;
    QSemaphore m_release;
};

// Installs a layer for one block. The destructor also runs when a failed QVERIFY or QCOMPARE
// returns early, so later tests don't inherit the layer. Declare it after the layer object, so
// that the layer is uninstalled before it is destroyed. It doesn't nest: leaving an inner scope
// brings back the system's layer, not the outer one.
struct LayerScope {
    explicit LayerScope(files::FileLayer *layer) { files::setFileLayer(layer); }
    ~LayerScope() { files::setFileLayer(nullptr); }
};

} // namespace

class tst_Files : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeAtomicallyReplacesContent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"nested/folder/file.json"_qs);
        QVERIFY(files::writeAtomically(path, "first"));   // creates the folders
        QVERIFY(files::writeAtomically(path, "second"));
        QCOMPARE(files::readAll(path).bytes, QByteArray("second"));
        // Empty content is a valid write: it must leave a file of zero bytes, not remove the file
        // or be refused.
        QVERIFY(files::writeAtomically(path, QByteArray()));
        const auto r = files::readAll(path);
        // The outcome has to be checked as well, because a missing file also gives empty bytes.
        QCOMPARE(r.outcome, files::ReadOutcome::Read);
        QVERIFY(r.bytes.isEmpty());
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would show up.
        QCOMPARE(QDir(dir.filePath(u"nested/folder"_qs)).entryList(QDir::Files | QDir::Hidden), QStringList{u"file.json"_qs});
    }

    void failedWriteLeavesOldFileIntact()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"favorite_playlists.json"_qs);
        QVERIFY(files::writeAtomically(path, "old content"));

        // Let the write run out of room part way: files may grow to 64 KB only.
        struct rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write past
        // the limit returns an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // 1 MB is sixteen times the limit, so the failure comes after some data could already be
        // written.
        const Status st = files::writeAtomically(path, QByteArray(1024 * 1024, 'n'));
        // The limit holds for the whole process, so it is lifted before the checks, which may
        // return early and would leave it in force for the later tests.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!st);
        QCOMPARE(st.error().domain, u"Files"_qs);
        QCOMPARE(files::readAll(path).bytes, QByteArray("old content"));
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"favorite_playlists.json"_qs});
    }

    // The expected text depends on the error and not on the step: ENOSPC gives the same text on
    // write, sync and close, while EROFS and EACCES on the same Create step give different ones.
    // The step travels as an int and is cast back in the test.
    void failingWriteKeepsOldFile_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no space on write") << int(FailingLayer::Write) << ENOSPC << u"磁盘空间不足"_qs;
        // A small file lands in a buffer: the full disk shows only when it is synced or closed.
        QTest::newRow("no space on sync") << int(FailingLayer::Sync) << ENOSPC << u"磁盘空间不足"_qs;
        QTest::newRow("no space on close") << int(FailingLayer::Close) << ENOSPC << u"磁盘空间不足"_qs;
        QTest::newRow("read-only disk") << int(FailingLayer::Create) << EROFS << u"磁盘为只读"_qs;
        QTest::newRow("no permission") << int(FailingLayer::Create) << EACCES << u"没有写入权限"_qs;
        QTest::newRow("rename fails") << int(FailingLayer::Rename) << EIO << u"磁盘读写出错"_qs;
        QTest::newRow("quota on sync") << int(FailingLayer::Sync) << EDQUOT << u"磁盘配额已用完"_qs;
    }

    void failingWriteKeepsOldFile()
    {
        QFETCH(int, step);
        QFETCH(int, error);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"favorite_playlists.json"_qs);
        const QByteArray old("[{\"id\":\"liked\",\"name\":\"我喜欢\"}]");
        // Written before the failing layer is installed, so there is an old file to lose.
        QVERIFY(files::writeAtomically(path, old));

        FailingLayer layer(FailingLayer::Step(step), error);
        // Declared outside the block, so that the result outlives the scope and is checked with
        // the system's layer back in place.
        Status st;
        {
            LayerScope scope(&layer);
            st = files::writeAtomically(path, QByteArray("[]"));
        }
        QVERIFY(!st);
        QCOMPARE(st.error().domain, u"Files"_qs);
        QCOMPARE(st.error().message, cause);
        QCOMPARE(files::readAll(path).bytes, old);
        // For the steps after Create this shows that the temporary file was removed on the way
        // out.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"favorite_playlists.json"_qs});
        // The system's layer is back: the next write lands.
        QVERIFY(files::writeAtomically(path, QByteArray("[]")));
        QCOMPARE(files::readAll(path).bytes, QByteArray("[]"));
    }

    void writeKeepsModeOfExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.json"_qs);
        QVERIFY(files::writeAtomically(path, "one"));
        // Narrows the mode between the two writes. Since the second write replaces the file, the
        // mode has to be carried over on purpose: a result of 0644 would open a private file to
        // others.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(files::writeAtomically(path, "two"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // st_mode also holds the file type, so it is masked down to the permission bits.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // A real small disk that runs full: the old file stays whole. Needs a private mount
    // namespace (root or user namespaces); skipped where the machine allows none.
    void fullTmpfsKeepsOldFile()
    {
        QTemporaryDir dir;
        // Declared after dir and so destroyed before it: the disk goes first, then the folder that
        // holds its mount point.
        SmallDisk disk(dir.filePath(u"small"_qs));
        // A value here is the reason why mounting was not possible; no value means that the disk
        // is mounted.
        if (const auto whyNot = disk.mount("64k"))
            QSKIP(qPrintable(*whyNot));
        const QString mountPoint = disk.path();

        const QString path = mountPoint + u"/favorite_playlists.json"_qs;
        const QByteArray old(3000, 'o');
        QVERIFY(files::writeAtomically(path, old));
        // Fill what is left.
        QVERIFY(disk.fill());

        // The new content is larger than the old and the disk has no room left, so the write
        // cannot finish while the old file is kept.
        const Status st = files::writeAtomically(path, QByteArray(8000, 'n'));
        QVERIFY(!st);
        QCOMPARE(st.error().message, u"磁盘空间不足"_qs);
        QCOMPARE(files::readAll(path).bytes, old);
        QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        // The filler is what disk.fill() left. Any third name would be a temporary file that was
        // not cleaned up.
        QCOMPARE(left, (QStringList{u"favorite_playlists.json"_qs, u"filler"_qs}));
    }

    void writeAtomicallyFailsWhenFolderCannotExist()
    {
        QTemporaryDir dir;
        QVERIFY(files::writeAtomically(dir.filePath(u"plain"_qs), "a file"));
        // "plain" is a regular file, so the folder needed for child.json cannot be created. The
        // attempt must fail without replacing that file.
        const Status st = files::writeAtomically(dir.filePath(u"plain/child.json"_qs), "x");
        QVERIFY(!st);
        QCOMPARE(files::readAll(dir.filePath(u"plain"_qs)).bytes, QByteArray("a file"));
    }

    void readAllOutcomes()
    {
        QTemporaryDir dir;
        const auto missing = files::readAll(dir.filePath(u"none"_qs));
        QCOMPARE(missing.outcome, files::ReadOutcome::Missing);
        QVERIFY(missing.bytes.isEmpty());

        // The length is given because the content starts with a zero byte, where a plain C string
        // would end. The line break bytes would reveal any text conversion.
        const QByteArray binary("\x00\xff\n\r\x1f\x8b", 6);
        QVERIFY(files::writeAtomically(dir.filePath(u"bin"_qs), binary));
        const auto read = files::readAll(dir.filePath(u"bin"_qs));
        QCOMPARE(read.outcome, files::ReadOutcome::Read);
        QCOMPARE(read.bytes, binary);

        // A folder exists but is not a readable file.
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_qs));
        const auto failed = files::readAll(dir.filePath(u"folder"_qs));
        // Missing is kept for a path where nothing exists. A folder is there but cannot be read,
        // so it counts as Failed and carries an error.
        QCOMPARE(failed.outcome, files::ReadOutcome::Failed);
        QCOMPARE(failed.error.domain, u"Files"_qs);
        QVERIFY(failed.bytes.isEmpty());
    }

    void setAsideKeepsEveryCopy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"downloaded_songs.json"_qs);
        QStringList targets;
        for (int i = 0; i < 3; ++i) {
            // Each round has its own content, so a copy that held another round's bytes would be
            // noticed.
            const QByteArray content = "broken " + QByteArray::number(i);
            QVERIFY(files::writeAtomically(path, content));
            const auto aside = files::setAside(path);
            QVERIFY(aside);
            // The file is moved, not copied, so the next round writes to a free path again.
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(QFileInfo(*aside).fileName().startsWith(u"downloaded_songs.json.unreadable-"_qs));
            QCOMPARE(QFileInfo(*aside).absolutePath(), QFileInfo(path).absolutePath());
            QCOMPARE(files::readAll(*aside).bytes, content);
            targets.append(*aside);
        }
        // Within one second the names still differ, so no copy overwrote another.
        QCOMPARE(QSet<QString>(targets.begin(), targets.end()).size(), 3);
    }

    void setAsideOfMissingFileFails()
    {
        QTemporaryDir dir;
        const auto r = files::setAside(dir.filePath(u"missing.json"_qs));
        QVERIFY(!r);
        QCOMPARE(r.error().domain, u"Files"_qs);
    }

    void pickedFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("failure");   // -1: read
        QTest::newRow("regular file") << u"file"_qs << -1;
        QTest::newRow("link to a file") << u"link"_qs << -1;
        QTest::newRow("empty file") << u"empty"_qs << -1;
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
        // kind of file has to be found out without such a wait. The link to the FIFO must be
        // treated like the FIFO itself.
        QTest::newRow("FIFO") << u"fifo"_qs << int(files::PickedReadFailure::NotAFile);
        QTest::newRow("link to a FIFO") << u"fifolink"_qs << int(files::PickedReadFailure::NotAFile);
        QTest::newRow("folder") << u"folder"_qs << int(files::PickedReadFailure::NotAFile);
        QTest::newRow("device") << u"device"_qs << int(files::PickedReadFailure::NotAFile);
        QTest::newRow("missing") << u"missing"_qs << int(files::PickedReadFailure::Unreadable);
        QTest::newRow("over the limit") << u"large"_qs << int(files::PickedReadFailure::TooLarge);
    }

    void pickedFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, failure);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"file"_qs);
        QVERIFY(files::writeAtomically(file, "content"));
        QVERIFY(files::writeAtomically(dir.filePath(u"empty"_qs), QByteArray()));
        // One byte more than the limit of 100 passed below, the smallest size that must be
        // refused.
        QVERIFY(files::writeAtomically(dir.filePath(u"large"_qs), QByteArray(101, 'x')));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"fifo"_qs)).constData(), 0600), 0);
        QVERIFY(QFile::link(file, dir.filePath(u"link"_qs)));
        QVERIFY(QFile::link(dir.filePath(u"fifo"_qs), dir.filePath(u"fifolink"_qs)));
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_qs));
        // All the files are made for each row and the kind picks one by name. The device is the
        // exception: /dev/zero lies outside the folder and never reaches an end.
        const QString path = kind == u"device" ? u"/dev/zero"_qs : dir.filePath(kind);
        // Run apart, so that a read that never ends fails the test instead of hanging it.
        auto future = std::async(std::launch::async, [path] { return files::readPickedFile(path, 100); });
        QCOMPARE(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const files::PickedRead read = future.get();
        if (failure < 0) {
            QVERIFY(read.ok());
            QCOMPARE(read.bytes, kind == u"empty" ? QByteArray() : QByteArray("content"));
        } else {
            QVERIFY(!read.ok());
            QCOMPARE(int(*read.failure), failure);
            QVERIFY(!files::describe(*read.failure).isEmpty());
        }
    }

    void pickedFileInBackgroundReportsOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"list.lxmc"_qs);
        QVERIFY(files::writeAtomically(file, "content"));
        // This clock moves only when the test advances it, so however slow the machine is, the
        // deadline cannot pass during the read.
        ManualClock clock;
        QObject context;
        QList<files::PickedRead> results;
        files::readPickedFileInBackground(file, 100, &context, [&](files::PickedRead read) { results.append(read); },
                                          &clock);
        // Waits with the event loop running, which the result needs to get back to this thread.
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 60000);
        QCOMPARE(results.at(0).bytes, QByteArray("content"));
        QCOMPARE(clock.pendingCount(), 0);   // the deadline is cancelled
    }

    void pickedFileInBackgroundHasADeadline()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"list.lxmc"_qs);
        QVERIFY(files::writeAtomically(file, "content"));
        HangingReadLayer layer;
        LayerScope scope(&layer);
        ManualClock clock;
        QObject context;
        QList<files::PickedRead> results;
        files::readPickedFileInBackground(file, 100, &context, [&](files::PickedRead read) { results.append(read); },
                                          &clock);
        // Waiting for the read to begin makes sure that the deadline meets a read in progress.
        QVERIFY(layer.m_started.tryAcquire(1, 60000));   // the read hangs on the pool
        // One millisecond short of the deadline nothing may be reported yet; the next step reaches
        // it exactly.
        clock.advance(files::kPickedReadDeadline - std::chrono::milliseconds(1));
        QVERIFY(results.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).failure, files::PickedReadFailure::TimedOut);
        QVERIFY(files::describe(files::PickedReadFailure::TimedOut).contains(u"超时"_qs));
        // The read ends after all: its result is dropped, the caller heard once. (Last of the
        // reads here: this puts the I/O pool into its state at quit.)
        layer.m_release.release(100);
        // With the hang released, this waits up to 60 seconds for the pool's work to end, so a
        // late result would have been posted by now.
        QVERIFY(dispatch::shutDownIo(60000));
        QCoreApplication::processEvents();
        // Delivers what is still queued, so a second report would reach results before the last
        // check.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(results.size(), 1);
    }

    void locationsUnder()
    {
        QTemporaryDir dir;
        const FileLocations l = FileLocations::under(dir.path());
        QVERIFY(QFileInfo(l.dataDir).isDir());
        QVERIFY(QFileInfo(l.cacheDir).isDir());
        QVERIFY(QFileInfo(l.tempDir).isDir());
        // The temporary folder must not be readable by the group or by others; the mask leaves the
        // other permission bits out of the comparison.
        QCOMPARE(QFileInfo(l.tempDir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }
};

// Needs no display, but still creates the core application whose event loop the background reads
// rely on.
QTEST_GUILESS_MAIN(tst_Files)
#include "tst_files.moc"
