pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The "播放全部" button at the leading edge of its bar.
Item {
    id: root
    signal clicked()

    implicitHeight: button.implicitHeight + 20

    AbstractButton {
        id: button
        objectName: "playAllButton"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "播放全部"
        topPadding: Theme.spacingL
        bottomPadding: Theme.spacingL
        leftPadding: 30
        rightPadding: 30
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: root.clicked()
        onClicked: root.clicked()
        contentItem: Row {
            spacing: Theme.spacingM
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "play.circle.fill"
                size: Theme.iconXxl
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: "white"
            }
        }
        background: Rectangle {
            radius: height / 2
            color: Theme.veltunePink
            opacity: button.down ? 0.8 : 1
        }
    }
}
