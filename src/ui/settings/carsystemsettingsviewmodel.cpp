/*
 * Passes two player settings through to QML. Getters read the settings object on each call,
 * setters write to it, and its change signals are forwarded as this object's own, so changes made
 * elsewhere reach bound controls too. Without a settings object, getters return fixed defaults and
 * setters do nothing.
 */
#include "carsystemsettingsviewmodel.h"

#include "appservices.h"
#include "core/player/playersettings.h"
#include "settingslogic.h"

CarSystemSettingsViewModel::CarSystemSettingsViewModel(QObject *parent)
    : CarSystemSettingsViewModel(AppServices::instance().playerSettings, parent)
{
}

CarSystemSettingsViewModel::CarSystemSettingsViewModel(PlayerSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    if (!m_settings)
        return;
    connect(m_settings, &PlayerSettings::lockScreenLyricsEnabledChanged, this,
            &CarSystemSettingsViewModel::lockScreenLyricsEnabledChanged);
    connect(m_settings, &PlayerSettings::remoteSkipIntervalChanged, this,
            &CarSystemSettingsViewModel::remoteSkipIntervalChanged);
}

bool CarSystemSettingsViewModel::available() const
{
    return !m_settings.isNull();
}

bool CarSystemSettingsViewModel::lockScreenLyricsEnabled() const
{
    return m_settings ? m_settings->lockScreenLyricsEnabled() : true;
}

void CarSystemSettingsViewModel::setLockScreenLyricsEnabled(bool enabled)
{
    if (m_settings)
        m_settings->setLockScreenLyricsEnabled(enabled);
}

double CarSystemSettingsViewModel::remoteSkipInterval() const
{
    return m_settings ? m_settings->remoteSkipInterval() : 15.0;
}

void CarSystemSettingsViewModel::setRemoteSkipInterval(double seconds)
{
    if (!m_settings)
        return;
    // Taken before the write to detect a value that ends up unchanged: with 15 stored, 15.3 rounds
    // back to 15, and the signal sent below makes bindings read 15 again. A real change is left to
    // the forwarded signal.
    const double before = m_settings->remoteSkipInterval();
    m_settings->setRemoteSkipInterval(seconds);
    // A slider left between two whole values must snap back to the stored one.
    if (m_settings->remoteSkipInterval() == before)
        Q_EMIT remoteSkipIntervalChanged();
}

QString CarSystemSettingsViewModel::skipIntervalText() const
{
    return settingslogic::skipIntervalText(remoteSkipInterval());
}
