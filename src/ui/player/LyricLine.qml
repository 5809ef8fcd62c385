pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell
import Tavrin.Player

// One lyric line with its translation, in the look the lyric setting chooses.
Item {
    id: root
    required property LyricListModel lyrics
    required property string text
    required property string translation
    required property bool isCurrent
    property real lineWidth: 300

    readonly property color highlight: PlayerAppearanceManager.lyricHighlightColor
    readonly property bool immersive: lyrics.immersive
    readonly property int alignment: lyrics.leftAligned ? Text.AlignLeft : Text.AlignHCenter
    readonly property color lineColor: immersive ? (isCurrent ? highlight : Qt.alpha(Theme.veltuneText, 0.7))
                                                 : (isCurrent ? highlight : Theme.veltuneSubText)
    readonly property color translationColor: isCurrent ? Qt.alpha(highlight, 0.9)
                                                         : Qt.alpha(Theme.veltuneSubText, immersive ? 0.42 : 0.72)

    implicitWidth: lineWidth
    implicitHeight: body.height

    // The plate's glow: a soft halo of the highlight colour that fades outwards over 14 px,
    // drawn as rings so that no shader is needed.
    Repeater {
        model: root.immersive && root.isCurrent ? 4 : 0
        Rectangle {
            required property int index
            objectName: "plateGlow"
            anchors.fill: body
            anchors.margins: -(index + 1) * 3.5
            radius: 14 + (index + 1) * 3.5
            color: "transparent"
            border.width: 3.5
            border.color: Qt.alpha(root.highlight, 0.38 * (4 - index) / 10)
        }
    }
    // The immersive look's plate behind the current line.
    Rectangle {
        objectName: "highlightPlate"
        visible: root.immersive && root.isCurrent
        anchors.fill: body
        radius: 14
        border.width: 1
        border.color: Qt.alpha(root.highlight, 0.35)
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.alpha(root.highlight, 0.22) }
            GradientStop { position: 0.5; color: Qt.alpha(root.highlight, 0.06) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }
    Column {
        id: body
        width: root.lineWidth
        spacing: root.translation.length > 0 ? (root.immersive ? (root.isCurrent ? 8 : 4) : 6) : 0
        topPadding: root.immersive && root.isCurrent ? 8 : 0
        bottomPadding: topPadding
        opacity: root.immersive && !root.isCurrent ? 0.4 : 1
        scale: root.immersive ? (root.isCurrent ? 1.06 : 0.94) : 1
        Behavior on scale { NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutBack } }

        Text {
            objectName: "lyricText"
            width: parent.width
            leftPadding: root.immersive && root.isCurrent ? 14 : 0
            rightPadding: leftPadding
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: root.alignment
            lineHeight: 1.1
            font.pixelSize: root.lyrics.fontSize(root.isCurrent, false)
            font.weight: root.lyrics.fontWeight(root.isCurrent, false)
            color: root.lineColor
            Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
        }
        Text {
            objectName: "translationText"
            width: parent.width
            visible: root.translation.length > 0
            leftPadding: root.immersive && root.isCurrent ? 14 : 0
            rightPadding: leftPadding
            text: root.translation
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: root.alignment
            font.pixelSize: root.lyrics.fontSize(root.isCurrent, true)
            font.weight: root.lyrics.fontWeight(root.isCurrent, true)
            color: root.translationColor
            opacity: root.immersive && !root.isCurrent ? 0.68 : 1
        }
    }
}
