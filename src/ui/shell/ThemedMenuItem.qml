import QtQuick
import QtQuick.Controls

// An entry of a ThemedMenu. A screen reader's press picks it as a click does (the menu closes).
// In a menu of choices (pick) only the chosen entry carries the check mark: a click does not
// toggle it, the owner's state decides.
MenuItem {
    id: item
    property bool pick: false
    property bool chosen: false
    checkable: pick
    checked: pick && chosen
    onToggled: item.checked = Qt.binding(() => item.pick && item.chosen)
    Accessible.name: text
    Accessible.checkable: pick
    Accessible.checked: pick && chosen
    Accessible.onPressAction: item.triggered()
}
