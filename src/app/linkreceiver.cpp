#include "linkreceiver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

bool LinkReceiver::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;   // no bus: nothing to share with, so this instance is the one
    if (!bus.registerService(kService))
        return false;
    bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots);
    return true;
}

bool LinkReceiver::sendToRunningInstance(const QString &link)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("OpenLink"));
    call << link;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void LinkReceiver::OpenLink(const QString &link)
{
    Q_EMIT linkReceived(link);
}
