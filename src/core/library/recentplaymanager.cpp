#include "recentplaymanager.h"

#include "historystorage.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/json/jsonnode.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

RecentPlayManager::RecentPlayManager(SettingsStore *settings, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock ? clock : Clock::system())
{
    loadEvents();
}

RecentPlayManager *RecentPlayManager::shared()
{
    static RecentPlayManager *manager = new RecentPlayManager(SettingsStore::shared());   // lives for the process
    return manager;
}

void RecentPlayManager::add(const Song &song)
{
    Song entry = song;
    // A duration JSON cannot hold would make every later write of the list fail.
    if (!std::isfinite(entry.duration))
        entry.duration = 0;

    const qsizetype before = m_recentSongs.size();
    m_recentSongs.removeIf([&entry](const Song &s) {
        return s.id == entry.id
            || (historystorage::sameText(s.name, entry.name) && historystorage::sameText(s.artist, entry.artist));
    });
    if (m_recentSongs.size() != before)
        Q_EMIT recentSongsChanged();
    m_recentSongs.prepend(entry);
    Q_EMIT recentSongsChanged();
    if (m_recentSongs.size() > kMaxCount) {
        m_recentSongs.resize(kMaxCount);
        Q_EMIT recentSongsChanged();
    }
    saveEvents();
}

void RecentPlayManager::clear()
{
    m_recentSongs.clear();
    Q_EMIT recentSongsChanged();
    saveEvents();
}

void RecentPlayManager::reloadFromStorage()
{
    loadEvents();
}

void RecentPlayManager::saveEvents()
{
    QJsonArray array;
    for (const Song &song : std::as_const(m_recentSongs)) {
        if (!std::isfinite(song.duration))
            return;   // not representable: keep the stored list until a write succeeds
        array.append(song.toJson());
    }
    settingkeys::write(*m_settings, settingkeys::kRecentPlayed, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void RecentPlayManager::loadEvents()
{
    const QString key = settingkeys::kRecentPlayed.name;
    const auto stored = historystorage::readRecord(m_settings, m_clock, key, JsonNode::Kind::Array);
    if (!stored)
        return;
    // Keep every song that reads; one bad element must not cost the rest.
    QList<Song> songs;
    bool lostSome = false;
    for (const JsonNode &element : stored->root.elements()) {
        if (auto song = Song::fromJson(element))
            songs.append(std::move(song).value());
        else
            lostSome = true;
    }
    m_recentSongs = songs;
    if (lostSome) {
        historystorage::setAside(m_settings, m_clock, key, stored->bytes);
        saveEvents();   // what could be read, so the same bad value is not met again
    }
    Q_EMIT recentSongsChanged();
}
