pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// One numbered song row of a detail screen: number, name, "artist - album", duration and a play
// sign; a tap anywhere on it plays from this row.
AbstractButton {
    id: root
    required property int index
    required property string title
    required property string subtitle
    required property string durationText

    objectName: "songRow_" + index
    implicitHeight: content.implicitHeight + 32
    text: title
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: root.clicked()
    // Return activates a row as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        color: root.down ? Qt.alpha(Theme.gray, 0.15) : Theme.veltuneDarkBG
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Qt.alpha(Theme.gray, 0.2)
        }
    }
    contentItem: Item {
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingXl
            anchors.rightMargin: Theme.spacingXl
            spacing: Theme.spacingXl
            Text {
                objectName: "rowNumber"
                Layout.preferredWidth: 30
                horizontalAlignment: Text.AlignHCenter
                text: root.index + 1
                font.pixelSize: Theme.fontSubheadline
                color: Theme.gray
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingXs
                Text {
                    objectName: "rowTitle"
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontBody
                    color: Theme.veltuneText
                }
                Text {
                    objectName: "rowSubtitle"
                    Layout.fillWidth: true
                    text: root.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.veltuneSubText
                }
            }
            Text {
                objectName: "rowDuration"
                Layout.preferredWidth: 50
                horizontalAlignment: Text.AlignRight
                text: root.durationText
                font.pixelSize: Theme.fontCaption
                color: Theme.gray
            }
            SymbolIcon {
                symbol: "play.circle"
                size: Theme.iconXl
                color: Theme.gray
            }
        }
    }
}
