/*
 * Connects the MPRIS controller and the player in both directions: desktop requests become the
 * player's remote commands, and the player's change signals push metadata, status, position and
 * navigation flags to the controller. The constructor makes the connections, publishes the present
 * state once by hand and registers on the bus last, so the properties are filled in before clients
 * can read them. Once registration has succeeded, registerNow does nothing.
 */
#include "mprisbridge.h"

#include "core/player/audioplayer.h"
#include "core/player/playbackrates.h"
#include "platform/system/mpriscontroller.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QUrl>

#include <algorithm>

MprisBridge::MprisBridge(AudioPlayer *player, MprisController *mpris, QObject *parent)
    : QObject(parent), m_player(player), m_mpris(mpris)
{
    connect(m_mpris, &MprisController::playRequested, m_player, [this] { m_player->remotePlay(); });
    connect(m_mpris, &MprisController::pauseRequested, m_player, [this] { m_player->remotePause(); });
    connect(m_mpris, &MprisController::playPauseRequested, m_player, [this] { m_player->remoteTogglePlayPause(); });
    // Stop sends the same command as Pause. The status Stopped is reported by publishStatus only
    // when there is no current track.
    connect(m_mpris, &MprisController::stopRequested, m_player, [this] { m_player->remotePause(); });
    connect(m_mpris, &MprisController::nextRequested, m_player, [this] { m_player->remoteNextTrack(); });
    connect(m_mpris, &MprisController::previousRequested, m_player, [this] { m_player->remotePreviousTrack(); });
    connect(m_mpris, &MprisController::positionRequested, m_player,
            [this](double seconds) { m_player->remoteChangePlaybackPosition(seconds); });
    // Seek carries its own offset; the skip interval belongs to the media keys' skip commands.
    connect(m_mpris, &MprisController::seekRequested, m_player, [this](double offset) {
        // The offset is relative to the present position and may be negative: at 4 s, an offset of
        // -10 gives 0.
        m_player->remoteChangePlaybackPosition(std::max(0.0, m_player->progress() + offset));
    });
    connect(m_mpris, &MprisController::rateRequested, m_player,
            [this](double rate) { m_player->remoteChangePlaybackRate(rate); });
    // Quit ends the app as Ctrl+Q does (the snapshot is written on the way out). Queued: the
    // caller gets its answer before the loop ends.
    connect(m_mpris, &MprisController::quitRequested, this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);

    const auto &rates = playbackrate::supported();
    // Takes the ends of the list as slowest and fastest, so the supported rates have to be in
    // ascending order and not empty.
    m_mpris->setRateRange(rates.first(), rates.last());
    connect(m_player, &AudioPlayer::nowPlayingInfoChanged, this, &MprisBridge::publishNowPlaying);
    connect(m_player, &AudioPlayer::isPlayingChanged, this, &MprisBridge::publishStatus);
    // A track that comes or goes changes Stopped and CanPlay even when isPlaying stays the same.
    connect(m_player, &AudioPlayer::currentTrackChanged, this, &MprisBridge::publishStatus);
    connect(m_player, &AudioPlayer::progressChanged, this, [this] { m_mpris->setPosition(m_player->progress()); });
    // Clients move their own clock on between updates; a jump has to be announced.
    connect(m_player, &AudioPlayer::positionJumped, this, [this](double seconds) { m_mpris->notifySeeked(seconds); });
    connect(m_player, &AudioPlayer::playlistChanged, this, &MprisBridge::publishNavigation);
    connect(m_player, &AudioPlayer::remoteCommandsConfiguredChanged, this, &MprisBridge::registerNow);
    // The signals above report later changes only, so the state at construction is sent here.
    publishNowPlaying();
    publishStatus();
    publishNavigation();
    registerNow();
}

void MprisBridge::publishNavigation()
{
    // Next and previous play an entry of the queue whenever it has one, in every play mode.
    const bool any = !m_player->playlist().isEmpty();
    m_mpris->setCanGoNext(any);
    m_mpris->setCanGoPrevious(any);
}

void MprisBridge::registerNow()
{
    if (m_registered)
        return;
    // A refusal leaves m_registered false, and the next remoteCommandsConfiguredChanged tries
    // again.
    m_registered = m_mpris->registerOn(QDBusConnection::sessionBus());
}

void MprisBridge::publishNowPlaying()
{
    const auto &info = m_player->nowPlayingInfo();
    if (!info) {
        // Empty metadata removes the old track from the controls; position and rate are not sent
        // without an entry.
        m_mpris->setMetadata({});
        return;
    }
    MprisMetadata meta;
    meta.trackId = info->trackId;
    meta.title = info->title;
    meta.artist = info->artist;
    meta.album = info->albumTitle;
    meta.lengthSeconds = info->durationSeconds;
    // Clients expect an address rather than a path, and without a cover the field stays empty.
    if (!info->artworkPath.isEmpty())
        meta.artUrl = QUrl::fromLocalFile(info->artworkPath).toString();
    m_mpris->setMetadata(meta);
    m_mpris->setPosition(info->elapsedSeconds);
    // The entry's rate is 0 while paused. That is not passed on: the pause shows in the status,
    // and the controller keeps the last real rate.
    if (info->playbackRate > 0)
        m_mpris->setRate(info->playbackRate);
}

void MprisBridge::publishStatus()
{
    using Status = MprisController::Status;
    m_mpris->setCanPlay(m_player->hasCurrentTrack());
    if (!m_player->hasCurrentTrack())
        m_mpris->setStatus(Status::Stopped);
    else
        m_mpris->setStatus(m_player->isPlaying() ? Status::Playing : Status::Paused);
}
