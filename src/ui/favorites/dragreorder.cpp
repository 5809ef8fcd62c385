/*
 * Turns the rows a drag enters into moves, with m_draggingId marking the active drag and
 * m_holdingSaves making sure one hold on the store's saves is released at most once.
 */
#include "dragreorder.h"

#include "core/library/favoritesstore.h"

DragReorder::DragReorder(FavoritesStore *store, std::function<void(const QString &, const QString &)> move,
                         std::function<void()> draggingChanged)
    : m_store(store), m_move(std::move(move)), m_draggingChanged(std::move(draggingChanged))
{
}

void DragReorder::start(const QString &id)
{
    end();
    m_draggingId = id;
    m_store->beginDeferredSave();
    m_holdingSaves = true;
    m_draggingChanged();
}

void DragReorder::enter(const QString &targetId)
{
    // Entering the dragged row itself, or any row once end() has cleared the id, moves nothing.
    if (m_draggingId.isEmpty() || m_draggingId == targetId)
        return;
    m_move(m_draggingId, targetId);
}

void DragReorder::end()
{
    if (m_holdingSaves) {
        m_holdingSaves = false;
        if (m_store)
            m_store->endDeferredSave();
    }
    if (!m_draggingId.isEmpty()) {
        m_draggingId.clear();
        m_draggingChanged();
    }
}
