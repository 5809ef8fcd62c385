pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The bar over a detail screen's cover: back at the leading edge, the heart at the trailing one.
// The buttons sit on a soft disc so they read over any cover.
Item {
    id: root
    property bool starred: false
    property bool canToggleStar: true
    signal backClicked()
    signal starClicked()

    implicitHeight: 56

    component BarButton: AbstractButton {
        id: barButton
        property string symbol
        property color tint: Theme.veltuneText
        width: 36
        height: 36
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: barButton.clicked()
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                symbol: barButton.symbol
                size: 18
                color: barButton.tint
            }
        }
        background: Rectangle {
            radius: width / 2
            color: Qt.alpha(Theme.veltuneDarkBG, barButton.down ? 0.9 : 0.7)
        }
    }

    BarButton {
        objectName: "backButton"
        x: 12
        symbol: "chevron.left"
        text: "返回"
        onClicked: root.backClicked()
    }
    BarButton {
        objectName: "heartButton"
        x: root.width - width - 12
        symbol: root.starred ? "heart.fill" : "heart"
        tint: root.starred ? Theme.veltunePink : Theme.veltuneText
        text: root.starred ? "取消收藏" : "收藏"
        enabled: root.canToggleStar
        opacity: enabled ? 1 : 0.4
        onClicked: root.starClicked()
    }
}
