pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// What the window shows over its tabs, made after the window's first frame: the full player
// (a sheet from the bottom, or a cover over the whole window) and the app's one toast.
Item {
    id: root
    required property ShellViewModel shell
    // The full player covers the tabs (their pages are not on screen).
    readonly property bool covering: cover.visible

    readonly property string playerScreen: "qrc:/qt/qml/Tavrin/Player/PlayerScreen.qml"

    // The latest message of the player, the favourites or the downloads. It sits at the top
    // centre, over the screens' titles and the player's grab handle, clear of the buttons at
    // both ends of the top bars and of the lists' first rows; it takes no clicks.
    Rectangle {
        id: toast
        objectName: "toast"
        parent: Overlay.overlay
        z: 1000
        visible: root.shell.toastText.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        width: Math.min(toastLabel.implicitWidth + 32, parent.width - 176)
        height: toastLabel.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.78)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.shell.toastText
        Text {
            id: toastLabel
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            text: root.shell.toastText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: "white"
        }
    }

    // The one focus ring of the window, over every sheet and dialog: where the keyboard is.
    FocusRing {
        id: focusRing
        window: root.Window.window
    }
    Rectangle {
        objectName: "focusRing"
        parent: Overlay.overlay
        z: 1001
        visible: focusRing.shown
        x: focusRing.rect.x - 3
        y: focusRing.rect.y - 3
        width: focusRing.rect.width + 6
        height: focusRing.rect.height + 6
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: Theme.veltunePink
    }

    Drawer {
        id: sheet
        objectName: "playerSheet"
        edge: Qt.BottomEdge
        width: root.Window.width
        height: root.Window.height * 0.94
        interactive: opened
        // The keyboard goes into the player while it is open and back to the page after.
        focus: true
        visible: root.shell.showFullPlayer && PlayerAppearanceManager.playerPresentation === PlayerAppearanceManager.Sheet
        onClosed: root.shell.showFullPlayer = false
        background: Rectangle { color: Theme.veltuneDarkBG; radius: 12 }
        Loader {
            anchors.fill: parent
            active: sheet.visible
            source: root.playerScreen
        }
    }
    Popup {
        id: cover
        objectName: "playerCover"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: root.Window.width
        height: root.Window.height
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        visible: root.shell.showFullPlayer && PlayerAppearanceManager.playerPresentation === PlayerAppearanceManager.FullScreen
        onClosed: root.shell.showFullPlayer = false
        Loader {
            anchors.fill: parent
            active: cover.visible
            source: root.playerScreen
        }
    }
}
