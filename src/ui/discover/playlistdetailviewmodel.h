#pragma once

#include "detailviewmodel.h"

#include "core/models/records.h"

// The screen of one platform playlist. Its songs are its own request, so another playlist's
// answer, the playlist square's loading or a second copy of the screen in another tab never
// touch it. Play-all starts the queue without opening the full player; a row opens it. The heart
// stars the playlist with the total the opener gave. Main thread.
class PlaylistDetailViewModel : public DetailViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The platform's code ("kw", "kg", "tx", "wy", "mg") and its playlist id.
    Q_PROPERTY(QString sourceCode READ sourceCode WRITE setSourceCode NOTIFY playlistChanged FINAL)
    Q_PROPERTY(QString playlistId READ playlistId WRITE setPlaylistId NOTIFY playlistChanged FINAL)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY playlistChanged FINAL)
    Q_PROPERTY(QString coverUrl READ coverUrl WRITE setCoverUrl NOTIFY playlistChanged FINAL)
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY playlistChanged FINAL)
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY playlistChanged FINAL)
    Q_PROPERTY(QString playCount READ playCount WRITE setPlayCount NOTIFY playlistChanged FINAL)
public:
    explicit PlaylistDetailViewModel(QObject *parent = nullptr);   // QML: the app's services
    PlaylistDetailViewModel(FavoritesStore *favorites, PlayerControl *player, CatalogSource *catalog,
                            ShellNavigation *navigation = nullptr, QObject *parent = nullptr);

    QString sourceCode() const { return m_sourceCode; }
    void setSourceCode(const QString &code);
    QString playlistId() const { return m_playlist.sourceId; }
    void setPlaylistId(const QString &id);
    QString title() const { return m_playlist.title; }
    void setTitle(const QString &title);
    QString coverUrl() const { return m_playlist.coverURL; }
    void setCoverUrl(const QString &url);
    QString author() const { return m_playlist.author; }
    void setAuthor(const QString &author);
    int total() const { return m_playlist.total; }
    void setTotal(int total);
    QString playCount() const { return m_playlist.playCount; }
    void setPlayCount(const QString &count);

    // The playlist as the favourites see it; valid once the code names a platform.
    const Playlist &playlist() const { return m_playlist; }
    QString countText() const override;

Q_SIGNALS:
    void playlistChanged();

protected:
    QString targetKey() const override;
    void fetch(CatalogSource::Completion<QList<Song>> done) override;
    bool showsErrors() const override { return false; }
    bool playAllOpensPlayer() const override { return false; }
    bool starNeedsSongs() const override { return false; }
    bool storeStarred() const override;
    void star(int total) override;
    void unstar() override;

private:
    template <typename T>
    void set(T &field, const T &value);

    QString m_sourceCode;
    bool m_sourceKnown = false;
    Playlist m_playlist;
};
