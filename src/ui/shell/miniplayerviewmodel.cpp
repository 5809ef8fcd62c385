/*
 * Joins the player, the appearance settings and the navigation for the mini players. Player
 * signals come in and leave as the view model's own notifications; most values are read from the
 * player on demand, while the text line is cached by updateLine() so that it is announced just
 * when it differs. Actions go straight back to the player or the navigation.
 */
#include "miniplayerviewmodel.h"

#include "miniplayerlogic.h"
#include "playerappearancemanager.h"
#include "appservices.h"
#include "shellnavigation.h"
#include "shellutils.h"

#include "core/player/playercontrol.h"

// AppServices must hold its player and appearance before this runs, because the other constructor
// uses them at once.
MiniPlayerViewModel::MiniPlayerViewModel(QObject *parent)
    : MiniPlayerViewModel(AppServices::instance().player, AppServices::instance().appearance,
                          AppServices::instance().navigation, parent)
{
}

MiniPlayerViewModel::MiniPlayerViewModel(PlayerControl *player, PlayerAppearanceManager *appearance,
                                         ShellNavigation *navigation, QObject *parent)
    : QObject(parent), m_player(player), m_appearance(appearance), m_navigation(navigation)
{
    // The title is the fallback text of the line, so a new track can change the line even when the
    // lyric index does not move.
    connect(m_player, &PlayerControl::currentTrackChanged, this, [this] {
        Q_EMIT trackChanged();
        updateLine();
    });
    connect(m_player, &PlayerControl::isPlayingChanged, this, &MiniPlayerViewModel::playingChanged);
    connect(m_player, &PlayerControl::progressChanged, this, &MiniPlayerViewModel::timeChanged);
    connect(m_player, &PlayerControl::durationChanged, this, &MiniPlayerViewModel::timeChanged);
    connect(m_player, &PlayerControl::lyricsChanged, this, &MiniPlayerViewModel::updateLine);
    connect(m_player, &PlayerControl::currentLyricChanged, this, &MiniPlayerViewModel::updateLine);
    // Fills the line at the start; otherwise it would stay empty until the player's next signal.
    updateLine();
    connect(m_appearance, &PlayerAppearanceManager::capsuleTimeDisplayStyleChanged, this, &MiniPlayerViewModel::timeChanged);
}

bool MiniPlayerViewModel::hasTrack() const { return m_player->hasCurrentTrack(); }

QString MiniPlayerViewModel::coverUrl() const
{
    return ShellUtils::webUrl(m_player->currentTrackCoverUrl()).toString();
}

bool MiniPlayerViewModel::isPlaying() const { return m_player->isPlaying(); }

void MiniPlayerViewModel::updateLine()
{
    const auto &track = m_player->currentTrack();
    const auto line = miniplayer::capsuleLineAt(m_player->lyrics(), m_player->currentLyricIndex(),
                                                track ? std::optional<QString>(track->name()) : std::nullopt);
    if (line.text == m_lineText && line.isLyric == m_isShowingLyric)
        return;
    // Both members are set before the signal, since lineText and isShowingLyric share it and are
    // read again together.
    m_lineText = line.text;
    m_isShowingLyric = line.isLyric;
    Q_EMIT lineChanged();
}

QString MiniPlayerViewModel::timeText() const
{
    // The cast goes by number, so both enumerations must keep the order Remaining, Elapsed, Both.
    return miniplayer::capsuleTimeText(m_player->progress(), m_player->duration(),
                                       miniplayer::TimeStyle(int(m_appearance->capsuleTimeDisplayStyle())));
}

void MiniPlayerViewModel::togglePlay() { m_player->togglePlayPause(); }
void MiniPlayerViewModel::next() { m_player->playNext(false); }
void MiniPlayerViewModel::previous() { m_player->playPrevious(); }
void MiniPlayerViewModel::openPlayer()
{
    if (m_navigation)
        m_navigation->openFullPlayer();
}

void MiniPlayerViewModel::swipe(double dx, double dy)
{
    const int direction = miniplayer::capsuleSwipe(dx, dy);
    // A drag to the right comes back as -1 and plays the previous track.
    if (direction < 0)
        previous();
    else if (direction > 0)
        next();
}
