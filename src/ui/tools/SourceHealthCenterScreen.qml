pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Tools

// "音源健康检测": one card per tested source, a button that starts a new test, and a test of
// its own when the screen appears without results.
Rectangle {
    id: root
    objectName: "sourceHealthCenterScreen"
    color: Theme.veltuneDarkBG

    // Tests give their own view model; the app makes a fresh one per opening.
    property SourceHealthCenterViewModel viewModel: SourceHealthCenterViewModel {}
    readonly property SourceHealthCenterViewModel vm: root.viewModel

    readonly property color green: Theme.dark ? Qt.rgba(48 / 255, 209 / 255, 88 / 255, 1) : Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property color red: Theme.dark ? Qt.rgba(1, 69 / 255, 58 / 255, 1) : Qt.rgba(1, 59 / 255, 48 / 255, 1)
    readonly property color orange: Theme.dark ? Qt.rgba(1, 159 / 255, 10 / 255, 1) : Qt.rgba(1, 149 / 255, 0, 1)

    // Called by the tab stack each time this page comes on screen.
    function appeared() {
        root.vm.appeared()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SettingsPageHeader {
            Layout.fillWidth: true
            title: "音源健康检测"
            canGoBack: root.StackView.view !== null && root.StackView.view.depth > 1
            onBackRequested: root.StackView.view.pop()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingMl
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            spacing: Theme.spacingM

            Text {
                objectName: "lastCheckedText"
                Layout.fillWidth: true
                text: root.vm.lastCheckedText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontFootnote
                color: Theme.veltuneSubText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AbstractButton {
                id: cancelButton
                objectName: "cancelButton"
                visible: root.vm.isTesting
                text: "取消"
                Accessible.role: Accessible.Button
                Accessible.name: "取消检测"
                Accessible.onPressAction: clicked()
                onClicked: root.vm.cancel()
                leftPadding: Theme.spacingL
                rightPadding: Theme.spacingL
                topPadding: Theme.spacingM
                bottomPadding: Theme.spacingM
                contentItem: Text {
                    text: cancelButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontFootnote
                    font.weight: Font.DemiBold
                    color: Theme.veltuneText
                }
                background: Rectangle {
                    radius: Theme.radiusMl
                    color: Qt.alpha(Theme.veltuneText, cancelButton.pressed ? 0.16 : 0.08)
                }
            }
            AbstractButton {
                id: checkButton
                objectName: "checkButton"
                enabled: !root.vm.isTesting
                text: root.vm.checkButtonText
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: if (checkButton.enabled) clicked()
                onClicked: root.vm.runCheck()
                leftPadding: Theme.spacingL
                rightPadding: Theme.spacingL
                topPadding: Theme.spacingM
                bottomPadding: Theme.spacingM
                contentItem: Text {
                    text: checkButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontFootnote
                    font.weight: Font.DemiBold
                    color: "white"
                }
                background: Rectangle {
                    radius: Theme.radiusMl
                    color: Qt.alpha(Theme.veltunePink, root.vm.isTesting ? 0.35 : (checkButton.pressed ? 0.8 : 1))
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: Theme.spacingL

            BusyIndicator {
                objectName: "healthSpinner"
                anchors.centerIn: parent
                visible: root.vm.contentState === "spinner"
                running: visible
                Accessible.role: Accessible.Indicator
                Accessible.name: "检测中"
            }
            Text {
                objectName: "emptyText"
                anchors.centerIn: parent
                visible: root.vm.contentState === "empty"
                text: "暂无检测数据"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCallout
                color: Theme.veltuneSubText
            }
            ListView {
                id: list
                objectName: "healthList"
                anchors.fill: parent
                visible: root.vm.contentState === "list"
                clip: true
                spacing: Theme.spacingMl
                model: root.vm.items
                boundsBehavior: Flickable.StopAtBounds
                bottomMargin: Theme.spacingXxl
                ScrollBar.vertical: ScrollBar {}
                delegate: HealthCard {
                    x: 16
                    width: list.width - 32
                    green: root.green
                    red: root.red
                    orange: root.orange
                }
            }
        }
    }
}
