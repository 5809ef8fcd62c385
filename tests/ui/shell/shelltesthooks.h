#pragma once

#include "core/player/playerfixture.h"
#include "fakes/fakeurlsession.h"

#include <QObject>
#include <QTemporaryDir>

class SeekCacheManager;
class QQmlEngine;
class FakeCatalogSource;
class FakeDownloadsStore;
class FakeFavoritesStore;
class SearchHistoryManager;

// The player with its lyric setter opened for tests.
class LyricSettablePlayer : public AudioPlayer {
public:
    using AudioPlayer::AudioPlayer;
    using AudioPlayer::setLyrics;
};

// A player built on fakes for the shell's screen tests, with the calls the QML tests need.
class ShellTestHooks : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer NOTIFY showFullPlayerChanged)
public:
    explicit ShellTestHooks(QObject *parent = nullptr);
    ~ShellTestHooks() override;

    AudioPlayer *player() const { return m_player.get(); }
    // What the screens fetch from the web (covers) is answered here; nothing leaves the machine.
    FakeUrlSession *session() { return &m_session; }
    bool showFullPlayer() const;

    // Makes a song with an address of its own current (no resolution needed).
    Q_INVOKABLE void startTrack(const QString &name, const QString &artist);
    // The same, for a song of the given length in seconds, with a cover address if given.
    void startTrack(const QString &name, const QString &artist, double duration, const QString &cover = {});
    // A queue of songs with these names, the first one current.
    void startQueue(const QStringList &names, const QString &artist, double duration);
    // What the player asked of the media engine ("seek <s>", ...).
    QStringList engineCalls() const { return m_media.calls(); }
    void clearEngineCalls() { m_media.clearCalls(); }
    Q_INVOKABLE void togglePlayPause() { m_player->togglePlayPause(); }
    Q_INVOKABLE void setLyricLines(const QStringList &lines);
    // Sets up the engine so the QML types find this player and the remote images.
    void installInto(QQmlEngine *engine);

Q_SIGNALS:
    void showFullPlayerChanged();

private:
    QTemporaryDir m_dir;
    MemorySettingsStore m_settings;
    FakeUrlSession m_session;
    FakeMediaEngine m_media;
    FakeScriptEngine m_scripts;
    ManualClock m_clock;
    std::unique_ptr<AudioQualityManager> m_quality;
    std::unique_ptr<LyricSettablePlayer> m_player;
    std::unique_ptr<FakeFavoritesStore> m_favorites;
    std::unique_ptr<FakeDownloadsStore> m_downloads;
    std::unique_ptr<FakeCatalogSource> m_catalog;
    std::unique_ptr<SearchHistoryManager> m_history;
    std::unique_ptr<SeekCacheManager> m_seekCache;
};
