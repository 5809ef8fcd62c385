pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.impl
import Tavrin.Shell

// A symbol from the desktop icon theme, or our own SVG when the theme lacks it, tinted.
IconImage {
    id: icon
    property string symbol
    property real size: 16
    name: ShellUtils.iconName(symbol)
    source: ShellUtils.iconSource(symbol)
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: Theme.veltuneText
}
