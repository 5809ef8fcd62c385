/*
 * Ties the playback parts together and publishes what they report. A start goes from play to the
 * starter, which finds an address and has the engine load it; the engine's signals then lead to
 * the start's side work, to the rescue or to the next track. The queue holds the current track,
 * and the methods here consult it together with the engine's player before they act. The parts
 * write progress, duration and the playing flag back through one host object. The same state is
 * saved as a snapshot, from which a later run can restore queue and position.
 */
#include "audioplayer.h"

#include "core/player/lyricparser.h"
#include "core/player/playbackrates.h"
#include "core/player/playbackrescue.h"
#include "core/player/playerlog.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"
#include "platform/system/applifecycle.h"

#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

// The parts' view of the player's published state; everything else they say to each other is
// wired in the constructor.
class AudioPlayer::PartsHost final : public PlaybackController::Host,
                                     public TrackStarter::Host,
                                     public PlaybackRescue::Host {
public:
    // A plain pointer is enough: the player owns this host through m_host, so the host cannot
    // outlive it.
    explicit PartsHost(AudioPlayer *player) : p(player) {}

    double shownProgress() const override { return p->m_progress; }
    void showProgress(double seconds) override { p->setProgress(seconds); }
    double shownDuration() const override { return p->m_duration; }
    void showDuration(double seconds) override { p->setDuration(seconds); }
    bool shownPlaying() const override { return p->m_isPlaying; }
    void showPlaying(bool playing) override { p->setIsPlaying(playing); }
    double playbackRate() const override { return p->m_playbackRate; }
    std::optional<QString> shownScriptName() const override { return p->m_scriptName; }
    void showScriptName(const std::optional<QString> &name) override { p->setCurrentSourceScriptName(name); }
    void showQuality(const std::optional<QString> &quality) override { p->setCurrentPlaybackQuality(quality); }
    void toast(const QString &message) override { p->showToast(message); }
    void publishEntry(bool loadArtwork) override { p->setupNowPlayingInfo(loadArtwork); }
    void publishPlayback(bool force) override { p->updateNowPlayingPlaybackInfo(force); }
    void persist(bool force) override { p->persistCurrentPlaybackState(force); }

private:
    AudioPlayer *p;
};

// The media, settings, scripts and quality dependencies are required, while clock, history and
// player settings get a default when null. Members are built in the order the class declares them,
// and later parts take earlier ones: the rescue needs the resolver, queue, starter and engine, and
// the parts with a host need m_host. Keep that order when adding a part.
AudioPlayer::AudioPlayer(const Dependencies &deps, QObject *parent)
    : PlayerControl(parent),
      m_media(deps.media),
      m_settings(deps.settings),
      m_clock(deps.clock ? deps.clock : Clock::system()),
      m_history(deps.history ? deps.history : PlayHistoryRecorder::none()),
      m_playerSettings(deps.playerSettings ? deps.playerSettings : new PlayerSettings(deps.settings, this)),
      m_host(std::make_unique<PartsHost>(this)),
      m_queue(new PlayQueue(m_settings, this)),
      m_sleepTimer(new SleepTimer(m_clock, this)),
      m_resolver(new SourceResolver({deps.scripts, deps.quality, deps.settings, m_clock, deps.media, deps.files,
                                     deps.playableProbe, deps.adapters},
                                    this)),
      m_lyrics(new LyricsController({deps.scripts, deps.adapters, deps.localLyrics,
                                     [this](const QUuid &id) {
                                         // The queue is read when the lambda is called, not when
                                         // it is made, so the answer follows every change of
                                         // track.
                                         return m_queue->current() && m_queue->current()->id() == id;
                                     },
                                     deps.lyricTranslator},
                                    this)),
      m_nowPlaying(new NowPlayingPublisher(m_clock, deps.session, deps.files, deps.artwork, this)),
      m_snapshot(m_settings, m_clock),
      m_engine(new PlaybackController({deps.media, m_clock, deps.settings, deps.session, deps.files, m_resolver,
                                       deps.audioSession, m_queue},
                                      m_host.get(), this)),
      m_starter(new TrackStarter({deps.scripts, deps.settings, m_resolver, m_engine, m_queue, deps.orvekPreview,
                                  deps.localTracks, deps.history},
                                 m_host.get(), this)),
      m_rescue(new PlaybackRescue({deps.scripts, m_resolver, m_queue, m_starter, m_engine}, m_host.get(), this))
{
    Q_ASSERT(m_media && m_settings && deps.scripts && deps.quality);

    // How one start runs: the starter asks the engine for the address it found; the engine's
    // load lets the start's side work run; a failed item goes to the rescue, a finished one on
    // to the next.
    connect(m_engine, &PlaybackController::loadIssued, m_starter, &TrackStarter::runStartWork);
    // The rescue is the context object, so this connection ends when the rescue is deleted.
    connect(m_engine, &PlaybackController::itemFailed, m_rescue,
            [this](const std::optional<Error> &error, bool endsItem) {
                if (error)
                    qCInfo(lcPlayer) << "item failed:" << *error;
                m_rescue->itemFailed(endsItem);
            });
    // Passing true marks the move as automatic, which lets single mode repeat the track instead of
    // leaving it.
    connect(m_engine, &PlaybackController::itemFinished, this, [this] { playNext(true); });
    // The song is copied at once, because the queue may already hold another track when the
    // dispatched call records the seconds.
    connect(m_engine, &PlaybackController::listened, this, [this](double seconds) {
        std::optional<Song> song;
        if (m_queue->current())
            song = m_queue->current()->toSong();
        QPointer<AudioPlayer> self(this);
        dispatch::main(this, [self, seconds, song] { self->m_history->recordPlayback(seconds, song); });
    });
    connect(m_engine, &PlaybackController::positionJumped, this, &AudioPlayer::positionJumped);
    connect(m_engine, &PlaybackController::ticked, this, &AudioPlayer::updateNowPlayingLyrics);
    connect(m_engine, &PlaybackController::remoteCommandsConfiguredChanged, this,
            &AudioPlayer::remoteCommandsConfiguredChanged);
    connect(m_starter, &TrackStarter::lyricsWanted, m_lyrics, &LyricsController::fetch);
    connect(m_starter, &TrackStarter::lyricsCleared, m_lyrics, &LyricsController::clearForNewFetch);
    connect(m_starter, &TrackStarter::scriptNeeded, this, [this] {
        showToast(kSourceScriptNeededMessage, ToastAction::OpenScriptLibrary);
        Q_EMIT sourceScriptNeeded();
    });

    connect(m_queue, &PlayQueue::tracksChanged, this, &PlayerControl::playlistChanged);
    connect(m_queue, &PlayQueue::indexChanged, this, &PlayerControl::currentIndexChanged);
    connect(m_queue, &PlayQueue::modeChanged, this, &PlayerControl::playModeChanged);
    connect(m_queue, &PlayQueue::currentChanged, this, &PlayerControl::currentTrackChanged);
    connect(m_queue, &PlayQueue::currentSongKeyChanged, this, &PlayerControl::currentSongKeyChanged);
    connect(m_sleepTimer, &SleepTimer::remainingChanged, this, &PlayerControl::sleepTimerRemainingChanged);
    connect(m_sleepTimer, &SleepTimer::expired, this, &AudioPlayer::onSleepTimerExpired);
    connect(m_lyrics, &LyricsController::linesChanged, this, &PlayerControl::lyricsChanged);
    connect(m_lyrics, &LyricsController::loadingChanged, this, &PlayerControl::isLyricsLoadingChanged);
    connect(m_lyrics, &LyricsController::cursorChanged, this, &PlayerControl::currentLyricChanged);
    connect(m_nowPlaying, &NowPlayingPublisher::infoChanged, this, &AudioPlayer::nowPlayingInfoChanged);
    // Artwork can finish loading after the track has changed, so only artwork of the current track
    // leads to the lyric line being written again.
    connect(m_nowPlaying, &NowPlayingPublisher::artworkLoaded, this, [this](const QUuid &trackId) {
        if (m_queue->current() && m_queue->current()->id() == trackId)
            writeLockScreenLyric(lockScreenLine());
    });
    connect(m_playerSettings, &PlayerSettings::lyricSyncOffsetChanged, this, &AudioPlayer::onLyricSyncOffsetChanged);
    connect(m_playerSettings, &PlayerSettings::lockScreenLyricsEnabledChanged, this,
            &AudioPlayer::onLockScreenLyricsChanged);
    // Ticks normally drive the lyric line; this call brings new lyrics in without waiting for the
    // next tick.
    connect(m_lyrics, &LyricsController::published, this, [this] {
        updateNowPlayingLyrics(rawPlaybackTime());
        setupNowPlayingInfo();
    });
    // Reloaded scripts: the current track is resolved again by them.
    QPointer<AudioPlayer> self(this);
    // The shown script name is cleared first, since the script it names may no longer apply after
    // the reload. A track without a source is not resolved again.
    connect(deps.scripts, &ScriptEngine::didReloadScripts, this, [self] {
        dispatch::main(self, [self] {
            self->setCurrentSourceScriptName(std::nullopt);
            if (self->m_queue->current() && self->m_queue->current()->source())
                self->reloadCurrentTrackWithPreferredQuality(true);
        });
    });
    if (deps.lifecycle) {
        connect(deps.lifecycle, &AppLifecycle::didBecomeActive, this, &AudioPlayer::handleDidBecomeActive);
        connect(deps.lifecycle, &AppLifecycle::willEnterForeground, this, &AudioPlayer::handleWillEnterForeground);
        connect(deps.lifecycle, &AppLifecycle::didEnterBackground, this, &AudioPlayer::handleDidEnterBackground);
        connect(deps.lifecycle, &AppLifecycle::willTerminate, this, &AudioPlayer::handleWillTerminate);
    }

    // Stored values are read through the normalisers but not written back.
    m_playbackRate = playbackrate::normalized(settingkeys::read(*m_settings, settingkeys::kPlaybackRate));

    if (deps.restoreLastPlayback) {
        // The delay may end after the player is gone, hence the guarded pointer and the test
        // before the call.
        m_clock->schedule(350ms, [self] {
            if (self)
                self->restoreLastPlaybackIfNeeded();
        });
    }
}

// QObject children would otherwise be deleted by the base destructor, after m_host has already
// been destroyed along with the members. The three parts that were given the host pointer are
// therefore deleted by hand.
AudioPlayer::~AudioPlayer()
{
    // The parts go before their host.
    delete m_engine;
    delete m_rescue;
    delete m_starter;
}

// ===== Published state =====

QString AudioPlayer::currentTrackId() const
{
    // The spelling, upper case without braces, is the one Song::toJson uses for ids, so texts from
    // both places compare directly.
    return m_queue->current() ? m_queue->current()->id().toString(QUuid::WithoutBraces).toUpper() : QString();
}

QString AudioPlayer::currentTrackCoverUrl() const
{
    return m_queue->current() ? m_queue->current()->coverUrl().value_or(QString()) : QString();
}

QString AudioPlayer::currentTrackSource() const
{
    return m_queue->current() ? m_queue->current()->source().value_or(QString()) : QString();
}

QString AudioPlayer::currentLyricLineIdText() const
{
    const auto &id = m_lyrics->cursorLineId();
    // Unlike the track id, this text keeps Qt's lower case; compare it only with ids written the
    // same way.
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

// The exchange stores the new value before the signal goes out, so a slot that reads the property
// sees the new state. Setting an equal value emits nothing, which lets the parts call this freely.
// The setters below work alike.
void AudioPlayer::setIsPlaying(bool playing)
{
    if (std::exchange(m_isPlaying, playing) != playing)
        Q_EMIT isPlayingChanged();
}

void AudioPlayer::setProgress(double seconds)
{
    if (std::exchange(m_progress, seconds) != seconds)
        Q_EMIT progressChanged();
}

void AudioPlayer::setDuration(double seconds)
{
    if (std::exchange(m_duration, seconds) != seconds)
        Q_EMIT durationChanged();
}

void AudioPlayer::setCurrentSourceScriptName(const std::optional<QString> &name)
{
    if (std::exchange(m_scriptName, name) != name)
        Q_EMIT currentSourceScriptNameChanged();
}

void AudioPlayer::setCurrentPlaybackQuality(const std::optional<QString> &quality)
{
    if (std::exchange(m_quality, quality) != quality)
        Q_EMIT currentPlaybackQualityChanged();
}

// ===== Toasts =====

void AudioPlayer::showToast(const QString &message, ToastAction action)
{
    // The action travels as text that the receiver must match exactly; an empty text means a toast
    // without an action.
    Q_EMIT toastRequested(message, action == ToastAction::OpenScriptLibrary ? QStringLiteral("openScriptLibrary")
                                                                          : QString());
}

void AudioPlayer::showQualityFallbackToastIfNeeded(const QString &requested, const std::optional<QString> &resolved,
                                                   const QString &scene)
{
    if (const auto message = SourceResolver::qualityFallbackMessage(requested, resolved, scene))
        showToast(*message);
}

// ===== Starting tracks and the queue =====

void AudioPlayer::play(const Track &track)
{
    if (m_queue->current()) {
        const Track &current = *m_queue->current();
        // Two values of one song (a row tapped again, the same favourite) are the same track;
        // a track without any platform id is only itself (its key is its UUID).
        const bool same = sameSong(current, track);
        // Usable means an active player with either no item or a ready one. An item that is
        // present but not ready makes a tap start the song over, since there is nothing yet to
        // pause or resume.
        const bool usablePlayer = m_engine->hasActivePlayer() && (!m_media->hasItem() || m_media->isReady());
        if (same && usablePlayer) {
            togglePlayPause();
            return;
        }
    }
    // The wish is set before the start because the playing flag is cleared on the way, and a
    // reload during loading reads the wish to know whether to play.
    m_engine->setDesiredPlaying(true);
    // Leaving the old track (and every listener of the change) waits until the address has
    // been asked for: the script host works on it meanwhile.
    m_starter->start(track, [this, &track] {
        stopCurrentPlayback();
        m_media->expectItem();
        m_starter->dropStartWork();
        m_queue->setCurrent(track);
        setIsPlaying(false);
        setProgress(0);
        // A missing, negative, infinite or NaN duration is shown as 0, while 215.4 is shown as it
        // is.
        setDuration(std::isfinite(track.duration()) && track.duration() > 0 ? track.duration() : 0.0);
        m_lyrics->resetCursor();
    });
}

void AudioPlayer::reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch)
{
    if (!m_queue->current())
        return;
    const Track track = *m_queue->current();
    // Without a source there is no platform to ask for an address, and a local file, tested next,
    // already has its own.
    if (!track.source() || track.source()->trimmed().isEmpty())
        return;
    if (track.audioUrl() && track.audioUrl()->startsWith(u"file:"))
        return;
    // Without an active player the media has no position to trust for this track, so the last
    // shown progress stands in; after a restore that is the saved position.
    const double position = m_engine->hasActivePlayer() ? m_media->position() : m_progress;
    std::optional<double> resumeTime;
    // A position up to 0.2 seconds counts as the beginning: 0.15 leaves resumeTime empty, while
    // 42.0 resumes at 42 seconds.
    if (std::isfinite(position) && position > 0.2)
        resumeTime = position;
    // A track still starting is not yet playing; keep the user's wish to play it.
    m_starter->resolve(track, *track.source(), resumeTime, m_isPlaying || m_engine->desiredPlaying(), true,
                       forceAutoSwitch);
}

// An index outside the list, such as -1, still replaces the queue but starts nothing.
void AudioPlayer::setPlaylist(const QList<Track> &tracks, int startIndex)
{
    m_queue->setTracks(tracks);
    m_queue->setIndex(startIndex);
    if (startIndex >= 0 && startIndex < tracks.size())
        play(tracks.at(startIndex));
}

void AudioPlayer::playQueueEntry(int index)
{
    if (index < 0 || index >= m_queue->tracks().size())
        return;
    // This goes through play(), so picking the entry of the loaded song toggles pause, whereas
    // moveTo plays it from the top.
    play(m_queue->tracks().at(index));
    m_queue->setIndex(index);
}

void AudioPlayer::playNext(bool automatic)
{
    if (m_queue->tracks().isEmpty())
        return;
    // Only an automatic move repeats the track in single mode; a user's press of next goes on to
    // ask the queue.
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
    moveTo(*next);
}

void AudioPlayer::playPrevious()
{
    const auto previous = m_queue->previousIndex();
    // With no previous entry the current playback is left untouched.
    if (!previous)
        return;
    moveTo(*previous);
}

// The index must lie within the queue, as at() does no recovery for a bad one; the callers here
// pass indexes the queue itself gave out.
void AudioPlayer::moveTo(int index)
{
    m_queue->setIndex(index);
    const Track &track = m_queue->tracks().at(index);
    // A move onto the song already loaded (a queue of one, a random draw of the same entry)
    // plays it again from the top: play() would take it for a tap on that song and pause it.
    const bool usablePlayer = m_engine->hasActivePlayer() && (!m_media->hasItem() || m_media->isReady());
    if (m_queue->current() && sameSong(*m_queue->current(), track) && usablePlayer) {
        m_engine->setDesiredPlaying(true);
        m_engine->restart();
        return;
    }
    play(track);
}

// Without an active player, play() cannot take its toggle branch, so the two methods do not call
// each other endlessly.
void AudioPlayer::togglePlayPause()
{
    if (!m_engine->hasActivePlayer()) {
        if (m_queue->current())
            play(*m_queue->current());
        return;
    }
    m_engine->togglePause();
}

void AudioPlayer::onSleepTimerExpired()
{
    // A pause by the timer is a pause: nothing may start sound again on its own afterwards.
    m_engine->hold(false);
    persistCurrentPlaybackState(true);
    setupNowPlayingInfo();
    showToast(QStringLiteral("定时结束，已暂停播放"));
}

// ===== Snapshot =====

void AudioPlayer::persistCurrentPlaybackState(bool force)
{
    // Without a current track the stored snapshot is cleared even on an unforced call, so a later
    // run finds no old track to restore.
    if (!m_queue->current()) {
        m_snapshot.clear();
        return;
    }
    if (!m_snapshot.due(force))
        return;
    // Before a player exists, the shown progress is saved instead of the media's position, so
    // saving right after a restore keeps the restored position.
    m_snapshot.write(*m_queue, m_engine->hasActivePlayer() ? m_media->position() : m_progress, m_duration,
                     m_isPlaying);
}

void AudioPlayer::restoreLastPlaybackIfNeeded()
{
    // The claim is tested first and is therefore made even when a track is already current. A
    // track the user started during the 350 ms delay wins over the stored one.
    if (!m_snapshot.claimRestore() || m_queue->current())
        return;
    const auto restored = m_snapshot.read();
    if (!restored)
        return;
    m_queue->setTracks(restored->queue);
    m_queue->setIndex(restored->index);
    // This relies on read() giving an index that lies within the queue it returns.
    const Track track = restored->queue.at(restored->index);
    m_queue->setCurrent(track);
    setProgress(restored->position);
    setDuration(restored->duration);
    setIsPlaying(false);
    // The wish to play is cleared before resume, so that the restored track is prepared in a
    // paused state instead of with a wish left to play it.
    m_engine->setDesiredPlaying(false);
    // Only a position beyond one second asks for alignment: 75.0 does, 0.8 does not.
    m_engine->setPendingColdResumeAlignment(restored->position > 1.0);
    // This comes last, so the starter finds the queue, current track, shown position and wish
    // already in place.
    m_starter->resume(track, restored->position);
}
