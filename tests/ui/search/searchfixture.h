#pragma once

#include "appservices.h"

#include "core/library/favoritesmanager.h"
#include "core/library/searchhistorymanager.h"
#include "core/player/playerfixture.h"
#include "platform/dispatch/clock.h"
#include "searchviewmodel.h"
#include "shellnavigation.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <thread>

// A platform adapter whose answers come from another thread, as the real network ones may.
// Answers are canned per page; with hold on they wait until the test releases them, each from
// a thread of its own that is joined, so the test knows the answer is on its way to the main
// thread.
class ThreadedAdapter final : public MusicSourceProtocol {
public:
    explicit ThreadedAdapter(QString code) : m_code(std::move(code)) {}

    QHash<int, Result<QList<Song>>> songPages;         // missing page: an error
    QHash<int, Result<QList<Playlist>>> playlistPages;
    std::optional<Result<PlaylistSummary>> summary;     // none: an error
    std::optional<Result<QList<Song>>> detail;          // none: an error
    bool hold = false;
    QStringList calls;   // "songs|keyword|page", "playlists|…", "summary|id", "detail|id"

    static Error failure() { return adaptererror::make(adaptererror::NoData); }

    int heldCount() const { return int(m_held.size()); }
    // Answers the index-th held call (0 = oldest still held).
    void release(int index = 0)
    {
        std::function<void()> answer = m_held.takeAt(index);
        std::thread(answer).join();
    }
    void releaseAll()
    {
        while (!m_held.isEmpty())
            release(0);
    }

    QString id() const override { return m_code; }
    QString name() const override { return m_code; }
    QList<SortOption> sortOptions() const override { return {}; }
    void fetchTags(Completion<QList<TagCategory>> c) override { answer([c] { c(failure()); }); }
    void fetchPlaylists(const std::optional<Tag> &, const QString &, int, Completion<QList<Playlist>> c) override
    {
        answer([c] { c(failure()); });
    }
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> c) override
    {
        calls.append(QStringLiteral("detail|") + id);
        const Result<QList<Song>> r = detail.value_or(Result<QList<Song>>(failure()));
        answer([c, r] { c(r); });
    }
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> c) override
    {
        calls.append(QStringLiteral("songs|%1|%2").arg(keyword).arg(page));
        const Result<QList<Song>> r = songPages.value(page, Result<QList<Song>>(failure()));
        answer([c, r] { c(r); });
    }
    void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> c) override
    {
        calls.append(QStringLiteral("playlists|%1|%2").arg(keyword).arg(page));
        const Result<QList<Playlist>> r = playlistPages.value(page, Result<QList<Playlist>>(failure()));
        answer([c, r] { c(r); });
    }
    void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> c) override
    {
        calls.append(QStringLiteral("summary|") + id);
        const Result<PlaylistSummary> r = summary.value_or(Result<PlaylistSummary>(failure()));
        answer([c, r] { c(r); });
    }
    void fetchLyric(const QString &, Completion<Lyric> c) override { answer([c] { c(failure()); }); }

private:
    void answer(std::function<void()> fn)
    {
        if (hold)
            m_held.append(std::move(fn));
        else
            QThreadPool::globalInstance()->start(std::move(fn));
    }

    QString m_code;
    QList<std::function<void()>> m_held;
};

inline Song makeSong(const QString &name, const QString &artist, const QString &sourceId,
                     MusicSource source = MusicSource::kuwo, std::optional<QString> custom = std::nullopt)
{
    Song song;
    song.name = name;
    song.artist = artist;
    song.album = QStringLiteral("专辑");
    song.sourceId = sourceId;
    song.source = source;
    song.customSourceId = std::move(custom);
    return song;
}

inline Playlist makePlaylist(const QString &title, const QString &author, const QString &sourceId,
                             MusicSource source = MusicSource::kuwo, int total = 10)
{
    Playlist p;
    p.title = title;
    p.author = author;
    p.sourceId = sourceId;
    p.source = source;
    p.total = total;
    return p;
}

// The parts a search view model needs, all fakes or cheap real ones.
struct SearchFixture {
    SearchFixture()
        : history(&settings)
    {
        for (const char *code : {"ov", "kw", "kg", "tx", "wy", "mg"})
            adapters.insert(QString::fromLatin1(code), std::make_shared<ThreadedAdapter>(QString::fromLatin1(code)));
    }

    ThreadedAdapter &adapter(const char *code) { return *adapters.value(QString::fromLatin1(code)); }
    void holdAll()
    {
        for (auto &a : adapters)
            a->hold = true;
    }

    // The fakes as the app's services: what the search tab's QML constructor takes.
    AppServices services()
    {
        AppServices app;
        for (auto it = adapters.cbegin(); it != adapters.cend(); ++it)
            app.adapters.insert(it.key(), it.value().get());
        app.scripts = &scripts;
        app.searchHistory = &history;
        app.clock = &clock;
        app.player = player;
        app.favorites = favorites;
        app.dataDir = dataDir;
        app.navigation = &navigation;
        return app;
    }
    SearchDependencies deps() { return SearchDependencies::from(services()); }

    MemorySettingsStore settings;
    SearchHistoryManager history;
    FakeScriptEngine scripts;
    ManualClock clock;
    ShellNavigation navigation{nullptr};
    QHash<QString, std::shared_ptr<ThreadedAdapter>> adapters;
    AudioPlayer *player = nullptr;
    FavoritesManager *favorites = nullptr;
    QString dataDir;
};

// A real player and favourites store on fakes and a temporary folder.
struct PlayerParts {
    PlayerParts()
    {
        quality = std::make_unique<AudioQualityManager>(&settings);
        AudioPlayer::Dependencies deps;
        deps.media = &media;
        deps.settings = &settings;
        deps.clock = &clock;
        deps.scripts = &scripts;
        deps.quality = quality.get();
        deps.files = FileLocations::under(dir.path());
        deps.restoreLastPlayback = false;
        player = std::make_unique<AudioPlayer>(deps);
        favorites = std::make_unique<FavoritesManager>(
            &settings, FileLocations::under(dir.path()), &clock, [](MusicSource) { return nullptr; },
            [](const QList<Track> &, int) {});
        // The stored lists are read off the main thread; tests start once they are.
        if (!favorites->isLoaded())
            QSignalSpy(favorites.get(), &FavoritesManager::loaded).wait(30000);
    }
    QTemporaryDir dir;
    MemorySettingsStore settings;
    FakeMediaEngine media;
    FakeScriptEngine scripts;
    ManualClock clock;
    std::unique_ptr<AudioQualityManager> quality;
    std::unique_ptr<AudioPlayer> player;
    std::unique_ptr<FavoritesManager> favorites;
};
