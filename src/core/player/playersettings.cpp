/*
 * Keeps the player's settings in memory and mirrors changes to the settings store. The constructor
 * loads them, repairing an old lyric offset on the way; setters update the member, emit, then
 * write, so a slot connected directly sees the new value here before it is in the store.
 */
#include "playersettings.h"

#include "playbackrates.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <utility>

PlayerSettings::PlayerSettings(SettingsStore *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    m_autoTranslateLyrics = settingkeys::read(*settings, settingkeys::kAutoTranslateLyrics);

    // Offsets stored before the sign convention changed are flipped once.
    if (const auto offset = settingkeys::stored(*settings, settingkeys::kLyricSyncOffset)) {
        double v = *offset;
        // A stored 0.5 without the flag becomes -0.5 and sets the flag; the next start finds the
        // flag and keeps -0.5.
        if (!settingkeys::read(*settings, settingkeys::kLyricSyncOffsetMigrated)) {
            v = -v;
            settingkeys::write(*settings, settingkeys::kLyricSyncOffset, v);
            settingkeys::write(*settings, settingkeys::kLyricSyncOffsetMigrated, true);
        }
        m_lyricSyncOffset = v;
    } else {
        // With no stored offset there is nothing to flip, but the flag must still be set, or an
        // offset saved later would be reversed at the next start.
        settingkeys::write(*settings, settingkeys::kLyricSyncOffsetMigrated, true);
    }

    // Read through the normaliser but not written back.
    m_remoteSkipInterval = playbackrate::normalizedSkipInterval(settingkeys::read(*settings, settingkeys::kRemoteSkipInterval));
    m_lockScreenLyricsEnabled = settingkeys::read(*settings, settingkeys::kLockScreenLyrics);
}

void PlayerSettings::setAutoTranslateLyrics(bool on)
{
    m_autoTranslateLyrics = on;
    Q_EMIT autoTranslateLyricsChanged();
    settingkeys::write(*m_settings, settingkeys::kAutoTranslateLyrics, on);
}

void PlayerSettings::setLyricSyncOffset(double seconds)
{
    // Emits even when the value is unchanged, unlike the two setters below.
    m_lyricSyncOffset = seconds;
    Q_EMIT lyricSyncOffsetChanged(seconds);
    settingkeys::write(*m_settings, settingkeys::kLyricSyncOffset, seconds);
}

void PlayerSettings::setLockScreenLyricsEnabled(bool enabled)
{
    if (std::exchange(m_lockScreenLyricsEnabled, enabled) != enabled)
        Q_EMIT lockScreenLyricsEnabledChanged();
    settingkeys::write(*m_settings, settingkeys::kLockScreenLyrics, enabled);
}

void PlayerSettings::setRemoteSkipInterval(double seconds)
{
    // Normalized before the comparison: with 15 in force, 15.3 rounds to 15 and emits nothing, and
    // the store receives 15.
    const double v = playbackrate::normalizedSkipInterval(seconds);
    if (std::exchange(m_remoteSkipInterval, v) != v)
        Q_EMIT remoteSkipIntervalChanged();
    settingkeys::write(*m_settings, settingkeys::kRemoteSkipInterval, v);
}
