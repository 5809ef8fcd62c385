#include "dragreorder.h"

#include "appfakes/fakefavoritesstore.h"

#include <QtTest>

#include <memory>

// The drag both reorderable favourites lists share: saves held from start to end, a move per
// row entered, one end however the drag stops.
class tst_DragReorder : public QObject {
    Q_OBJECT

    struct Drag {
        std::unique_ptr<FakeFavoritesStore> store = std::make_unique<FakeFavoritesStore>();
        QStringList events;
        DragReorder drag{store.get(),
                         [this](const QString &dragged, const QString &target) {
                             events << QStringLiteral("move %1 %2").arg(dragged, target);
                         },
                         [this] { events << QStringLiteral("dragging '%1'").arg(drag.draggingId()); }};
        QStringList saves() const { return store->calls.filter(QStringLiteral("DeferredSave")); }
    };

private Q_SLOTS:
    void dragMovesAndSavesOnce()
    {
        Drag d;
        d.drag.start(QStringLiteral("a"));
        QCOMPARE(d.drag.draggingId(), QStringLiteral("a"));
        d.drag.enter(QStringLiteral("a"));   // itself: nothing to move
        d.drag.enter(QStringLiteral("b"));
        d.drag.enter(QStringLiteral("c"));
        QCOMPARE(d.saves(), QStringList{QStringLiteral("beginDeferredSave")});
        d.drag.end();
        d.drag.end();   // a drop followed by the end of the drag: one end
        QCOMPARE(d.events, (QStringList{"dragging 'a'", "move a b", "move a c", "dragging ''"}));
        QCOMPARE(d.saves(), (QStringList{"beginDeferredSave", "endDeferredSave"}));
        d.drag.enter(QStringLiteral("b"));   // after the drag: nothing moves
        QCOMPARE(d.events.size(), 4);
    }

    // A new drag ends the one before it, so saves never stay held.
    void restartEndsTheFormerDrag()
    {
        Drag d;
        d.drag.start(QStringLiteral("a"));
        d.drag.start(QStringLiteral("b"));
        d.drag.end();
        QCOMPARE(d.saves(),
                 (QStringList{"beginDeferredSave", "endDeferredSave", "beginDeferredSave", "endDeferredSave"}));
        QCOMPARE(d.events, (QStringList{"dragging 'a'", "dragging ''", "dragging 'b'", "dragging ''"}));
    }

    void endWithoutDragOrStore()
    {
        Drag d;
        d.drag.end();
        QVERIFY(d.events.isEmpty());
        QVERIFY(d.saves().isEmpty());
        d.drag.start(QStringLiteral("a"));
        d.store.reset();
        d.drag.end();   // the store is gone: only the state clears
        QVERIFY(d.drag.draggingId().isEmpty());
        QCOMPARE(d.events.last(), QStringLiteral("dragging ''"));
    }
};

QTEST_GUILESS_MAIN(tst_DragReorder)
#include "tst_dragreorder.moc"
