pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A menu in the window's look: the card's surface with text, icons and check marks in the text
// colour, so the dark look gets a dark menu whose icons show.
Menu {
    id: menu
    palette.window: Theme.veltuneCardBG
    palette.base: Theme.veltuneCardBG
    palette.windowText: Theme.veltuneText
    palette.text: Theme.veltuneText
    palette.buttonText: Theme.veltuneText
    palette.highlightedText: Theme.veltuneText
    palette.brightText: Theme.veltuneText
    palette.light: Qt.alpha(Theme.veltuneText, 0.08)
    palette.midlight: Qt.alpha(Theme.veltuneText, 0.14)
    palette.mid: Qt.alpha(Theme.veltuneText, 0.3)
    palette.dark: Qt.alpha(Theme.gray, 0.35)
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: Theme.radiusMl
        color: Theme.veltuneCardBG
        border.color: Qt.alpha(Theme.gray, 0.35)
    }
}
