pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Player

// "睡眠定时": the running timer with its cancel button, the presets and the custom wheels.
Column {
    id: root
    required property SleepTimerViewModel timer
    signal dismissRequested()

    // The wheels write back only once they show the stored values.
    property bool ready: false

    topPadding: 18
    spacing: Theme.spacingXl
    Component.onCompleted: ready = true

    // A wheel of the custom time: it also turns by the mouse wheel, the arrow keys and a screen
    // reader's Increase/Decrease, one notch a step, wrapping round.
    component TimeWheel: Tumbler {
        id: wheel
        visibleItemCount: 3
        clip: true
        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        property real wheelRest: 0
        function step(by) {
            if (count > 0)
                currentIndex = (currentIndex + by + count) % count
        }
        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)
        WheelHandler {
            target: null
            // A touchpad sends small deltas: a step for each full notch.
            onWheel: event => {
                wheel.wheelRest += event.angleDelta.y
                while (Math.abs(wheel.wheelRest) >= 120) {
                    wheel.step(wheel.wheelRest > 0 ? -1 : 1)
                    wheel.wheelRest -= wheel.wheelRest > 0 ? 120 : -120
                }
            }
        }
        Accessible.role: Accessible.SpinBox
        Accessible.description: String(currentIndex)
        Accessible.onIncreaseAction: step(1)
        Accessible.onDecreaseAction: step(-1)
    }

    SheetHeader {
        width: root.width
        title: "睡眠定时"
        onCloseClicked: root.dismissRequested()
    }

    Rectangle {
        objectName: "timerCard"
        visible: root.timer.hasTimer
        x: 16
        width: root.width - 32
        height: card.height + 32
        radius: Theme.radiusXl
        color: Theme.veltuneCardBG
        Column {
            id: card
            anchors.centerIn: parent
            spacing: Theme.spacingM
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "定时剩余"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSmall
                color: Theme.veltuneSubText
            }
            Text {
                objectName: "remainingText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.timer.remainingText
                textFormat: Text.PlainText
                font.pixelSize: 48
                font.bold: true
                font.family: "monospace"
                color: Theme.veltunePink
            }
            AbstractButton {
                id: cancelTimerButton
                objectName: "cancelTimerButton"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: cancelLabel.implicitWidth + 48
                implicitHeight: cancelLabel.implicitHeight + 20
                Accessible.role: Accessible.Button
                Accessible.name: "取消定时"
                Accessible.onPressAction: cancelTimerButton.clicked()
                onClicked: root.timer.cancel()
                background: Rectangle { radius: 20; color: Qt.rgba(1, 0.23, 0.19, 0.8) }
                contentItem: Text {
                    id: cancelLabel
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "取消定时"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSubheadline
                    font.weight: Font.Medium
                    color: "white"
                }
            }
        }
    }

    Text {
        x: 16
        width: root.width - 32
        topPadding: Theme.spacingM
        text: "快捷设置"
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontFootnote
        font.weight: Font.DemiBold
        color: Theme.veltuneSubText
    }
    Grid {
        x: 16
        columns: 2
        columnSpacing: Theme.spacingMl
        rowSpacing: Theme.spacingMl
        Repeater {
            model: root.timer.presets
            delegate: AbstractButton {
                id: preset
                required property var modelData
                objectName: "preset" + modelData.seconds
                width: (root.width - 32 - 10) / 2
                height: 46
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: preset.clicked()
                onClicked: {
                    if (root.timer.startPreset(preset.modelData.seconds))
                        root.dismissRequested()
                }
                background: Rectangle { radius: Theme.radiusL; color: Theme.veltuneCardBG }
                contentItem: Text {
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: preset.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSubheadline
                    font.weight: Font.Medium
                    color: Theme.veltuneText
                }
            }
        }
    }

    Text {
        x: 16
        width: root.width - 32
        topPadding: Theme.spacingM
        text: "自定义时间"
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontFootnote
        font.weight: Font.DemiBold
        color: Theme.veltuneSubText
    }
    Rectangle {
        x: 16
        width: root.width - 32
        height: wheels.height + 24
        radius: Theme.radiusXl
        color: Theme.veltuneCardBG
        Row {
            id: wheels
            anchors.centerIn: parent
            spacing: Theme.spacingXl
            Column {
                spacing: Theme.spacingXs
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "分钟"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    color: Theme.veltuneSubText
                }
                TimeWheel {
                    id: minutesWheel
                    objectName: "minutesWheel"
                    width: 80
                    height: 100
                    model: 121
                    currentIndex: root.timer.customMinutes
                    onCurrentIndexChanged: if (root.ready) root.timer.customMinutes = currentIndex
                    Accessible.name: "分钟"
                    delegate: Text {
                        required property int index
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: index
                        font.pixelSize: Theme.fontLarge
                        color: Theme.veltuneText
                        opacity: 1.0 - Math.abs(Tumbler.displacement) / 2
                    }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: ":"
                font.pixelSize: 26
                color: Theme.veltuneText
            }
            Column {
                spacing: Theme.spacingXs
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "秒"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    color: Theme.veltuneSubText
                }
                TimeWheel {
                    id: secondsWheel
                    objectName: "secondsWheel"
                    width: 80
                    height: 100
                    model: 60
                    currentIndex: root.timer.customSeconds
                    onCurrentIndexChanged: if (root.ready) root.timer.customSeconds = currentIndex
                    Accessible.name: "秒"
                    delegate: Text {
                        required property int index
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: (index < 10 ? "0" : "") + index
                        font.pixelSize: Theme.fontLarge
                        color: Theme.veltuneText
                        opacity: 1.0 - Math.abs(Tumbler.displacement) / 2
                    }
                }
            }
        }
    }
    AbstractButton {
        id: setCustomButton
        objectName: "setCustomButton"
        x: 16
        width: root.width - 32
        height: 52
        text: root.timer.setButtonText
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: setCustomButton.clicked()
        onClicked: {
            if (root.timer.startCustom())
                root.dismissRequested()
        }
        background: Rectangle { radius: Theme.radiusXl; color: Theme.veltunePink }
        contentItem: Text {
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: setCustomButton.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCallout
            font.weight: Font.DemiBold
            color: "white"
        }
    }
}
