/*
 * Runs its own executable a second time as a child that starts imports which cannot finish, then
 * sends it SIGTERM and expects a normal exit with code 0. An environment variable carrying the
 * temporary directory selects the child role in main(). The child prints "ready" once its imports
 * have been requested, and the parent sends the signal only after reading that word. Blocking
 * reads thus stay in a process the parent can kill.
 */
#include "favoritesfixture.h"
#include "favoritesviewmodel.h"
#include "fakes/fakeurlsession.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/filelayer.h"
#include "platform/system/terminationsignals.h"
#include "recordingscriptengine.h"
#include "sourcemanagerviewmodel.h"

#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

// Picked files that never finish reading (a FIFO; a file on a share that stopped answering)
// through the slots the favourites and script choosers call, then SIGTERM: the app still quits.
class tst_PickedFileQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quitsWhileReadsHang();
};

namespace {

// Every read hangs for good, like a file on a network share that stopped answering.
class HungShareLayer final : public files::FileLayer {
public:
    // The semaphore starts with no permits and nobody else can release it, so acquire() never
    // returns; the return value only satisfies the signature.
    ssize_t read(int, char *, size_t) override
    {
        QSemaphore never;
        never.acquire();
        return -1;
    }
};

// A FIFO made here never gets a writer, while the ordinary file has content and hangs only through
// the replaced read().
void pick(const QString &dir, const QString &name, bool fifo)
{
    const QString path = dir + u'/' + name;
    if (fifo) {
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
    } else {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("content");
    }
}

// The app's side: both choosers' slots take a FIFO and a hung file, then it waits for SIGTERM
// and quits the way the app does.
int runChild(const QString &dir)
{
    // Static, so it outlives this function's frame: reads may still be blocked inside it while the
    // app quits.
    static HungShareLayer layer;
    files::setFileLayer(&layer);
    TerminationSignals::install();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { dispatch::shutDownIo(500); });
    pick(dir, QStringLiteral("fifo.lxmc"), true);
    pick(dir, QStringLiteral("hung.lxmc"), false);
    pick(dir, QStringLiteral("fifo.js"), true);
    pick(dir, QStringLiteral("hung.js"), false);

    FavoritesFixture favoritesFixture;
    FavoritesViewModel favorites(&favoritesFixture.manager());
    favorites.beginImport();
    favorites.importPicked(QUrl::fromLocalFile(dir + QStringLiteral("/fifo.lxmc")));
    // The FIFO must be turned down with an error alert. Otherwise the child returns 2 without
    // printing "ready", and the parent fails on the missing word.
    if (!QTest::qWaitFor([&] { return favorites.showErrorAlert(); }, 60000))
        return 2;
    favorites.dismissErrorAlert();
    favorites.beginImport();
    favorites.importPicked(QUrl::fromLocalFile(dir + QStringLiteral("/hung.lxmc")));

    MemorySettingsStore settings;
    RecordingScriptEngine engine;
    FakeUrlSession session;
    SourceManagerViewModel scripts(&engine, &settings, &session);
    scripts.importFiles({QUrl::fromLocalFile(dir + QStringLiteral("/fifo.js")),
                         QUrl::fromLocalFile(dir + QStringLiteral("/hung.js"))});
    std::puts("ready");
    // Standard output is a pipe here and so fully buffered; without the flush the word would stay
    // in the child and the parent would wait in vain.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

void tst_PickedFileQuit::quitsWhileReadsHang()
{
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRIN_PICK_CHILD"), dir.path());
    child.setProcessEnvironment(env);
    // Sends the child's error output to the test's own, leaving standard output for the "ready"
    // handshake.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(60000));
    QByteArray out;
    // The word may arrive in pieces, so output is collected. The loop also ends when the child
    // exits or stays silent for a minute.
    while (!out.contains("ready") && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    QVERIFY2(out.contains("ready"), "the favourites import never told why the FIFO was not read");
    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool exited = child.waitForFinished(60000);
    if (!exited)
        child.kill();
    QVERIFY2(exited, "still running a minute after SIGTERM");
    // A process ended by SIGTERM's default action would count as CrashExit, so this shows that the
    // signal led to an orderly quit.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    qInfo("exited %lld ms after SIGTERM", quitting.elapsed());
}

// Written by hand because one binary plays both roles; both need the application object, the child
// for its event loop and the parent for its own file path.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const QString dir = qEnvironmentVariable("TAVRIN_PICK_CHILD"); !dir.isEmpty())
        return runChild(dir);
    tst_PickedFileQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pickedfilequit.moc"
