#include "instancelock.h"
#include "linkhandover.h"
#include "linkreceiver.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The launcher's hand-over over plain libdbus, against a real LinkReceiver on the session bus,
// and its look at the data folder's lock that lets a first start skip the bus.
class tst_LinkHandover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void handsOver_data();
    void handsOver();
    void nobodyHoldsTheName();
    void lockFileIsTheAppsOwn_data();
    void lockFileIsTheAppsOwn();
    void runningOnlyWhileTheLockIsHeld();
    void aLookDoesNotStopAStart();

private:
    QString m_service;
    LinkReceiver m_receiver;
};

namespace {
// Runs the hand-over on another thread (it blocks) while this one answers as the app.
std::optional<int> handOver(const QByteArray &service, const QList<QByteArray> &arguments)
{
    auto future = std::async(std::launch::async, [service, arguments] {
        QList<QByteArray> storage{QByteArray("tavrin")};
        storage += arguments;
        QList<char *> argv;
        for (QByteArray &arg : storage)
            argv.append(arg.data());
        argv.append(nullptr);
        return linkhandover::handToRunningInstance(int(storage.size()), argv.data(), service.constData());
    });
    while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return future.get();
}
} // namespace

void tst_LinkHandover::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QFAIL("needs a session bus (run under dbus-run-session)");
    QCOMPARE(QString::fromLatin1(linkhandover::kService), LinkReceiver::kService);
    QCOMPARE(QString::fromLatin1(linkhandover::kPath), LinkReceiver::kPath);
    m_service = QStringLiteral("org.tavrin.TavrinTest.h%1").arg(QCoreApplication::applicationPid());
    QVERIFY(m_receiver.claim(m_service));
}

void tst_LinkHandover::handsOver_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<int>("exitCode");        // -1: not sent, the app's own path decides
    QTest::addColumn<QString>("received");    // what the app got, when it got something
    const QByteArray link = "veltune://song?id=1&name=%E6%99%B4&artist=B";
    const QByteArray head = "veltune://song?id=1&name=A&artist=B&cover=";
    QTest::newRow("link") << QList<QByteArray>{link} << 0 << QString::fromLatin1(link);
    QTest::newRow("link after other arguments") << QList<QByteArray>{"--x", "VELTUNE://song?id=2&name=A&artist=B"} << 0
                                                << QStringLiteral("VELTUNE://song?id=2&name=A&artist=B");
    QTest::newRow("no link: raise the window") << QList<QByteArray>{} << 0 << QString();
    QTest::newRow("8 KB") << QList<QByteArray>{head + QByteArray(8192 - head.size(), 'c')} << 0
                          << QString::fromLatin1(head + QByteArray(8192 - head.size(), 'c'));
    // Refused by the app: the reason is printed and the start fails.
    QTest::newRow("long name") << QList<QByteArray>{"veltune://song?id=1&artist=B&name=" + QByteArray(513, 'n')} << 1
                               << QString();
    // Not sent as they are: the app's own start tells why.
    QTest::newRow("one over 8 KB") << QList<QByteArray>{head + QByteArray(8193 - head.size(), 'c')} << -1 << QString();
    QTest::newRow("not UTF-8") << QList<QByteArray>{QByteArray("veltune://song?id=1&name=\xff&artist=B")} << -1
                               << QString();
}

void tst_LinkHandover::handsOver()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, received);
    QSignalSpy links(&m_receiver, &LinkReceiver::linkReceived);
    const std::optional<int> code = handOver(m_service.toLatin1(), arguments);
    QCOMPARE(code.value_or(-1), exitCode);
    QCoreApplication::processEvents();
    if (exitCode == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 30000);
        QCOMPARE(links.at(0).at(0).toString(), received);
    } else {
        QCOMPARE(links.count(), 0);
    }
}

void tst_LinkHandover::nobodyHoldsTheName()
{
    // No instance runs: this process must become the app.
    const QByteArray unclaimed = "org.tavrin.TavrinTest.none" + QByteArray::number(QCoreApplication::applicationPid());
    QCOMPARE(handOver(unclaimed, {"veltune://song?id=1&name=A&artist=B"}), std::nullopt);
}

void tst_LinkHandover::lockFileIsTheAppsOwn_data()
{
    QTest::addColumn<bool>("dataHomeSet");
    QTest::newRow("XDG_DATA_HOME") << true;
    QTest::newRow("HOME") << false;
}

// The launcher finds the data folder as the app does (Qt's AppDataLocation under the app's names).
void tst_LinkHandover::lockFileIsTheAppsOwn()
{
    QFETCH(bool, dataHomeSet);
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("HOME", savedHome);
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (dataHomeSet) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    } else {
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(dir.path()));
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QCoreApplication::setApplicationName(QStringLiteral("tavrin"));
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + InstanceLock::kFileName;
    QCOMPARE(QString::fromStdString(linkhandover::lockFilePath()), expected);

    // A place the launcher cannot be sure of: it asks the bus.
    qputenv("XDG_DATA_HOME", "relative/data");
    QCOMPARE(linkhandover::lockFilePath(), std::string());
    QVERIFY(linkhandover::mayBeRunning(std::string()));
}

void tst_LinkHandover::runningOnlyWhileTheLockIsHeld()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string lockFile = QFile::encodeName(dir.filePath(InstanceLock::kFileName)).toStdString();
    QVERIFY(!linkhandover::mayBeRunning(lockFile));   // never used
    {
        const InstanceLock lock(dir.path());
        QVERIFY(lock.isHeld());
        QVERIFY(linkhandover::mayBeRunning(lockFile));
        QVERIFY(!InstanceLock(dir.path()).isHeld());   // the app keeps it
        QVERIFY(linkhandover::mayBeRunning(lockFile));
    }
    QVERIFY(QFile::exists(dir.filePath(InstanceLock::kFileName)));
    QVERIFY(!linkhandover::mayBeRunning(lockFile));   // used before, free now
    const InstanceLock again(dir.path());
    QVERIFY(again.isHeld());
}

// A launcher's look holds a shared lock for a moment; a start that meets it waits for it
// instead of saying the folder is in use.
void tst_LinkHandover::aLookDoesNotStopAStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(InstanceLock::kFileName));
    const int look = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(look >= 0);
    QCOMPARE(::flock(look, LOCK_SH | LOCK_NB), 0);
    QVERIFY(!InstanceLock(dir.path(), std::chrono::milliseconds(0)).isHeld());   // no patience: counted as held
    // The look ends while the start waits (its patience is generous here, not the product's).
    auto start = std::async(std::launch::async, [&dir] { return InstanceLock(dir.path(), std::chrono::minutes(1)).isHeld(); });
    QTest::qWait(20);
    ::close(look);
    QVERIFY(start.get());
}

QTEST_GUILESS_MAIN(tst_LinkHandover)
#include "tst_linkhandover.moc"
