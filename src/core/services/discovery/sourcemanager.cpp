/*
 * Keeps the discover lists in step with the chosen platform by numbering requests. Each fetch
 * takes the next number from one counter, stores it as the token of its list and gives the adapter
 * a callback that remembers it; an answer is published only while the two agree. A newer fetch
 * overwrites the token and switchSource zeroes it, so a late answer finds no match. A failed
 * answer ends its request but leaves the list as it was.
 */
#include "sourcemanager.h"

#include "core/models/musicsourceprotocol.h"
#include "core/services/sourceservices.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "core/services/discovery/mainhop.h"

SourceManager::SourceManager(SettingsStore *settings, AdapterLookup adapters, QObject *parent)
    : QObject(parent), m_settings(settings), m_adapters(std::move(adapters))
{
    // The first value is read, not written: an unknown stored text stays until the next switch.
    if (const auto source = musicsource::fromRawValue(settingkeys::read(*m_settings, settingkeys::kSelectedMusicSource)))
        m_source = *source;
    updateSortOptions();
    fetchTags();
}

SourceManager *SourceManager::shared()
{
    // Built on the first call and never deleted, so no destructor runs at exit.
    static SourceManager *manager = new SourceManager(SettingsStore::shared(), &serviceFor);
    return manager;
}

MusicSourceProtocol *SourceManager::adapter(MusicSource source) const
{
    return m_adapters ? m_adapters(source) : nullptr;
}

void SourceManager::setCurrentSourceType(MusicSource source)
{
    // Compared before the assignment, which would hide the change. The lists and tokens are left
    // alone here; switchSource resets them.
    const bool changed = source != m_source;
    m_source = source;
    settingkeys::write(*m_settings, settingkeys::kSelectedMusicSource, musicsource::rawValue(source));
    if (changed)
        Q_EMIT currentSourceTypeChanged();
}

QString SourceManager::currentSourceName() const
{
    return musicsource::displayName(m_source);
}

void SourceManager::setCurrentSongs(const QList<Song> &songs)
{
    if (songs == m_songs)
        return;
    m_songs = songs;
    Q_EMIT currentSongsChanged();
}

void SourceManager::setPlaylists(const QList<Playlist> &playlists)
{
    if (playlists == m_playlists)
        return;
    m_playlists = playlists;
    Q_EMIT discoveredPlaylistsChanged();
}

void SourceManager::setTags(const QList<TagCategory> &tags)
{
    m_tags = tags;   // categories carry fresh ids, so a new answer is always a change
    Q_EMIT currentTagsChanged();
}

void SourceManager::setToken(quint64 &token, quint64 value)
{
    // With square 5 and songs 6 running, clearing the square keeps isLoading true and sends no
    // signal.
    const bool wasLoading = isLoading();
    token = value;
    if (isLoading() != wasLoading)
        Q_EMIT isLoadingChanged();
}

void SourceManager::updateSortOptions()
{
    MusicSourceProtocol *current = adapter(m_source);
    const QList<SortOption> options = current ? current->sortOptions() : QList<SortOption>();
    if (options != m_sortOptions) {
        m_sortOptions = options;
        Q_EMIT currentSortOptionsChanged();
    }
    // The selection falls back to the new platform's first option, or to the default name when
    // there is none.
    const QString name = options.isEmpty() ? kDefaultSortName : options.first().name;
    if (name != m_selectedSortName) {
        m_selectedSortName = name;
        Q_EMIT selectedSortNameChanged();
    }
}

void SourceManager::switchSource(MusicSource source)
{
    // Must come first: updateSortOptions and fetchTags below read m_source.
    setCurrentSourceType(source);
    // Whatever still runs was asked for the platform left.
    m_tagsToken = 0;
    setToken(m_squareToken, 0);
    setToken(m_songsToken, 0);
    setPlaylists({});
    setCurrentSongs({});
    // setTags signals even for an empty list, hence the check.
    if (!m_tags.isEmpty())
        setTags({});
    updateSortOptions();
    fetchTags();
}

void SourceManager::fetchTags()
{
    MusicSourceProtocol *current = adapter(m_source);
    if (!current)
        return;
    const quint64 token = m_tagsToken = m_nextToken++;
    current->fetchTags(onMain<QList<TagCategory>>(this, [this, token](const Result<QList<TagCategory>> &result) {
        if (token != m_tagsToken)
            return;
        m_tagsToken = 0;
        if (result)
            setTags(*result);
    }));
}

void SourceManager::fetchPlaylists(const std::optional<Tag> &tag, const QString &sortOption, int page)
{
    MusicSourceProtocol *current = adapter(m_source);
    if (!current)
        return;
    const quint64 token = m_nextToken++;
    // If page 1 holds token 8 and page 2 then takes 9, answer 8 is dropped and loading lasts until
    // 9 arrives.
    setToken(m_squareToken, token);
    current->fetchPlaylists(tag, sortOption, page,
                            onMain<QList<Playlist>>(this, [this, token](const Result<QList<Playlist>> &result) {
        if (token != m_squareToken)
            return;
        // Cleared before the result is tested, so a failure also ends the loading state.
        setToken(m_squareToken, 0);
        if (result)
            setPlaylists(*result);
    }));
}

void SourceManager::fetchSongs(const QString &playlistID, std::optional<MusicSource> source)
{
    // A playlist may belong to another platform than the current one; all platforms share the one
    // songs token, so the latest request wins.
    MusicSourceProtocol *platform = adapter(source.value_or(m_source));
    if (!platform)
        return;
    const quint64 token = m_nextToken++;
    setToken(m_songsToken, token);
    platform->fetchPlaylistDetail(playlistID, onMain<QList<Song>>(this, [this, token](const Result<QList<Song>> &result) {
        if (token != m_songsToken)
            return;
        setToken(m_songsToken, 0);
        if (result)
            setCurrentSongs(*result);
    }));
}
