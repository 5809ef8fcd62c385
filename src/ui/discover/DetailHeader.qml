pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// The cover of a detail screen, faded into the page at its foot, with the list's name (two
// lines at most) and its song count over the lower-left corner.
Item {
    id: root
    property string title
    property string countText
    property string coverUrl
    property real coverHeight: 300
    // What shows where there is no cover (no address, an invalid one, or while it loads).
    property color placeholderColor: Qt.alpha(Theme.gray, 0.3)

    implicitHeight: coverHeight

    RemoteImage {
        objectName: "headerCover"
        anchors.fill: parent
        url: root.coverUrl
        Rectangle {
            anchors.fill: parent
            color: root.placeholderColor
        }
    }
    // The cover's lower part fades into the page background.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Theme.veltuneDarkBG }
        }
    }
    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingXl
        spacing: Theme.spacingM
        Text {
            objectName: "headerTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTitle2
            font.bold: true
            color: Theme.veltuneText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "headerCount"
            Layout.fillWidth: true
            text: root.countText
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSubheadline
            color: Theme.veltuneSubText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
