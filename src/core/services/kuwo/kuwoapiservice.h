#pragma once

#include "core/models/musicsourceprotocol.h"
#include "platform/net/urlsession.h"

#include <QObject>
#include <QPointer>

// The KuWo platform adapter over the platform's public web interfaces. Stateless apart from its
// session; completions run once on the main thread (at once for a request that cannot be
// formed). Platform answers whose status marks a failure are errors (adaptererror
// InvalidResponse), never empty results.
class KuWoAPIService final : public MusicSourceProtocol {
public:
    explicit KuWoAPIService(UrlSession *session);
    static KuWoAPIService *shared();

    QString id() const override { return musicsource::rawValue(MusicSource::kuwo); }
    QString name() const override { return musicsource::displayName(MusicSource::kuwo); }
    QList<SortOption> sortOptions() const override;

    // Two requests, the catalogue and the hot tags; completes once both have answered. The hot
    // tags are a first "热门" category when they come; a failed catalogue fails the whole fetch.
    void fetchTags(Completion<QList<TagCategory>> completion) override;
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override;
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) override;
    // 30 songs a page; sourceId is the song id without its "MUSIC_" prefix.
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override;
    void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion) override;
    void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion) override;
    // A song without lyric lines gives an empty lyric.
    void fetchLyric(const QString &songId, Completion<Lyric> completion) override;

private:
    QPointer<UrlSession> m_session;
    QObject m_context;   // completions are dropped once the adapter is gone
};
