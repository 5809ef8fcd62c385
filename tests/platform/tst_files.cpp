#include "platform/files/filelocations.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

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
        QVERIFY(files::writeAtomically(path, QByteArray()));
        const auto r = files::readAll(path);
        QCOMPARE(r.outcome, files::ReadOutcome::Read);
        QVERIFY(r.bytes.isEmpty());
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
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const Status st = files::writeAtomically(path, QByteArray(1024 * 1024, 'n'));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!st);
        QCOMPARE(st.error().domain, u"Files"_qs);
        QCOMPARE(files::readAll(path).bytes, QByteArray("old content"));
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"favorite_playlists.json"_qs});
    }

    void writeAtomicallyFailsWhenFolderCannotExist()
    {
        QTemporaryDir dir;
        QVERIFY(files::writeAtomically(dir.filePath(u"plain"_qs), "a file"));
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

        const QByteArray binary("\x00\xff\n\r\x1f\x8b", 6);
        QVERIFY(files::writeAtomically(dir.filePath(u"bin"_qs), binary));
        const auto read = files::readAll(dir.filePath(u"bin"_qs));
        QCOMPARE(read.outcome, files::ReadOutcome::Read);
        QCOMPARE(read.bytes, binary);

        // A folder exists but is not a readable file.
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_qs));
        const auto failed = files::readAll(dir.filePath(u"folder"_qs));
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
            const QByteArray content = "broken " + QByteArray::number(i);
            QVERIFY(files::writeAtomically(path, content));
            const auto aside = files::setAside(path);
            QVERIFY(aside);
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

    void locationsUnder()
    {
        QTemporaryDir dir;
        const FileLocations l = FileLocations::under(dir.path());
        QVERIFY(QFileInfo(l.dataDir).isDir());
        QVERIFY(QFileInfo(l.cacheDir).isDir());
        QVERIFY(QFileInfo(l.tempDir).isDir());
        QCOMPARE(QFileInfo(l.tempDir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }
};

QTEST_GUILESS_MAIN(tst_Files)
#include "tst_files.moc"
