pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A header chip: a text (or a symbol alone) on a card-coloured rounded background.
AbstractButton {
    id: control
    property string symbol
    property color tint: Theme.veltuneText
    property real fontSize: 16
    property bool semibold: false
    property real sidePadding: 12
    property string accessibleName: control.text

    leftPadding: control.symbol.length > 0 ? 10 : control.sidePadding
    rightPadding: leftPadding
    topPadding: control.symbol.length > 0 ? 10 : 8
    bottomPadding: topPadding
    Accessible.role: Accessible.Button
    Accessible.name: control.accessibleName
    Accessible.onPressAction: if (control.enabled) control.clicked()
    contentItem: Item {
        implicitWidth: control.symbol.length > 0 ? icon.width : label.implicitWidth
        implicitHeight: control.symbol.length > 0 ? icon.height : label.implicitHeight
        SymbolIcon {
            id: icon
            anchors.centerIn: parent
            visible: control.symbol.length > 0
            symbol: control.symbol
            size: control.fontSize
            color: control.tint
        }
        Text {
            id: label
            anchors.centerIn: parent
            visible: control.symbol.length === 0
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: control.fontSize
            font.weight: control.semibold ? Font.DemiBold : Font.Normal
            color: control.tint
        }
    }
    background: Rectangle {
        radius: Theme.radiusL
        color: Theme.veltuneCardBG
    }
}
