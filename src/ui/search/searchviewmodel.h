#pragma once

#include "core/models/records.h"
#include "searchresultmodels.h"
#include "sharelinks.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class PlayerControl;
class Clock;
class FavoritesStore;
class MusicSourceProtocol;
class ScriptEngine;
struct AppServices;
class SearchHistoryManager;
class ShellNavigation;
class UrlSession;

// What the search tab works with: taken from the app's services, with its own tuning.
struct SearchDependencies {
    QHash<QString, MusicSourceProtocol *> nativeServices;   // "ov", "kw", "kg", "tx", "wy", "mg"
    ScriptEngine *scripts = nullptr;
    SearchHistoryManager *history = nullptr;
    PlayerControl *player = nullptr;
    // Opens the full player when a song is started.
    ShellNavigation *navigation = nullptr;
    FavoritesStore *favorites = nullptr;
    UrlSession *session = nullptr;
    Clock *clock = nullptr;
    ShareLinkTable links = ShareLinkTable::standard();
    QString dataDir;   // our own files below it may be played
    // One all-source page is shown with what came in by then, so a silent source cannot hold it.
    std::chrono::milliseconds allSourceDeadline{20000};
    std::chrono::milliseconds shortLinkTimeout = ShareLinkResolver::kShortLinkTimeout;

    // The parts of the app's services the search tab uses, with the standard tuning.
    static SearchDependencies from(const AppServices &services);
};

// The search tab's state: text, mode, sources, results of the current search page by page,
// shared playlist links and the search history. Main thread; answers from other threads are
// moved to it. Each search carries a token, so an answer of an older search is dropped.
class SearchViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(SearchMode searchMode READ searchMode WRITE setSearchMode NOTIFY searchModeChanged FINAL)
    Q_PROPERTY(QString searchModeTitle READ searchModeTitle NOTIFY searchModeChanged FINAL)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY searchModeChanged FINAL)
    Q_PROPERTY(QVariantList availableSources READ availableSourceRows NOTIFY availableSourcesChanged FINAL)
    Q_PROPERTY(QString selectedSourceId READ selectedSourceId WRITE setSelectedSourceId NOTIFY selectedSourceIdChanged FINAL)
    Q_PROPERTY(QStringList searchHistory READ searchHistory NOTIFY searchHistoryChanged FINAL)
    Q_PROPERTY(QVariantList historyChips READ historyChips NOTIFY searchHistoryChanged FINAL)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged FINAL)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged FINAL)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY canLoadMoreChanged FINAL)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool showsFooter READ showsFooter NOTIFY contentChanged FINAL)
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT FINAL)
    Q_PROPERTY(PlaylistResultListModel *playlists READ playlists CONSTANT FINAL)
public:
    enum class SearchMode { Songs, Playlists };
    Q_ENUM(SearchMode)
    // What the area below the search controls shows.
    enum class Content { Searching, History, Blank, NoResults, Results };
    Q_ENUM(Content)

    struct SimpleSource {
        QString id;
        QString name;
        bool isCustom = false;
        friend bool operator==(const SimpleSource &, const SimpleSource &) = default;
    };

    explicit SearchViewModel(QObject *parent = nullptr);
    SearchViewModel(SearchDependencies dependencies, QObject *parent);
    ~SearchViewModel() override;

    QString searchText() const { return m_searchText; }
    // Stores the text without its leading white space.
    void setSearchText(const QString &text);
    SearchMode searchMode() const { return m_searchMode; }
    void setSearchMode(SearchMode mode);
    QString searchModeTitle() const;
    QString placeholderText() const;
    const QList<SimpleSource> &availableSources() const { return m_sources; }
    QVariantList availableSourceRows() const;
    QString selectedSourceId() const { return m_selectedSourceId; }
    void setSelectedSourceId(const QString &id);
    QStringList searchHistory() const { return m_history; }
    QVariantList historyChips() const;
    bool isSearching() const { return m_isSearching; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool canLoadMore() const { return m_canLoadMore; }
    Content content() const;
    bool showsFooter() const;
    SongListModel *songs() const { return m_songs; }
    PlaylistResultListModel *playlists() const { return m_playlists; }
    const QList<Song> &searchResults() const { return m_songResults; }
    const QList<Playlist> &playlistResults() const { return m_playlists->playlists(); }

    Q_INVOKABLE void performSearch();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refreshSources();
    Q_INVOKABLE void loadHistory();
    Q_INVOKABLE void addHistory(const QString &term);
    Q_INVOKABLE void removeHistory(const QString &term);
    Q_INVOKABLE void clearHistory();

    // Screen actions.
    Q_INVOKABLE void switchSearchMode(SearchMode mode);
    Q_INVOKABLE void selectSource(const QString &id);
    Q_INVOKABLE void searchHistoryTerm(const QString &term);
    // Queues every song result, starts the one with songId and opens the full player.
    Q_INVOKABLE void playSong(const QString &songId);
    Q_INVOKABLE void toggleFavorite(const QString &songId);
    Q_INVOKABLE void openPlaylist(int row);

    static QList<Song> deduplicateSongs(const QList<Song> &songs);
    static QList<Playlist> deduplicatePlaylists(const QList<Playlist> &playlists);

Q_SIGNALS:
    void searchTextChanged();
    void searchModeChanged();
    void availableSourcesChanged();
    void selectedSourceIdChanged();
    void searchHistoryChanged();
    void isSearchingChanged();
    void isLoadingMoreChanged();
    void canLoadMoreChanged();
    void contentChanged();
    // A playlist row was tapped: the screen pushes the playlist's detail screen.
    void playlistDetailRequested(const QVariantMap &playlist);

private:
    struct FanOut;

    void doSearch(int page);
    void executeSearch(const SimpleSource &source, int page);
    void searchAcrossAllSourcesSongs(int page);
    void searchAcrossAllSourcesPlaylists(int page);
    void finishFanOut(const std::shared_ptr<FanOut> &fan);
    void showArrivedSongs(FanOut &fan, const QList<Song> &songs);
    void showArrivedPlaylists(FanOut &fan, const QList<Playlist> &playlists);
    void handleSearchResult(quint64 token, const Result<QList<Song>> &result, int page);
    void handlePlaylistSearchResult(quint64 token, const Result<QList<Playlist>> &result, int page);
    void handleDirectPlaylistTarget(quint64 token, const PlaylistLinkTarget &target);
    void fillDirectPlaylistBySongs(quint64 token, MusicSourceProtocol *service, const Playlist &fallback);
    void fillDirectPlaylistTotalBySongs(quint64 token, MusicSourceProtocol *service, const Playlist &playlist);
    void showSinglePlaylist(const Playlist &playlist);
    void resetLoadingState();
    void setSearching(bool on);
    void setLoadingMore(bool on);
    void setCanLoadMore(bool on);
    void showSongs(const QList<Song> &songs);
    void appendSongs(const QList<Song> &songs);
    void updateContent();

    SearchDependencies m_deps;
    ShareLinkResolver m_links;
    QList<Song> m_songResults;   // the song rows' records, in order
    SongListModel *m_songs;
    PlaylistResultListModel *m_playlists;
    QString m_searchText;
    SearchMode m_searchMode = SearchMode::Songs;
    QList<SimpleSource> m_sources;
    QString m_selectedSourceId = QStringLiteral("all");
    QStringList m_history;
    bool m_isSearching = false;
    bool m_isLoadingMore = false;
    bool m_canLoadMore = true;
    int m_currentPage = 1;
    quint64 m_token = 0;   // raised by every new search
    Content m_content = Content::Blank;
    bool m_showsFooter = false;
};
