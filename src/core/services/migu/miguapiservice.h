#pragma once

#include "core/models/musicsourceprotocol.h"
#include "core/services/migu/migumodels.h"

#include <QObject>

class Clock;
class SettingsStore;
class UrlSession;

// The Migu platform: playlist square and tags, playlist songs and header, the signed mobile
// search, and a placeholder lyric (the platform's lyrics are not read).
class MiguAPIService final : public QObject, public MusicSourceProtocol {
    Q_OBJECT
public:
    // One fixed device for every installation, as the platform's own app sends.
    static inline const QString kDefaultDeviceId = QStringLiteral("7C2E9A41D05B3F8E6A17C4D92B0E58F3");
    static constexpr int kDetailPageSize = 100;
    static constexpr int kDetailMaxPages = 100;

    MiguAPIService(UrlSession *session, SettingsStore *settings, Clock *clock,
                   QString deviceId = kDefaultDeviceId, QObject *parent = nullptr);
    static MiguAPIService *shared();

    QString id() const override { return musicsource::rawValue(MusicSource::migu); }
    QString name() const override { return musicsource::displayName(MusicSource::migu); }
    QList<SortOption> sortOptions() const override;

    void fetchTags(Completion<QList<TagCategory>> completion) override;
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override;
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) override;
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override;
    void searchPlaylists(const QString &keyword, int page, Completion<QList<Playlist>> completion) override;
    void fetchPlaylistSummary(const QString &id, Completion<PlaylistSummary> completion) override;
    void fetchLyric(const QString &songId, Completion<Lyric> completion) override;

    // The text that the search signs, and its lower-case hex MD5.
    QString signedText(const QString &keyword, const QString &timestamp) const;
    static QString md5(const QString &text);
    // Song lengths as the platform writes them: seconds, m:s or h:m:s.
    static double parseDuration(const std::optional<QString> &text);
    static std::optional<QString> normalizeImageUrl(const std::optional<QString> &url);
    // Keeps Unicode letters, marks and digits; every other character becomes %XX of its UTF-8.
    static QString encodeKeyword(const QString &keyword);

private:
    struct DetailPaging;
    void fetchDetailPage(std::shared_ptr<DetailPaging> paging);
    // Builds and sends the signed search; false when no address could be formed.
    bool sendSearch(const QString &keyword, int page, bool playlists,
                    std::function<void(Result<QByteArray>)> done);
    static QList<MiguPlaylistItem> extractItems(const QList<MiguContentItem> &items);
    static std::optional<Playlist> toPlaylist(const MiguPlaylistItem &item);

    UrlSession *m_session;
    SettingsStore *m_settings;
    Clock *m_clock;
    QString m_deviceId;
};
