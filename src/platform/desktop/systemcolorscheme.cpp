/*
 * Keeps one dark flag in step with the desktop's colour-scheme setting over D-Bus. The constructor
 * subscribes to changes and then asks for the current value without blocking. Both answers go
 * through applyPortalValue() into setDark(), which announces real changes only. Without a session
 * bus the flag stays as it is until setDark() is called.
 */
#include "systemcolorscheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

SystemColorScheme::SystemColorScheme(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read below, so a change made while the read is under way is not
    // missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    // The reply arrives through the event loop, so construction never waits; after 2000 ms without
    // one the call ends as an error and the flag is left alone.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError())
            return;
        // Read() wraps the value in one more variant.
        QVariant v = reply.value().variant();
        if (v.canConvert<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        applyPortalValue(v);
    });
}

SystemColorScheme *SystemColorScheme::shared()
{
    static SystemColorScheme *scheme = new SystemColorScheme;
    return scheme;
}

void SystemColorScheme::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

void SystemColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The signal covers every portal setting, so others are dropped here.
    if (group == kGroup && key == kKey)
        applyPortalValue(value.variant());
}

void SystemColorScheme::applyPortalValue(const QVariant &value)
{
    // 1 prefers dark, 2 prefers light, 0 has no preference.
    setDark(value.toUInt() == 1);
}
