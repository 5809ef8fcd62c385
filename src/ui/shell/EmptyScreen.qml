pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The page of a tab whose screen is not there yet.
Page {
    id: root
    property string symbol
    background: Rectangle { color: Theme.veltuneDarkBG }
    header: Label {
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 28
        font.bold: true
        color: Theme.veltuneText
        padding: Theme.spacingXl
    }
    Column {
        anchors.centerIn: parent
        spacing: Theme.spacingL
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: root.symbol
            size: 48
            color: Theme.veltuneSubText
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            textFormat: Text.PlainText
            color: Theme.veltuneSubText
        }
    }
}
