#include "miniplayerviewmodel.h"

#include "miniplayerlogic.h"
#include "playerappearancemanager.h"
#include "shellcontext.h"
#include "shellutils.h"
#include "songlink.h"

#include "core/player/audioplayer.h"

MiniPlayerViewModel::MiniPlayerViewModel(QObject *parent)
    : MiniPlayerViewModel(shellcontext::player(), PlayerAppearanceManager::shared(), parent)
{
}

MiniPlayerViewModel::MiniPlayerViewModel(AudioPlayer *player, PlayerAppearanceManager *appearance, QObject *parent)
    : QObject(parent), m_player(player), m_appearance(appearance)
{
    connect(m_player, &AudioPlayer::currentTrackChanged, this, [this] {
        Q_EMIT trackChanged();
        Q_EMIT lineChanged();
    });
    connect(m_player, &AudioPlayer::isPlayingChanged, this, &MiniPlayerViewModel::playingChanged);
    connect(m_player, &AudioPlayer::progressChanged, this, [this] {
        Q_EMIT timeChanged();
        Q_EMIT lineChanged();
    });
    connect(m_player, &AudioPlayer::durationChanged, this, &MiniPlayerViewModel::timeChanged);
    connect(m_player, &AudioPlayer::lyricsChanged, this, &MiniPlayerViewModel::lineChanged);
    connect(m_appearance, &PlayerAppearanceManager::capsuleTimeDisplayStyleChanged, this, &MiniPlayerViewModel::timeChanged);
}

bool MiniPlayerViewModel::hasTrack() const { return m_player->hasCurrentTrack(); }

QString MiniPlayerViewModel::coverUrl() const
{
    return ShellUtils::webUrl(m_player->currentTrackCoverUrl()).toString();
}

bool MiniPlayerViewModel::isPlaying() const { return m_player->isPlaying(); }

struct MiniPlayerViewModel::Line : miniplayer::CapsuleLine {};

MiniPlayerViewModel::Line MiniPlayerViewModel::currentLine() const
{
    const auto &track = m_player->currentTrack();
    return {miniplayer::capsuleLine(m_player->lyrics(), m_player->rawPlaybackTime(),
                                    track ? std::optional<QString>(track->name()) : std::nullopt)};
}

QString MiniPlayerViewModel::lineText() const { return currentLine().text; }
bool MiniPlayerViewModel::isShowingLyric() const { return currentLine().isLyric; }

QString MiniPlayerViewModel::timeText() const
{
    return miniplayer::capsuleTimeText(m_player->progress(), m_player->duration(),
                                       miniplayer::TimeStyle(int(m_appearance->capsuleTimeDisplayStyle())));
}

void MiniPlayerViewModel::togglePlay() { m_player->togglePlayPause(); }
void MiniPlayerViewModel::next() { m_player->playNext(false); }
void MiniPlayerViewModel::previous() { m_player->playPrevious(); }
void MiniPlayerViewModel::openPlayer() { m_player->setShowFullPlayer(true); }

void MiniPlayerViewModel::swipe(double dx, double dy)
{
    const int direction = miniplayer::capsuleSwipe(dx, dy);
    if (direction < 0)
        previous();
    else if (direction > 0)
        next();
}

ShellViewModel::ShellViewModel(QObject *parent) : ShellViewModel(shellcontext::player(), parent) {}

ShellViewModel::ShellViewModel(AudioPlayer *player, QObject *parent)
    : QObject(parent), m_player(player), m_hasCurrentTrack(player->hasCurrentTrack()),
      m_showFullPlayer(player->showFullPlayer())
{
    connect(m_player, &AudioPlayer::currentTrackChanged, this, [this] {
        const bool has = m_player->hasCurrentTrack();
        if (has != m_hasCurrentTrack) {
            m_hasCurrentTrack = has;
            Q_EMIT hasCurrentTrackChanged();
        }
    });
    connect(m_player, &AudioPlayer::showFullPlayerChanged, this, [this] {
        const bool show = m_player->showFullPlayer();
        if (show != m_showFullPlayer) {
            m_showFullPlayer = show;
            Q_EMIT showFullPlayerChanged();
        }
    });
}

void ShellViewModel::setShowFullPlayer(bool show)
{
    if (show)
        return;   // opening happens through the player's own flag
    m_player->setShowFullPlayer(false);
    if (m_showFullPlayer) {
        m_showFullPlayer = false;
        Q_EMIT showFullPlayerChanged();
    }
}

bool ShellViewModel::openLink(const QString &link)
{
    return openLink(m_player, link);
}

bool ShellViewModel::openLink(AudioPlayer *player, const QString &link)
{
    QString refusal;
    const auto song = songlink::parse(link, &refusal);
    if (!song) {
        if (!refusal.isEmpty())
            player->setToastMessage(refusal);
        return false;
    }
    player->play(Track(*song));
    return true;
}
