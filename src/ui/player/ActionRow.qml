pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A full-width action card of the more-actions sheet: icon and title in the tint.
AbstractButton {
    id: action
    property string symbol
    property color tint: Theme.veltuneText
    width: parent ? parent.width - 32 : 0
    x: 16
    height: 50
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: action.clicked()
    background: Rectangle { radius: Theme.radiusL; color: Theme.veltuneCardBG }
    contentItem: Row {
        spacing: Theme.spacingL
        leftPadding: 14
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: action.symbol
            size: Theme.iconMl
            color: action.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: action.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCallout
            color: action.tint
        }
    }
}
