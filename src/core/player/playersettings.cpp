#include "playersettings.h"

#include "lyrictranslation.h"
#include "playbackrates.h"

#include "platform/defaults/settingsstore.h"

#include <utility>

namespace {
QString translationKey() { return QString::fromLatin1(lyrictranslation::kEnabledKey); }
} // namespace

PlayerSettings::PlayerSettings(SettingsStore *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    m_autoTranslateLyrics = settings->boolean(translationKey(), true);

    // Offsets stored before the sign convention changed are flipped once.
    if (settings->contains(kLyricSyncOffsetKey)) {
        double v = settings->real(kLyricSyncOffsetKey, 0.0);
        if (!settings->boolean(kLyricSyncOffsetMigratedKey, false)) {
            v = -v;
            settings->setReal(kLyricSyncOffsetKey, v);
            settings->setBoolean(kLyricSyncOffsetMigratedKey, true);
        }
        m_lyricSyncOffset = v;
    } else {
        settings->setBoolean(kLyricSyncOffsetMigratedKey, true);
    }

    // Read through the normaliser but not written back.
    if (const auto interval = settings->real(kRemoteSkipIntervalKey))
        m_remoteSkipInterval = playbackrate::normalizedSkipInterval(*interval);
    if (const auto lockScreen = settings->boolean(kLockScreenLyricsEnabledKey))
        m_lockScreenLyricsEnabled = *lockScreen;
}

void PlayerSettings::setAutoTranslateLyrics(bool on)
{
    m_autoTranslateLyrics = on;
    Q_EMIT autoTranslateLyricsChanged();
    m_settings->setBoolean(translationKey(), on);
}

void PlayerSettings::setLyricSyncOffset(double seconds)
{
    m_lyricSyncOffset = seconds;
    Q_EMIT lyricSyncOffsetChanged(seconds);
    m_settings->setReal(kLyricSyncOffsetKey, seconds);
}

void PlayerSettings::setLockScreenLyricsEnabled(bool enabled)
{
    if (std::exchange(m_lockScreenLyricsEnabled, enabled) != enabled)
        Q_EMIT lockScreenLyricsEnabledChanged();
    m_settings->setBoolean(kLockScreenLyricsEnabledKey, enabled);
}

void PlayerSettings::setRemoteSkipInterval(double seconds)
{
    const double v = playbackrate::normalizedSkipInterval(seconds);
    if (std::exchange(m_remoteSkipInterval, v) != v)
        Q_EMIT remoteSkipIntervalChanged();
    m_settings->setReal(kRemoteSkipIntervalKey, v);
}
