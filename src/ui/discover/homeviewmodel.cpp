/*
 * Connects the home screen's choices of platform, tag and sort order to SourceManager. Each choice
 * ends in fetch(), which asks for page 1; the playlists come back through
 * discoveredPlaylistsChanged into m_playlists. The selected tag also decides the mode: the
 * rank-list tag turns the square off, and no playlists are fetched for it here. m_sortOption is a
 * local copy that appeared() and chooseSource() take from the manager before fetching. Without a
 * manager the getters return empty values and the actions fetch nothing.
 */
#include "homeviewmodel.h"

#include "tagpickerlogic.h"

#include "appservices.h"
#include "playerappearancemanager.h"

#include "core/services/discovery/sourcemanager.h"

HomeViewModel::HomeViewModel(QObject *parent)
    : HomeViewModel(AppServices::instance().sourceManager(), AppServices::instance().appearance, parent)
{
}

HomeViewModel::HomeViewModel(SourceManager *sources, PlayerAppearanceManager *appearance, QObject *parent)
    : QObject(parent), m_sources(sources), m_appearance(appearance), m_selectedTag(hometags::defaultTag())
{
    if (m_sources) {
        // The manager may already hold playlists, and its change signal would not report those
        // again.
        m_playlists.setPlaylists(m_sources->discoveredPlaylists());
        connect(m_sources, &SourceManager::discoveredPlaylistsChanged, this, [this] {
            // The rows are replaced before loadingChanged goes out, because showSkeleton() reads
            // the row count.
            m_playlists.setPlaylists(m_sources->discoveredPlaylists());
            Q_EMIT loadingChanged();   // the skeleton depends on the list being empty
        });
        connect(m_sources, &SourceManager::isLoadingChanged, this, &HomeViewModel::loadingChanged);
        connect(m_sources, &SourceManager::currentTagsChanged, this, &HomeViewModel::tagCategoriesChanged);
        connect(m_sources, &SourceManager::currentSortOptionsChanged, this, &HomeViewModel::sortOptionsChanged);
        connect(m_sources, &SourceManager::currentSourceTypeChanged, this, &HomeViewModel::currentSourceChanged);
    }
    if (m_appearance) {
        // A change of the setting is applied at once, even after the first landing, since this
        // path does not look at m_landed.
        connect(m_appearance, &PlayerAppearanceManager::homeLandingStyleChanged, this,
                &HomeViewModel::applyLandingPreference);
    }
}

void HomeViewModel::setSelectedTag(const Tag &tag)
{
    if (tag == m_selectedTag)
        return;
    m_selectedTag = tag;
    Q_EMIT selectedTagChanged();
}

QVariantMap HomeViewModel::selectedTagVariant() const
{
    return hometags::toVariant(m_selectedTag);
}

void HomeViewModel::setSelectedTagVariant(const QVariantMap &tag)
{
    setSelectedTag(hometags::fromVariant(tag));
}

bool HomeViewModel::isRankListMode() const
{
    return m_selectedTag.id == hometags::kRankListId;
}

QString HomeViewModel::title() const
{
    return isRankListMode() ? QStringLiteral("排行榜") : QStringLiteral("歌单广场");
}

QVariantList HomeViewModel::sortOptions() const
{
    QVariantList out;
    if (!m_sources)
        return out;
    for (const SortOption &option : m_sources->currentSortOptions())
        out.append(QVariantMap{{QStringLiteral("name"), option.name}, {QStringLiteral("id"), option.id}});
    return out;
}

void HomeViewModel::setShowTagSelection(bool show)
{
    setTagSelection(show, true);
}

void HomeViewModel::setTagSelection(bool show, bool animated)
{
    // A call that changes nothing also leaves the animated flag as it was. Both values are set
    // before the signal because the two properties share it.
    if (show == m_showTagSelection)
        return;
    m_tagSelectionAnimated = animated;
    m_showTagSelection = show;
    Q_EMIT showTagSelectionChanged();
}

QVariantList HomeViewModel::tagCategories() const
{
    return m_sources ? hometags::categoriesToVariant(m_sources->currentTags()) : QVariantList();
}

QStringList HomeViewModel::sourceNames() const
{
    QStringList names;
    for (MusicSource source : SourceManager::availableSourceTypes())
        names.append(musicsource::displayName(source));
    return names;
}

int HomeViewModel::currentSourceIndex() const
{
    // Gives -1 without a manager, and also when the current platform is not among the available
    // ones.
    return m_sources ? int(SourceManager::availableSourceTypes().indexOf(m_sources->currentSourceType())) : -1;
}

QString HomeViewModel::currentSourceName() const
{
    return m_sources ? m_sources->currentSourceName() : QString();
}

QString HomeViewModel::currentSourceCode() const
{
    return m_sources ? musicsource::rawValue(m_sources->currentSourceType()) : QString();
}

bool HomeViewModel::isLoading() const
{
    return m_sources && m_sources->isLoading();
}

bool HomeViewModel::showSkeleton() const
{
    // A reload over existing rows keeps them on screen; only an empty list shows the skeleton.
    return isLoading() && m_playlists.rowCount() == 0;
}

void HomeViewModel::setSortOption(const QString &name)
{
    if (name == m_sortOption)
        return;
    m_sortOption = name;
    Q_EMIT sortOptionChanged();
}

void HomeViewModel::fetch(const Tag &tag, const QString &sortName)
{
    if (m_sources)
        m_sources->fetchPlaylists(tag, sortName, 1);
}

void HomeViewModel::applyLandingPreference()
{
    if (!m_appearance)
        return;
    const auto style = m_appearance->homeLandingStyle();
    // The tag changes only when the mode disagrees with the setting. With the Playlist style and
    // another square tag already picked, that tag stays instead of falling back to the default.
    // Nothing is loaded here.
    if (style == PlayerAppearanceManager::HomeLandingStyle::RankList && !isRankListMode())
        setSelectedTag(hometags::rankListTag());
    else if (style == PlayerAppearanceManager::HomeLandingStyle::Playlist && isRankListMode())
        setSelectedTag(hometags::defaultTag());
}

void HomeViewModel::appeared()
{
    // The setting decides the first landing (and every change of it); after that the mode the
    // user picked stays, also on return from a board or a playlist.
    if (!m_landed) {
        m_landed = true;
        applyLandingPreference();
    }
    // Playlists already held are kept, so coming back from a detail screen does not fetch again.
    if (!m_sources || isRankListMode() || !m_sources->discoveredPlaylists().isEmpty())
        return;
    setSortOption(m_sources->selectedSortName());
    fetch(m_selectedTag, m_sortOption);
}

void HomeViewModel::chooseSource(int index)
{
    const QList<MusicSource> &sources = SourceManager::availableSourceTypes();
    if (!m_sources || index < 0 || index >= sources.size())
        return;
    // The switch comes first, so that selectedSortName() below is read as the manager has it after
    // the change of platform. Selecting the default tag also drops the tag picked on the former
    // platform.
    m_sources->switchSource(sources.at(index));
    setSelectedTag(hometags::defaultTag());
    setSortOption(m_sources->selectedSortName());
    fetch(hometags::defaultTag(), m_sortOption);
}

void HomeViewModel::tapSort(int index)
{
    // The index is checked against the manager's current options: with 3 options, 0 to 2 are
    // accepted and 3 is ignored.
    if (!m_sources || index < 0 || index >= m_sources->currentSortOptions().size())
        return;
    setSortOption(m_sources->currentSortOptions().at(index).name);
    fetch(m_selectedTag, m_sortOption);
}

void HomeViewModel::tagSelected(const QVariantMap &tagMap)
{
    const Tag tag = hometags::fromVariant(tagMap);
    if (tag.id == hometags::kRankListId) {
        setSelectedTag(tag);
        return;
    }
    // Fetches the tag handed in and leaves m_selectedTag alone, so the title and the selected name
    // follow the property write, not this call.
    fetch(tag, m_sortOption);
}

void HomeViewModel::openTagSelection()
{
    setTagSelection(true, true);
}

void HomeViewModel::closeTagSelection()
{
    setTagSelection(false, true);
}

void HomeViewModel::closeTagSelectionAfterPick()
{
    setTagSelection(false, false);
}

QVariantMap HomeViewModel::playlistDetail(int row) const
{
    // A row outside the current list gives an empty map, which the caller has to expect when the
    // playlists were replaced in between.
    if (row < 0 || row >= m_playlists.playlists().size())
        return {};
    return HomePlaylistModel::detailProperties(m_playlists.playlists().at(row));
}
