pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// A row that opens another page: icon, title, chevron.
AbstractButton {
    id: row
    property string symbol
    property string title

    width: parent ? parent.width : implicitWidth
    implicitHeight: 24 + 32
    text: title
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (row.enabled) row.clicked()

    background: Rectangle {
        color: row.pressed ? Qt.alpha(Theme.veltuneText, 0.06) : "transparent"
    }
    contentItem: RowLayout {
        spacing: Theme.spacingXl
        Item {
            Layout.leftMargin: Theme.spacingXl
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            SymbolIcon {
                anchors.centerIn: parent
                symbol: row.symbol
                size: Theme.iconMl
                color: Theme.veltunePink
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontCallout
            color: Theme.veltuneText
        }
        SymbolIcon {
            Layout.rightMargin: Theme.spacingXl
            symbol: "chevron.right"
            size: Theme.iconS
            color: Qt.alpha(Theme.gray, 0.5)
        }
    }
}
