/*
 * Builds an AudioPlayer on fakes for its media engine, scripts, adapters, clock, settings, history
 * and local files, so a test decides what each of them answers. PlayerFixture owns the fakes and
 * hands their addresses to the player in build(); a test sets answers, builds, acts on the player
 * and reads what the fakes recorded. URL and search answers of the script engine travel through
 * the event queue unless held, so call drainMainQueue() or advance() before checking results.
 * makeSong and addressedTracks supply songs to play.
 */
#pragma once

#include "core/models/audioqualitymanager.h"
#include "core/models/musicsourceprotocol.h"
#include "core/player/audioplayer.h"
#include "fakes/fakemediaengine.h"
#include "platform/defaults/settingsstore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

// Drains every queued main-thread hop (and what those hops queue in turn).
inline void drainMainQueue()
{
    // The fixed number of rounds lets a hop queue another hop and still have it run, while a chain
    // that keeps requeueing itself cannot hang the test. Nothing here waits for real time to pass.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A script engine whose answers the test chooses. Answers come on a later main-thread turn, or
// wait until the test releases them when holdUrlRequests is on.
class FakeScriptEngine final : public ScriptEngine {
    Q_OBJECT
public:
    // Keeps the arguments together with the completion, so a request can be answered long after
    // resolveMusicUrl has returned.
    struct UrlRequest {
        QString source;
        QJsonObject musicInfo;
        QString quality;
        int startIndex = 0;
        UrlCompletion completion;
    };
    using UrlAnswer = std::function<Result<ResolvedUrl>(const UrlRequest &)>;

    UrlAnswer urlAnswer;             // unset: every request fails
    // Looked at when a request comes in: switching it off later does not answer the requests
    // already held.
    bool holdUrlRequests = false;
    QList<UrlRequest> urlRequests;   // every request, in order
    // Entries stay after releaseHeld, so the index of a request does not shift when an earlier one
    // is answered.
    QList<UrlRequest> heldRequests;
    QHash<QString, Result<QList<Song>>> searchAnswers;   // by source; missing: an error
    QStringList searches;            // "source|keyword"
    bool holdSearches = false;
    // The result is picked when the search is made; changing searchAnswers afterwards does not
    // alter an answer already held here. The test calls the entries itself.
    QList<std::function<void()>> heldSearches;   // each answers one search
    QList<QVariantMap> sources;
    QString lastScript;
    bool ownTurns = false;   // answers as the script host does, each on a turn of its own
    ScriptLibrary *ownLibrary = nullptr;   // the library it loads by itself (none: it runs what it is handed)

    bool completesOnTurnsOfTheirOwn() const override { return ownTurns; }
    ScriptLibrary *library() const override { return ownLibrary; }
    static Error failure() { return Error{QStringLiteral("JSEngine"), -5, QStringLiteral("所有处理器执行均失败")}; }
    static ResolvedUrl answer(const QString &url) { return ResolvedUrl{url, QStringLiteral("测试脚本"), 0}; }

    void resolveMusicUrl(const QString &source, const QJsonObject &musicInfo, const QString &quality,
                         int startIndex, UrlCompletion completion) override
    {
        UrlRequest request{source, musicInfo, quality, startIndex, completion};
        // Recorded before the hold check, so held requests count here as well.
        urlRequests.append(request);
        if (holdUrlRequests) {
            heldRequests.append(request);
            return;
        }
        // The answer is worked out during the request, and just its delivery is put off. A
        // urlAnswer that reads test state therefore sees it as it was when the player asked.
        const Result<ResolvedUrl> result = urlAnswer ? urlAnswer(request) : Result<ResolvedUrl>(failure());
        // Queued so the completion does not run inside the caller that is still making the
        // request. With this as context, the call is dropped if the engine is destroyed first.
        QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
    }
    // Resolves only requests for source, with url; every other request fails.
    void resolveOnly(const QString &source, const QString &url)
    {
        // Replaces the previous urlAnswer as a whole. Source and url are captured by value, so the
        // rule outlives the arguments it was made from.
        urlAnswer = [source, url](const UrlRequest &r) -> Result<ResolvedUrl> {
            if (r.source == source)
                return answer(url);
            return failure();
        };
    }
    // Runs the completion directly, without a queue, so its effects start before this returns. The
    // index must lie within heldRequests.
    void releaseHeld(int index, const Result<ResolvedUrl> &result)
    {
        heldRequests.at(index).completion(result);
    }
    std::function<void()> onLyricRequest;   // runs at every lyric request, before its answer
    int lyricRequests = 0;
    void resolveCustomLyrics(const QString &, const QString &, TextCompletion completion) override
    {
        // Counted, and the hook run, before the failure is handed back in the same call; a hook
        // can thus change state that the completion will meet.
        noteLyricRequest();
        completion(Error{QStringLiteral("JSEngine"), -1, QStringLiteral("未找到请求处理器")});
    }
    void resolveLyrics(const QString &, const QJsonObject &, TextCompletion completion) override
    {
        noteLyricRequest();
        completion(Error{QStringLiteral("JSEngine"), -1, QStringLiteral("未找到请求处理器")});
    }
    // Both lyric paths come through here, so a song asked on each of them adds two to
    // lyricRequests.
    void noteLyricRequest()
    {
        ++lyricRequests;
        if (onLyricRequest)
            onLyricRequest();
    }
    void searchSongs(const QString &source, const QString &keyword, int, SongsCompletion completion) override
    {
        searches.append(source + QLatin1Char('|') + keyword);
        // A source with no entry fails like a script error, which differs from an entry holding an
        // empty list: that is a successful search without hits.
        const Result<QList<Song>> result = searchAnswers.value(source, Result<QList<Song>>(failure()));
        if (holdSearches)
            heldSearches.append([completion, result] { completion(result); });
        else
            QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
    }
    QList<QVariantMap> getRegisteredSources() const override { return sources; }
    // One count for every source; a test sets it to change how many handlers the player believes
    // there are.
    int handlerCount = 1;
    int getHandlerCount(const QString &) const override { return handlerCount; }
    QString lastResolvedScriptName() const override { return lastScript; }
    int lastResolvedHandlerIndex() const override { return 0; }
    // Ignores the scripts it is given and reports the reload at once, inside the call.
    void loadScripts(const QStringList &) override { Q_EMIT didReloadScripts(); }
};

// A platform adapter that only searches, from a canned answer.
class FakeSearchAdapter final : public MusicSourceProtocol {
public:
    // The code serves as both id and name.
    explicit FakeSearchAdapter(QString code) : m_code(std::move(code)) {}
    // Searches fail until a test puts a list here.
    Result<QList<Song>> answer = Error{QStringLiteral("MusicSourceError"), -2, {}};
    QStringList keywords;

    QString id() const override { return m_code; }
    QString name() const override { return m_code; }
    QList<SortOption> sortOptions() const override { return {}; }
    void fetchTags(Completion<QList<TagCategory>> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void fetchPlaylists(const std::optional<Tag> &, const QString &, int, Completion<QList<Playlist>> c) override
    {
        c(adaptererror::make(adaptererror::NoData));
    }
    void fetchPlaylistDetail(const QString &, Completion<QList<Song>> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void searchSongs(const QString &keyword, int, Completion<QList<Song>> c) override
    {
        // The keyword is noted first, then the reply comes in the same call, unlike the queued
        // answers of FakeScriptEngine.
        keywords.append(keyword);
        c(answer);
    }
    void searchPlaylists(const QString &, int, Completion<QList<Playlist>> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void fetchPlaylistSummary(const QString &, Completion<PlaylistSummary> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void fetchLyric(const QString &, Completion<Lyric> c) override { c(adaptererror::make(adaptererror::NoData)); }

private:
    QString m_code;
};

class FakeHistory final : public PlayHistoryRecorder {
public:
    QList<Song> starts;
    // Seconds listened with the song they were reported for; the song may be absent.
    QList<std::pair<double, std::optional<Song>>> listened;
    void recordTrackStart(const Song &song) override { starts.append(song); }
    void recordPlayback(double seconds, const std::optional<Song> &song) override { listened.append({seconds, song}); }
};

class FakeLocalTracks final : public LocalTrackLookup {
public:
    QHash<QString, LocalAudio> files;
    std::optional<LocalAudio> localAudio(const QString &songId) const override
    {
        // Ids are matched exactly, and an unknown id means no local copy.
        if (files.contains(songId))
            return files.value(songId);
        return std::nullopt;
    }
};

// One player with fakes for everything; settings may be prepared before build().
struct PlayerFixture {
    QTemporaryDir root;
    // Members are initialised in the order they are declared, so root has to stand above this
    // line.
    FileLocations files = FileLocations::under(root.path());
    FakeMediaEngine media;
    MemorySettingsStore settings;
    ManualClock clock;
    FakeScriptEngine scripts;
    FakeSearchAdapter kuwo{QStringLiteral("kw")};
    FakeSearchAdapter kugou{QStringLiteral("kg")};
    FakeHistory history;
    FakeLocalTracks localTracks;
    std::function<void(const QString &, std::function<void(std::optional<QString>)>)> orvek;
    std::unique_ptr<AudioQualityManager> quality;
    // Declared after the fakes and quality, so it is destroyed before the objects whose raw
    // pointers build() gave it.
    std::unique_ptr<AudioPlayer> player;
    // Every toast the player asked the shell for, in order, and the action each offered.
    QStringList toasts;
    QStringList toastActions;

    // adjust changes the dependencies before the player is made (extra parts of a test).
    AudioPlayer &build(bool restore = false, const std::function<void(AudioPlayer::Dependencies &)> &adjust = {})
    {
        // Made ahead of the dependencies, which take its raw pointer, and after the test has had
        // its chance to fill settings.
        quality = std::make_unique<AudioQualityManager>(&settings);
        AudioPlayer::Dependencies deps;
        deps.media = &media;
        deps.settings = &settings;
        deps.clock = &clock;
        deps.scripts = &scripts;
        deps.quality = quality.get();
        deps.files = files;
        // Just kw and kg have an adapter. Other codes get null, which is how a script source looks
        // to the player.
        deps.adapters = [this](const QString &code) -> MusicSourceProtocol * {
            return code == u"kw" ? static_cast<MusicSourceProtocol *>(&kuwo)
                 : code == u"kg" ? static_cast<MusicSourceProtocol *>(&kugou) : nullptr;
        };
        // Looks at orvek on each call, so a test may set or swap it after build(). While it is
        // unset, the answer is nullopt, given at once.
        deps.orvekPreview = [this](const QString &id, std::function<void(std::optional<QString>)> done) {
            if (orvek)
                orvek(id, std::move(done));
            else
                done(std::nullopt);
        };
        deps.localTracks = &localTracks;
        deps.history = &history;
        deps.restoreLastPlayback = restore;
        // Runs after the defaults are filled in, so whatever it changes wins, and before the
        // player is constructed from them.
        if (adjust)
            adjust(deps);
        player = std::make_unique<AudioPlayer>(deps);
        // Connected once the player exists: a toast sent from inside its constructor would not be
        // recorded. The two lists grow together, so equal indexes belong to one toast.
        QObject::connect(player.get(), &PlayerControl::toastRequested, player.get(),
                         [this](const QString &text, const QString &action) {
            toasts << text;
            toastActions << action;
        });
        return *player;
    }

    // The latest toast asked for, if any.
    std::optional<QString> lastToast() const
    {
        // Having no toast gives nullopt, which a test can tell apart from a toast with empty text.
        return toasts.isEmpty() ? std::nullopt : std::optional<QString>(toasts.last());
    }

    void advance(std::chrono::milliseconds by)
    {
        // Time moves first and the queue is drained after, so main-thread work set off by the new
        // time has run when this returns.
        clock.advance(by);
        drainMainQueue();
    }
};

// With the defaults a song has neither a sourceId nor raw JSON, so a test that needs a platform id
// must pass one.
inline Song makeSong(const QString &name, const QString &artist = QStringLiteral("歌手"),
                     MusicSource source = MusicSource::kuwo, const QString &sourceId = QString(),
                     std::optional<QString> customSource = std::nullopt, double duration = 200)
{
    Song s;
    s.name = name;
    s.artist = artist;
    s.source = source;
    s.sourceId = sourceId;
    s.customSourceId = std::move(customSource);
    s.duration = duration;
    return s;
}

// Tracks with stored https addresses, so they start without resolution.
inline QList<Track> addressedTracks(int n)
{
    QList<Track> tracks;
    for (int i = 0; i < n; ++i) {
        // The index goes into both name and address: for n = 3 the songs are 歌曲0 to 歌曲2 with files
        // 0.mp3 to 2.mp3, so either tells which track was started. Zero gives an empty list.
        tracks.append(Track(makeSong(QStringLiteral("歌曲%1").arg(i)),
                            QStringLiteral("https://media.example.org/%1.mp3").arg(i)));
    }
    return tracks;
}
