/*
 * Runs one save-a-copy scenario per table row against a real temporary directory. Each row
 * supplies a source name, a typed name and the name expected on disk; the test writes the source,
 * starts the copy, waits for its completion signal, then checks the target folder's listing and
 * the file's mode.
 */
#include "ui/shell/fileshare.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_FileShare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // 另存为: the copy lands under the typed name, with the source's extension when the name has
    // none, and is readable by others like any saved file whatever the source's mode.
    void saveCopy_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("song, no extension") << "周杰伦 - 晴天 (flac).flac" << "copy-of-song" << "copy-of-song.flac";
        QTest::newRow("song, own extension") << "a.mp3" << "mine.mp3" << "mine.mp3";
        QTest::newRow("song, another extension kept") << "a.mp3" << "mine.m4a" << "mine.m4a";
        // A dot alone does not make an extension: what follows it here is " Brightside", so .mp3
        // is still appended to the whole name.
        QTest::newRow("song, a dot in the name") << "a.mp3" << "Mr. Brightside" << "Mr. Brightside.mp3";
        QTest::newRow("playlist, no extension") << "夜跑.lxmc" << "mylist" << "mylist.lxmc";
        QTest::newRow("source without extension") << "noext" << "copy" << "copy";
    }

    void saveCopy()
    {
        QFETCH(QString, source);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("share"))));
        // Kept apart from the source's folder, so the listing checked later can hold nothing but
        // the copy.
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("picked"))));
        const QString from = root.filePath(QStringLiteral("share/") + source);
        {
            // This scope closes the file, flushing its bytes to disk before the copy reads them.
            QFile file(from);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("ID3 bytes");
        }
        // Share copies sit in a private folder as private files.
        QVERIFY(QFile::setPermissions(from, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                | QFileDevice::WriteUser));
        FileShare share;
        QSignalSpy finished(&share, &FileShare::copyFinished);
        share.saveCopy(QUrl::fromLocalFile(from), QUrl::fromLocalFile(root.filePath(QStringLiteral("picked/")) + typed));
        // wait() counts only signals emitted after it starts, so copyFinished has to arrive
        // through the event loop, not from inside saveCopy().
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QDir picked(root.filePath(QStringLiteral("picked")));
        // Comparing the whole listing also catches a second file left under the typed name.
        QCOMPARE(picked.entryList(QDir::Files), QStringList{saved});
        // The source was 0600 and the copy must be 0644; the User flags repeat the Owner ones
        // because the test owns the file.
        QCOMPARE(QFileInfo(picked.filePath(saved)).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                     | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
};

QTEST_GUILESS_MAIN(tst_FileShare)
#include "tst_fileshare.moc"
