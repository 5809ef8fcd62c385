#include "linkreceiver.h"

#include "songlink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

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
    Q_EMIT linkReceived(link);
}
