#pragma once

#include "core/models/musicsourceprotocol.h"
#include "core/services/qqmusic/qqmusicresponses.h"
#include "platform/net/urlsession.h"

#include <QObject>
#include <QPointer>

#include <functional>

// The QQMusic platform adapter. Stateless apart from its session: every operation builds one
// request, and its completion runs once (on the main thread, from the session; at once for a
// request that cannot be formed). Main thread only.
class QQMusicAPIService final : public MusicSourceProtocol {
public:
    // Decodes the platform's encrypted lyric texts (qrc, tqrc, rqrc). An empty lyric means
    // nothing could be decoded.
    using EncryptedLyricDecoder = std::function<Lyric(const std::optional<QString> &qrc,
                                                      const std::optional<QString> &tqrc,
                                                      const std::optional<QString> &rqrc)>;

    explicit QQMusicAPIService(UrlSession *session);
    static QQMusicAPIService *shared();

    // Without one, encrypted lyrics decode to nothing and fall back to the plain reading.
    void setEncryptedLyricDecoder(EncryptedLyricDecoder decoder) { m_decodeEncrypted = std::move(decoder); }

    QString id() const override { return musicsource::rawValue(MusicSource::qq); }
    QString name() const override { return musicsource::displayName(MusicSource::qq); }
    QList<SortOption> sortOptions() const override;

    void fetchTags(Completion<QList<TagCategory>> completion) override;
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override;
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) override;
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override;
    void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion) override;
    void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion) override;
    void fetchLyric(const QString &songId, Completion<Lyric> completion) override;

    // One platform song with the ten-member rawJson that scripts receive as musicInfo.
    static Song mapSongItem(const QQPlaylistDetailResponse::SongItem &item);

private:
    // The playlist-info service answers both the detail and the summary.
    void sendPlaylistInfo(const QString &id, std::function<void(Result<QByteArray>)> done);

    QPointer<UrlSession> m_session;
    QObject m_context;   // completions are dropped once the adapter is gone
    EncryptedLyricDecoder m_decodeEncrypted;
};
