#pragma once

#include <QDBusVariant>
#include <QObject>

// The desktop's light/dark preference, read from the XDG settings portal
// (org.freedesktop.appearance color-scheme) and followed while the app runs. Light when the
// portal is missing or has no preference. Main thread.
class SystemColorScheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged FINAL)
public:
    explicit SystemColorScheme(QObject *parent = nullptr);
    static SystemColorScheme *shared();

    bool isDark() const { return m_dark; }
    // For tests and for desktops without the portal.
    void setDark(bool dark);

Q_SIGNALS:
    void darkChanged();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void applyPortalValue(const QVariant &value);
    bool m_dark = false;
};
