#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class FavoritesStore;

// One drag that reorders rows of the favourites store, as the favourites screen and a playlist's
// screen both do it: the dragged row's id, a move for each row the drag enters, and the store's
// saves held from the start to the end of the drag, so the new order is written once. A drop
// on a row and the end of the drag elsewhere both end it; starting again ends the one before.
class DragReorder {
public:
    // move(dragged, target) moves the dragged row to the target's place; draggingChanged is
    // called after draggingId() changed.
    DragReorder(FavoritesStore *store, std::function<void(const QString &dragged, const QString &target)> move,
                std::function<void()> draggingChanged);

    const QString &draggingId() const { return m_draggingId; }
    void start(const QString &id);
    void enter(const QString &targetId);
    // Safe to call at any time, also with no drag or after the store is gone.
    void end();

private:
    QPointer<FavoritesStore> m_store;
    std::function<void(const QString &, const QString &)> m_move;
    std::function<void()> m_draggingChanged;
    QString m_draggingId;
    bool m_holdingSaves = false;
};
