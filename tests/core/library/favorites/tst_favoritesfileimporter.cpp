/*
 * Checks how a picked playlist file is read: read() works in the background and reports through
 * one of two callbacks, while readFile() does the reading in the calling thread. Results reach the
 * caller as events for a context object, so the tests must run the event loop to see them, and
 * destroying the context drops the result. Missing files, files that are not regular and files
 * over the size limit must end in an error.
 */
#include "core/library/favoritesfileimporter.h"

#include <QtTest>

#include <sys/stat.h>

class tst_FavoritesFileImporter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsOnTheMainThread_data()
    {
        QTest::addColumn<QByteArray>("content");   // "<missing>": no file, "<fifo>": a FIFO
        QTest::addColumn<QString>("error");
        // The explicit length keeps what follows the embedded zero byte; 13 counts the 12
        // characters written and the literal's closing zero. The content need not be a playlist,
        // since reading does not look at it.
        QTest::newRow("any bytes") << QByteArray("\x1f\x8b\x00 anything", 13) << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("missing") << QByteArray("<missing>") << QStringLiteral("读取文件失败");
        // Its read would wait for a writer forever.
        QTest::newRow("FIFO") << QByteArray("<fifo>") << QStringLiteral("读取文件失败：所选的不是普通文件");
    }

    void reportsOnTheMainThread()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picked.lxmc"));
        if (content == "<fifo>") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (content != "<missing>") {
            // The file object ends with this block, which flushes and closes it before the read
            // below starts.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Lives on the test's thread, and that is the thread the callbacks must run on.
        QObject context;
        int calls = 0;
        QByteArray got;
        QString message;
        QThread *thread = nullptr;
        favoritesfileimporter::read(
            path, &context,
            [&](const QString &p, const QByteArray &bytes) {
                ++calls;
                QCOMPARE(p, path);
                got = bytes;
                thread = QThread::currentThread();
            },
            [&](const QString &m) {
                ++calls;
                message = m;
                thread = QThread::currentThread();
            });
        QCOMPARE(calls, 0);   // never inside the call
        // Polling runs the event loop, which delivers the result. Both callbacks raise the same
        // counter, so a second report before this point would also fail.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
        QCOMPARE(thread, QThread::currentThread());
        QCOMPARE(message, error);
        if (error.isEmpty())
            QCOMPARE(got, content);
    }

    void dropsResultWhenContextIsGone()
    {
        QTemporaryDir dir;
        auto context = std::make_unique<QObject>();
        bool called = false;
        favoritesfileimporter::read(dir.filePath(QStringLiteral("none")), context.get(),
                                    [&](const QString &, const QByteArray &) { called = true; },
                                    [&](const QString &) { called = true; });
        // Destroyed before the event loop has had a turn, so no result can have been delivered
        // yet.
        context.reset();
        // Draining the pool first means a read running there has finished and posted whatever it
        // will post, before the events are processed.
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    void refusesHugeFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused.
        QVERIFY(f.resize(favoritesfileimporter::kMaxFileBytes + 1));   // sparse: no real bytes written
        f.close();
        const auto r = favoritesfileimporter::readFile(path);
        QVERIFY(!r);
        QCOMPARE(r.error().code, -2);
    }
};

QTEST_GUILESS_MAIN(tst_FavoritesFileImporter)
#include "tst_favoritesfileimporter.moc"
