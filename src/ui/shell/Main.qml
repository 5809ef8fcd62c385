pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: AppInfo.name
    width: 430
    height: 932
    visible: true

    Label {
        anchors.centerIn: parent
        text: AppInfo.name
    }
}
