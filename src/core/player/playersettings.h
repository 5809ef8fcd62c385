#pragma once

#include "platform/defaults/settingkeys.h"

#include <QObject>
#include <QString>

class SettingsStore;

// The settings the player itself follows: the lyric translation switch, the lyric sync offset,
// the lock-screen lyric line and the media keys' skip interval. Which home a setting has: one
// that core reads (the player, lyrics, media keys) lives here; one that only changes how screens
// look lives in PlayerAppearanceManager (ui/shell), which core cannot reach. Each assignment is
// stored at once; stored values are read once, at construction. The player and the screens
// share one. Main thread.
class PlayerSettings : public QObject {
    Q_OBJECT
    // Foreign lyrics are sent to a web translation service and shown with their translation.
    Q_PROPERTY(bool autoTranslateLyrics READ autoTranslateLyrics WRITE setAutoTranslateLyrics NOTIFY autoTranslateLyricsChanged FINAL)
    Q_PROPERTY(double lyricSyncOffset READ lyricSyncOffset WRITE setLyricSyncOffset NOTIFY lyricSyncOffsetChanged FINAL)
    Q_PROPERTY(bool lockScreenLyricsEnabled READ lockScreenLyricsEnabled WRITE setLockScreenLyricsEnabled NOTIFY lockScreenLyricsEnabledChanged FINAL)
    Q_PROPERTY(double remoteSkipInterval READ remoteSkipInterval WRITE setRemoteSkipInterval NOTIFY remoteSkipIntervalChanged FINAL)
public:
    explicit PlayerSettings(SettingsStore *settings, QObject *parent = nullptr);

    bool autoTranslateLyrics() const { return m_autoTranslateLyrics; }
    void setAutoTranslateLyrics(bool on);
    double lyricSyncOffset() const { return m_lyricSyncOffset; }
    void setLyricSyncOffset(double seconds);
    bool lockScreenLyricsEnabled() const { return m_lockScreenLyricsEnabled; }
    void setLockScreenLyricsEnabled(bool enabled);
    // Whole seconds within the allowed range (see playbackrate::normalizedSkipInterval).
    double remoteSkipInterval() const { return m_remoteSkipInterval; }
    void setRemoteSkipInterval(double seconds);

Q_SIGNALS:
    void autoTranslateLyricsChanged();
    void lyricSyncOffsetChanged(double offset);
    void lockScreenLyricsEnabledChanged();
    void remoteSkipIntervalChanged();

private:
    SettingsStore *m_settings;
    bool m_autoTranslateLyrics = true;
    double m_lyricSyncOffset = settingkeys::kLyricSyncOffset.fallback;
    bool m_lockScreenLyricsEnabled = true;
    double m_remoteSkipInterval = 15.0;
};
