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

    component BarButton: IconButton {
        side: 36
        iconSize: Theme.iconMl
        radius: side / 2
        fill: Qt.alpha(Theme.veltuneDarkBG, down ? 0.9 : 0.7)
        anchors.verticalCenter: parent.verticalCenter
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
        iconColor: root.starred ? Theme.veltunePink : Theme.veltuneText
        text: root.starred ? "取消收藏" : "收藏"
        enabled: root.canToggleStar
        opacity: enabled ? 1 : 0.4
        onClicked: root.starClicked()
    }
}
