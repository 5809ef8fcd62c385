/*
 * Keeps the list of tracks, an index into it, the play mode and the current track, and works out
 * which entry comes next or before. The index and the current track are set independently, so
 * neither setter adjusts the other, and replacing the list leaves both as they are. The choosing
 * methods therefore cope with an index outside the list. They return an index without storing it;
 * the caller has to pass it to setIndex().
 */
#include "playqueue.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QRandomGenerator>

namespace {

// Brings an index that may lie outside the queue back into [0, n).
int wrapIndex(qint64 index, int n)
{
    // In C++ -1 % 5 is -1, so n is added to give 4; the second % brings sums of n or more back
    // into range. n must not be 0.
    return int(((index % n) + n) % n);
}

} // namespace

PlayQueue::PlayQueue(SettingsStore *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    m_mode = playmode::fromRawValue(settingkeys::read(*m_settings, settingkeys::kPlayMode)).value_or(PlayMode::loop);
}

void PlayQueue::setTracks(const QList<Track> &tracks)
{
    m_tracks = tracks;
    Q_EMIT tracksChanged();
}

void PlayQueue::replaceAt(qsizetype index, const Track &track)
{
    if (index < 0 || index >= m_tracks.size())
        return;
    m_tracks[index] = track;
    Q_EMIT tracksChanged();
}

void PlayQueue::setIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    Q_EMIT indexChanged();
}

void PlayQueue::cycleMode()
{
    const auto &cases = playmode::allCases();
    m_mode = cases.at((cases.indexOf(m_mode) + 1) % cases.size());
    Q_EMIT modeChanged();
    settingkeys::write(*m_settings, settingkeys::kPlayMode, playmode::rawValue(m_mode));
}

void PlayQueue::setCurrent(const std::optional<Track> &track)
{
    m_current = track;
    const SongKey key = track ? SongKey::of(*track) : SongKey();
    // Compared before the stored key is overwritten; both members are up to date when the signals
    // go out.
    const bool keyChanged = key != m_currentKey;
    m_currentKey = key;
    Q_EMIT currentChanged();
    if (keyChanged)
        Q_EMIT currentSongKeyChanged();
}

std::optional<int> PlayQueue::nextIndex(bool automatic) const
{
    const int n = int(m_tracks.size());
    if (n == 0)
        return std::nullopt;
    // Only an automatic advance stops here: with 5 entries and index 4 it yields nothing, while a
    // manual next wraps to 0.
    if (automatic && m_mode == PlayMode::sequence && m_index >= n - 1)
        return std::nullopt;
    if (m_mode == PlayMode::random)
        return int(QRandomGenerator::global()->bounded(n));
    if (m_index >= 0 && m_index < n)
        return (m_index + 1) % n;
    return 0;   // a stored index outside the queue starts over at the first entry
}

std::optional<int> PlayQueue::previousIndex() const
{
    const int n = int(m_tracks.size());
    if (n == 0)
        return std::nullopt;
    if (m_mode == PlayMode::random)
        return int(QRandomGenerator::global()->bounded(n));
    if (m_index >= 0 && m_index < n)
        return wrapIndex(qint64(m_index) - 1, n);
    return n - 1;   // an index outside the queue goes back to the last entry
}
