#pragma once

#include "homeplaylistmodel.h"

#include "core/models/records.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class PlayerAppearanceManager;
class SourceManager;

// The home tab: the playlist square of the current platform or, with the rank-list tag
// selected, the rank-list mode. Holds only the selected tag, the sort option and whether the
// tag picker shows; the platform, its tags, sort options and playlists live in SourceManager,
// which does every fetch. The landing preference decides the mode each time the screen
// appears. Main thread.
class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Written by the tag picker before it calls tagSelected().
    Q_PROPERTY(QVariantMap selectedTag READ selectedTagVariant WRITE setSelectedTagVariant NOTIFY selectedTagChanged FINAL)
    Q_PROPERTY(QString selectedTagId READ selectedTagId NOTIFY selectedTagChanged FINAL)
    Q_PROPERTY(QString selectedTagName READ selectedTagName NOTIFY selectedTagChanged FINAL)
    Q_PROPERTY(bool isRankListMode READ isRankListMode NOTIFY selectedTagChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY selectedTagChanged FINAL)
    Q_PROPERTY(QString sortOption READ sortOption NOTIFY sortOptionChanged FINAL)
    // [{name, id}] of the current platform, in the adapter's order.
    Q_PROPERTY(QVariantList sortOptions READ sortOptions NOTIFY sortOptionsChanged FINAL)
    Q_PROPERTY(bool showTagSelection READ showTagSelection WRITE setShowTagSelection NOTIFY showTagSelectionChanged FINAL)
    // Whether the last opening or closing of the tag picker is animated (a pick closes it at once).
    Q_PROPERTY(bool tagSelectionAnimated READ tagSelectionAnimated NOTIFY showTagSelectionChanged FINAL)
    Q_PROPERTY(QVariantList tagCategories READ tagCategories NOTIFY tagCategoriesChanged FINAL)
    Q_PROPERTY(QStringList sourceNames READ sourceNames CONSTANT FINAL)
    Q_PROPERTY(int currentSourceIndex READ currentSourceIndex NOTIFY currentSourceChanged FINAL)
    Q_PROPERTY(QString currentSourceName READ currentSourceName NOTIFY currentSourceChanged FINAL)
    Q_PROPERTY(QString currentSourceCode READ currentSourceCode NOTIFY currentSourceChanged FINAL)
    Q_PROPERTY(HomePlaylistModel *playlists READ playlists CONSTANT FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged FINAL)
    // Skeleton cards stand in while the first page of a list loads.
    Q_PROPERTY(bool showSkeleton READ showSkeleton NOTIFY loadingChanged FINAL)
public:
    static inline const QString kInitialSortOption = QStringLiteral("最新");

    explicit HomeViewModel(QObject *parent = nullptr);   // QML: the app's services
    HomeViewModel(SourceManager *sources, PlayerAppearanceManager *appearance, QObject *parent = nullptr);

    const Tag &selectedTag() const { return m_selectedTag; }
    void setSelectedTag(const Tag &tag);
    QVariantMap selectedTagVariant() const;
    void setSelectedTagVariant(const QVariantMap &tag);
    QString selectedTagId() const { return m_selectedTag.id; }
    QString selectedTagName() const { return m_selectedTag.name; }
    bool isRankListMode() const;
    QString title() const;
    QString sortOption() const { return m_sortOption; }
    QVariantList sortOptions() const;
    bool showTagSelection() const { return m_showTagSelection; }
    void setShowTagSelection(bool show);
    bool tagSelectionAnimated() const { return m_tagSelectionAnimated; }
    QVariantList tagCategories() const;
    QStringList sourceNames() const;
    int currentSourceIndex() const;
    QString currentSourceName() const;
    QString currentSourceCode() const;
    HomePlaylistModel *playlists() { return &m_playlists; }
    bool isLoading() const;
    bool showSkeleton() const;

    // Each time the screen comes on screen: the landing preference, then page 1 of the square
    // when it is empty and the screen shows the square.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void applyLandingPreference();
    // The platform menu, by index into sourceNames; the current platform reloads too.
    Q_INVOKABLE void chooseSource(int index);
    // A sort button, by index into sortOptions.
    Q_INVOKABLE void tapSort(int index);
    // The tag picker's callback, after it wrote selectedTag: the rank-list tag only switches
    // the mode (already done by the write); any other tag loads its page 1.
    Q_INVOKABLE void tagSelected(const QVariantMap &tag);
    // The tag button and the backdrop or close button, both animated.
    Q_INVOKABLE void openTagSelection();
    Q_INVOKABLE void closeTagSelection();
    // After a pick the picker goes at once.
    Q_INVOKABLE void closeTagSelectionAfterPick();
    // The properties the playlist detail screen is pushed with, for a row of playlists.
    Q_INVOKABLE QVariantMap playlistDetail(int row) const;

Q_SIGNALS:
    void selectedTagChanged();
    void sortOptionChanged();
    void sortOptionsChanged();
    void showTagSelectionChanged();
    void tagCategoriesChanged();
    void currentSourceChanged();
    void loadingChanged();

private:
    void setSortOption(const QString &name);
    void fetch(const Tag &tag, const QString &sortName);
    void setTagSelection(bool show, bool animated);

    QPointer<SourceManager> m_sources;
    QPointer<PlayerAppearanceManager> m_appearance;
    Tag m_selectedTag;
    bool m_landed = false;   // the landing preference was applied at the first appearance
    QString m_sortOption = kInitialSortOption;
    bool m_showTagSelection = false;
    bool m_tagSelectionAnimated = true;
    HomePlaylistModel m_playlists;
};
