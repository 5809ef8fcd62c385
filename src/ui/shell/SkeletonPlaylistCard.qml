pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// The outline of one playlist card while the square loads. It stays still.
Rectangle {
    id: root
    implicitHeight: 124
    radius: Theme.radiusM
    color: Qt.rgba(1, 1, 1, 0.05)

    component Bar: Rectangle {
        radius: Theme.radiusXs
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.alpha(Theme.gray, 0.15) }
            GradientStop { position: 0.5; color: Qt.alpha(Theme.gray, 0.25) }
            GradientStop { position: 1; color: Qt.alpha(Theme.gray, 0.15) }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        spacing: Theme.spacingL
        Bar { Layout.preferredWidth: 100; Layout.preferredHeight: 100; radius: Theme.radiusS; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 100
            spacing: Theme.spacingM
            Bar { Layout.fillWidth: true; Layout.preferredHeight: 16 }
            Bar { Layout.preferredWidth: 120; Layout.preferredHeight: 16 }
            Bar { Layout.preferredWidth: 80; Layout.preferredHeight: 12 }
            Item { Layout.fillHeight: true }
            RowLayout {
                spacing: Theme.spacingXl
                Bar { Layout.preferredWidth: 50; Layout.preferredHeight: 12 }
                Bar { Layout.preferredWidth: 60; Layout.preferredHeight: 12 }
            }
        }
    }
}
