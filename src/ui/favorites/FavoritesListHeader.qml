pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Favorites

// Above the user's playlists: the starred playlists and rank lists, then the section's title.
Column {
    id: header
    // Handed over by the screen once the list has made the header.
    property FavoritesViewModel viewModel: null
    signal starredChosen(string starredId)
    width: ListView.view ? ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin : 0
    spacing: Theme.spacingL
    bottomPadding: Theme.spacingL

    Column {
        objectName: "starredSection"
        visible: header.viewModel !== null && header.viewModel.hasStarred
        width: parent.width
        spacing: Theme.spacingL
        Text {
            topPadding: Theme.spacingM
            text: "收藏的歌单"
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSmall
            font.bold: true
            color: Theme.veltuneSubText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: header.viewModel ? header.viewModel.starred : null
            // The row's own properties share the roles' names: read the roles through model.
            delegate: StarredRow {
                id: starred
                required property var model
                objectName: "starredRow_" + starred.model.starredId
                width: parent ? parent.width : 0
                title: starred.model.title
                badge: starred.model.badge
                subtitle: starred.model.subtitle
                coverUrl: starred.model.coverUrl
                available: starred.model.isAvailable
                onClicked: header.starredChosen(starred.model.starredId)
            }
        }
    }
    Text {
        objectName: "userSectionTitle"
        topPadding: Theme.spacingM
        text: "我的歌单"
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSmall
        font.bold: true
        color: Theme.veltuneSubText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
