#include "carsystemsettingsviewmodel.h"

#include "appservices.h"
#include "core/player/audioplayer.h"
#include "settingslogic.h"

CarSystemSettingsViewModel::CarSystemSettingsViewModel(QObject *parent)
    : CarSystemSettingsViewModel(qobject_cast<AudioPlayer *>(AppServices::instance().player), parent)
{
}

CarSystemSettingsViewModel::CarSystemSettingsViewModel(AudioPlayer *player, QObject *parent)
    : QObject(parent), m_player(player)
{
    if (!m_player)
        return;
    connect(m_player, &AudioPlayer::lockScreenLyricsEnabledChanged, this,
            &CarSystemSettingsViewModel::lockScreenLyricsEnabledChanged);
    connect(m_player, &AudioPlayer::remoteSkipIntervalChanged, this,
            &CarSystemSettingsViewModel::remoteSkipIntervalChanged);
}

bool CarSystemSettingsViewModel::available() const
{
    return !m_player.isNull();
}

bool CarSystemSettingsViewModel::lockScreenLyricsEnabled() const
{
    return m_player ? m_player->lockScreenLyricsEnabled() : true;
}

void CarSystemSettingsViewModel::setLockScreenLyricsEnabled(bool enabled)
{
    if (m_player)
        m_player->setLockScreenLyricsEnabled(enabled);
}

double CarSystemSettingsViewModel::remoteSkipInterval() const
{
    return m_player ? m_player->remoteSkipInterval() : 15.0;
}

void CarSystemSettingsViewModel::setRemoteSkipInterval(double seconds)
{
    if (!m_player)
        return;
    const double before = m_player->remoteSkipInterval();
    m_player->setRemoteSkipInterval(seconds);
    // A slider left between two whole values must snap back to the stored one.
    if (m_player->remoteSkipInterval() == before)
        Q_EMIT remoteSkipIntervalChanged();
}

QString CarSystemSettingsViewModel::skipIntervalText() const
{
    return settingslogic::skipIntervalText(remoteSkipInterval());
}
