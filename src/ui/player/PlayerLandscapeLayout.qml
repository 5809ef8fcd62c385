pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Player

// The full player in a low window: cover and title beside the controls.
RowLayout {
    id: root
    required property PlayerScreen screen
    readonly property PlayerViewModel viewModel: screen.viewModel
    spacing: 0
    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        Layout.topMargin: Theme.spacingMl
        spacing: Theme.spacingM
        IconButton {
            radius: width / 2
            objectName: "closePlayerButton"
            Layout.leftMargin: 18
            Layout.topMargin: Theme.spacingM
            symbol: "chevron.down"
            side: 34
            iconSize: Theme.iconM
            fill: "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: "关闭播放器"
            onClicked: root.viewModel.close()
        }
        Item { Layout.fillHeight: true }
        PlayerCover {
            Layout.alignment: Qt.AlignHCenter
            viewModel: root.viewModel
            landscape: true
            windowWidth: root.screen.width
            windowHeight: root.screen.height
        }
        TitleBlock {
            Layout.fillWidth: true
            viewModel: root.viewModel
            onScriptLibraryRequested: root.viewModel.openSheet(PlayerViewModel.SourceManager)
        }
        Item { Layout.fillHeight: true }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        Layout.topMargin: Theme.spacingMl
        Layout.rightMargin: Theme.spacingXxl
        spacing: Theme.spacingM
        Item { Layout.fillHeight: true }
        ProgressArea {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: root.viewModel.progressWidth(root.screen.width, root.screen.height, true)
            viewModel: root.viewModel
        }
        TransportRow {
            Layout.alignment: Qt.AlignHCenter
            viewModel: root.viewModel
        }
        UtilityRow {
            Layout.alignment: Qt.AlignHCenter
            viewModel: root.viewModel
        }
        Item { Layout.fillHeight: true }
    }
}
