#pragma once

#include "core/models/records.h"
#include "core/services/discovery/ranklistservice.h"

#include <QObject>

class SettingsStore;

// The discover screens' state: the current platform (remembered under "selectedMusicSource"),
// its tag categories and sort options, the playlist-square page on display, the songs of the
// open playlist and one loading flag. Asks the platform adapters and publishes what they
// return. An answer for a platform the user has left, or one overtaken by a newer request for
// the same list, is dropped. Main thread only.
class SourceManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(MusicSource currentSourceType READ currentSourceType WRITE setCurrentSourceType NOTIFY currentSourceTypeChanged FINAL)
    Q_PROPERTY(QString currentSourceName READ currentSourceName NOTIFY currentSourceTypeChanged FINAL)
    Q_PROPERTY(QList<Song> currentSongs READ currentSongs WRITE setCurrentSongs NOTIFY currentSongsChanged FINAL)
    Q_PROPERTY(QList<Playlist> discoveredPlaylists READ discoveredPlaylists NOTIFY discoveredPlaylistsChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(QList<TagCategory> currentTags READ currentTags NOTIFY currentTagsChanged FINAL)
    Q_PROPERTY(QList<SortOption> currentSortOptions READ currentSortOptions NOTIFY currentSortOptionsChanged FINAL)
    Q_PROPERTY(QString selectedSortName READ selectedSortName NOTIFY selectedSortNameChanged FINAL)

public:
    static inline const QString kDefaultSortName = QStringLiteral("最新");

    // Reads the stored platform (kuwo when absent or unknown; nothing is written), loads its
    // sort options and starts its tag request.
    SourceManager(SettingsStore *settings, AdapterLookup adapters, QObject *parent = nullptr);
    static SourceManager *shared();

    MusicSource currentSourceType() const { return m_source; }
    // Stores the platform, also when it is the current one.
    void setCurrentSourceType(MusicSource source);
    QString currentSourceName() const;
    static const QList<MusicSource> &availableSourceTypes() { return musicsource::allCases(); }
    const QList<Song> &currentSongs() const { return m_songs; }
    // The playlist screen empties the list before it asks for a playlist's songs.
    void setCurrentSongs(const QList<Song> &songs);
    const QList<Playlist> &discoveredPlaylists() const { return m_playlists; }
    bool isLoading() const { return m_squareToken != 0 || m_songsToken != 0; }
    const QList<TagCategory> &currentTags() const { return m_tags; }
    const QList<SortOption> &currentSortOptions() const { return m_sortOptions; }
    const QString &selectedSortName() const { return m_selectedSortName; }

    // Makes source current, empties the square, the songs and the tags, loads its sort options
    // and requests its tags. Answers still running for the platform left are dropped.
    void switchSource(MusicSource source);
    void fetchTags();
    // One page (from 1) of the current platform's square; sortOption is an option's name.
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sortOption = kDefaultSortName, int page = 1);
    // The songs of a playlist of source (the current platform when absent).
    void fetchSongs(const QString &playlistID, std::optional<MusicSource> source = std::nullopt);

Q_SIGNALS:
    void currentSourceTypeChanged();
    void currentSongsChanged();
    void discoveredPlaylistsChanged();
    void isLoadingChanged();
    void currentTagsChanged();
    void currentSortOptionsChanged();
    void selectedSortNameChanged();

private:
    MusicSourceProtocol *adapter(MusicSource source) const;
    void updateSortOptions();
    void setPlaylists(const QList<Playlist> &playlists);
    void setTags(const QList<TagCategory> &tags);
    // Sets a running-request token; isLoadingChanged when the flag changes.
    void setToken(quint64 &token, quint64 value);

    SettingsStore *m_settings;
    AdapterLookup m_adapters;
    MusicSource m_source = MusicSource::kuwo;
    QList<Song> m_songs;
    QList<Playlist> m_playlists;
    QList<TagCategory> m_tags;
    QList<SortOption> m_sortOptions;
    QString m_selectedSortName = kDefaultSortName;
    // Tokens of the running requests (0: none); an answer whose token is no longer current is
    // dropped, and only the current square and song requests hold isLoading.
    quint64 m_nextToken = 1;
    quint64 m_tagsToken = 0;
    quint64 m_squareToken = 0;
    quint64 m_songsToken = 0;
};
