#pragma once

#include "core/player/playerfixture.h"
#include "platform/dispatch/clock.h"

#include <QObject>
#include <QStringList>

class QQmlEngine;

// The player with its lyric and resolution setters opened for tests.
class OpenPlayer : public AudioPlayer {
public:
    using AudioPlayer::AudioPlayer;
    using AudioPlayer::setCurrentPlaybackQuality;
    using AudioPlayer::setCurrentSourceScriptName;
    using AudioPlayer::setLyrics;
};

// A player on fakes for the player screen's tests, installed as the screen's services, with the
// calls the QML tests need.
class PlayerTestHooks : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer NOTIFY showFullPlayerChanged)
public:
    explicit PlayerTestHooks(QObject *parent = nullptr);
    ~PlayerTestHooks() override;

    OpenPlayer *player() const { return m_player.get(); }
    MemorySettingsStore &settings() { return m_settings; }
    ManualClock &clock() { return m_clock; }
    FakeMediaEngine &media() { return m_media; }
    FakeScriptEngine &scripts() { return m_scripts; }
    bool showFullPlayer() const;

    // A queue of n songs named after names (cycled), the first one current and playing.
    Q_INVOKABLE void startQueue(const QStringList &names, const QString &artist, const QString &coverUrl = {});
    Q_INVOKABLE void startTrack(const QString &name, const QString &artist, const QString &coverUrl = {});
    Q_INVOKABLE void setLyricLines(const QStringList &lines);
    // Moves playback to seconds and lets one progress tick happen.
    Q_INVOKABLE void playAt(double seconds);
    Q_INVOKABLE void advanceMs(int ms);
    Q_INVOKABLE void setQuality(const QString &raw);
    Q_INVOKABLE void openFullPlayer();
    Q_INVOKABLE QStringList engineCalls() const { return m_media.calls(); }
    Q_INVOKABLE void clearEngineCalls() { m_media.clearCalls(); }
    // The engine reports the last seek done.
    Q_INVOKABLE void finishSeek() { m_media.deliverSeekFinished(); }
    Q_INVOKABLE int sleepRemaining() const { return m_player->sleepTimerRemainingOrMinusOne(); }
    Q_INVOKABLE void startSleepTimer(int seconds) { m_player->setSleepTimer(seconds); }
    Q_INVOKABLE void cancelSleepTimer() { m_player->cancelSleepTimer(); }
    Q_INVOKABLE int storedInteger(const QString &key) const { return int(m_settings.integer(key, -1)); }
    Q_INVOKABLE QString storedString(const QString &key) const { return m_settings.string(key).value_or(QString()); }
    // A screen reader's action on an item; false when the item does not offer it.
    Q_INVOKABLE bool accessibleAction(QObject *item, const QString &action) const;
    Q_INVOKABLE QString accessibleName(QObject *item) const;
    Q_INVOKABLE bool accessibleChecked(QObject *item) const;
    // As when a screen reader is on: controls made from now on publish their own states.
    Q_INVOKABLE void activateAccessibility() const;
    Q_INVOKABLE QString currentTrackName() const { return m_player->currentTrackName(); }
    // The latest message the player asked the window's toast to show.
    Q_INVOKABLE QString toastMessage() const { return m_lastToast; }
    Q_INVOKABLE int currentIndex() const { return m_player->currentIndex(); }

    void installInto(QQmlEngine *engine);

Q_SIGNALS:
    void showFullPlayerChanged();

private:
    QTemporaryDir m_dir;
    MemorySettingsStore m_settings;
    FakeMediaEngine m_media;
    FakeScriptEngine m_scripts;
    ManualClock m_clock;
    std::unique_ptr<AudioQualityManager> m_quality;
    std::unique_ptr<OpenPlayer> m_player;
    QString m_lastToast;
};
