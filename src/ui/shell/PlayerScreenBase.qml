pragma ComponentBehavior: Bound
import QtQuick

// What the player presenter reads of the full player it loads. Only Qt Quick: the presenter
// types the loaded screen with it without loading the player module early.
Item {
    // The seek bar is held: no drag around it may take the pointer (the sheet's, the close drag).
    property bool holdsPointer: false
}
