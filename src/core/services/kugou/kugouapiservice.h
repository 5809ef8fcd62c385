#pragma once

#include "core/models/musicsourceprotocol.h"
#include "platform/net/urlsession.h"

#include <QObject>
#include <QPointer>

// The KuGou platform adapter over the platform's public web and mobile interfaces. Stateless
// apart from its session; completions run once on the main thread (at once for a request that
// cannot be formed). Platform answers whose status marks a failure are errors
// (adaptererror InvalidResponse), never empty results.
class KuGouAPIService final : public MusicSourceProtocol {
public:
    explicit KuGouAPIService(UrlSession *session);
    static KuGouAPIService *shared();

    QString id() const override { return musicsource::rawValue(MusicSource::kugou); }
    QString name() const override { return musicsource::displayName(MusicSource::kugou); }
    QList<SortOption> sortOptions() const override;

    void fetchTags(Completion<QList<TagCategory>> completion) override;
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override;
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) override;
    // 30 songs a page; sourceId is the file hash as KuGou writes it.
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override;
    void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion) override;
    void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion) override;
    // songId is the file hash. Two requests: the lyric search, then the KRC download. A song
    // without a lyric, or a lyric that cannot be decoded, gives an empty lyric.
    void fetchLyric(const QString &songId, Completion<Lyric> completion) override;

    // KRC download content (Base64 of "krc1" + XOR-masked zlib stream) to LRC text; empty when
    // it cannot be decoded.
    static QString decodeKrc(const QByteArray &base64Content);

private:
    void downloadLyric(const QString &lyricId, const QString &accessKey, Completion<Lyric> completion);

    QPointer<UrlSession> m_session;
    QObject m_context;   // completions are dropped once the adapter is gone
};
