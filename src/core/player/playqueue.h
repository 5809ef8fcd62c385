#pragma once

#include "core/models/songkey.h"
#include "core/player/track.h"

#include <QList>
#include <QObject>

#include <optional>

class SettingsStore;

// The queue: its tracks, the index into it, the play mode (stored under "kPlayMode") and the
// current track with its song key. It only chooses; starting a track is the player's. Main
// thread only.
class PlayQueue : public QObject {
    Q_OBJECT
public:
    explicit PlayQueue(SettingsStore *settings, QObject *parent = nullptr);

    const QList<Track> &tracks() const { return m_tracks; }
    void setTracks(const QList<Track> &tracks);
    // Replaces one entry in place (a cover found later); signals the list.
    void replaceAt(qsizetype index, const Track &track);
    int index() const { return m_index; }
    void setIndex(int index);

    PlayMode mode() const { return m_mode; }
    // Next mode in the fixed order; stored.
    void cycleMode();

    const std::optional<Track> &current() const { return m_current; }
    const SongKey &currentKey() const { return m_currentKey; }
    void setCurrent(const std::optional<Track> &track);

    // The entry to play next: an automatic advance in sequence mode ends after the last entry
    // (nothing); random mode picks any entry. Nothing for an empty queue.
    std::optional<int> nextIndex(bool automatic) const;
    std::optional<int> previousIndex() const;

Q_SIGNALS:
    void tracksChanged();
    void indexChanged();
    void modeChanged();
    void currentChanged();
    // Only when the song itself changed, not on a refresh of its fields.
    void currentSongKeyChanged();

private:
    SettingsStore *m_settings;
    QList<Track> m_tracks;
    int m_index = -1;
    PlayMode m_mode = PlayMode::loop;
    std::optional<Track> m_current;
    SongKey m_currentKey;
};
