pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Player

// The full player: blurred background, the portrait pager (cover / lyrics) or two columns when
// the window is wider than tall, the drag down that closes it, and its sheets. Its messages go to
// the window's one toast.
PlayerScreenBase {
    id: root
    objectName: "playerScreen"
    property alias viewModel: vm
    readonly property bool landscape: vm.isLandscape(width, height)
    // On the lyric page a vertical drag scrolls the lyrics instead.
    property bool lyricPageShown: false
    holdsPointer: vm.isDragging

    PlayerViewModel { id: vm }

    PlayerBackground {
        anchors.fill: parent
        viewModel: vm
    }

    // A drag that ends far enough below its start closes the screen; controls with a drag of
    // their own (the seek bar, the lyric list) keep theirs.
    DragHandler {
        id: closeDrag
        objectName: "closeDrag"
        target: null
        enabled: !root.lyricPageShown && !root.holdsPointer
        xAxis.enabled: false
        dragThreshold: 15
        property real lastDy: 0
        onTranslationChanged: lastDy = translation.y
        onActiveChanged: if (!active) vm.finishCloseDrag(lastDy)
    }

    Loader {
        id: layout
        objectName: "playerLayout"
        anchors.fill: parent
        // Loaded by address with the screen given: a bound file's inline component cannot be.
        // Chosen once the screen has its size, so the layout is built once.
        readonly property string wanted: root.width <= 0 || root.height <= 0 ? ""
                                         : root.landscape ? "PlayerLandscapeLayout.qml" : "PlayerPortraitLayout.qml"
        onWantedChanged: load()
        Component.onCompleted: load()
        function load() {
            if (wanted.length > 0 && source.toString() !== Qt.resolvedUrl(wanted).toString())
                setSource(Qt.resolvedUrl(wanted), { screen: root })
        }
        opacity: 1
        onLoaded: fadeIn.restart()
        NumberAnimation { id: fadeIn; target: layout; property: "opacity"; from: 0.4; to: 1; duration: Theme.durationLong; easing.type: Easing.InOutQuad }
    }

    PlayerSheet {
        objectName: "queueSheet"
        shown: vm.activeSheet === PlayerViewModel.Playlist
        sheetHeight: root.height * 0.6
        onDismissRequested: vm.closeSheet()
        QueueSheet {
            anchors.fill: parent
            queue: vm.queue
            heading: vm.queueHeading
            onRowTapped: row => {
                vm.playQueueRow(row)
                vm.closeSheet()
            }
        }
    }
    PlayerSheet {
        objectName: "moreActionsSheet"
        shown: vm.activeSheet === PlayerViewModel.MoreActions
        sheetHeight: 300
        onDismissRequested: vm.closeSheet()
        // Scrolls when the window is too low for it.
        Flickable {
            anchors.fill: parent
            contentHeight: moreContent.height + 30
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}
            MoreActionsSheet {
                id: moreContent
                width: parent.width
                viewModel: vm
                onDismissRequested: vm.closeSheet()
            }
        }
    }
    PlayerSheet {
        objectName: "sleepTimerSheet"
        shown: vm.activeSheet === PlayerViewModel.SleepTimer
        sheetHeight: root.height * 0.85
        onDismissRequested: vm.closeSheet()
        Flickable {
            objectName: "sleepTimerScroller"
            anchors.fill: parent
            contentHeight: sleepContent.height + 30
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}
            SleepTimerSheet {
                id: sleepContent
                width: parent.width
                timer: vm.sleepTimer
                onDismissRequested: vm.closeSheet()
            }
        }
    }
    // The script library, over the player; built only while it is shown.
    PlayerSheet {
        objectName: "sourceManagerSheet"
        shown: vm.activeSheet === PlayerViewModel.SourceManager
        sheetHeight: root.height * 0.92
        onDismissRequested: vm.closeSheet()
        Item {
            id: sourceManagerBar
            width: parent.width
            height: 44
            Button {
                id: sourceManagerDone
                objectName: "sourceManagerDoneButton"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: "完成"
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                palette.buttonText: Theme.veltunePink
                Accessible.name: text
                Accessible.onPressAction: sourceManagerDone.clicked()
                onClicked: vm.closeSheet()
            }
        }
        Loader {
            anchors.top: sourceManagerBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: vm.activeSheet === PlayerViewModel.SourceManager
            source: ShellNavigation.scriptLibraryScreen
        }
    }
    ShareDialog {
        presented: vm.activeSheet === PlayerViewModel.Share
        text: vm.shareText
        onCloseRequested: vm.closeSheet()
        onToastRequested: message => vm.showToast(message)
    }
}
