pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// The palette (one accent and four colours that follow the light or dark look of the window)
// and the shared measures.
QtObject {
    // Every screen animation takes this long; tests set it to 0.
    property int animationDuration: 250
    readonly property bool dark: ThemeManager.dark
    readonly property color veltunePink: Qt.rgba(235 / 255, 77 / 255, 75 / 255, 1)
    readonly property color veltuneDarkBG: dark ? Qt.rgba(22 / 255, 22 / 255, 24 / 255, 1) : Qt.rgba(0.98, 0.98, 0.98, 1)
    readonly property color veltuneCardBG: dark ? Qt.rgba(36 / 255, 36 / 255, 38 / 255, 1) : "white"
    readonly property color veltuneText: dark ? "white" : "black"
    readonly property color veltuneSubText: dark ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.6)
    readonly property color purple: Qt.rgba(175 / 255, 82 / 255, 222 / 255, 1)
    readonly property color gray: Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1)

    // The height of the tab bar; the mini players keep clear of it.
    readonly property int tabBarHeight: ShellUtils.tabBarHeight
}
