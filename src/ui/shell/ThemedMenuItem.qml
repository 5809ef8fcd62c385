pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Tavrin.Shell

// An entry of a ThemedMenu, drawn in the window's look whatever the style. A screen reader's
// press picks it as a click does (the menu closes). In a menu of choices (pick) only the chosen
// entry shows the check mark, and every entry keeps its room so the names line up; a click does
// not toggle the mark, the owner's state decides.
MenuItem {
    id: item
    property bool pick: false
    property bool chosen: false
    checkable: pick
    checked: pick && chosen
    onToggled: item.checked = Qt.binding(() => item.pick && item.chosen)
    padding: Theme.spacingM
    spacing: Theme.spacingM
    icon.width: 18
    icon.height: 18
    icon.color: Theme.veltuneText
    Accessible.name: text
    Accessible.checkable: pick
    Accessible.checked: pick && chosen
    Accessible.onPressAction: item.triggered()

    indicator: SymbolIcon {
        x: item.mirrored ? item.width - width - item.rightPadding : item.leftPadding
        y: item.topPadding + (item.availableHeight - height) / 2
        symbol: "checkmark"
        size: Theme.iconM
        visible: item.pick && item.chosen
        color: Theme.veltunePink
    }
    contentItem: IconLabel {
        readonly property real markRoom: item.pick ? 16 + item.spacing : 0
        leftPadding: item.mirrored ? 0 : markRoom
        rightPadding: item.mirrored ? markRoom : 0
        spacing: item.spacing
        mirrored: item.mirrored
        display: item.display
        alignment: Qt.AlignLeft
        icon: item.icon
        text: item.text
        font: item.font
        color: Theme.veltuneText
    }
    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 40
        x: 4
        width: item.width - 8
        radius: Theme.radiusS
        color: item.down ? Qt.alpha(Theme.veltuneText, 0.14)
                         : item.highlighted || item.visualFocus ? Qt.alpha(Theme.veltuneText, 0.08) : "transparent"
    }
}
