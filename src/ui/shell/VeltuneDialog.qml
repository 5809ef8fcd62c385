pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The in-view dialog: a modal popup over the whole window, a dimmed backdrop and one card in the
// middle. Keyboard focus stays inside while it is shown. The owner decides when it closes:
// Escape and a tap on the backdrop only emit dismissRequested(), Return emits acceptRequested().
Popup {
    id: root
    property bool presented: false
    property string title
    property string message
    default property alias content: body.data

    signal dismissRequested()
    signal acceptRequested()

    // Where the keyboard was when the dialog opened: it goes back there once the dialog has
    // gone, unless something else took it meanwhile.
    property Item focusBefore: null
    onAboutToShow: {
        const window = root.parent ? root.parent.Window.window : null
        root.focusBefore = window ? window.activeFocusItem : null
    }
    onClosed: {
        const item = root.focusBefore
        root.focusBefore = null
        const window = root.parent ? root.parent.Window.window : null
        if (item && item.visible && item.enabled && window
                && (!window.activeFocusItem || window.activeFocusItem === window.contentItem))
            item.forceActiveFocus(Qt.OtherFocusReason)
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: presented
    // The popup draws its own backdrop so a tap on it can be told apart from one on the card.
    Overlay.modal: Item {}
    background: null

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.animationDuration; easing.type: Easing.OutQuad }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.animationDuration; easing.type: Easing.OutQuad }
    }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: event => {
            event.accepted = true
            root.dismissRequested()
        }
        Keys.onReturnPressed: event => {
            event.accepted = true
            root.acceptRequested()
        }
        Keys.onEnterPressed: event => {
            event.accepted = true
            root.acceptRequested()
        }

        Rectangle {
            objectName: "dialogBackdrop"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.55)
            MouseArea {
                anchors.fill: parent
                onClicked: root.dismissRequested()
            }
        }

        Rectangle {
            id: card
            objectName: "dialogCard"
            anchors.centerIn: parent
            // 18 px from each side, but no wider than reads well: centred in a wide window.
            width: Math.min(parent.width - 36, 420)
            height: column.height + 32
            radius: Theme.radiusXl
            color: Theme.veltuneCardBG
            border.color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 1
            Accessible.role: Accessible.Dialog
            Accessible.name: root.title
            Accessible.description: root.message

            // Swallows taps inside the card so they never reach the backdrop.
            MouseArea { anchors.fill: parent }

            // A positioner rather than a layout: wrapped texts keep the height of their final width.
            Column {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: Theme.spacingXl
                spacing: Theme.spacingL
                Text {
                    width: parent.width
                    text: root.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontLarge
                    font.bold: true
                    color: Theme.veltuneText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    visible: root.message.length > 0
                    text: root.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontFootnote
                    font.weight: Font.Medium
                    color: Theme.veltuneSubText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Column {
                    id: body
                    width: parent.width
                }
            }
        }
    }
}
