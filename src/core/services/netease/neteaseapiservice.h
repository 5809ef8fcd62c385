#pragma once

#include "core/models/musicsourceprotocol.h"
#include "core/services/netease/neteasemodels.h"

#include <QObject>

class SettingsStore;
class UrlSession;

// The NetEase platform: playlist square and catalogue, lyrics (plain requests), and playlist
// detail, song details, summary and search through the encrypted forward endpoint.
class NetEaseAPIService final : public QObject, public MusicSourceProtocol {
    Q_OBJECT
public:
    static constexpr int kSongDetailBatch = 1000;

    NetEaseAPIService(UrlSession *session, SettingsStore *settings, QObject *parent = nullptr);
    static NetEaseAPIService *shared();

    QString id() const override { return musicsource::rawValue(MusicSource::netease); }
    QString name() const override { return musicsource::displayName(MusicSource::netease); }
    QList<SortOption> sortOptions() const override;

    void fetchTags(Completion<QList<TagCategory>> completion) override;
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override;
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) override;
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override;
    void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion) override;
    void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion) override;
    void fetchLyric(const QString &songId, Completion<Lyric> completion) override;

    // The forward request's pieces.
    static QString envelope(const QString &apiPath, const QString &params);
    // Lower-case hex of AES-128-ECB/PKCS7 under key (16 single-byte characters); nothing on failure.
    static std::optional<QString> encryptAES128ECB(const QString &text, const QString &key);
    static QString jsonText(const QString &text);   // a JSON string literal

private:
    // Sends the encrypted forward call; false (nothing sent) when the encryption failed.
    bool forward(const QString &apiPath, const QString &params, std::function<void(Result<QByteArray>)> done);
    void fetchSongDetails(QList<qint64> ids, QList<Song> gathered, Completion<QList<Song>> completion);
    QString forwardKey() const;

    UrlSession *m_session;
    SettingsStore *m_settings;
};
