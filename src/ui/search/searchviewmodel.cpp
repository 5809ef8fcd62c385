/*
 * Runs the searches of the search tab, collects their answers into the song and playlist lists and
 * derives from them what the screen shows. performSearch starts a new search and loadMore asks for
 * the next page; both go through doSearch, which tries playlist links first, and executeSearch,
 * which asks one source or fans out to many. m_token is the shared thread through it all:
 * performSearch raises it, each request remembers its value, and an answer with an older value
 * leaves lists and flags alone. State changes end in updateContent, so the view follows lists,
 * text, mode, history and flags.
 */
#include "searchviewmodel.h"

#include "core/engine/scriptengine.h"
#include "core/library/favoritesstore.h"
#include "core/library/searchhistorymanager.h"
#include "core/models/musicsource.h"
#include "core/models/musicsourceprotocol.h"
#include "core/player/playercontrol.h"
#include "core/player/track.h"
#include "core/services/discovery/mainhop.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"
#include "searchtext.h"
#include "appservices.h"
#include "shellnavigation.h"

#include <QSet>

namespace {


// The id of the aggregate entry. It stands for a fan-out and not for a source, so the loops that
// collect sources to ask skip it.
const QString kAll = QStringLiteral("all");

struct BuiltIn {
    QString id;
    QString name;
};
// The built-in entries in the order the chips show them: the aggregate, the website, then every
// platform by its row.
const QList<BuiltIn> &builtIns()
{
    // Built once on first use; later calls return the same list, so ids and names stay fixed for
    // the run.
    static const QList<BuiltIn> list = [] {
        QList<BuiltIn> l{{kAll, QStringLiteral("全源聚合")}, {QStringLiteral("ov"), QStringLiteral("Orvek")}};
        for (const PlatformRow &row : musicsource::rows())
            l.append({row.code, row.displayName});
        return l;
    }();
    return list;
}

bool isBuiltInCode(const QString &id)
{
    for (const BuiltIn &b : builtIns()) {
        if (id != kAll && id == b.id)
            return true;
    }
    return false;
}

} // namespace

SearchDependencies SearchDependencies::from(const AppServices &services)
{
    // Copies what the app provides. The link resolver's inputs (links, shortLinkTimeout) and
    // allSourceDeadline are not set here and keep the values the struct gives them.
    SearchDependencies d;
    d.nativeServices = services.adapters;
    d.scripts = services.scripts;
    d.history = services.searchHistory;
    d.player = services.player;
    d.navigation = services.navigation;
    d.favorites = services.favorites;
    d.session = services.session;
    d.clock = services.clock;
    d.dataDir = services.dataDir;
    return d;
}

// One all-source page: the sources still out and the keys of the rows shown so far. Each
// source's rows are shown as its answer arrives; the last answer only ends the search.
struct SearchViewModel::FanOut {
    // The value of m_token when the page was asked for; a different current value means that a
    // newer search owns the lists.
    quint64 token = 0;
    int page = 1;
    bool playlists = false;
    // Answers still expected. It holds the full number before the first request goes out, so an
    // early answer cannot bring it to zero while others are yet to be asked.
    int pending = 0;
    // Set by the last answer or by the deadline, whichever comes first; answers arriving
    // afterwards are dropped.
    bool done = false;
    bool added = false;   // some source brought a row that is now on the list
    // Zero means that no timer is running.
    Clock::TimerId deadline = 0;
    // Name-and-artist or title-and-author keys of this page alone; each page starts with an empty
    // set.
    QSet<QString> keys;
};

SearchViewModel::SearchViewModel(QObject *parent)
    : SearchViewModel(SearchDependencies::from(AppServices::instance()), parent)
{
}

SearchViewModel::SearchViewModel(SearchDependencies dependencies, QObject *parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_links(m_deps.session, m_deps.links, m_deps.shortLinkTimeout),
      m_songs(new SongListModel(this)),
      m_playlists(new PlaylistResultListModel(this))
{
    m_songs->attach(m_deps.player, m_deps.favorites, nullptr);
    if (m_deps.scripts)
        connect(m_deps.scripts, &ScriptEngine::didReloadScripts, this, &SearchViewModel::refreshSources);
    // The view state depends on whether the visible list is empty, so changes of either list lead
    // to a new calculation.
    connect(m_songs, &SongListModel::countChanged, this, &SearchViewModel::updateContent);
    connect(m_playlists, &QAbstractItemModel::modelReset, this, &SearchViewModel::updateContent);
    connect(m_playlists, &QAbstractItemModel::rowsInserted, this, &SearchViewModel::updateContent);
    loadHistory();
    refreshSources();
}

SearchViewModel::~SearchViewModel() = default;

void SearchViewModel::setSearchText(const QString &text)
{
    // Trailing space stays, so a user can type the gap before the next word without the field
    // taking it away.
    const QString stored = searchtext::trimmedLeadingWhitespace(text);
    if (stored == m_searchText) {
        // The field may hold the untrimmed text: tell it to read the stored one back.
        if (stored != text)
            Q_EMIT searchTextChanged();
        return;
    }
    m_searchText = stored;
    Q_EMIT searchTextChanged();
    updateContent();
}

void SearchViewModel::setSearchMode(SearchMode mode)
{
    if (mode == m_searchMode)
        return;
    m_searchMode = mode;
    Q_EMIT searchModeChanged();
    updateContent();
}

QString SearchViewModel::searchModeTitle() const
{
    return m_searchMode == SearchMode::Songs ? QStringLiteral("歌曲") : QStringLiteral("歌单");
}

QString SearchViewModel::placeholderText() const
{
    return m_searchMode == SearchMode::Songs ? QStringLiteral("搜索歌曲、歌手...") : QStringLiteral("搜索歌单...");
}

QVariantList SearchViewModel::availableSourceRows() const
{
    QVariantList rows;
    for (const SimpleSource &s : m_sources)
        rows.append(QVariantMap{{QStringLiteral("id"), s.id}, {QStringLiteral("name"), s.name},
                                {QStringLiteral("isCustom"), s.isCustom}});
    return rows;
}

void SearchViewModel::setSelectedSourceId(const QString &id)
{
    if (id == m_selectedSourceId)
        return;
    m_selectedSourceId = id;
    Q_EMIT selectedSourceIdChanged();
}

QVariantList SearchViewModel::historyChips() const
{
    QVariantList chips;
    for (const QString &term : m_history)
        chips.append(QVariantMap{{QStringLiteral("term"), term},
                                 {QStringLiteral("label"), searchtext::displayHistoryText(term)}});
    return chips;
}

SearchViewModel::Content SearchViewModel::content() const
{
    return m_content;
}

bool SearchViewModel::showsFooter() const
{
    return m_showsFooter;
}

void SearchViewModel::updateContent()
{
    const bool listEmpty = m_searchMode == SearchMode::Songs ? m_songs->rowCount() == 0 : m_playlists->rowCount() == 0;
    Content content = Content::Results;
    // Rows that have come in already are shown while other sources are still out.
    if (m_isSearching && listEmpty)
        content = Content::Searching;
    else if (m_searchText.isEmpty())
        content = m_history.isEmpty() ? Content::Blank : Content::History;
    else if (listEmpty)
        content = Content::NoResults;
    // The footer waits for the search to end, so it is not offered below rows that other sources
    // are still adding to.
    const bool footer = m_canLoadMore && !listEmpty && !m_isSearching;
    if (content == m_content && footer == m_showsFooter)
        return;
    m_content = content;
    m_showsFooter = footer;
    Q_EMIT contentChanged();
}

void SearchViewModel::refreshSources()
{
    QList<SimpleSource> list;
    for (const BuiltIn &b : builtIns())
        list.append(SimpleSource{b.id, b.name, false});
    QList<SimpleSource> scripts;
    if (m_deps.scripts) {
        for (const QVariantMap &entry : m_deps.scripts->getRegisteredSources()) {
            const QVariant id = entry.value(QStringLiteral("id"));
            const QVariant name = entry.value(QStringLiteral("name"));
            // Entries come from scripts as loose maps, so one whose id or name is not a string is
            // left out instead of being converted.
            if (id.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString)
                continue;
            // A platform already listed as built-in is not listed a second time for a script that
            // serves it.
            if (isBuiltInCode(id.toString()))
                continue;
            scripts.append(SimpleSource{id.toString(), name.toString() + QStringLiteral(" (JS)"), true});
        }
    }
    // Sorting by id makes the order of the chips independent of the order in which the engine
    // reports its sources; the built-in entries stay in front.
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const SimpleSource &a, const SimpleSource &b) { return a.id < b.id; });
    list.append(scripts);
    // A script reload that leaves the same sources sends no signal, so the chips are not rebuilt
    // for it.
    if (list == m_sources)
        return;
    m_sources = list;
    Q_EMIT availableSourcesChanged();
}

void SearchViewModel::loadHistory()
{
    // The list is read back from the history manager after every change instead of being edited
    // here, so the chips show what it really kept. Without a manager the history is empty.
    const QStringList history = m_deps.history ? m_deps.history->getHistory() : QStringList();
    if (history == m_history)
        return;
    m_history = history;
    Q_EMIT searchHistoryChanged();
    updateContent();
}

void SearchViewModel::addHistory(const QString &term)
{
    if (m_deps.history)
        m_deps.history->add(term);
    loadHistory();
}

void SearchViewModel::removeHistory(const QString &term)
{
    if (m_deps.history)
        m_deps.history->remove(term);
    loadHistory();
}

void SearchViewModel::clearHistory()
{
    if (m_deps.history)
        m_deps.history->clear();
    loadHistory();
}

void SearchViewModel::setSearching(bool on)
{
    if (on == m_isSearching)
        return;
    m_isSearching = on;
    Q_EMIT isSearchingChanged();
    updateContent();
}

void SearchViewModel::setLoadingMore(bool on)
{
    if (on == m_isLoadingMore)
        return;
    m_isLoadingMore = on;
    Q_EMIT isLoadingMoreChanged();
}

void SearchViewModel::setCanLoadMore(bool on)
{
    if (on == m_canLoadMore)
        return;
    m_canLoadMore = on;
    Q_EMIT canLoadMoreChanged();
    updateContent();
}

void SearchViewModel::performSearch()
{
    const QString term = searchtext::trimmedWhitespace(m_searchText);
    if (term.isEmpty())
        return;
    addHistory(term);
    // From here on, answers to earlier requests no longer match. This has to come before the lists
    // are cleared and the new request is sent, or a late answer could mix its rows into the new
    // search.
    ++m_token;
    m_currentPage = 1;
    setCanLoadMore(true);
    setLoadingMore(false);
    // Switched on before the lists are emptied: in the other order, updateContent would see an
    // empty list with no search running and report NoResults for a moment.
    setSearching(true);
    showSongs({});
    m_playlists->setPlaylists({});
    doSearch(1);
}

void SearchViewModel::loadMore()
{
    // Allows one page at a time. The token is not raised, because the new page belongs to the same
    // search; a new search started meanwhile still makes its answer void.
    if (m_isSearching || m_isLoadingMore || !m_canLoadMore)
        return;
    setLoadingMore(true);
    ++m_currentPage;
    doSearch(m_currentPage);
}

void SearchViewModel::doSearch(int page)
{
    const auto it = std::find_if(m_sources.cbegin(), m_sources.cend(),
                                 [this](const SimpleSource &s) { return s.id == m_selectedSourceId; });
    if (it == m_sources.cend())
        return resetLoadingState();
    // A copy, because the link answer comes later and refreshSources may have replaced m_sources
    // by then.
    const SimpleSource source = *it;
    // The text may be a shared playlist link, which leads to one playlist and not to a keyword
    // search. Later pages skip this step, since a resolved link turns paging off.
    if (m_searchMode == SearchMode::Playlists && page == 1) {
        const quint64 token = m_token;
        QPointer<SearchViewModel> guard(this);
        m_links.resolve(m_searchText, source.id, this, [guard, token, source](std::optional<PlaylistLinkTarget> target) {
            dispatch::main([guard, token, source, target] {
                // The view model may be gone or a newer search may have started while the link was
                // being resolved. The guard has to be tested first, because reading m_token needs
                // a living object.
                if (!guard || token != guard->m_token)
                    return;
                if (target)
                    guard->handleDirectPlaylistTarget(token, *target);
                else
                    guard->executeSearch(source, 1);
            });
        });
        return;
    }
    executeSearch(source, page);
}

void SearchViewModel::executeSearch(const SimpleSource &source, int page)
{
    const quint64 token = m_token;
    const QString keyword = m_searchText;
    // Null when no adapter is registered under this id, as with a script source; the branches
    // below rely on that.
    MusicSourceProtocol *service = m_deps.nativeServices.value(source.id);
    if (m_searchMode == SearchMode::Songs) {
        auto done = onMain<QList<Song>>(this, [this, token, page](const Result<QList<Song>> &result) {
            handleSearchResult(token, result, page);
        });
        // The aggregate is tested first, then a native adapter, then a script. The fan-out brings
        // its own callbacks and does not use done.
        if (source.id == kAll)
            searchAcrossAllSourcesSongs(page);
        else if (service)
            service->searchSongs(keyword, page, done);
        else if (source.isCustom && m_deps.scripts)
            m_deps.scripts->searchSongs(source.id, keyword, page, done);
        else
            resetLoadingState();
        return;
    }
    auto done = onMain<QList<Playlist>>(this, [this, token, page](const Result<QList<Playlist>> &result) {
        handlePlaylistSearchResult(token, result, page);
    });
    if (source.id == kAll)
        searchAcrossAllSourcesPlaylists(page);
    else if (service)
        service->searchPlaylists(keyword, page, done);
    else
        done(QList<Playlist>());   // script sources have no playlist search
}

void SearchViewModel::searchAcrossAllSourcesSongs(int page)
{
    QStringList codes;
    for (const SimpleSource &s : m_sources) {
        if (s.id != kAll)
            codes.append(s.id);
    }
    auto fan = std::make_shared<FanOut>();
    fan->token = m_token;
    fan->page = page;
    fan->pending = int(codes.size());
    // Nobody would answer, so the page is ended here; otherwise the loading flags would stay on.
    if (codes.isEmpty())
        return finishFanOut(fan);
    const QString keyword = m_searchText;
    for (const QString &code : codes) {
        auto arrived = onMain<QList<Song>>(this, [this, fan](const Result<QList<Song>> &result) {
            // Late answers after the deadline stop here, before pending is counted down again.
            if (fan->done)
                return;
            // A failed source adds no rows but is still counted below, so one failure does not
            // hold up the others.
            if (result)
                showArrivedSongs(*fan, *result);
            if (--fan->pending == 0)
                finishFanOut(fan);
        });
        if (MusicSourceProtocol *service = m_deps.nativeServices.value(code))
            service->searchSongs(keyword, page, arrived);
        else if (m_deps.scripts)
            m_deps.scripts->searchSongs(code, keyword, page, arrived);
        else
            arrived(Error{QStringLiteral("Search"), -1, QString()});
    }
    // Started after the requests; if they have all been answered by now, no timer is needed. With
    // five sources of which three answered in time, the rows of those three stay and the two late
    // answers are dropped.
    if (!fan->done && m_deps.clock) {
        QPointer<SearchViewModel> guard(this);
        fan->deadline = m_deps.clock->schedule(m_deps.allSourceDeadline, [guard, fan] {
            // The timer has fired, so its id is cleared and finishFanOut does not try to cancel
            // it.
            fan->deadline = 0;
            if (guard && !fan->done)
                guard->finishFanOut(fan);
        });
    }
}

void SearchViewModel::searchAcrossAllSourcesPlaylists(int page)
{
    QList<MusicSourceProtocol *> services;
    for (const SimpleSource &s : m_sources) {
        // Script sources have no playlist search, so just the sources with a native adapter are
        // asked and counted in pending.
        if (MusicSourceProtocol *service = s.id == kAll ? nullptr : m_deps.nativeServices.value(s.id))
            services.append(service);
    }
    auto fan = std::make_shared<FanOut>();
    fan->token = m_token;
    fan->page = page;
    fan->playlists = true;
    fan->pending = int(services.size());
    if (services.isEmpty())
        return finishFanOut(fan);
    const QString keyword = m_searchText;
    for (MusicSourceProtocol *service : services) {
        service->searchPlaylists(keyword, page, onMain<QList<Playlist>>(this, [this, fan](const Result<QList<Playlist>> &result) {
            if (fan->done)
                return;
            if (result)
                showArrivedPlaylists(*fan, *result);
            if (--fan->pending == 0)
                finishFanOut(fan);
        }));
    }
    if (!fan->done && m_deps.clock) {
        QPointer<SearchViewModel> guard(this);
        fan->deadline = m_deps.clock->schedule(m_deps.allSourceDeadline, [guard, fan] {
            fan->deadline = 0;
            if (guard && !fan->done)
                guard->finishFanOut(fan);
        });
    }
}

void SearchViewModel::finishFanOut(const std::shared_ptr<FanOut> &fan)
{
    // Marked before the token is compared, so that a fan-out of an outdated search also takes no
    // further answers and releases its timer. The flags below belong to the newest search, and an
    // older one must not touch them.
    fan->done = true;
    if (fan->deadline && m_deps.clock)
        m_deps.clock->cancel(fan->deadline);
    fan->deadline = 0;
    if (fan->token != m_token)
        return;
    setSearching(false);
    setLoadingMore(false);
    // A page that brought nothing new ends the paging, as one source's empty page does.
    if (!fan->added)
        setCanLoadMore(false);
}

QList<Song> SearchViewModel::deduplicateSongs(const QList<Song> &songs)
{
    QSet<QString> seen;
    QList<Song> out;
    for (const Song &song : songs) {
        const QString key = searchtext::songDedupKey(song);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(song);
    }
    return out;
}

QList<Playlist> SearchViewModel::deduplicatePlaylists(const QList<Playlist> &playlists)
{
    QSet<QString> seen;
    QList<Playlist> out;
    for (const Playlist &playlist : playlists) {
        const QString key = searchtext::playlistDedupKey(playlist);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(playlist);
    }
    return out;
}

namespace {

// The rows of a later page whose content is not on the list yet.
template <typename Row>
QList<Row> unseen(const QList<Row> &shown, const QList<Row> &page, QString (*key)(const Row &))
{
    // Compares the page with the rows already shown, not with itself: two equal rows inside one
    // page both pass. The fan-out removes such repeats by its own keys beforehand.
    QSet<QString> known;
    for (const Row &row : shown)
        known.insert(key(row));
    QList<Row> fresh;
    for (const Row &row : page) {
        if (!known.contains(key(row)))
            fresh.append(row);
    }
    return fresh;
}

} // namespace

void SearchViewModel::showArrivedSongs(FanOut &fan, const QList<Song> &songs)
{
    if (fan.token != m_token)
        return;
    // Deduplicated against what earlier answers of this page showed; the first to answer stays.
    QList<Song> fresh;
    for (const Song &song : songs) {
        // The key leaves out the source: "Blue" by "Band" and "BLUE" by "band" both give
        // "blue|band", so the second is dropped whichever source sent it.
        const QString key = searchtext::songDedupKey(song);
        if (fan.keys.contains(key))
            continue;
        fan.keys.insert(key);
        fresh.append(song);
    }
    // Sources may repeat earlier results on a later page, so rows with a known source and platform
    // id are removed. The same song from another source passes, because its content key differs
    // and the name keys cover this page alone.
    if (fan.page > 1)
        fresh = unseen(m_songResults, fresh, searchtext::songContentKey);
    if (fresh.isEmpty())
        return;
    // Set only when a row really reaches the list; finishFanOut ends paging for a page where this
    // stays false.
    fan.added = true;
    appendSongs(fresh);
}

void SearchViewModel::showArrivedPlaylists(FanOut &fan, const QList<Playlist> &playlists)
{
    if (fan.token != m_token)
        return;
    QList<Playlist> fresh;
    for (const Playlist &playlist : playlists) {
        const QString key = searchtext::playlistDedupKey(playlist);
        if (fan.keys.contains(key))
            continue;
        fan.keys.insert(key);
        fresh.append(playlist);
    }
    if (fan.page > 1)
        fresh = unseen(m_playlists->playlists(), fresh, searchtext::playlistContentKey);
    if (fresh.isEmpty())
        return;
    fan.added = true;
    m_playlists->append(fresh);
}

void SearchViewModel::handleSearchResult(quint64 token, const Result<QList<Song>> &result, int page)
{
    if (token != m_token)
        return;
    setSearching(false);
    setLoadingMore(false);
    // A failed first page leaves an empty list, while a failed later page keeps the rows already
    // shown. Both end paging, so the footer does not offer the same failure again.
    if (!result) {
        if (page == 1)
            showSongs({});
        return setCanLoadMore(false);
    }
    if (result->isEmpty())
        return setCanLoadMore(false);
    if (page == 1)
        return showSongs(*result);
    const QList<Song> fresh = unseen(m_songResults, *result, searchtext::songContentKey);
    // A source that answers page after page with rows already shown would otherwise keep paging
    // going without end.
    if (fresh.isEmpty())
        return setCanLoadMore(false);
    appendSongs(fresh);
}

void SearchViewModel::handlePlaylistSearchResult(quint64 token, const Result<QList<Playlist>> &result, int page)
{
    if (token != m_token)
        return;
    setSearching(false);
    setLoadingMore(false);
    if (!result) {
        if (page == 1)
            m_playlists->setPlaylists({});
        return setCanLoadMore(false);
    }
    if (result->isEmpty())
        return setCanLoadMore(false);
    if (page == 1)
        return m_playlists->setPlaylists(*result);
    const QList<Playlist> fresh = unseen(m_playlists->playlists(), *result, searchtext::playlistContentKey);
    if (fresh.isEmpty())
        return setCanLoadMore(false);
    m_playlists->append(fresh);
}

void SearchViewModel::handleDirectPlaylistTarget(quint64 token, const PlaylistLinkTarget &target)
{
    const std::optional<MusicSource> platform = musicsource::fromRawValue(target.source);
    // A platform code not known here is treated as a first page without results, which also clears
    // the loading flags.
    if (!platform)
        return handlePlaylistSearchResult(token, QList<Playlist>(), 1);
    setCanLoadMore(false);
    setLoadingMore(false);
    // Holds what the link alone tells. It is the row to show when nothing better can be fetched,
    // and the base that fetched values are laid over.
    Playlist placeholder;
    placeholder.sourceId = target.id;
    placeholder.title = QStringLiteral("分享歌单 ") + target.id;
    placeholder.author = musicsource::displayName(*platform);
    placeholder.total = 0;
    placeholder.source = *platform;
    MusicSourceProtocol *service = m_deps.nativeServices.value(target.source);
    if (!service) {
        setSearching(false);
        return showSinglePlaylist(placeholder);
    }
    // The searching flag stays on until the summary or its fallback arrives. The adapter is held
    // as a plain pointer for a possible second request, so it must outlive the first one.
    service->fetchPlaylistSummary(target.id, onMain<PlaylistSummary>(this, [this, token, service, placeholder](
                                                                              const Result<PlaylistSummary> &result) {
        if (token != m_token)
            return;
        if (!result)
            return fillDirectPlaylistBySongs(token, service, placeholder);
        Playlist playlist = placeholder;
        // The filled-in row gets a new id, so its playlistId differs from that of the placeholder;
        // sourceId stays the same and is what opens the playlist.
        playlist.id = QUuid::createUuid();
        // Empty values of the summary do not replace those of the placeholder, so the row keeps a
        // title and an author.
        if (!result->title.isEmpty())
            playlist.title = result->title;
        if (!result->coverURL.isEmpty())
            playlist.coverURL = result->coverURL;
        playlist.playCount = result->playCount;
        playlist.description = result->description;
        if (!result->author.isEmpty())
            playlist.author = result->author;
        // A negative total counts as unknown, like 0. The row is shown with 0 first, and the song
        // list is then fetched to count it: 37 songs replace the row by one with total 37.
        playlist.total = std::max(0, result->total);
        setSearching(false);
        showSinglePlaylist(playlist);
        if (playlist.total == 0)
            fillDirectPlaylistTotalBySongs(token, service, playlist);
    }));
}

void SearchViewModel::fillDirectPlaylistBySongs(quint64 token, MusicSourceProtocol *service, const Playlist &fallback)
{
    service->fetchPlaylistDetail(fallback.sourceId, onMain<QList<Song>>(this, [this, token, fallback](
                                                                                  const Result<QList<Song>> &result) {
        if (token != m_token)
            return;
        // No summary arrived on this path, so the search is still marked as running and has to be
        // ended here, whether or not the songs came.
        setSearching(false);
        if (!result)
            return showSinglePlaylist(fallback);
        Playlist playlist = fallback;
        playlist.id = QUuid::createUuid();
        playlist.total = int(result->size());
        showSinglePlaylist(playlist);
    }));
}

void SearchViewModel::fillDirectPlaylistTotalBySongs(quint64 token, MusicSourceProtocol *service, const Playlist &playlist)
{
    service->fetchPlaylistDetail(playlist.sourceId, onMain<QList<Song>>(this, [this, token, playlist](
                                                                                  const Result<QList<Song>> &result) {
        // The row from the summary is already on screen, so a failed or empty answer leaves it as
        // it is.
        if (token != m_token || !result || result->isEmpty())
            return;
        Playlist filled = playlist;
        filled.id = QUuid::createUuid();
        filled.total = int(result->size());
        showSinglePlaylist(filled);
    }));
}

void SearchViewModel::showSinglePlaylist(const Playlist &playlist)
{
    m_playlists->setPlaylists({playlist});
}

void SearchViewModel::resetLoadingState()
{
    // The token is taken now and compared when the posted work runs, so a search started in
    // between keeps its loading flags.
    const quint64 token = m_token;
    dispatch::main(this, [this, token] {
        if (token != m_token)
            return;
        setSearching(false);
        setLoadingMore(false);
    });
}

void SearchViewModel::switchSearchMode(SearchMode mode)
{
    if (mode == m_searchMode)
        return;
    // The mode must change first, because performSearch reads it to choose what to ask for.
    // setSearchMode alone changes the mode without searching.
    setSearchMode(mode);
    if (!m_searchText.isEmpty())
        performSearch();
}

void SearchViewModel::selectSource(const QString &id)
{
    // Choosing the source that is already selected sends no signal, but the search below still
    // runs again.
    setSelectedSourceId(id);
    if (!m_searchText.isEmpty())
        performSearch();
}

void SearchViewModel::searchHistoryTerm(const QString &term)
{
    // performSearch takes its term from m_searchText, so the text has to be set first.
    setSearchText(term);
    performSearch();
}

void SearchViewModel::playSong(const QString &songId)
{
    const QList<Song> &songs = m_songResults;
    const QUuid id = QUuid::fromString(songId);
    int start = -1;
    QList<Track> queue;
    queue.reserve(songs.size());
    for (int i = 0; i < songs.size(); ++i) {
        // The whole result list becomes the queue, and the chosen song only sets the starting
        // place: the third of 20 results gives 20 tracks and start 2. An id that is not on the
        // list leaves start at -1, and the player is not touched.
        if (start < 0 && songs.at(i).id == id)
            start = i;
        queue.append(searchtext::trackFromSearchSong(songs.at(i), m_deps.dataDir));
    }
    if (start < 0 || !m_deps.player)
        return;
    m_deps.player->setPlaylist(queue, start);
    if (m_deps.navigation)
        m_deps.navigation->openFullPlayer();
}

void SearchViewModel::toggleFavorite(const QString &songId)
{
    if (!m_deps.favorites)
        return;
    const QUuid id = QUuid::fromString(songId);
    for (const Song &song : m_songResults) {
        if (song.id == id)
            return m_deps.favorites->toggleFavoriteInDefault(searchtext::trackFromSearchSong(song, m_deps.dataDir));
    }
}

void SearchViewModel::openPlaylist(int row)
{
    const QList<Playlist> &lists = m_playlists->playlists();
    // The row comes from the view and may no longer exist after a new search has replaced the
    // list.
    if (row < 0 || row >= lists.size())
        return;
    const Playlist &p = lists.at(row);
    // The values are copied into the map before the signal goes out, so a receiver does not depend
    // on the row staying in the list.
    Q_EMIT playlistDetailRequested(QVariantMap{
        {QStringLiteral("sourceId"), p.sourceId},
        {QStringLiteral("title"), p.title},
        {QStringLiteral("coverURL"), p.coverURL},
        {QStringLiteral("playCount"), p.playCount},
        {QStringLiteral("description"), p.description.value_or(QString())},
        {QStringLiteral("author"), p.author},
        {QStringLiteral("total"), p.total},
        {QStringLiteral("source"), musicsource::rawValue(p.source)},
    });
}

void SearchViewModel::showSongs(const QList<Song> &songs)
{
    // The songs and the rows made from them must change together: playSong, toggleFavorite and the
    // check for repeated rows read the songs, while the screen shows the rows.
    m_songResults = songs;
    QList<SongRow> rows;
    rows.reserve(songs.size());
    for (const Song &song : songs)
        rows.append(searchrows::songRow(song));
    m_songs->setRows(rows);
}

void SearchViewModel::appendSongs(const QList<Song> &songs)
{
    m_songResults.append(songs);
    // Rows are made for the new songs alone; those already shown are not rebuilt, so a page costs
    // the same however long the list is.
    QList<SongRow> rows;
    rows.reserve(songs.size());
    for (const Song &song : songs)
        rows.append(searchrows::songRow(song));
    m_songs->appendRows(rows);
}
