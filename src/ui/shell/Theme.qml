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
    // The system red of destructive labels and icons, in the form each look reads well on its
    // page and card backgrounds (the dark look's lighter red; a deeper red on white).
    readonly property color systemRed: dark ? Qt.rgba(255 / 255, 69 / 255, 58 / 255, 1) : Qt.rgba(215 / 255, 0, 21 / 255, 1)
    readonly property color purple: Qt.rgba(175 / 255, 82 / 255, 222 / 255, 1)
    readonly property color gray: Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1)

    // Spacing steps: gaps between items, margins and paddings.
    readonly property int spacingXxs: 2
    readonly property int spacingXs: 4
    readonly property int spacingS: 6
    readonly property int spacingM: 8
    readonly property int spacingMl: 10
    readonly property int spacingL: 12
    readonly property int spacingXl: 16
    readonly property int spacingXxl: 20
    readonly property int spacingXxxl: 24

    // Corner radii.
    readonly property int radiusXs: 4
    readonly property int radiusS: 6
    readonly property int radiusM: 8
    readonly property int radiusMl: 10
    readonly property int radiusL: 12
    readonly property int radiusXl: 16

    // Text sizes, smallest to largest.
    readonly property int fontTiny: 10
    readonly property int fontCaption2: 11
    readonly property int fontCaption: 12
    readonly property int fontFootnote: 13
    readonly property int fontSmall: 14
    readonly property int fontSubheadline: 15
    readonly property int fontCallout: 16
    readonly property int fontBody: 17
    readonly property int fontLarge: 18
    readonly property int fontTitle3: 20
    readonly property int fontTitle2: 22
    readonly property int fontLargeTitle: 34

    // Icon sizes.
    readonly property int iconS: 14
    readonly property int iconM: 16
    readonly property int iconMl: 18
    readonly property int iconL: 20
    readonly property int iconXl: 22
    readonly property int iconXxl: 24

    // Animation lengths; all follow animationDuration to 0 in tests.
    readonly property int durationShort: animationDuration > 0 ? 200 : 0
    readonly property int durationLong: animationDuration > 0 ? 300 : 0

    // The height of the tab bar; the mini players keep clear of it.
    readonly property int tabBarHeight: ShellUtils.tabBarHeight
}
