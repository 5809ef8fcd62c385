pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// Asks to confirm an action: confirm runs confirmed() and then closes.
VeltuneDialog {
    id: root
    property string confirmTitle: "确认"
    property string cancelTitle: "取消"
    property color confirmColor: Theme.veltunePink

    signal confirmed()

    onDismissRequested: root.presented = false
    onAcceptRequested: {
        root.confirmed()
        root.presented = false
    }

    RowLayout {
        width: parent.width
        spacing: Theme.spacingL
        DialogButton {
            objectName: "dialogCancelButton"
            Layout.topMargin: Theme.spacingM
            text: root.cancelTitle
            fill: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
            textColor: Theme.veltuneText
            fontSize: 15
            bold: false
            onClicked: root.presented = false
        }
        DialogButton {
            objectName: "dialogConfirmButton"
            Layout.topMargin: Theme.spacingM
            text: root.confirmTitle
            fill: root.confirmColor
            textColor: "white"
            fontSize: 15
            onClicked: {
                root.confirmed()
                root.presented = false
            }
        }
    }
}
