pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// One library entry: a tap on the left part switches it on or off; pencil renames, bin deletes.
Rectangle {
    id: card
    required property string scriptId
    required property string name
    required property string version
    required property int sourceCount
    required property bool isEnabled
    required property bool localNetworkAccess

    signal toggleRequested()
    signal localNetworkAccessRequested(bool allowed)
    signal renameRequested()
    signal deleteRequested()

    readonly property color green: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property color red: Qt.rgba(255 / 255, 59 / 255, 48 / 255, 1)

    objectName: "scriptCard_" + card.name
    implicitHeight: column.implicitHeight + 32
    radius: Theme.radiusL
    color: Theme.veltuneCardBG

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.spacingXl
        spacing: Theme.spacingS

        RowLayout {
            id: row
            Layout.fillWidth: true
            spacing: Theme.spacingM

            AbstractButton {
                id: switchArea
                objectName: "scriptToggle"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Accessible.role: Accessible.Button
                Accessible.name: card.name
                Accessible.description: card.isEnabled ? "使用中" : "未启用"
                Accessible.onPressAction: card.toggleRequested()
                onClicked: card.toggleRequested()
                background: Item {}
                contentItem: RowLayout {
                    spacing: Theme.spacingM
                    Rectangle {
                        objectName: "statusDot"
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        radius: 7
                        color: card.isEnabled ? card.green : Qt.alpha(Theme.veltuneText, 0.2)
                        border.width: 1
                        border.color: Qt.alpha(Theme.veltuneText, card.isEnabled ? 0.25 : 0.12)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spacingXs
                        Text {
                            objectName: "scriptName"
                            Layout.fillWidth: true
                            text: card.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontBody
                            font.weight: Font.DemiBold
                            color: Theme.veltuneText
                        }
                        RowLayout {
                            spacing: Theme.spacingM
                            Text {
                                objectName: "scriptVersion"
                                Layout.maximumWidth: switchArea.width * 0.4
                                text: "v" + card.version
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.fontCaption
                                color: Theme.veltuneSubText
                            }
                            Text {
                                visible: card.sourceCount > 0
                                text: "·"
                                textFormat: Text.PlainText
                                color: Qt.alpha(Theme.veltuneSubText, 0.5)
                            }
                            Text {
                                objectName: "scriptSourceCount"
                                visible: card.sourceCount > 0
                                text: card.sourceCount + " 个音源"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCaption
                                color: Theme.veltunePink
                            }
                            Text {
                                objectName: "scriptInUse"
                                visible: card.isEnabled
                                text: "使用中"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCaption
                                color: Qt.alpha(card.green, 0.9)
                            }
                        }
                    }
                }
            }

            AbstractButton {
                objectName: "renameButton"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Accessible.role: Accessible.Button
                Accessible.name: "重命名"
                Accessible.onPressAction: card.renameRequested()
                onClicked: card.renameRequested()
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "pencil"
                        size: Theme.iconMl
                        color: Qt.alpha(Theme.veltuneSubText, 0.9)
                    }
                }
            }
            AbstractButton {
                objectName: "deleteButton"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Accessible.role: Accessible.Button
                Accessible.name: "删除"
                Accessible.onPressAction: card.deleteRequested()
                onClicked: card.deleteRequested()
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "trash"
                        size: Theme.iconMl
                        color: Qt.alpha(card.red, 0.7)
                    }
                }
            }
        }

        // Off unless the user runs the script's service on this machine or the home network.
        Switch {
            id: localSwitch
            objectName: "localNetworkSwitch"
            Layout.fillWidth: true
            checked: card.localNetworkAccess
            onToggled: card.localNetworkAccessRequested(checked)
            Accessible.name: "允许访问本机和局域网"
            Accessible.onPressAction: {
                localSwitch.toggle()
                localSwitch.toggled()
            }
            contentItem: Text {
                text: "允许访问本机和局域网"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCaption
                color: Theme.veltuneSubText
                verticalAlignment: Text.AlignVCenter
                rightPadding: localSwitch.indicator.width + 8
            }
            indicator: Rectangle {
                x: localSwitch.width - width
                y: (localSwitch.height - height) / 2
                implicitWidth: 40
                implicitHeight: 24
                radius: Theme.radiusL
                color: localSwitch.checked ? Theme.veltunePink : Qt.alpha(Theme.veltuneText, 0.15)
                Rectangle {
                    x: localSwitch.checked ? parent.width - width - 2 : 2
                    y: 2
                    width: 20
                    height: 20
                    radius: Theme.radiusMl
                    color: "white"
                }
            }
        }
    }
}
