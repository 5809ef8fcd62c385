#pragma once

#include "detailviewmodel.h"

#include "core/models/ranklistitem.h"

// The screen of one rank list: its first page of songs (the screen's own request), the failure
// with a retry, play-all and row taps that both open the full player, and the heart. Starring
// stores the song count, so while the songs load the star waits for them, and after a failed
// load (nothing to count) the heart cannot star. Songs of a KuWo list carry the list's picture:
// after a load the first songs' covers are looked up by a KuWo search. Main thread.
class RankListDetailViewModel : public DetailViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sourceCode READ sourceCode WRITE setSourceCode NOTIFY boardChanged FINAL)
    Q_PROPERTY(QString boardId READ boardId WRITE setBoardId NOTIFY boardChanged FINAL)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY boardChanged FINAL)
    Q_PROPERTY(QString coverUrl READ coverUrl WRITE setCoverUrl NOTIFY boardChanged FINAL)
public:
    static constexpr int kMaxCoverSearches = 30;

    explicit RankListDetailViewModel(QObject *parent = nullptr);   // QML: the app's services
    RankListDetailViewModel(FavoritesStore *favorites, PlayerControl *player, CatalogSource *catalog,
                            ShellNavigation *navigation = nullptr, QObject *parent = nullptr);

    QString sourceCode() const { return m_sourceCode; }
    void setSourceCode(const QString &code);
    QString boardId() const { return m_board.boardId; }
    void setBoardId(const QString &id);
    QString name() const { return m_board.name; }
    void setName(const QString &name);
    QString coverUrl() const { return m_board.coverURL.value_or(QString()); }
    void setCoverUrl(const QString &url);

    const RankListItem &board() const { return m_board; }
    QString countText() const override;

    // Lower case without any white space: how names and artists are compared.
    static QString normalize(const QString &text);
    // The search result whose cover a rank-list row takes: the same song id, else the same
    // normalised name and artist, else the first; null when found is empty.
    static const Song *coverMatch(const Song &searched, const QList<Song> &found);

Q_SIGNALS:
    void boardChanged();

protected:
    QString targetKey() const override;
    void fetch(CatalogSource::Completion<QList<Song>> done) override;
    void loaded() override;
    bool showsErrors() const override { return true; }
    bool playAllOpensPlayer() const override { return true; }
    bool starNeedsSongs() const override { return true; }
    bool storeStarred() const override;
    void star(int total) override;
    void unstar() override;

private:
    void updateId();
    void applyCover(quint64 round, int row, const Song &searched, const Result<QList<Song>> &result);

    QString m_sourceCode;
    bool m_sourceKnown = false;
    RankListItem m_board;
    quint64 m_coverRound = 0;   // the cover look-ups of the latest load
};
