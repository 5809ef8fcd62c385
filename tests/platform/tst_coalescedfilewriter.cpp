#include "platform/files/coalescedfilewriter.h"
#include "platform/files/filelayer.h"
#include "platform/files/filelocations.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace {

// Content of version n: large enough that a write takes a while, and checkable as a whole.
QByteArray version(int n)
{
    const QByteArray head = "version " + QByteArray::number(n) + '\n';
    return head + QByteArray(2 * 1024 * 1024, char('a' + n % 26)) + head;
}

std::optional<int> versionOf(const QByteArray &bytes)
{
    if (!bytes.startsWith("version "))
        return std::nullopt;
    const int n = bytes.mid(8, bytes.indexOf('\n') - 8).toInt();
    return bytes == version(n) ? std::optional<int>(n) : std::nullopt;
}

// Holds a producer on the pool until released, so a write is surely in flight.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    void pass()
    {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
    }
    bool hasEntered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// The child of killedMidWriteLeavesAWholeFile: saves new versions for ever, telling each one.
int writeForever(const QString &path)
{
    CoalescedFileWriter writer(path);
    for (int n = 1;; ++n) {
        writer.save([n] { return version(n); });
        writer.flush();
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

} // namespace

class tst_CoalescedFileWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void burstIsOneWrite();
    void savesDuringAWriteCoalesce();
    void flushWritesWhatWaits();
    void failureIsReported();
    void everySaveHearsItsOutcome();
    void killedMidWriteLeavesAWholeFile();
};

void tst_CoalescedFileWriter::burstIsOneWrite()
{
    QTemporaryDir dir;
    CoalescedFileWriter writer(dir.filePath(QStringLiteral("f.json")));
    for (int n = 1; n <= 100; ++n)
        writer.save([n] { return version(n); });
    QTRY_VERIFY_WITH_TIMEOUT(writer.isIdle(), 60000);
    QCOMPARE(writer.writeCount(), 1);
    QCOMPARE(versionOf(files::readAll(writer.path()).bytes), std::optional<int>(100));
}

void tst_CoalescedFileWriter::savesDuringAWriteCoalesce()
{
    QTemporaryDir dir;
    CoalescedFileWriter writer(dir.filePath(QStringLiteral("f.json")));
    Gate gate;
    writer.save([&gate] {
        gate.pass();
        return version(1);
    });
    QTRY_VERIFY_WITH_TIMEOUT(gate.hasEntered(), 60000);
    // A hundred taps while the first write is held: they become one more write, of the last state.
    for (int n = 2; n <= 101; ++n) {
        writer.save([n] { return version(n); });
        QCoreApplication::processEvents();
    }
    gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(writer.isIdle(), 60000);
    QCOMPARE(writer.writeCount(), 2);
    QCOMPARE(versionOf(files::readAll(writer.path()).bytes), std::optional<int>(101));
}

void tst_CoalescedFileWriter::flushWritesWhatWaits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    {
        CoalescedFileWriter writer(path);
        writer.save([] { return version(1); });
        QVERIFY(writer.flush());
        QCOMPARE(versionOf(files::readAll(path).bytes), std::optional<int>(1));
        writer.save([] { return version(2); });
        writer.save([] { return version(3); });
        // Destroyed at once, as at quit: the last state still lands.
    }
    QCOMPARE(versionOf(files::readAll(path).bytes), std::optional<int>(3));
}

void tst_CoalescedFileWriter::failureIsReported()
{
    QTemporaryDir dir;
    // A plain file where the folder should be: no write can land.
    QVERIFY(files::writeAtomically(dir.filePath(QStringLiteral("blocker")), "x"));
    CoalescedFileWriter writer(dir.filePath(QStringLiteral("blocker/f.json")));
    QSignalSpy failed(&writer, &CoalescedFileWriter::failed);
    writer.save([] { return version(1); });
    QVERIFY(failed.wait(60000));
    writer.save([] { return version(2); });
    QVERIFY(!writer.flush());
    QCOMPARE(failed.size(), 2);
}

namespace {
// The disk fills up: data is accepted, the sync reports no space.
class FullDiskLayer final : public files::FileLayer {
public:
    int sync(int) override
    {
        errno = ENOSPC;
        return -1;
    }
};
} // namespace

void tst_CoalescedFileWriter::everySaveHearsItsOutcome()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QVERIFY(files::writeAtomically(path, version(0)));
    CoalescedFileWriter writer(path);
    QList<Status> heard;
    const auto listen = [&heard](const Status &status) { heard.append(status); };

    FullDiskLayer full;
    files::setFileLayer(&full);
    // Two saves in one go are one write; both hear that it failed, once each.
    writer.save([] { return version(1); }, listen);
    writer.save([] { return version(2); }, listen);
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 60000);
    files::setFileLayer(nullptr);
    QVERIFY(!heard.at(0) && !heard.at(1));
    QCOMPARE(heard.at(0).error().message, QStringLiteral("磁盘空间不足"));
    QCOMPARE(versionOf(files::readAll(path).bytes), std::optional<int>(0));

    writer.save([] { return version(3); }, listen);
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 3, 60000);
    QVERIFY(heard.at(2));
    QCOMPARE(versionOf(files::readAll(path).bytes), std::optional<int>(3));

    // flush() tells the waiting save before it returns.
    files::setFileLayer(&full);
    writer.save([] { return version(4); }, listen);
    QVERIFY(!writer.flush());
    files::setFileLayer(nullptr);
    QCOMPARE(heard.size(), 4);
    QVERIFY(!heard.at(3));
    QCOMPARE(versionOf(files::readAll(path).bytes), std::optional<int>(3));
}

void tst_CoalescedFileWriter::killedMidWriteLeavesAWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QVERIFY(files::writeAtomically(path, version(0)));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRIN_WRITER_CHILD"), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(60000));
    // Let it land a few versions, then kill it wherever it is.
    int landed = 0;
    while (landed < 5 && child.waitForReadyRead(60000)) {
        while (child.canReadLine())
            landed = child.readLine().trimmed().toInt();
    }
    QVERIFY(landed >= 5);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(60000));
    const auto found = versionOf(files::readAll(path).bytes);
    QVERIFY2(found, "the file is neither the previous nor the new version");
    QVERIFY(*found >= landed);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const QString child = qEnvironmentVariable("TAVRIN_WRITER_CHILD"); !child.isEmpty())
        return writeForever(child);
    tst_CoalescedFileWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_coalescedfilewriter.moc"
