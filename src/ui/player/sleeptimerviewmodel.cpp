/*
 * Holds the custom minutes and seconds and starts the player's sleep timer from them or from a
 * preset. The player owns the running timer: the countdown texts read its remaining time on each
 * call, and its signal is passed on as remainingChanged. Custom values are clamped on both ways
 * in, from the settings in reload() and from the wheels in the setters.
 */
#include "sleeptimerviewmodel.h"

#include "core/player/playercontrol.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "playerformat.h"

#include <QVariantMap>

SleepTimerViewModel::SleepTimerViewModel(PlayerControl *player, SettingsStore *settings, QObject *parent)
    : QObject(parent), m_player(player), m_settings(settings)
{
    connect(m_player, &PlayerControl::sleepTimerRemainingChanged, this, &SleepTimerViewModel::remainingChanged);
    reload();
}

QVariantList SleepTimerViewModel::presets()
{
    QVariantList rows;
    // The seconds are what startPreset() takes: the 45 minute row carries 2700.
    for (int minutes : {5, 10, 15, 30, 45, 60, 90})
        rows.append(QVariantMap{{QStringLiteral("label"), QStringLiteral("%1 分钟").arg(minutes)},
                                {QStringLiteral("seconds"), minutes * 60}});
    return rows;
}

void SleepTimerViewModel::reload()
{
    // Values written by something else are shown within the wheels' range.
    const int minutes = playerformat::clampWheelMinutes(settingkeys::read(*m_settings, settingkeys::kSleepTimerMinutes));
    const int seconds = playerformat::clampWheelSeconds(settingkeys::read(*m_settings, settingkeys::kSleepTimerSeconds));
    // With stored values of 30 and 0, equal to the initial members, the constructor's call ends
    // here without a signal.
    if (minutes == m_minutes && seconds == m_seconds)
        return;
    m_minutes = minutes;
    m_seconds = seconds;
    Q_EMIT customChanged();
}

void SleepTimerViewModel::setCustomMinutes(int minutes)
{
    minutes = playerformat::clampWheelMinutes(minutes);
    // Compared after clamping, so a value beyond the range that clamps to the held one neither
    // writes nor signals.
    if (minutes == m_minutes)
        return;
    m_minutes = minutes;
    settingkeys::write(*m_settings, settingkeys::kSleepTimerMinutes, minutes);
    Q_EMIT customChanged();
}

void SleepTimerViewModel::setCustomSeconds(int seconds)
{
    seconds = playerformat::clampWheelSeconds(seconds);
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    settingkeys::write(*m_settings, settingkeys::kSleepTimerSeconds, seconds);
    Q_EMIT customChanged();
}

QString SleepTimerViewModel::setButtonText() const
{
    return QStringLiteral("设置定时 (%1分%2秒)").arg(m_minutes).arg(m_seconds);
}

bool SleepTimerViewModel::hasTimer() const
{
    return m_player->sleepTimerRemaining().has_value();
}

QString SleepTimerViewModel::remainingText() const
{
    // An empty optional means no timer; a remaining time of zero still counts as one and gets a
    // text.
    const auto &remaining = m_player->sleepTimerRemaining();
    return remaining ? playerformat::sleepCountdown(*remaining) : QString();
}

QString SleepTimerViewModel::rowText() const
{
    const auto &remaining = m_player->sleepTimerRemaining();
    return remaining ? QStringLiteral("定时剩余 ") + playerformat::sleepRowCountdown(*remaining)
                     : QStringLiteral("睡眠定时");
}

bool SleepTimerViewModel::startPreset(int seconds)
{
    if (seconds <= 0)
        return false;
    m_player->setSleepTimer(seconds);
    return true;
}

bool SleepTimerViewModel::startCustom()
{
    const qint64 total = playerformat::sleepCustomTotal(m_minutes, m_seconds);
    // Nothing reaches the player in this case, so a timer already running goes on.
    if (total <= 0)
        return false;
    m_player->setSleepTimer(int(total));
    return true;
}

void SleepTimerViewModel::cancel()
{
    m_player->cancelSleepTimer();
}
