#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PlayerControl;
class SettingsStore;

// The sleep timer sheet: the presets, the two custom wheels (kept in the settings as soon as
// they move), and the running timer's countdown as the player publishes it. Main thread.
class SleepTimerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by PlayerViewModel")
    // [{label, seconds}] in display order.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT FINAL)
    Q_PROPERTY(int customMinutes READ customMinutes WRITE setCustomMinutes NOTIFY customChanged FINAL)
    Q_PROPERTY(int customSeconds READ customSeconds WRITE setCustomSeconds NOTIFY customChanged FINAL)
    Q_PROPERTY(QString setButtonText READ setButtonText NOTIFY customChanged FINAL)
    Q_PROPERTY(bool hasTimer READ hasTimer NOTIFY remainingChanged FINAL)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY remainingChanged FINAL)
    // The more-actions row: "睡眠定时", or "定时剩余 mm:ss" while a timer runs.
    Q_PROPERTY(QString rowText READ rowText NOTIFY remainingChanged FINAL)
public:
    SleepTimerViewModel(PlayerControl *player, SettingsStore *settings, QObject *parent = nullptr);

    static QVariantList presets();
    int customMinutes() const { return m_minutes; }
    int customSeconds() const { return m_seconds; }
    void setCustomMinutes(int minutes);
    void setCustomSeconds(int seconds);
    QString setButtonText() const;
    bool hasTimer() const;
    QString remainingText() const;
    QString rowText() const;

    // Each returns whether the timer started, so the sheet knows to close.
    Q_INVOKABLE bool startPreset(int seconds);
    Q_INVOKABLE bool startCustom();
    Q_INVOKABLE void cancel();
    // Re-reads the stored wheel values (each opening of the sheet).
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void customChanged();
    void remainingChanged();

private:
    PlayerControl *m_player;
    SettingsStore *m_settings;
    int m_minutes = 30;
    int m_seconds = 0;
};
