#pragma once

#include "songlistmodel.h"

#include "core/library/favoritesstore.h"
#include "core/player/playercontrol.h"
#include "core/services/catalogsource.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class ShellNavigation;

// What the two discover detail screens share: the screen's own request for its songs, the
// loading flag and error, play-all and row taps, and the heart. Each load asks afresh; only the
// latest request's answer is applied and only it ends the loading. A reload of the same list
// keeps the rows on screen until the answer replaces them; another list starts empty. Main
// thread.
class DetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the detail screens' view models")
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT FINAL)
    Q_PROPERTY(int songCount READ songCount NOTIFY songsChanged FINAL)
    Q_PROPERTY(QString countText READ countText NOTIFY songsChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    // The failure of the last load while there are no songs to show; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool isStarred READ isStarred NOTIFY starredChanged FINAL)
    Q_PROPERTY(bool canToggleStar READ canToggleStar NOTIFY starredChanged FINAL)
public:
    // What fills the space under the play-all bar.
    enum class Content { Songs, Placeholders, Error };
    Q_ENUM(Content)

    SongListModel *songs() { return &m_model; }
    const QList<Song> &songList() const { return m_songList; }
    int songCount() const { return m_model.count(); }
    virtual QString countText() const = 0;
    bool isLoading() const { return m_token != 0; }
    const QString &error() const { return m_error; }
    Content content() const;
    bool isStarred() const { return m_pendingStar || storeStarred(); }
    bool canToggleStar() const;

    // The screen came on screen: loads its songs again.
    Q_INVOKABLE void appeared() { load(); }
    Q_INVOKABLE void load();
    Q_INVOKABLE void playAll();
    Q_INVOKABLE void playRow(int row);
    Q_INVOKABLE void toggleStar();

Q_SIGNALS:
    void songsChanged();
    void isLoadingChanged();
    void errorChanged();
    void contentChanged();
    void starredChanged();

protected:
    DetailViewModel(FavoritesStore *favorites, PlayerControl *player, CatalogSource *catalog, ShellNavigation *navigation,
                    QObject *parent);

    CatalogSource *catalog() const { return m_catalog; }
    FavoritesStore *favorites() const { return m_favorites; }
    // Replaces the songs (same order, e.g. a found cover) without ending a load.
    void replaceSongs(const QList<Song> &songs);

    // The list the screen shows, or empty while its ids are incomplete.
    virtual QString targetKey() const = 0;
    virtual void fetch(CatalogSource::Completion<QList<Song>> done) = 0;
    // After the songs of a load were applied.
    virtual void loaded() {}
    virtual bool showsErrors() const = 0;
    virtual bool playAllOpensPlayer() const = 0;
    // The stored total is the song count, so starring waits for the songs.
    virtual bool starNeedsSongs() const = 0;
    virtual bool storeStarred() const = 0;
    virtual void star(int total) = 0;
    virtual void unstar() = 0;

private:
    void setToken(quint64 token);
    void setError(const QString &error);
    void setSongs(const QList<Song> &songs);
    void setPendingStar(bool pending);
    void updateContent();
    void play(int start, bool openPlayer);

    QPointer<FavoritesStore> m_favorites;
    QPointer<PlayerControl> m_player;
    ShellNavigation *m_navigation;
    QPointer<CatalogSource> m_catalog;
    QList<Song> m_songList;   // the rows' records, in order
    SongListModel m_model;
    QString m_error;
    QString m_loadedKey;       // the list the songs belong to
    bool m_loadedOk = false;   // a load of that list has succeeded
    bool m_pendingStar = false;
    quint64 m_token = 0;
    quint64 m_nextToken = 1;
    Content m_content = Content::Songs;
};
