#include "audioplayer.h"

#include "core/engine/scriptengine.h"
#include "core/models/audioquality.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <QPointer>
#include <QRandomGenerator>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Brings an index that may lie outside the queue back into [0, n).
int wrapIndex(qint64 index, int n)
{
    return int(((index % n) + n) % n);
}

} // namespace

const QList<double> &AudioPlayer::supportedPlaybackRates()
{
    static const QList<double> rates{0.75, 1.0, 1.25, 1.5, 2.0};
    return rates;
}

AudioPlayer::AudioPlayer(const Dependencies &deps, QObject *parent)
    : PlayerControl(parent),
      m_media(deps.media),
      m_settings(deps.settings),
      m_clock(deps.clock ? deps.clock : Clock::system()),
      m_scripts(deps.scripts),
      m_quality(deps.quality),
      m_session(deps.session),
      m_files(deps.files),
      m_adapters(deps.adapters),
      m_orvekPreview(deps.orvekPreview),
      m_localTracks(deps.localTracks ? deps.localTracks : LocalTrackLookup::none()),
      m_history(deps.history ? deps.history : PlayHistoryRecorder::none()),
      m_sleepTimer(m_clock)
{
    Q_ASSERT(m_media && m_settings && m_scripts && m_quality);

    if (const auto raw = m_settings->string(kPlayModeKey))
        m_playMode = playmode::fromRawValue(*raw).value_or(PlayMode::loop);

    // Stored values are read through the normalisers but not written back.
    if (const auto rate = m_settings->real(kPlaybackRateKey))
        m_playbackRate = normalizedPlaybackRate(*rate);
    if (const auto interval = m_settings->real(kRemoteSkipIntervalKey))
        m_remoteSkipInterval = normalizedSkipInterval(*interval);
    if (const auto lockScreen = m_settings->boolean(kLockScreenLyricsEnabledKey))
        m_lockScreenLyricsEnabled = *lockScreen;

    connect(m_media, &MediaEngine::readyToPlay, this, &AudioPlayer::onMediaReady);
    connect(m_media, &MediaEngine::ended, this, &AudioPlayer::onMediaEnded);
    connect(m_media, &MediaEngine::seekFinished, this, &AudioPlayer::onSeekFinished);

    setupJSObservers();
    setupPlaybackEngine(deps);

    if (deps.restoreLastPlayback) {
        QPointer<AudioPlayer> self(this);
        m_clock->schedule(350ms, [self] {
            if (self)
                self->restoreLastPlaybackIfNeeded();
        });
    }
}

AudioPlayer::~AudioPlayer() = default;

// ----- Published state -----

QString AudioPlayer::currentTrackId() const
{
    return m_currentTrack ? m_currentTrack->id().toString(QUuid::WithoutBraces).toUpper() : QString();
}

QString AudioPlayer::currentTrackName() const
{
    return m_currentTrack ? m_currentTrack->name() : QString();
}

QString AudioPlayer::currentTrackArtist() const
{
    return m_currentTrack ? m_currentTrack->artist() : QString();
}

QString AudioPlayer::currentTrackCoverUrl() const
{
    return m_currentTrack ? m_currentTrack->coverUrl().value_or(QString()) : QString();
}

QString AudioPlayer::currentTrackSource() const
{
    return m_currentTrack ? m_currentTrack->source().value_or(QString()) : QString();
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
    rows.reserve(m_playlist.size());
    for (const Track &t : m_playlist) {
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
    rows.reserve(m_lyrics.size());
    for (const LyricLine &line : m_lyrics) {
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
    return m_currentLyricLineId ? m_currentLyricLineId->toString(QUuid::WithoutBraces) : QString();
}

void AudioPlayer::setToastMessage(const std::optional<QString> &message)
{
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
    m_currentTrack = track;
    const SongKey key = track ? SongKey::of(*track) : SongKey();
    const bool keyChanged = key != m_currentSongKey;
    m_currentSongKey = key;
    Q_EMIT currentTrackChanged();
    if (keyChanged)
        Q_EMIT currentSongKeyChanged();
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
    m_playlist = tracks;
    Q_EMIT playlistChanged();
}

void AudioPlayer::setCurrentIndexInternal(int index)
{
    if (m_currentIndex == index)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
}

void AudioPlayer::setLyrics(const QList<LyricLine> &lines)
{
    m_lyrics = lines;
    Q_EMIT lyricsChanged();
}

void AudioPlayer::setIsLyricsLoading(bool loading)
{
    if (m_isLyricsLoading == loading)
        return;
    m_isLyricsLoading = loading;
    Q_EMIT isLyricsLoadingChanged();
}

void AudioPlayer::setCurrentLyric(int index, const std::optional<QUuid> &lineId)
{
    if (m_currentLyricIndex == index && m_currentLyricLineId == lineId)
        return;
    m_currentLyricIndex = index;
    m_currentLyricLineId = lineId;
    Q_EMIT currentLyricChanged();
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

void AudioPlayer::setSleepTimerRemaining(const std::optional<int> &remaining)
{
    if (m_sleepTimerRemaining == remaining)
        return;
    m_sleepTimerRemaining = remaining;
    Q_EMIT sleepTimerRemainingChanged();
}

// ----- Reactions to the script engine and the lyric offset -----

void AudioPlayer::setupJSObservers()
{
    QPointer<AudioPlayer> self(this);
    connect(m_scripts, &ScriptEngine::didReloadScripts, this, [self] {
        dispatch::main(self, [self] {
            self->setCurrentSourceScriptName(std::nullopt);
            if (self->m_currentTrack && self->m_currentTrack->source())
                self->reloadCurrentTrackWithPreferredQuality(true);
        });
    });
}

void AudioPlayer::onLyricSyncOffsetChanged()
{
    dispatch::main(this, [this] {
        setCurrentLyric(-1, std::nullopt);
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
    const int n = int(m_playlist.size());
    if (n == 0)
        return;
    if (automatic && m_playMode == PlayMode::single) {
        if (m_hasActivePlayer) {
            m_media->seek(0);
            Q_EMIT positionJumped(0);
        }
        startPlaybackAtConfiguredRate();
        return;
    }
    if (automatic && m_playMode == PlayMode::sequence && m_currentIndex >= n - 1) {
        setIsPlaying(false);
        return;
    }
    int next = 0;
    if (m_playMode == PlayMode::random)
        next = int(QRandomGenerator::global()->bounded(n));
    else if (m_currentIndex >= 0 && m_currentIndex < n)
        next = (m_currentIndex + 1) % n;
    else
        next = 0;   // a stored index outside the queue starts over at the first entry
    setCurrentIndexInternal(next);
    play(m_playlist.at(next));
}

void AudioPlayer::playPrevious()
{
    const int n = int(m_playlist.size());
    if (n == 0)
        return;
    int previous = n - 1;
    if (m_playMode == PlayMode::random)
        previous = int(QRandomGenerator::global()->bounded(n));
    else if (m_currentIndex >= 0 && m_currentIndex < n)
        previous = wrapIndex(qint64(m_currentIndex) - 1, n);
    // an index outside the queue goes back to the last entry
    setCurrentIndexInternal(previous);
    play(m_playlist.at(previous));
}

void AudioPlayer::togglePlayMode()
{
    const auto &cases = playmode::allCases();
    m_playMode = cases.at((cases.indexOf(m_playMode) + 1) % cases.size());
    Q_EMIT playModeChanged();
    m_settings->setString(kPlayModeKey, playmode::rawValue(m_playMode));
}

// ----- Sleep timer -----

void AudioPlayer::setSleepTimer(int seconds)
{
    cancelSleepTimer();
    setSleepTimerRemaining(seconds);
    const quint64 generation = m_sleepTimerGeneration;
    QPointer<AudioPlayer> self(this);
    m_sleepTimer.start(1s, [self, generation] {
        if (!self)
            return;
        dispatch::main(self, [self, generation] { self->sleepTimerTick(generation); });
    });
}

void AudioPlayer::cancelSleepTimer()
{
    // A tick already on its way belongs to an older generation and is dropped.
    ++m_sleepTimerGeneration;
    m_sleepTimer.stop();
    setSleepTimerRemaining(std::nullopt);
}

void AudioPlayer::sleepTimerTick(quint64 generation)
{
    if (generation != m_sleepTimerGeneration || !m_sleepTimer.isActive())
        return;
    if (m_sleepTimerRemaining && *m_sleepTimerRemaining > 0) {
        setSleepTimerRemaining(*m_sleepTimerRemaining - 1);
        return;
    }
    if (m_hasActivePlayer)
        m_media->pause();
    setIsPlaying(false);
    // A pause by the timer is a pause: nothing may start sound again on its own afterwards.
    m_desiredIsPlaying = false;
    setupNowPlayingInfo();
    cancelSleepTimer();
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
        applyPlaybackRateToActivePlayer();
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
    if (!m_hasActivePlayer || !std::isfinite(seconds))
        return;

    std::optional<double> upper;
    if (std::isfinite(m_duration) && m_duration > 0) {
        upper = m_duration;
    } else if (m_media->hasItem()) {
        const double itemDuration = m_media->duration();
        if (std::isfinite(itemDuration) && itemDuration > 0)
            upper = itemDuration;
    }
    double target = std::max(0.0, seconds);
    if (upper)
        target = std::min(target, *upper);

    const bool cannotSeek = m_media->hasItem()
        && (!m_media->isSeekable() || !std::isfinite(m_media->duration()));
    if (cannotSeek && m_currentPlaybackURL && shouldCacheForSeeking(*m_currentPlaybackURL)) {
        // A flag left by a download of an older session no longer blocks.
        if (m_seekWorkInProgress && m_seekWorkSessionId == m_playbackSessionId)
            return;
        const QUuid session = m_playbackSessionId;
        m_seekWorkInProgress = true;
        m_seekWorkSessionId = session;
        showToast(QStringLiteral("正在缓存以支持拖动进度…"));
        QPointer<AudioPlayer> self(this);
        downloadToLocalCache(*m_currentPlaybackURL, [self, session, target](std::optional<QUrl> local) {
            dispatch::main(self, [self, session, target, local] {
                if (self->m_playbackSessionId != session)
                    return;
                self->m_seekWorkInProgress = false;
                if (!local) {
                    self->showToast(QStringLiteral("缓存失败，暂不支持拖动"));
                    return;
                }
                self->startPlayback(*local, target, self->m_desiredIsPlaying);
            });
        });
        setProgress(target);
        updateNowPlayingPlaybackInfo(true);
        Q_EMIT positionJumped(target);
        return;
    }

    setProgressSuppressed(true);
    m_media->seek(target);
    setProgress(target);
    persistCurrentPlaybackState(true);
    updateNowPlayingPlaybackInfo(true);
    Q_EMIT positionJumped(target);
}

void AudioPlayer::onSeekFinished(MediaEngine::Ticket ticket)
{
    if (ticket != m_ticket)
        return;
    setProgressSuppressed(false);
    const double position = m_media->position();
    if (std::isfinite(position) && position >= 0)
        setProgress(position);
    updateNowPlayingPlaybackInfo(true);
}
