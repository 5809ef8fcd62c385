/*
 * Gives a test control over what a music platform and the script engine answer, when, and on which
 * thread. The test fills the public tables first and then lets the tested code call the fakes; a
 * call reads its entry at once, turns it into a result and queues the completion for a later turn.
 * A held entry delivers nothing: adapter searches and engine addresses keep the completion for the
 * test to answer, while lyrics and engine searches drop it. Counters and call lists grow before
 * the entry is looked up, so held requests show in them too.
 */
#pragma once

#include "core/engine/scriptengine.h"
#include "core/models/musicsourceprotocol.h"
#include "platform/dispatch/dispatch.h"

#include <QHash>
#include <QJsonObject>
#include <QTimer>

#include <functional>
#include <optional>

// Answers of the health test's fakes: a value, an error, or none (the call waits until the test
// answers it, or forever).
template <typename T>
struct Answer {
    // Hold is the default, so an Answer that nobody filled in leaves its caller waiting instead of
    // passing as an empty value.
    enum class Kind { Value, Failure, Hold } kind = Kind::Hold;
    T value{};
    QString error;
    static Answer of(T v) { return {Kind::Value, std::move(v), {}}; }
    static Answer failure(const QString &text) { return {Kind::Failure, T{}, text}; }
    static Answer hold() { return {}; }
};

// Callers must sort out Hold before they come here: a held answer would fall through to the last
// line and look like a success with an empty value.
template <typename T>
Result<T> toResult(const Answer<T> &answer)
{
    if (answer.kind == Answer<T>::Kind::Failure)
        return Error{QStringLiteral("fake"), -1, answer.error};
    return answer.value;
}

// Delivers on a later main-thread turn, as the real services do.
inline void later(std::function<void()> fn)
{
    dispatch::main(std::move(fn));
}

// Numbers from 1, so that songsNamed(2, "S") gives "S 1" and "S 2" with the ids "S-id-1" and
// "S-id-2". A count of zero gives an empty list.
inline QList<Song> songsNamed(int count, const QString &prefix)
{
    QList<Song> songs;
    for (int i = 0; i < count; ++i) {
        Song s;
        s.name = QStringLiteral("%1 %2").arg(prefix).arg(i + 1);
        s.artist = QStringLiteral("周杰伦");
        s.sourceId = QStringLiteral("%1-id-%2").arg(prefix).arg(i + 1);
        songs << s;
    }
    return songs;
}

// A platform adapter that answers the health test's search and lyric requests from its table.
class FakeHealthAdapter final : public MusicSourceProtocol {
public:
    explicit FakeHealthAdapter(QString id) : m_id(std::move(id)) {}

    Answer<QList<Song>> search = Answer<QList<Song>>::hold();
    Answer<Lyric> lyric = Answer<Lyric>::failure(QStringLiteral("无歌词"));
    int searchCalls = 0;
    int lyricCalls = 0;
    QStringList searchKeywords;
    // Completions of searches made while search was on hold, in the order of the calls.
    QList<Completion<QList<Song>>> heldSearches;
    // Answers from another thread instead of the main one.
    bool answerOffMainThread = false;

    // Gives the same songs to each waiting search, directly on the caller's thread whatever
    // answerOffMainThread says. The list is emptied afterwards, so that a second call does not
    // answer the same search twice.
    void answerHeldSearch(const QList<Song> &songs)
    {
        for (auto &c : heldSearches)
            c(songs);
        heldSearches.clear();
    }

    QString id() const override { return m_id; }
    QString name() const override { return m_id; }
    QList<SortOption> sortOptions() const override { return {}; }
    // The requests from here to the summary are outside the health test: they fail at once, inside
    // the call, and are not counted.
    void fetchTags(Completion<QList<TagCategory>> c) override { c(Error{}); }
    void fetchPlaylists(const std::optional<Tag> &, const QString &, int, Completion<QList<Playlist>> c) override { c(Error{}); }
    void fetchPlaylistDetail(const QString &, Completion<QList<Song>> c) override { c(Error{}); }
    void searchPlaylists(const QString &, int, Completion<QList<Playlist>> c) override { c(Error{}); }
    void fetchPlaylistSummary(const QString &, Completion<PlaylistSummary> c) override { c(Error{}); }

    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override
    {
        ++searchCalls;
        // Keyword and page in one text, as in "S 1#1", so a test can compare both with a single
        // string.
        searchKeywords << keyword + u'#' + QString::number(page);
        if (search.kind == Answer<QList<Song>>::Kind::Hold) {
            heldSearches << completion;
            return;
        }
        // The result is fixed while the call is made. Changing search afterwards affects later
        // calls only, not an answer already on its way.
        deliver([completion, result = toResult(search)] { completion(result); });
    }
    void fetchLyric(const QString &, Completion<Lyric> completion) override
    {
        ++lyricCalls;
        // The completion is not kept, so a held lyric request never ends; the caller has to get by
        // with its own timeout.
        if (lyric.kind == Answer<Lyric>::Kind::Hold)
            return;
        deliver([completion, result = toResult(lyric)] { completion(result); });
    }

private:
    // Both ways are asynchronous, so the completion runs after the request method has handed over
    // its work; only the thread differs.
    void deliver(std::function<void()> fn)
    {
        if (answerOffMainThread)
            dispatch::global(std::move(fn));
        else
            later(std::move(fn));
    }
    QString m_id;
};

// A script engine with declared sources whose answers come from tables keyed by source (and
// quality). Records every call and whether it was made on the main thread.
class FakeHealthEngine final : public ScriptEngine {
    Q_OBJECT
public:
    QList<QVariantMap> sources;
    QHash<QString, Answer<QList<Song>>> searches;          // by source; absent: no handler
    QHash<QString, Answer<QString>> urls;                  // by "source|quality"; absent: failure
    QHash<QString, Answer<QString>> lyrics;                // by source; absent: failure
    QStringList calls;                                     // "search src", "url src 128k", "lyric src"
    // Grows together with the "url" entries of calls, in the same order, and includes held and
    // failing requests.
    QList<QJsonObject> musicInfos;                         // of every address request
    // Goes to false at the first noted call from another thread and is not set back, so one check
    // at the end covers the whole run.
    bool allOnMainThread = true;

    struct HeldUrl {
        QString key;
        UrlCompletion completion;
    };
    QList<HeldUrl> heldUrls;

    // Answers the oldest held request with this key, such as "alpha|128k", and leaves others with
    // the same key waiting. Without a match nothing happens.
    void answerHeldUrl(const QString &key, const QString &url)
    {
        for (qsizetype i = 0; i < heldUrls.size(); ++i) {
            if (heldUrls.at(i).key == key) {
                // Taken off the list before it is called, so a completion that asks for another
                // address finds the list in order. The loop must end here, since its index no
                // longer fits.
                auto c = heldUrls.takeAt(i).completion;
                c(ResolvedUrl{url, QStringLiteral("fake"), 0});
                return;
            }
        }
    }

    void resolveMusicUrl(const QString &source, const QJsonObject &musicInfo, const QString &quality, int,
                         UrlCompletion completion) override
    {
        note(QStringLiteral("url %1 %2").arg(source, quality));
        musicInfos << musicInfo;
        const QString key = source + u'|' + quality;
        // A missing entry has to become a failure explicitly; a default Answer would be a hold.
        const auto answer = urls.value(key, Answer<QString>::failure(QStringLiteral("所有处理器执行均失败")));
        if (answer.kind == Answer<QString>::Kind::Hold) {
            heldUrls << HeldUrl{key, completion};
            return;
        }
        // Spelled out instead of using toResult, because the text in the table must be wrapped in
        // a ResolvedUrl.
        if (answer.kind == Answer<QString>::Kind::Failure)
            later([completion, e = answer.error] { completion(Error{QStringLiteral("fake"), -1, e}); });
        else
            later([completion, u = answer.value] { completion(ResolvedUrl{u, QStringLiteral("fake"), 0}); });
    }
    // Fails inside the call and leaves no entry in calls.
    void resolveCustomLyrics(const QString &, const QString &, TextCompletion completion) override
    {
        completion(Error{QStringLiteral("fake"), -1, QStringLiteral("未找到请求处理器")});
    }
    void resolveLyrics(const QString &source, const QJsonObject &, TextCompletion completion) override
    {
        note(QStringLiteral("lyric %1").arg(source));
        const auto answer = lyrics.value(source, Answer<QString>::failure(QStringLiteral("未能获取歌词")));
        if (answer.kind == Answer<QString>::Kind::Hold)
            return;
        later([completion, r = toResult(answer)] { completion(r); });
    }
    void searchSongs(const QString &source, const QString &, int, SongsCompletion completion) override
    {
        note(QStringLiteral("search %1").arg(source));
        // Must come before the lookup: value() for an unknown source gives a default Answer, which
        // is a hold, and the caller would wait for good instead of getting the error.
        if (!searches.contains(source)) {
            // As the engine does without a handler: at once, before returning.
            completion(Error{QStringLiteral("fake"), -1, QStringLiteral("未找到请求处理器")});
            return;
        }
        const auto answer = searches.value(source);
        if (answer.kind == Answer<QList<Song>>::Kind::Hold)
            return;
        later([completion, r = toResult(answer)] { completion(r); });
    }
    QList<QVariantMap> getRegisteredSources() const override { return sources; }
    // One handler for whatever source is asked, even one without an entry in searches.
    int getHandlerCount(const QString &) const override { return 1; }
    QString lastResolvedScriptName() const override { return {}; }
    int lastResolvedHandlerIndex() const override { return 0; }
    void loadScripts(const QStringList &) override {}

private:
    // Runs on the thread of the caller, which is what makes the thread check meaningful; it has to
    // be called before any work is queued.
    void note(const QString &call)
    {
        calls << call;
        if (!dispatch::isMainThread())
            allOnMainThread = false;
    }
};
