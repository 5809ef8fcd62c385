#pragma once

#include "core/models/musicsourceprotocol.h"
#include "platform/net/urlsession.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class Clock;

// The built-in Orvek source: scrapes the song website's search page and asks the site for a
// preview address per song. Only song search is supported. Stateless apart from its session;
// completions run on the main thread (at once for answers that need no request).
class OrvekAPIService final : public MusicSourceProtocol {
public:
    // Preview look-ups of one search page that may run at once.
    static constexpr int kMaxConcurrentPreviewLookups = 6;
    // The preview look-ups of one page end by then: rows still waiting get no preview.
    static constexpr std::chrono::milliseconds kPreviewLookupDeadline{20000};

    // clock null: the system clock.
    explicit OrvekAPIService(UrlSession *session, Clock *clock = nullptr);
    static OrvekAPIService *shared();

    QString id() const override { return QStringLiteral("ov"); }
    QString name() const override { return QStringLiteral("Orvek"); }
    QList<SortOption> sortOptions() const override;

    void fetchTags(Completion<QList<TagCategory>> completion) override;
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override;
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) override;
    // Songs in page order; each carries "previewUrl" in its rawJson ("" when none was found).
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override;
    void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion) override;
    void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion) override;
    void fetchLyric(const QString &songId, Completion<Lyric> completion) override;

    // A playable http(s) address for the song (characters a strict parser refuses, such as
    // spaces, percent-encoded), or nothing; never an error.
    void fetchPreviewURL(const QString &songId, std::function<void(std::optional<QString>)> completion);

    struct SearchItem {
        QString songId;
        QString name;
        QString artist;
        std::optional<QString> coverURL;
    };
    // The result rows of one search page, in page order.
    static QList<SearchItem> parseSearchHTML(const QString &page);

private:
    void attachPreviewURLs(const QList<SearchItem> &items, Completion<QList<Song>> completion);

    QPointer<UrlSession> m_session;
    Clock *m_clock;
    QObject m_context;   // completions are dropped once the adapter is gone
};
