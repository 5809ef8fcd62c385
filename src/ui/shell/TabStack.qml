pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// One tab's stack: its root screen and the detail screens pushed over it. Tells the page on
// top when it appears (see PageAppearance): a page that declares `signal appeared()` (or a
// function of that name) gets it called.
StackView {
    id: root
    property bool tabCurrent: false
    property bool covered: false

    // Shows the script library on top, unless it is there already.
    function openScriptLibrary() {
        if (root.currentItem && root.currentItem.objectName === "sourceManagerScreen")
            return
        root.push(ShellNavigation.scriptLibraryScreen)
    }

    // Whether the item is one of this stack's pages or lies inside one.
    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === root)
                return true
        }
        return false
    }

    Connections {
        target: ShellNavigation
        function onScreenRequested(from, screen, properties) {
            if (root.holds(from))
                root.push(screen, properties)
        }
    }

    PageAppearance {
        id: appearance
        top: root.currentItem
        tabCurrent: root.tabCurrent
        covered: root.covered
        onAppeared: page => {
            if (page && typeof page.appeared === "function")
                page.appeared()
            // The mini player floats over the page's foot: its lists keep room to scroll clear.
            if (page) {
                ShellUtils.keepRoomBelow(page)
                Qt.callLater(() => ShellUtils.keepRoomBelow(page))
            }
        }
    }
}
