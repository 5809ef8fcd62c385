#include "linkhandover.h"
#include "linkreceiver.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

#include <future>

// The launcher's hand-over over plain libdbus, against a real LinkReceiver on the session bus.
class tst_LinkHandover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void handsOver_data();
    void handsOver();
    void nobodyHoldsTheName();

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

QTEST_GUILESS_MAIN(tst_LinkHandover)
#include "tst_linkhandover.moc"
