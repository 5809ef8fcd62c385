pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// What the window shows over its tabs, made after the window's first frame: the full player
// (a sheet from the bottom, or a cover over the whole window) and the app's one toast.
PlayerPresenterBase {
    id: root
    required property ShellViewModel shell
    covering: cover.visible
    playerIn: sheet.opened || cover.opened
    playerIsSheet: sheet.visible
    playerShown: sheet.visible || cover.visible

    readonly property string playerScreen: "qrc:/qt/qml/Tavrin/Player/PlayerScreen.qml"

    // The shell's flag opens and closes the popups. Not a binding on their visible: a popup that
    // closes by itself would fight it, and a quick reopen during the exit was lost in a binding
    // loop. A popup that starts to leave clears the flag at once, so that reopen is heard.
    property bool applying: false
    function applyShown() {
        applying = true
        const shown = root.shell.showFullPlayer
        const asSheet = PlayerAppearanceManager.playerPresentation === PlayerAppearanceManager.Sheet
        if (!shown || !asSheet)
            sheet.close()
        if (!shown || asSheet)
            cover.close()
        if (shown && asSheet)
            sheet.open()
        else if (shown)
            cover.open()
        applying = false
    }
    function userClosed() {
        if (!applying)
            root.shell.showFullPlayer = false
    }
    Connections {
        target: root.shell
        function onShowFullPlayerChanged() { root.applyShown() }
    }
    Connections {
        target: PlayerAppearanceManager
        function onPlayerPresentationChanged() { root.applyShown() }
    }
    Component.onCompleted: applyShown()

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
        width: Math.min(Math.max(toastLabel.implicitWidth, toastButton.visible ? toastButton.implicitWidth : 0) + 32,
                        parent.width - 176)
        height: toastRow.height + 20
        radius: Math.min(height / 2, 22)
        color: Qt.rgba(0, 0, 0, 0.78)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.shell.toastText
        Column {
            id: toastRow
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: Theme.spacingM
            Text {
                id: toastLabel
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.shell.toastText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: "white"
            }
            // A message that says what to do next offers it: the script library.
            AbstractButton {
                id: toastButton
                objectName: "toastActionButton"
                visible: root.shell.toastAction === "openScriptLibrary"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: buttonLabel.implicitWidth + 24
                implicitHeight: buttonLabel.implicitHeight + 10
                Accessible.role: Accessible.Button
                Accessible.name: buttonLabel.text
                Accessible.onPressAction: toastButton.clicked()
                onClicked: ShellNavigation.openScriptLibrary()
                background: Rectangle { radius: height / 2; color: Theme.veltunePink }
                contentItem: Text {
                    id: buttonLabel
                    text: "打开自定义源管理"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.fontFootnote
                    font.weight: Font.Medium
                    color: "white"
                }
            }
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
        radius: Theme.radiusM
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
        // A press on the seek bar belongs to the bar wherever the pointer goes: the sheet never
        // takes it over.
        interactive: opened && !(sheetPlayer.screen && sheetPlayer.screen.holdsPointer)
        // The keyboard goes into the player while it is open and back to the page after.
        focus: true
        onAboutToHide: root.userClosed()
        background: Rectangle { color: Theme.veltuneDarkBG; radius: Theme.radiusL }
        Loader {
            id: sheetPlayer
            anchors.fill: parent
            active: sheet.visible
            source: root.playerScreen
            readonly property PlayerScreenBase screen: item as PlayerScreenBase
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
        onAboutToHide: root.userClosed()
        Loader {
            anchors.fill: parent
            active: cover.visible
            source: root.playerScreen
        }
    }
}
