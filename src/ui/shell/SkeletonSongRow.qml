pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// The outline of one song row while a list loads; it pulses slowly. The bar widths vary with the
// row's index, never at random, so two pictures of the same list are the same.
Rectangle {
    id: root
    property int index: 0
    property real phase: 0   // 0: bright middle, 1: bright edges

    implicitHeight: 56
    color: Theme.veltuneDarkBG

    readonly property color edge: Qt.alpha(Theme.gray, 0.12 + 0.13 * phase)
    readonly property color middle: Qt.alpha(Theme.gray, 0.25 - 0.13 * phase)

    SequentialAnimation on phase {
        loops: Animation.Infinite
        running: Theme.animationDuration > 0
        NumberAnimation { from: 0; to: 1; duration: Theme.animationDuration > 0 ? 1200 : 0; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: Theme.animationDuration > 0 ? 1200 : 0; easing.type: Easing.InOutQuad }
    }

    component Bar: Rectangle {
        radius: Theme.radiusXs
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: root.edge }
            GradientStop { position: 0.5; color: root.middle }
            GradientStop { position: 1; color: root.edge }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingXl
        spacing: Theme.spacingXl
        Bar { Layout.preferredWidth: 24; Layout.preferredHeight: 16 }
        ColumnLayout {
            spacing: Theme.spacingS
            Bar { Layout.preferredWidth: 120 + (root.index * 37) % 80; Layout.preferredHeight: 14 }
            Bar { Layout.preferredWidth: 80 + (root.index * 53) % 70; Layout.preferredHeight: 12 }
        }
        Item { Layout.fillWidth: true }
        Bar { Layout.preferredWidth: 24; Layout.preferredHeight: 24; radius: Theme.radiusL }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.alpha(Theme.gray, 0.2)
    }
}
