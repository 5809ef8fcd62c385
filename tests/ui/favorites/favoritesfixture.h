#pragma once

#include "core/library/favoritesmanager.h"
#include "core/player/track.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/files/filelocations.h"

#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real favourites store on a temporary folder, with a manual clock and a recorded queue.
class FavoritesFixture {
public:
    FavoritesFixture() : m_locations(FileLocations::under(m_root.path())) { QDir().mkpath(m_locations.tempDir); remake(); }

    FavoritesManager &manager() { return *m_manager; }
    MemorySettingsStore &settings() { return m_settings; }
    ManualClock &clock() { return m_clock; }
    const FileLocations &locations() const { return m_locations; }
    QString root() const { return m_root.path(); }
    const QList<std::pair<QList<Track>, int>> &played() const { return m_played; }
    // The latest toast the store asked for; empty when none was.
    QString lastToast() const { return m_toasts.isEmpty() ? QString() : m_toasts.last(); }

    // Builds the store afresh from what is stored.
    void remake()
    {
        m_manager.reset();
        m_manager = std::make_unique<FavoritesManager>(
            &m_settings, m_locations, &m_clock, [](MusicSource) -> MusicSourceProtocol * { return nullptr; },
            [this](const QList<Track> &tracks, int start) { m_played.append({tracks, start}); });
        QObject::connect(m_manager.get(), &FavoritesStore::toastRequested, m_manager.get(),
                         [this](const QString &text) { m_toasts << text; });
        // The stored lists are read off the main thread; tests start once they are.
        if (!m_manager->isLoaded())
            QSignalSpy(m_manager.get(), &FavoritesManager::loaded).wait(30000);
    }

    // Stores these playlists (the default one is added last when missing) and starred entries,
    // then rebuilds the store.
    void seed(const QList<FavoritePlaylist> &playlists, const QList<StarredPlaylist> &starred = {})
    {
        m_manager.reset();   // its own pending writes land first
        files::writeAtomically(m_locations.dataDir + u'/' + FavoritesManager::kPlaylistsFileName,
                               favoritesfile::encodePlaylists(playlists));
        files::writeAtomically(m_locations.dataDir + u'/' + FavoritesManager::kStarredFileName,
                               favoritesfile::encodeStarred(starred));
        remake();
    }

    // What is in the playlists file once the writes scheduled so far are done.
    QByteArray storedPlaylistsFile() const
    {
        m_manager->flush();
        QFile file(m_manager->playlistsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList storedOrder() const
    {
        QStringList ids;
        for (const FavoritePlaylist &p : m_manager->playlists())
            ids.append(p.id);
        return ids;
    }

    static FavoritedSong song(const QString &id, const QString &name, const QString &artist,
                              std::optional<QString> cover = std::nullopt, const QString &source = QStringLiteral("kw"))
    {
        return FavoritedSong{id, name, artist, std::move(cover), source, std::nullopt, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)};
    }

    static FavoritePlaylist playlist(const QString &id, const QString &name, const QList<FavoritedSong> &songs = {},
                                     int day = 1)
    {
        return FavoritePlaylist{id, name, QDateTime(QDate(2025, 1, day), QTime(0, 0), Qt::UTC), songs};
    }

    static StarredPlaylist starred(const QString &source, const QString &sourceId, const QString &title,
                                   std::optional<QString> type, std::optional<QString> author = std::nullopt,
                                   std::optional<QString> cover = std::nullopt, int day = 1)
    {
        StarredPlaylist s;
        s.id = source + (type == QStringLiteral("leaderboard") ? QStringLiteral("_leaderboard_") : QStringLiteral("_")) + sourceId;
        s.title = title;
        s.coverUrl = std::move(cover);
        s.source = source;
        s.sourcePlaylistId = sourceId;
        s.author = std::move(author);
        s.total = 30;
        s.starredAt = QDateTime(QDate(2025, 2, day), QTime(0, 0), Qt::UTC);
        s.type = std::move(type);
        return s;
    }

private:
    QTemporaryDir m_root;
    FileLocations m_locations;
    MemorySettingsStore m_settings;
    ManualClock m_clock;
    QList<std::pair<QList<Track>, int>> m_played;
    QStringList m_toasts;
    std::unique_ptr<FavoritesManager> m_manager;
};
