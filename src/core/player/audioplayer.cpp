#include "audioplayer.h"

#include "core/engine/scriptengine.h"
#include "core/models/audioquality.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

const QList<double> &AudioPlayer::supportedPlaybackRates()
{
    static const QList<double> rates{0.75, 1.0, 1.25, 1.5, 2.0};
    return rates;
}

// The engine's view of the player's published state.
class AudioPlayer::EngineHost final : public PlaybackController::Host {
public:
    explicit EngineHost(AudioPlayer *player) : p(player) {}
    double shownProgress() const override { return p->m_progress; }
    void showProgress(double seconds) override { p->setProgress(seconds); }
    double shownDuration() const override { return p->m_duration; }
    void showDuration(double seconds) override { p->setDuration(seconds); }
    bool shownPlaying() const override { return p->m_isPlaying; }
    void showPlaying(bool playing) override { p->setIsPlaying(playing); }
    double playbackRate() const override { return p->m_playbackRate; }
    double listedDuration() const override
    {
        return p->m_queue->current() ? p->m_queue->current()->duration() : 0.0;
    }
    void positionJumped(double seconds) override { Q_EMIT p->positionJumped(seconds); }
    void publishEntry(bool loadArtwork) override { p->setupNowPlayingInfo(loadArtwork); }
    void publishPlayback(bool force) override { p->updateNowPlayingPlaybackInfo(force); }
    void publishLyrics(double seconds) override { p->updateNowPlayingLyrics(seconds); }
    void persist() override { p->persistCurrentPlaybackState(true); }
    void toast(const QString &message) override { p->showToast(message); }
    void loadIssued() override { p->runStartWork(); }
    void itemFailed(const std::optional<Error> &error, bool endsItem) override
    {
        p->handlePlaybackFailure(error, endsItem);
    }
    void itemFinished() override { p->playNext(true); }
    void listened(double seconds) override
    {
        std::optional<Song> song;
        if (p->m_queue->current())
            song = p->m_queue->current()->toSong();
        QPointer<AudioPlayer> player(p);
        dispatch::main(p, [player, seconds, song] { player->m_history->recordPlayback(seconds, song); });
    }
    void remoteCommandsConfigured() override { Q_EMIT p->remoteCommandsConfiguredChanged(); }

private:
    AudioPlayer *p;
};

AudioPlayer::AudioPlayer(const Dependencies &deps, QObject *parent)
    : PlayerControl(parent),
      m_media(deps.media),
      m_settings(deps.settings),
      m_clock(deps.clock ? deps.clock : Clock::system()),
      m_scripts(deps.scripts),
      m_quality(deps.quality),
      m_session(deps.session),
      m_files(deps.files),
      m_orvekPreview(deps.orvekPreview),
      m_localTracks(deps.localTracks ? deps.localTracks : LocalTrackLookup::none()),
      m_history(deps.history ? deps.history : PlayHistoryRecorder::none()),
      m_queue(new PlayQueue(m_settings, this)),
      m_sleepTimer(new SleepTimer(m_clock, this)),
      m_resolver(new SourceResolver({deps.scripts, deps.quality, deps.settings, m_clock, deps.media, deps.files,
                                     deps.playableProbe, deps.adapters},
                                    this)),
      m_lyricsController(new LyricsController({deps.scripts, deps.adapters, deps.localLyrics,
                                               [this](const QUuid &id) {
                                                   return m_queue->current() && m_queue->current()->id() == id;
                                               },
                                               deps.lyricTranslator},
                                              this)),
      m_nowPlaying(new NowPlayingPublisher(m_clock, deps.session, deps.files, this)),
      m_engineHost(std::make_unique<EngineHost>(this)),
      m_engine(new PlaybackController({deps.media, m_clock, deps.settings, deps.session, deps.files, m_resolver,
                                       deps.audioSession},
                                      m_engineHost.get(), this))
{
    Q_ASSERT(m_media && m_settings && m_scripts && m_quality);

    connect(m_queue, &PlayQueue::tracksChanged, this, &PlayerControl::playlistChanged);
    connect(m_queue, &PlayQueue::indexChanged, this, &PlayerControl::currentIndexChanged);
    connect(m_queue, &PlayQueue::modeChanged, this, &PlayerControl::playModeChanged);
    connect(m_queue, &PlayQueue::currentChanged, this, &PlayerControl::currentTrackChanged);
    connect(m_queue, &PlayQueue::currentSongKeyChanged, this, &PlayerControl::currentSongKeyChanged);
    connect(m_sleepTimer, &SleepTimer::remainingChanged, this, &PlayerControl::sleepTimerRemainingChanged);
    connect(m_sleepTimer, &SleepTimer::expired, this, &AudioPlayer::onSleepTimerExpired);
    connect(m_resolver, &SourceResolver::resolutionTimedOut, this, [this] { m_slowSourceNotice = true; });
    connect(m_lyricsController, &LyricsController::linesChanged, this, &PlayerControl::lyricsChanged);
    connect(m_lyricsController, &LyricsController::loadingChanged, this, &PlayerControl::isLyricsLoadingChanged);
    connect(m_lyricsController, &LyricsController::cursorChanged, this, &PlayerControl::currentLyricChanged);
    connect(m_nowPlaying, &NowPlayingPublisher::infoChanged, this, &AudioPlayer::nowPlayingInfoChanged);
    connect(m_nowPlaying, &NowPlayingPublisher::artworkLoaded, this, &AudioPlayer::applyArtwork);
    connect(m_lyricsController, &LyricsController::published, this, [this] {
        updateNowPlayingLyrics(rawPlaybackTime());
        setupNowPlayingInfo();
    });

    // Stored values are read through the normalisers but not written back.
    if (const auto rate = m_settings->real(kPlaybackRateKey))
        m_playbackRate = normalizedPlaybackRate(*rate);
    if (const auto interval = m_settings->real(kRemoteSkipIntervalKey))
        m_remoteSkipInterval = normalizedSkipInterval(*interval);
    if (const auto lockScreen = m_settings->boolean(kLockScreenLyricsEnabledKey))
        m_lockScreenLyricsEnabled = *lockScreen;

    setupJSObservers();
    setupLifecycle(deps.lifecycle);

    if (deps.restoreLastPlayback) {
        QPointer<AudioPlayer> self(this);
        m_clock->schedule(350ms, [self] {
            if (self)
                self->restoreLastPlaybackIfNeeded();
        });
    }
}

AudioPlayer::~AudioPlayer()
{
    // The engine goes before its host.
    delete m_engine;
}

// ----- Published state -----

QString AudioPlayer::currentTrackId() const
{
    return m_queue->current() ? m_queue->current()->id().toString(QUuid::WithoutBraces).toUpper() : QString();
}

QString AudioPlayer::currentTrackName() const
{
    return m_queue->current() ? m_queue->current()->name() : QString();
}

QString AudioPlayer::currentTrackArtist() const
{
    return m_queue->current() ? m_queue->current()->artist() : QString();
}

QString AudioPlayer::currentTrackCoverUrl() const
{
    return m_queue->current() ? m_queue->current()->coverUrl().value_or(QString()) : QString();
}

QString AudioPlayer::currentTrackSource() const
{
    return m_queue->current() ? m_queue->current()->source().value_or(QString()) : QString();
}

void AudioPlayer::setShowFullPlayer(bool show)
{
    if (m_showFullPlayer == show)
        return;
    m_showFullPlayer = show;
    Q_EMIT showFullPlayerChanged();
}

QVariantList AudioPlayer::queueRows() const
{
    QVariantList rows;
    rows.reserve(m_queue->tracks().size());
    for (const Track &t : m_queue->tracks()) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), t.id().toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), t.name()},
            {QStringLiteral("artist"), t.artist()},
            {QStringLiteral("coverUrl"), t.coverUrl().value_or(QString())},
            {QStringLiteral("source"), t.source().value_or(QString())},
            {QStringLiteral("duration"), t.duration()},
        });
    }
    return rows;
}

void AudioPlayer::setCurrentIndex(int index)
{
    setCurrentIndexInternal(index);
}

QVariantList AudioPlayer::lyricRows() const
{
    QVariantList rows;
    rows.reserve(m_lyricsController->lines().size());
    for (const LyricLine &line : m_lyricsController->lines()) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), line.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("time"), line.time},
            {QStringLiteral("content"), line.content},
            {QStringLiteral("translation"), line.translation.value_or(QString())},
        });
    }
    return rows;
}

QString AudioPlayer::currentLyricLineIdText() const
{
    const auto &id = m_lyricsController->cursorLineId();
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

QString AudioPlayer::toastAction() const
{
    return m_toastMessage && m_toastAction == ToastAction::OpenScriptLibrary ? QStringLiteral("openScriptLibrary")
                                                                             : QString();
}

void AudioPlayer::setToastMessage(const std::optional<QString> &message)
{
    m_toastAction = ToastAction::None;
    m_toastMessage = message;
    Q_EMIT toastMessageChanged();
}

void AudioPlayer::setIsPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}

void AudioPlayer::setCurrentTrack(const std::optional<Track> &track)
{
    m_queue->setCurrent(track);
}

void AudioPlayer::setProgress(double seconds)
{
    if (m_progress == seconds)
        return;
    m_progress = seconds;
    Q_EMIT progressChanged();
}

void AudioPlayer::setDuration(double seconds)
{
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    Q_EMIT durationChanged();
}

void AudioPlayer::setPlaylistInternal(const QList<Track> &tracks)
{
    m_queue->setTracks(tracks);
}

void AudioPlayer::setCurrentIndexInternal(int index)
{
    m_queue->setIndex(index);
}

void AudioPlayer::setCurrentSourceScriptName(const std::optional<QString> &name)
{
    if (m_currentSourceScriptName == name)
        return;
    m_currentSourceScriptName = name;
    Q_EMIT currentSourceScriptNameChanged();
}

void AudioPlayer::setCurrentPlaybackQuality(const std::optional<QString> &quality)
{
    if (m_currentPlaybackQuality == quality)
        return;
    m_currentPlaybackQuality = quality;
    Q_EMIT currentPlaybackQualityChanged();
}


// ----- Reactions to the script engine and the lyric offset -----

void AudioPlayer::setupJSObservers()
{
    QPointer<AudioPlayer> self(this);
    connect(m_scripts, &ScriptEngine::didReloadScripts, this, [self] {
        dispatch::main(self, [self] {
            self->setCurrentSourceScriptName(std::nullopt);
            if (self->m_queue->current() && self->m_queue->current()->source())
                self->reloadCurrentTrackWithPreferredQuality(true);
        });
    });
}

void AudioPlayer::onLyricSyncOffsetChanged()
{
    dispatch::main(this, [this] {
        m_lyricsController->resetCursor();
        updateNowPlayingLyrics(rawPlaybackTime());
    });
}

// ----- Queue and play modes -----

void AudioPlayer::setPlaylist(const QList<Track> &tracks, int startIndex)
{
    setPlaylistInternal(tracks);
    setCurrentIndexInternal(startIndex);
    if (startIndex >= 0 && startIndex < tracks.size())
        play(tracks.at(startIndex));
}

void AudioPlayer::playNext(bool automatic)
{
    if (m_queue->tracks().isEmpty())
        return;
    if (automatic && m_queue->mode() == PlayMode::single) {
        m_engine->restart();
        return;
    }
    const auto next = m_queue->nextIndex(automatic);
    if (!next) {
        // The end of the queue: nothing more to tick for.
        setIsPlaying(false);
        m_engine->removeObserver();
        return;
    }
    setCurrentIndexInternal(*next);
    play(m_queue->tracks().at(*next));
}

void AudioPlayer::playPrevious()
{
    const auto previous = m_queue->previousIndex();
    if (!previous)
        return;
    setCurrentIndexInternal(*previous);
    play(m_queue->tracks().at(*previous));
}

void AudioPlayer::togglePlayMode()
{
    m_queue->cycleMode();
}

// ----- Sleep timer -----

void AudioPlayer::setSleepTimer(int seconds)
{
    m_sleepTimer->start(seconds);
}

void AudioPlayer::cancelSleepTimer()
{
    m_sleepTimer->cancel();
}

void AudioPlayer::onSleepTimerExpired()
{
    // A pause by the timer is a pause: nothing may start sound again on its own afterwards.
    m_engine->hold(false);
    persistCurrentPlaybackState(true);
    setupNowPlayingInfo();
    showToast(QStringLiteral("定时结束，已暂停播放"));
}

// ----- Playback settings -----

double AudioPlayer::normalizedPlaybackRate(double rate)
{
    const double clamped = std::isnan(rate) ? 2.0 : std::max(0.5, std::min(2.0, rate));
    const auto &rates = supportedPlaybackRates();
    double nearest = rates.first();
    for (double r : rates) {
        if (std::abs(r - clamped) < std::abs(nearest - clamped))
            nearest = r;
    }
    if (std::abs(nearest - clamped) <= 0.051)
        return nearest;
    return std::round(clamped * 100.0) / 100.0;
}

double AudioPlayer::normalizedSkipInterval(double seconds)
{
    if (std::isnan(seconds))
        return 60.0;
    return std::max(5.0, std::min(60.0, std::round(seconds)));
}

void AudioPlayer::setPlaybackRate(double rate)
{
    const double r = normalizedPlaybackRate(rate);
    if (m_playbackRate != r) {
        m_playbackRate = r;
        Q_EMIT playbackRateChanged();
    }
    m_settings->setReal(kPlaybackRateKey, r);
    if (m_isPlaying)
        m_engine->applyRate();
    else
        updateNowPlayingPlaybackInfo(true);
}

void AudioPlayer::cyclePlaybackRate()
{
    QList<double> sorted = supportedPlaybackRates();
    std::sort(sorted.begin(), sorted.end());
    if (sorted.isEmpty()) {
        setPlaybackRate(1.0);
        return;
    }
    const double current = normalizedPlaybackRate(m_playbackRate);
    double next = sorted.first();
    for (double r : sorted) {
        if (r > current + 0.001) {
            next = r;
            break;
        }
    }
    setPlaybackRate(next);
}

void AudioPlayer::setRemoteSkipInterval(double seconds)
{
    const double v = normalizedSkipInterval(seconds);
    if (m_remoteSkipInterval != v) {
        m_remoteSkipInterval = v;
        Q_EMIT remoteSkipIntervalChanged();
    }
    m_settings->setReal(kRemoteSkipIntervalKey, v);
}

void AudioPlayer::setLockScreenLyricsEnabled(bool enabled)
{
    if (m_lockScreenLyricsEnabled != enabled) {
        m_lockScreenLyricsEnabled = enabled;
        Q_EMIT lockScreenLyricsEnabledChanged();
    }
    m_settings->setBoolean(kLockScreenLyricsEnabledKey, enabled);
    if (enabled)
        updateNowPlayingLyrics(rawPlaybackTime());
    else
        clearNowPlayingLyricLine();
}

// ----- Seeking -----

void AudioPlayer::seek(double seconds)
{
    m_engine->seek(seconds);
}
