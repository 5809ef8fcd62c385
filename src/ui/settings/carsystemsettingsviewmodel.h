#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class PlayerSettings;

// "车载与系统": the player's lock-screen lyric switch and remote skip interval, which the
// desktop's media controls (MPRIS) show and use. Holds no copy: reads the player's settings,
// writes through their setters, which round, clamp and store. Main thread.
class CarSystemSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False when the app gives no player settings (the controls are then disabled).
    Q_PROPERTY(bool available READ available CONSTANT FINAL)
    Q_PROPERTY(bool lockScreenLyricsEnabled READ lockScreenLyricsEnabled WRITE setLockScreenLyricsEnabled NOTIFY lockScreenLyricsEnabledChanged FINAL)
    Q_PROPERTY(double remoteSkipInterval READ remoteSkipInterval WRITE setRemoteSkipInterval NOTIFY remoteSkipIntervalChanged FINAL)
    Q_PROPERTY(QString skipIntervalText READ skipIntervalText NOTIFY remoteSkipIntervalChanged FINAL)
public:
    static constexpr double kMinimumSkip = 5;
    static constexpr double kMaximumSkip = 60;

    explicit CarSystemSettingsViewModel(QObject *parent = nullptr);   // QML: the app's services
    explicit CarSystemSettingsViewModel(PlayerSettings *settings, QObject *parent = nullptr);

    bool available() const;
    bool lockScreenLyricsEnabled() const;
    void setLockScreenLyricsEnabled(bool enabled);
    double remoteSkipInterval() const;
    void setRemoteSkipInterval(double seconds);
    QString skipIntervalText() const;

Q_SIGNALS:
    void lockScreenLyricsEnabledChanged();
    void remoteSkipIntervalChanged();

private:
    QPointer<PlayerSettings> m_settings;
};
