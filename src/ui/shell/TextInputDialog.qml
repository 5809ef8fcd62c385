pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// Asks for one line of text. Confirm is enabled only for non-blank text and runs confirmed();
// the owner closes the dialog (presented = false) once it has used the text.
VeltuneDialog {
    id: root
    property alias text: field.text
    property string placeholder: ""
    property string confirmTitle: "保存"
    property string cancelTitle: "取消"
    readonly property bool blank: ShellUtils.isBlank(field.text)

    signal confirmed()

    onDismissRequested: root.presented = false
    onAcceptRequested: {
        if (!root.blank)
            root.confirmed()
    }
    onOpened: field.forceActiveFocus()

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacingL

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: inputRow.implicitHeight + 24
            radius: Theme.radiusL
            color: Qt.rgba(0, 0, 0, 0.12)
            border.color: Qt.rgba(1, 1, 1, 0.08)
            RowLayout {
                id: inputRow
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                spacing: Theme.spacingMl
                SymbolIcon { symbol: "tag"; color: Theme.veltuneSubText; Accessible.ignored: true }
                TextField {
                    id: field
                    objectName: "dialogTextField"
                    Layout.fillWidth: true
                    placeholderText: root.placeholder
                    color: Theme.veltuneText
                    selectionColor: Theme.veltunePink
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    background: null
                    Accessible.role: Accessible.EditableText
                    Accessible.name: root.placeholder.length > 0 ? root.placeholder : root.title
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMl
            DialogButton {
                objectName: "dialogCancelButton"
                text: root.cancelTitle
                fill: Qt.rgba(0, 0, 0, 0.1)
                textColor: Theme.veltuneText
                onClicked: root.presented = false
            }
            DialogButton {
                objectName: "dialogConfirmButton"
                text: root.confirmTitle
                enabled: !root.blank
                fill: root.blank ? Qt.rgba(0, 0, 0, 0.1) : Theme.veltunePink
                textColor: root.blank ? Theme.veltuneSubText : "white"
                onClicked: root.confirmed()
            }
        }
    }
}
