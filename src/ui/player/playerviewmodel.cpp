/*
 * Connects the player screen to the player and the stores around it. Most values are read from the
 * player when asked for, and the player's signals are passed on as change notices; the queue rows,
 * the favourite flag, the share text and the seek drag are kept here. While a finger is on the
 * progress bar, and for a short time after, the drag value stands in for the player's progress.
 * One sheet is active at a time, and a sheet that follows another waits in m_chain until the first
 * has gone.
 */
#include "playerviewmodel.h"

#include "core/library/downloadsstore.h"
#include "core/library/favoritesstore.h"
#include "core/models/audioqualitymanager.h"
#include "core/player/playercontrol.h"
#include "lyriclistmodel.h"
#include "platform/dispatch/clock.h"
#include "playerappearancemanager.h"
#include "playerformat.h"
#include "shellnavigation.h"
#include "shellutils.h"
#include "sleeptimerviewmodel.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

PlayerViewModel::PlayerViewModel(QObject *parent)
    : PlayerViewModel(AppServices::instance(), AppServices::instance().appearance, parent)
{
}

PlayerViewModel::PlayerViewModel(const AppServices &services, PlayerAppearanceManager *appearance,
                                 QObject *parent)
    : QObject(parent),
      m_services(services),
      m_appearance(appearance),
      m_queue(new SongListModel(this)),
      m_lyrics(new LyricListModel(services.player, appearance, this)),
      m_sleepTimer(new SleepTimerViewModel(services.player, services.settings, this)),
      m_chain(std::make_unique<DelayedWork>(services.clock)),
      m_dragClear(std::make_unique<DelayedWork>(services.clock))
{
    PlayerControl *player = m_services.player;
    m_queue->attach(player, nullptr, nullptr);
    connect(player, &PlayerControl::playlistChanged, this, &PlayerViewModel::reloadQueue);
    // Connected before the first reloadQueue(), which changes the count.
    connect(m_queue, &SongListModel::countChanged, this, &PlayerViewModel::queueHeadingChanged);
    reloadQueue();
    connect(player, &PlayerControl::currentTrackChanged, this, &PlayerViewModel::trackChanged);
    connect(player, &PlayerControl::currentTrackChanged, this, &PlayerViewModel::refreshFavorite);
    connect(player, &PlayerControl::isPlayingChanged, this, &PlayerViewModel::isPlayingChanged);
    connect(player, &PlayerControl::playModeChanged, this, &PlayerViewModel::playModeChanged);
    connect(player, &PlayerControl::currentPlaybackQualityChanged, this, &PlayerViewModel::qualityChanged);
    connect(player, &PlayerControl::currentSourceScriptNameChanged, this, &PlayerViewModel::scriptNameChanged);
    connect(player, &PlayerControl::playbackRateChanged, this, &PlayerViewModel::rateChanged);
    connect(player, &PlayerControl::progressChanged, this, &PlayerViewModel::progressChanged);
    // The bar's fraction and the total text depend on the duration too, so both signals share one
    // notice.
    connect(player, &PlayerControl::durationChanged, this, &PlayerViewModel::progressChanged);
    // The quality rows mark the preferred quality besides the playing one, so a change of either
    // refreshes them.
    if (m_services.quality)
        connect(m_services.quality, &AudioQualityManager::preferredQualityChanged, this, &PlayerViewModel::qualityChanged);
    if (m_services.favorites)
        connect(m_services.favorites, &FavoritesStore::playlistsChanged, this, &PlayerViewModel::refreshFavorite);
    // The track and the favourites may already be there, with no signal to come for them.
    refreshFavorite();
}

PlayerViewModel::~PlayerViewModel() = default;

void PlayerViewModel::reloadQueue()
{
    // The whole list is rebuilt on each playlist change, in playlist order, so a row number is
    // also an index into the player's playlist.
    QList<SongRow> rows;
    rows.reserve(m_services.player->playlist().size());
    for (const Track &track : m_services.player->playlist())
        rows.append(SongRow::from(track));
    m_queue->setRows(rows);
}

QString PlayerViewModel::queueHeading() const
{
    return QStringLiteral("播放列表 (%1)").arg(m_queue->count());
}

void PlayerViewModel::playQueueRow(int row)
{
    PlayerControl *player = m_services.player;
    if (row < 0 || row >= player->playlist().size())
        return;
    // A copy, not a reference: play() may change the playlist, and a reference into it could then
    // dangle.
    const Track track = player->playlist().at(row);
    player->play(track);
    // Looked up again because the position may have moved during play(). indexOf finds the first
    // equal track: if rows 1 and 4 are equal, a tap on row 4 sets the index to 1. When the track
    // is no longer in the list, the index is left alone.
    const qsizetype first = player->playlist().indexOf(track);
    if (first >= 0)
        player->setCurrentIndex(int(first));
}

bool PlayerViewModel::hasTrack() const
{
    return m_services.player->hasCurrentTrack();
}

QString PlayerViewModel::trackId() const
{
    return m_services.player->currentTrackId();
}

QString PlayerViewModel::title() const
{
    // hasTrack() guards the access to the optional track, which must not be read when empty.
    return hasTrack() ? m_services.player->currentTrack()->name() : QStringLiteral("未知歌曲");
}

QString PlayerViewModel::artist() const
{
    return hasTrack() ? m_services.player->currentTrack()->artist() : QStringLiteral("未知歌手");
}

QUrl PlayerViewModel::coverUrl() const
{
    return ShellUtils::webUrl(m_services.player->currentTrackCoverUrl());
}

bool PlayerViewModel::isPlaying() const
{
    return m_services.player->isPlaying();
}

QString PlayerViewModel::playModeIcon() const
{
    return m_services.player->playModeRaw();
}

QString PlayerViewModel::playModeName() const
{
    return playerformat::playModeName(m_services.player->playModeRaw());
}

QString PlayerViewModel::qualityBadge() const
{
    return playerformat::qualityBadgeText(m_services.player->currentPlaybackQualityText());
}

QColor PlayerViewModel::qualityColor() const
{
    return playerformat::qualityColor(m_services.player->currentPlaybackQualityText());
}

QVariantList PlayerViewModel::qualityRows() const
{
    // Read once, so the rows are all compared with the same playing quality. Without a quality
    // manager no row is marked as preferred.
    const QString playing = m_services.player->currentPlaybackQualityText();
    QVariantList rows;
    for (const auto quality : AudioQualityManager::allCases()) {
        rows.append(QVariantMap{
            {QStringLiteral("label"), AudioQualityManager::displayName(quality)},
            {QStringLiteral("playing"), AudioQualityManager::rawValue(quality) == playing},
            {QStringLiteral("preferred"), m_services.quality && m_services.quality->preferredQuality() == quality},
        });
    }
    return rows;
}

QString PlayerViewModel::scriptName() const
{
    return m_services.player->currentSourceScriptNameText();
}

QString PlayerViewModel::rateLabel() const
{
    return playerformat::rateLabel(m_services.player->playbackRate());
}

double PlayerViewModel::shownTime() const
{
    // Both the bar and the elapsed text go through here, so they move together during a drag.
    return m_isDragging ? m_dragValue : m_services.player->progress();
}

double PlayerViewModel::fraction() const
{
    const double duration = m_services.player->duration();
    // Written as a negated comparison so that NaN is caught as well as zero and negative
    // durations; a track of unknown length shows an empty bar.
    if (!(duration > 0) || !std::isfinite(duration))
        return 0;
    const double f = shownTime() / duration;
    // Progress may run slightly past the duration, so the fraction is held at 1. At 45 s of 180 s
    // it is 0.25.
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0;
}

QString PlayerViewModel::elapsedText() const
{
    return playerformat::timeText(shownTime());
}

QString PlayerViewModel::totalText() const
{
    return playerformat::timeText(m_services.player->duration());
}

void PlayerViewModel::togglePlay()
{
    m_services.player->togglePlayPause();
}

void PlayerViewModel::previous()
{
    m_services.player->playPrevious();
}

void PlayerViewModel::next()
{
    m_services.player->playNext(false);
}

void PlayerViewModel::cyclePlayMode()
{
    m_services.player->togglePlayMode();
}

void PlayerViewModel::cycleRate()
{
    m_services.player->cyclePlaybackRate();
}

void PlayerViewModel::toggleFavorite()
{
    const auto &track = m_services.player->currentTrack();
    // m_isFavorited is not touched here; it follows when the store reports playlistsChanged and
    // refreshFavorite() runs.
    if (track && m_services.favorites)
        m_services.favorites->toggleFavoriteInDefault(*track);
}

void PlayerViewModel::download()
{
    const auto &track = m_services.player->currentTrack();
    if (track && m_services.downloads)
        m_services.downloads->downloadSong(*track);
}

void PlayerViewModel::chooseQuality(int row)
{
    // The same list in the same order as qualityRows(), so the view's row number picks the quality
    // it shows.
    const auto &all = AudioQualityManager::allCases();
    if (row < 0 || row >= all.size() || !m_services.quality)
        return;
    // The preference must be set first, since the reload fetches the current track in the
    // preferred quality.
    m_services.quality->setPreferred(all.at(row));
    m_services.player->reloadCurrentTrackWithPreferredQuality(false);
}

void PlayerViewModel::dragSeek(double x, double width)
{
    // An earlier release may still have its clearing pending; left running, it would end this new
    // drag under the finger.
    m_dragClear->cancel();
    m_isDragging = true;
    // Only the shown time moves; the player is not asked to seek until releaseSeek(). A touch at
    // 75 on a bar 300 wide, in a track of 240 s, shows 60 s.
    m_dragValue = playerformat::seekFraction(x, width) * m_services.player->duration();
    Q_EMIT progressChanged();
}

void PlayerViewModel::releaseSeek(double x, double width)
{
    const double target = playerformat::seekFraction(x, width) * m_services.player->duration();
    // The drag state is held after the release, so the bar stays at the target while the player's
    // progress may still report the old position. The delayed work then hands the display back to
    // the player.
    m_isDragging = true;
    m_dragValue = target;
    m_services.player->seek(target);
    Q_EMIT progressChanged();
    m_dragClear->schedule(std::chrono::milliseconds(kDragClearDelayMs), [this] {
        m_isDragging = false;
        Q_EMIT progressChanged();
    });
}

double PlayerViewModel::durationSeconds() const
{
    const double d = m_services.player->duration();
    // An unknown duration (NaN, infinite or not positive) reads as 0, which seekBy() takes to mean
    // that there is no upper limit.
    return std::isfinite(d) && d > 0 ? d : 0.0;
}

void PlayerViewModel::seekBy(double seconds)
{
    if (!m_services.player->hasCurrentTrack() || !std::isfinite(seconds))
        return;
    // Skipping back 15 s from 5 s lands on 0. Skipping ahead 10 s from 235 s in a track of 240 s
    // lands on 240.
    double target = std::max(0.0, m_services.player->progress() + seconds);
    if (durationSeconds() > 0)
        target = std::min(target, durationSeconds());
    m_services.player->seek(target);
}

// Ends a drag without seeking: the display falls back to the player's progress. Called during the
// hold after a release, it only ends the hold early, as the seek has already been sent.
void PlayerViewModel::cancelSeek()
{
    m_dragClear->cancel();
    if (!m_isDragging)
        return;
    m_isDragging = false;
    Q_EMIT progressChanged();
}

bool PlayerViewModel::finishCloseDrag(double dy)
{
    // The result tells the caller whether the drag was long enough; on false the screen stays and
    // the view has to settle back itself.
    if (!playerformat::closesOnDrag(dy))
        return false;
    close();
    return true;
}

void PlayerViewModel::close()
{
    if (m_services.navigation)
        m_services.navigation->closeFullPlayer();
}

void PlayerViewModel::openSheet(Sheet sheet)
{
    // A sheet opened directly replaces one that is still waiting in the chain, which would
    // otherwise come up later.
    m_chain->cancel();
    setActiveSheet(sheet);
}

void PlayerViewModel::closeSheet()
{
    // Unlike openSheet(), this leaves a waiting sheet scheduled, so closing the current one does
    // not drop its successor.
    setActiveSheet(Sheet::None);
}

// Swaps one sheet for another in two steps: the current one is dismissed at once, and the next is
// opened after kChainDelayMs, which gives the first time to leave. The conditions are checked when
// the delay ends, not when it starts.
void PlayerViewModel::presentAfterDismiss(Sheet sheet)
{
    setActiveSheet(Sheet::None);
    m_chain->schedule(std::chrono::milliseconds(kChainDelayMs), [this, sheet] {
        // A closed screen or a sheet the user opened meanwhile wins over the chained one.
        if (!m_services.navigation || !m_services.navigation->showFullPlayer() || m_activeSheet != Sheet::None)
            return;
        setActiveSheet(sheet);
    });
}

void PlayerViewModel::share()
{
    // Built before the delay, so a track change while the old sheet closes does not alter what is
    // shared.
    m_shareText = playerformat::shareText(m_services.player->currentTrack());
    presentAfterDismiss(Sheet::Share);
}

void PlayerViewModel::showToast(const QString &text)
{
    m_services.player->showToast(text);
}

bool PlayerViewModel::isLandscape(double width, double height)
{
    return playerformat::isLandscape(width, height);
}

double PlayerViewModel::coverSide(double width, double height, bool landscape, bool roundedSquare)
{
    return playerformat::coverSide(width, height, landscape, roundedSquare);
}

double PlayerViewModel::coverCornerRadius(double side)
{
    return playerformat::coverCornerRadius(side);
}

double PlayerViewModel::progressWidth(double width, double height, bool landscape)
{
    return playerformat::progressWidth(width, height, landscape);
}

QUrl PlayerViewModel::coverVariant(const QUrl &source, const QString &variant, double radiusFraction)
{
    const QString text = source.toString();
    static const QString kPrefix = QStringLiteral("image://remote/");
    if (!text.startsWith(kPrefix))
        return {};
    QString key = text.mid(kPrefix.size());
    // The loader names its plain picture "plain/<key>"; the cover variants draw from the key.
    if (key.startsWith(u"plain/"))
        key = key.mid(6);
    QString kind = variant;
    // Only "rounded" carries a number. Four fixed decimals give equal radii the same address: 0.12
    // becomes "rounded-0.1200". The upper bound of 0.5 is half the side, where the corners already
    // meet in a circle.
    if (variant == u"rounded")
        kind += QLatin1Char('-') + QString::number(std::clamp(radiusFraction, 0.0, 0.5), 'f', 4);
    return QUrl(QStringLiteral("image://playercover/") + kind + QLatin1Char('/') + key);
}

void PlayerViewModel::setActiveSheet(Sheet sheet)
{
    // Setting the same sheet again sends no notice, so closing when nothing is open is harmless.
    if (sheet == m_activeSheet)
        return;
    m_activeSheet = sheet;
    Q_EMIT activeSheetChanged();
}

void PlayerViewModel::refreshFavorite()
{
    const auto &track = m_services.player->currentTrack();
    // Without a track or a favourites store the flag is false.
    const bool favorited = track && m_services.favorites && m_services.favorites->isFavorited(*track);
    // Runs on track and playlist changes alike, many of which leave the answer as it was; the view
    // is told only when it differs.
    if (favorited == m_isFavorited)
        return;
    m_isFavorited = favorited;
    Q_EMIT isFavoritedChanged();
}
