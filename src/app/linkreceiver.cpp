#include "linkreceiver.h"

#include "songlink.h"

#include "platform/dispatch/clock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <algorithm>

LinkReceiver::LinkReceiver(Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::system())
{
}

LinkReceiver::~LinkReceiver()
{
    if (m_timer)
        m_clock->cancel(m_timer);
}

bool LinkReceiver::claim(const QString &service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;   // no bus: nothing to share with, so this instance is the one
    if (!bus.registerService(service))
        return false;
    bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots);
    return true;
}

bool LinkReceiver::sendToRunningInstance(const QString &link, QString *error, const QString &service)
{
    if (link.size() > songlink::kMaxLinkLength) {
        if (error)
            *error = songlink::tooLongMessage();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, kPath, kService, QStringLiteral("OpenLink"));
    call << link;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage();
    return false;
}

void LinkReceiver::OpenLink(const QString &link)
{
    // Checked here too: any process on the bus may call, not only a second Tavrin.
    QString refusal;
    if (!songlink::parse(link, &refusal) && !refusal.isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(kLinkRefusedError, refusal);
        return;
    }
    m_waiting = link;
    // Calls queued behind this one are answered first; the app then handles only the newest.
    if (m_timer)
        return;
    qint64 delay = 0;
    if (m_lastHandOverMs)
        delay = std::max<qint64>(0, *m_lastHandOverMs + kHandOverSpacingMs - m_clock->monotonicMs());
    m_timer = m_clock->schedule(std::chrono::milliseconds(delay), [this] { deliverWaiting(); });
}

void LinkReceiver::deliverWaiting()
{
    m_timer = 0;
    if (!m_waiting)
        return;
    const QString link = std::move(*m_waiting);
    m_waiting.reset();
    m_lastHandOverMs = m_clock->monotonicMs();
    Q_EMIT linkReceived(link);
}
