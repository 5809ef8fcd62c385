#pragma once

#include "core/models/records.h"

#include <QList>
#include <QObject>

class Clock;
class SettingsStore;

// The songs the user started most recently, newest first, kept in the settings store under
// "veltune_recent_played" (a JSON array of songs). Main thread only. Every change is written
// at once.
class RecentPlayManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Song> recentSongs READ recentSongs NOTIFY recentSongsChanged FINAL)
public:
    static constexpr int kMaxCount = 500;

    // Loads the stored list. clock only dates a stored value that had to be set aside.
    explicit RecentPlayManager(SettingsStore *settings, Clock *clock = nullptr, QObject *parent = nullptr);

    // The app's instance over the production settings store, made on first use.
    static RecentPlayManager *shared();

    const QList<Song> &recentSongs() const { return m_recentSongs; }

    // Puts song first, dropping older entries with its id or with its exact name and artist;
    // keeps kMaxCount; writes the list.
    void add(const Song &song);
    // Empties the list and writes the empty list ("[]", the key stays).
    void clear();
    // Reads the store again; an absent or wholly unreadable value leaves the list as it is.
    void reloadFromStorage();

Q_SIGNALS:
    void recentSongsChanged();

private:
    void saveEvents();
    void loadEvents();

    SettingsStore *m_settings;
    Clock *m_clock;
    QList<Song> m_recentSongs;
};
