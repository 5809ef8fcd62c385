pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// A label and a switch. The switch shows `value` and reports each flip through toggledTo(); the
// owner writes the setting, and the switch follows what the setting then holds.
Item {
    id: row
    property string label
    property bool value
    property int fontSize: 16
    property alias control: toggle
    signal toggledTo(bool on)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, toggle.implicitHeight) + 32

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingXl
        anchors.rightMargin: Theme.spacingXl
        spacing: Theme.spacingM
        Text {
            id: labelText
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: row.fontSize
            color: Theme.veltuneText
        }
        Switch {
            id: toggle
            objectName: row.objectName.length > 0 ? row.objectName + "_switch" : ""
            checked: row.value
            Accessible.role: Accessible.CheckBox
            Accessible.name: row.label
            Accessible.checkable: true
            Accessible.checked: checked
            Accessible.onPressAction: if (toggle.enabled) { toggle.toggle(); toggle.toggled() }
            onToggled: {
                row.toggledTo(checked)
                checked = Qt.binding(() => row.value)
            }
            indicator: Rectangle {
                implicitWidth: 48
                implicitHeight: 28
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: height / 2
                color: toggle.checked ? Theme.veltunePink : Qt.alpha(Theme.gray, 0.35)
                Rectangle {
                    x: toggle.checked ? parent.width - width - 2 : 2
                    y: 2
                    width: parent.height - 4
                    height: width
                    radius: width / 2
                    color: "white"
                    Behavior on x { NumberAnimation { duration: Theme.animationDuration } }
                }
            }
        }
    }
}
