pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Player

// Title, artist and the badge row: the quality menu, the script capsule and the rate button.
Column {
    id: root
    required property PlayerViewModel viewModel
    signal scriptLibraryRequested()

    spacing: Theme.spacingS
    leftPadding: 30
    rightPadding: 30

    Text {
        objectName: "titleText"
        width: root.width - 60
        horizontalAlignment: Text.AlignHCenter
        text: root.viewModel.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 24
        font.bold: true
        color: Theme.veltuneText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "artistText"
        width: root.width - 60
        horizontalAlignment: Text.AlignHCenter
        text: root.viewModel.artist
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.fontCallout
        color: Theme.veltuneSubText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item {
        width: root.width - 60
        height: badges.height + 2
        Row {
            id: badges
            y: 2
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingS

            AbstractButton {
                id: qualityBadge
                objectName: "qualityBadge"
                visible: root.viewModel.qualityBadge.length > 0
                implicitWidth: qualityRow.implicitWidth + 16
                implicitHeight: qualityRow.implicitHeight + 6
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: "音质: " + root.viewModel.qualityBadge
                Accessible.onPressAction: qualityBadge.clicked()
                onClicked: qualityMenu.open()
                background: Rectangle { radius: height / 2; color: root.viewModel.qualityColor }
                contentItem: Item {
                    Row {
                        id: qualityRow
                        anchors.centerIn: parent
                        spacing: 3
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.viewModel.qualityBadge
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontCaption2
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "chevron.up.chevron.down"
                            size: 8
                            color: "white"
                        }
                    }
                }
                Popup {
                    id: qualityMenu
                    objectName: "qualityMenu"
                    y: qualityBadge.height + 4
                    padding: Theme.spacingS
                    background: Rectangle { radius: Theme.radiusL; color: Theme.veltuneCardBG; border.color: Qt.alpha(Theme.veltuneText, 0.1) }
                    contentItem: Column {
                        Repeater {
                            model: root.viewModel.qualityRows
                            // A checkable menu item, so screen readers hear which one plays: a
                            // control reports its own role and checked state over what is set
                            // on it. A click never toggles it; the player's quality decides. The
                            // state is also set here for a screen reader that starts later (the
                            // control tells only changes made while one runs).
                            delegate: MenuItem {
                                id: qualityRowButton
                                required property int index
                                required property var modelData
                                objectName: "qualityRow" + index
                                width: 210
                                height: 36
                                padding: 0
                                checkable: true
                                checked: modelData.playing
                                onToggled: qualityRowButton.checked = Qt.binding(() => qualityRowButton.modelData.playing)
                                indicator: null
                                arrow: null
                                Accessible.name: modelData.label
                                Accessible.checked: modelData.playing
                                Accessible.onPressAction: qualityRowButton.clicked()
                                onClicked: {
                                    qualityMenu.close()
                                    root.viewModel.chooseQuality(index)
                                }
                                background: Rectangle {
                                    radius: Theme.radiusM
                                    color: qualityRowButton.hovered ? Qt.alpha(Theme.veltuneText, 0.06) : "transparent"
                                }
                                contentItem: Row {
                                    spacing: Theme.spacingM
                                    leftPadding: Theme.spacingMl
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: qualityRowButton.modelData.label
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.fontSmall
                                        color: Theme.veltuneText
                                    }
                                    SymbolIcon {
                                        objectName: "playingMark"
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: qualityRowButton.modelData.playing
                                        symbol: "speaker.wave.3.fill"
                                        size: Theme.iconS
                                    }
                                    SymbolIcon {
                                        objectName: "preferredMark"
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: qualityRowButton.modelData.preferred
                                        symbol: "checkmark"
                                        size: Theme.iconS
                                    }
                                }
                            }
                        }
                    }
                }
            }

            AbstractButton {
                id: scriptCapsule
                objectName: "scriptCapsule"
                visible: root.viewModel.scriptLibraryAvailable && root.viewModel.scriptName.length > 0
                implicitWidth: scriptLabel.implicitWidth + 20
                implicitHeight: scriptLabel.implicitHeight + 6
                Accessible.role: Accessible.Button
                Accessible.name: root.viewModel.scriptName
                Accessible.onPressAction: scriptCapsule.clicked()
                onClicked: root.scriptLibraryRequested()
                background: Rectangle { radius: height / 2; color: Qt.alpha(Theme.veltunePink, 0.15) }
                contentItem: Text {
                    id: scriptLabel
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: root.viewModel.scriptName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.Medium
                    color: Theme.veltunePink
                }
            }

            AbstractButton {
                id: rateButton
                objectName: "rateButton"
                implicitWidth: rateText.implicitWidth + 18
                implicitHeight: rateText.implicitHeight + 6
                Accessible.role: Accessible.Button
                Accessible.name: "播放速度 " + root.viewModel.rateLabel
                Accessible.onPressAction: rateButton.clicked()
                onClicked: root.viewModel.cycleRate()
                background: Rectangle { radius: height / 2; color: Qt.alpha(Theme.veltuneText, 0.12) }
                contentItem: Text {
                    id: rateText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: root.viewModel.rateLabel
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption2
                    font.weight: Font.DemiBold
                    color: Theme.veltuneText
                }
            }
        }
    }
}
