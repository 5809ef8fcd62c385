#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class PlayerControl;
class PlayerAppearanceManager;

// The current track's lyric lines for the lyric page. The highlighted line is the one sung at
// the player's lyric reference time, found by a binary search once per progress tick; only the
// rows that gain or lose the highlight change. The player's lyric cursor asks for a scroll.
// Main thread.
class LyricListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by PlayerViewModel")
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged FINAL)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged FINAL)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged FINAL)
    // Per-style flags of the lyric layout setting.
    Q_PROPERTY(bool fadesEdges READ fadesEdges NOTIFY styleChanged FINAL)
    Q_PROPERTY(bool immersive READ immersive NOTIFY styleChanged FINAL)
    Q_PROPERTY(bool leftAligned READ leftAligned NOTIFY styleChanged FINAL)
public:
    enum Role { TextRole = Qt::UserRole + 1, TranslationRole, TimeRole, IsCurrentRole };
    Q_ENUM(Role)

    LyricListModel(PlayerControl *player, PlayerAppearanceManager *appearance, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int currentIndex() const { return m_currentIndex; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    QString emptyText() const;
    bool fadesEdges() const;
    bool immersive() const;
    bool leftAligned() const;

    // Font of a line in the current style: pixel size and QFont weight.
    Q_INVOKABLE int fontSize(bool current, bool translation) const;
    Q_INVOKABLE int fontWeight(bool current, bool translation) const;
    // The line box's width in a list this wide.
    Q_INVOKABLE double lineWidth(double areaWidth) const;
    // A tap on a line: playback moves to its start.
    Q_INVOKABLE void seekToLine(int row);
    // Looks for the sung line now (also done on every progress tick).
    Q_INVOKABLE void refreshCurrent();

Q_SIGNALS:
    void currentIndexChanged();
    void isEmptyChanged();
    void emptyTextChanged();
    void styleChanged();
    // The player's cursor moved to this row: bring it to the vertical centre.
    void scrollRequested(int row);

private:
    struct Row {
        QUuid id;
        QString text;
        QString translation;   // empty: none
        double time = 0;
    };
    void reload();
    void followCursor();

    PlayerControl *m_player;
    PlayerAppearanceManager *m_appearance;
    QList<Row> m_rows;
    QList<double> m_times;
    int m_currentIndex = -1;
};
