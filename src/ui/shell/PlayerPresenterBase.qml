pragma ComponentBehavior: Bound
import QtQuick

// What the window reads of its player presenter. Only Qt Quick: the window types the presenter
// with it without loading PlayerPresenter (and Qt Quick Controls) before its first frame.
Item {
    // The full player covers the tabs (their pages are not on screen).
    property bool covering: false
    // The full player has come in all the way (no transition running); false from the moment it
    // starts to leave.
    property bool playerIn: false
    property bool playerIsSheet: false
    // On screen at all, coming in or leaving included.
    property bool playerShown: false
}
