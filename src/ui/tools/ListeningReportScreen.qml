pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Tools

// "听歌报告": this week's overview, the all-time totals and the most-listened songs and artists.
// Read-only; follows every change of the statistics while open.
Rectangle {
    id: root
    objectName: "listeningReportScreen"
    color: Theme.veltuneDarkBG

    property ListeningReportViewModel viewModel: ListeningReportViewModel {}
    readonly property ListeningReportViewModel vm: root.viewModel

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SettingsPageHeader {
            Layout.fillWidth: true
            title: "听歌报告"
            canGoBack: root.StackView.view !== null && root.StackView.view.depth > 1
            onBackRequested: root.StackView.view.pop()
        }

        Flickable {
            id: scroller
            objectName: "reportScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: column.height + 10 + 20
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: column
                x: 16
                y: 10
                width: scroller.width - 32
                spacing: Theme.spacingXl

                // Header card.
                Rectangle {
                    objectName: "reportHero"
                    width: parent.width
                    height: heroRow.implicitHeight + 28
                    radius: 14
                    color: Theme.veltuneCardBG
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.06)
                    RowLayout {
                        id: heroRow
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: Theme.spacingMl
                        Rectangle {
                            Layout.preferredWidth: 44
                            Layout.preferredHeight: 44
                            radius: Theme.radiusL
                            color: Qt.alpha(Theme.veltunePink, 0.12)
                            SymbolIcon {
                                anchors.centerIn: parent
                                symbol: "chart.line.uptrend.xyaxis"
                                size: Theme.iconXl
                                color: Theme.veltunePink
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: Theme.spacingXs
                            Text {
                                width: parent.width
                                text: "本周听歌概览"
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.fontCallout
                                font.bold: true
                                color: Theme.veltuneText
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                            Text {
                                objectName: "headerLine"
                                width: parent.width
                                text: root.vm.headerLine
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.fontCaption
                                color: Theme.veltuneSubText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "本周 " + text
                            }
                        }
                    }
                }

                // Three statistic cards.
                Row {
                    id: cards
                    width: parent.width
                    spacing: Theme.spacingMl
                    readonly property real cardWidth: (width - 2 * spacing) / 3
                    StatCard { objectName: "statTotalTime"; title: "累计时长"; value: root.vm.totalTimeText; icon: "clock.fill" }
                    StatCard { objectName: "statPlayCount"; title: "播放次数"; value: root.vm.playCountText; icon: "waveform" }
                    StatCard { objectName: "statSongCount"; title: "歌曲数"; value: root.vm.songCountText; icon: "music.note.list" }
                }

                ReportSection {
                    objectName: "topSongsSection"
                    title: "Top 歌曲"
                    Repeater {
                        model: root.vm.topSongs
                        delegate: RankRow {
                            required property var modelData
                            objectName: "songRow"
                            rank: modelData.rank
                            name: modelData.name
                            subtitle: modelData.artist
                            trailing: modelData.time
                            trailingStrong: true
                        }
                    }
                }

                ReportSection {
                    objectName: "topArtistsSection"
                    title: "Top 歌手"
                    Repeater {
                        model: root.vm.topArtists
                        delegate: RankRow {
                            required property var modelData
                            objectName: "artistRow"
                            rank: modelData.rank
                            name: modelData.name
                            trailing: modelData.detail
                        }
                    }
                }
            }
        }
    }

    component StatCard: Rectangle {
        id: stat
        property string title
        property string value
        property string icon
        width: cards.cardWidth
        height: statColumn.implicitHeight + 28
        radius: Theme.radiusL
        color: Theme.veltuneCardBG
        Accessible.role: Accessible.StaticText
        Accessible.name: title + " " + value
        Column {
            id: statColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: Theme.spacingS
            SymbolIcon { symbol: stat.icon; size: 14; color: Theme.veltunePink }
            Text {
                width: parent.width
                text: stat.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCaption
                color: Theme.veltuneSubText
            }
            Text {
                objectName: "valueText"
                width: parent.width
                text: stat.value
                textFormat: Text.PlainText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                font.pixelSize: Theme.fontTitle3
                font.bold: true
                color: Theme.veltuneText
            }
        }
    }

    component ReportSection: Column {
        id: section
        property string title
        default property alias rows: rowsColumn.data
        width: parent.width
        spacing: Theme.spacingM
        Text {
            x: 4
            text: section.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            font.bold: true
            color: Theme.veltuneSubText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            width: parent.width
            height: rowsColumn.height + 16
            radius: Theme.radiusL
            color: Theme.veltuneCardBG
            Column {
                id: rowsColumn
                x: 14
                y: 8
                width: parent.width - 28
            }
        }
    }

    component RankRow: Item {
        id: rankRow
        property string rank
        property string name
        property string subtitle
        property string trailing
        property bool trailingStrong: false
        width: parent ? parent.width : 0
        height: rowLayout.implicitHeight + 12
        Accessible.role: Accessible.ListItem
        Accessible.name: rank + " " + name + (subtitle.length > 0 ? " " + subtitle : "") + " " + trailing
        RowLayout {
            id: rowLayout
            anchors.fill: parent
            anchors.topMargin: Theme.spacingS
            anchors.bottomMargin: Theme.spacingS
            spacing: Theme.spacingMl
            Rectangle {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 20
                radius: Theme.radiusS
                color: Qt.alpha(Theme.veltunePink, 0.12)
                Text {
                    anchors.centerIn: parent
                    text: rankRow.rank
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption2
                    font.bold: true
                    color: Theme.veltunePink
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: Theme.spacingXxs
                Text {
                    objectName: "rowName"
                    width: parent.width
                    text: rankRow.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontSubheadline
                    color: Theme.veltuneText
                }
                Text {
                    visible: rankRow.subtitle.length > 0
                    width: parent.width
                    text: rankRow.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontCaption
                    color: Theme.veltuneSubText
                }
            }
            Text {
                objectName: "rowTrailing"
                text: rankRow.trailing
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                font.weight: rankRow.trailingStrong ? Font.DemiBold : Font.Normal
                color: rankRow.trailingStrong ? Theme.veltunePink : Theme.veltuneSubText
            }
        }
    }
}
