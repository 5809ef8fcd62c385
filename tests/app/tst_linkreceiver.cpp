/*
 * Checks over a real session bus how a LinkReceiver answers OpenLink calls and when it passes
 * links on through linkReceived. One receiver claims a bus name in initTestCase() and serves all
 * the tests, so its state carries over from one to the next. Calls come in on a second connection
 * while the test spins the event loop. Time comes from a ManualClock, so a hand-over shows up only
 * once the test advances it. That keeps two things apart: the reply to the caller, and the later
 * signal to the app.
 */
#include "linkreceiver.h"
#include "songlink.h"

#include "platform/dispatch/clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QtTest>

class tst_LinkReceiver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void handover_data();
    void handover();
    void senderRefusesLongLink();
    void burstHandsOnlyTheNewest();

private:
    QString m_service;
    // Declared before m_receiver, which takes its address: members are built in this order and
    // destroyed in reverse, so the clock outlives the receiver.
    ManualClock m_clock;
    LinkReceiver m_receiver{&m_clock};
};

void tst_LinkReceiver::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QFAIL("needs a session bus (run under dbus-run-session)");
    // A name of its own, so that tests running side by side never meet.
    m_service = QStringLiteral("org.tavrin.TavrinTest.p%1").arg(QCoreApplication::applicationPid());
    // The later tests call this name, so a failure here has to stop the run; QtTest skips the test
    // functions when initTestCase() fails.
    QVERIFY(m_receiver.claim(m_service));
}

void tst_LinkReceiver::handover_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("refusal");   // empty: handed to the app
    // The head has 42 characters, so the "8 KB" row pads it with 8150 to reach exactly 8192, the
    // longest link accepted here, and the next row goes one past that.
    const QString head = QStringLiteral("veltune://song?id=1&name=A&artist=B&cover=");
    QTest::newRow("song link") << QStringLiteral("veltune://song?id=1&name=A&artist=B") << QString();
    QTest::newRow("only raise the window") << QString() << QString();
    QTest::newRow("8 KB") << head + QString(8192 - head.size(), u'c') << QString();
    QTest::newRow("one over 8 KB") << head + QString(8193 - head.size(), u'c')
                                   << QStringLiteral("歌曲链接过长，无法打开");
    QTest::newRow("1 MB") << head + QString(1024 * 1024, u'c') << QStringLiteral("歌曲链接过长，无法打开");
    // Even a link this large has to come back as the refusal error with its own message, not as a
    // timeout or a lost connection.
    QTest::newRow("60 MB") << head + QString(60 * 1024 * 1024, u'c') << QStringLiteral("歌曲链接过长，无法打开");
    // The whole link is only 547 characters, so the 8192 limit cannot be what refuses it; the row
    // reaches the separate check on the name. The id row below works the same way with 291
    // characters.
    QTest::newRow("long name") << QStringLiteral("veltune://song?id=1&artist=B&name=") + QString(513, u'n')
                               << QStringLiteral("歌曲链接中的歌名或歌手过长，无法打开");
    QTest::newRow("long id") << QStringLiteral("veltune://song?name=A&artist=B&id=") + QString(257, u'1')
                             << QStringLiteral("歌曲链接中的歌曲编号过长，无法打开");
}

void tst_LinkReceiver::handover()
{
    QFETCH(QString, link);
    QFETCH(QString, refusal);
    // Another connection stands for the other process; the call is async so this thread can answer.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    QVERIFY(other.isConnected());
    QSignalSpy received(&m_receiver, &LinkReceiver::linkReceived);
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, LinkReceiver::kPath, LinkReceiver::kService,
                                                       QStringLiteral("OpenLink"));
    call << link;
    QDBusPendingCall pending = other.asyncCall(call, 30000);
    // Spins the event loop while waiting, which lets the receiver, living in this same thread,
    // take the call and reply.
    QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 30000);
    const QDBusMessage reply = pending.reply();
    if (refusal.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // Rows share the receiver, so the previous row's hand-over may still hold this one back.
        // Advancing by the full spacing makes it due either way.
        m_clock.advance(std::chrono::milliseconds(LinkReceiver::kHandOverSpacingMs));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), link);
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), LinkReceiver::kLinkRefusedError);
        QCOMPARE(reply.errorMessage(), refusal);
        // Lets the same time pass as for an accepted link, so a refused link that had been queued
        // anyway would show up in the count.
        m_clock.advance(std::chrono::milliseconds(LinkReceiver::kHandOverSpacingMs));
        QCOMPARE(received.count(), 0);
    }
}

void tst_LinkReceiver::senderRefusesLongLink()
{
    QSignalSpy received(&m_receiver, &LinkReceiver::linkReceived);
    QString error;
    // 38 characters of prefix plus 9000 give 9038, over the 8192 limit. The refusal comes back
    // through error, with the same text the receiver uses.
    const QString link = QStringLiteral("veltune://song?id=1&name=A&artist=B&x=") + QString(9000, u'x');
    QVERIFY(!LinkReceiver::sendToRunningInstance(link, &error, m_service));
    QCOMPARE(error, QStringLiteral("歌曲链接过长，无法打开"));
    QCoreApplication::processEvents();
    QCOMPARE(received.count(), 0);
}

void tst_LinkReceiver::burstHandsOnlyTheNewest()
{
    // Any program on the bus may flood the app with links: every call is answered without the
    // app doing anything, and once the burst is answered the app gets the newest link, once.
    m_clock.advance(std::chrono::milliseconds(LinkReceiver::kHandOverSpacingMs));   // past earlier links
    QSignalSpy received(&m_receiver, &LinkReceiver::linkReceived);
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("burst"));
    QVERIFY(other.isConnected());
    constexpr int kCalls = 10000;
    QList<QDBusPendingCall> pending;
    pending.reserve(kCalls);
    // The id carries the call's number, so the link that arrives tells which call it came from.
    const auto linkFor = [](int i) { return QStringLiteral("veltune://song?id=%1&name=A&artist=B").arg(i); };
    for (int i = 0; i < kCalls; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(m_service, LinkReceiver::kPath, LinkReceiver::kService,
                                                           QStringLiteral("OpenLink"));
        call << linkFor(i);
        pending.append(other.asyncCall(call, 120000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(pending.constLast().isFinished(), 120000);
    for (const QDBusPendingCall &call : std::as_const(pending)) {
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 120000);
        QCOMPARE(call.reply().type(), QDBusMessage::ReplyMessage);
    }
    // The spacing had already passed before the burst, yet nothing is handed over while calls are
    // being answered: the hand-over waits on the clock.
    QCOMPARE(received.count(), 0);
    QCOMPARE(m_clock.pendingCount(), 1);   // one hand-over for the whole burst
    // Moves no time; it only runs what is already due. The first hand-over after a quiet spell
    // therefore has no delay left to wait out.
    m_clock.advance(std::chrono::milliseconds(0));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), linkFor(kCalls - 1));
    // A link right after the burst waits its turn, then is handed over on its own.
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, LinkReceiver::kPath, LinkReceiver::kService,
                                                       QStringLiteral("OpenLink"));
    call << linkFor(kCalls);
    QDBusPendingCall last = other.asyncCall(call, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(last.isFinished(), 30000);
    // One millisecond short of the spacing the count must stay at 1; the next single millisecond
    // brings it to 2, which pins the wait to exactly kHandOverSpacingMs.
    m_clock.advance(std::chrono::milliseconds(LinkReceiver::kHandOverSpacingMs - 1));
    QCOMPARE(received.count(), 1);
    m_clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(received.count(), 2);
    QCOMPARE(received.at(1).at(0).toString(), linkFor(kCalls));
    QDBusConnection::disconnectFromBus(QStringLiteral("burst"));
}

QTEST_GUILESS_MAIN(tst_LinkReceiver)
#include "tst_linkreceiver.moc"
