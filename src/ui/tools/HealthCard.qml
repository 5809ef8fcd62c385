pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// One source's result: status dot, name and kind, message, the four checks as tags and as
// badges, the quality lists, and latency, score and song count on the right.
Rectangle {
    id: card
    required property string sourceId
    required property string name
    required property string kind
    required property string message
    required property string latencyText
    required property string songCountText
    required property bool searchOK
    required property bool resolveOK
    required property bool downloadOK
    required property bool lyricOK
    required property string playableText
    required property bool playableEmpty
    required property string downloadableText
    required property bool downloadableEmpty
    required property string scoreText
    required property bool healthy
    property color green
    property color red
    property color orange

    objectName: "healthCard_" + sourceId
    radius: Theme.radiusL
    color: Theme.veltuneCardBG
    Accessible.role: Accessible.ListItem
    Accessible.name: name + " " + kind + " " + scoreText + " " + message

    // Plain positioners with explicit widths: the wrapping texts and tag rows would make a
    // layout polish in a loop.
    implicitHeight: Math.max(details.height, figures.height) + 28

    Rectangle {
        objectName: "statusDot"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 10
        height: 10
        radius: 5
        color: card.healthy ? card.green : card.red
    }

    Column {
        id: details
        x: 14 + 10 + 12
        anchors.verticalCenter: parent.verticalCenter
        width: card.width - x - 12 - figures.width - 14
        spacing: Theme.spacingXs

        Item {
            width: parent.width
            height: Math.max(nameText.implicitHeight, kindTag.height)
            Text {
                id: nameText
                objectName: "nameText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - kindTag.width - 8)
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCallout
                font.weight: Font.DemiBold
                color: Theme.veltuneText
            }
            Rectangle {
                id: kindTag
                x: nameText.width + 8
                anchors.verticalCenter: parent.verticalCenter
                width: kindText.implicitWidth + 12
                height: kindText.implicitHeight + 4
                radius: Theme.radiusS
                color: Qt.alpha(Theme.veltuneText, 0.06)
                Text {
                    id: kindText
                    anchors.centerIn: parent
                    text: card.kind
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption2
                    font.bold: true
                    color: Theme.veltuneSubText
                }
            }
        }
        Text {
            objectName: "messageText"
            width: parent.width
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.veltuneSubText
        }
        Flow {
            width: parent.width
            spacing: Theme.spacingS
            MetricTag { title: "搜索"; tint: card.searchOK ? card.green : card.red; ok: card.searchOK }
            MetricTag { title: "解析"; tint: card.resolveOK ? card.green : card.red; ok: card.resolveOK }
            MetricTag { title: "下载"; tint: card.downloadOK ? card.green : card.red; ok: card.downloadOK }
            MetricTag { title: "歌词"; tint: card.lyricOK ? card.green : card.red; ok: card.lyricOK }
        }
        Flow {
            width: parent.width
            spacing: Theme.spacingMl
            CapabilityBadge { title: "播放能力"; ok: card.resolveOK; tint: card.resolveOK ? card.green : card.red; okText: "可播放"; failText: "不可播放"; icon: "play.circle.fill" }
            CapabilityBadge { title: "下载能力"; ok: card.downloadOK; tint: card.downloadOK ? card.green : card.red; okText: "可下载"; failText: "不可下载"; icon: "arrow.down.circle.fill" }
            CapabilityBadge { title: "歌词能力"; ok: card.lyricOK; tint: card.lyricOK ? card.green : card.red; okText: "可获取"; failText: "不可获取"; icon: "text.quote" }
        }
        QualityLine { objectName: "playableLine"; width: parent.width; title: "可播放音质"; values: card.playableText; valueColor: card.playableEmpty ? card.red : Theme.veltuneText }
        QualityLine { objectName: "downloadableLine"; width: parent.width; title: "可下载音质"; values: card.downloadableText; valueColor: card.downloadableEmpty ? card.red : Theme.veltuneText }
    }

    Column {
        id: figures
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingXs
        Text {
            objectName: "latencyText"
            anchors.right: parent.right
            text: card.latencyText
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            color: Theme.veltuneText
        }
        Text {
            objectName: "scoreText"
            anchors.right: parent.right
            text: card.scoreText
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            font.bold: true
            color: card.healthy ? card.green : card.orange
        }
        Text {
            objectName: "songCountText"
            anchors.right: parent.right
            text: card.songCountText
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption2
            color: Theme.veltuneSubText
        }
    }

    component MetricTag: Rectangle {
        id: tag
        property string title
        property bool ok
        property color tint
        implicitWidth: tagText.implicitWidth + 12
        implicitHeight: tagText.implicitHeight + 4
        radius: Theme.radiusS
        color: Qt.alpha(tint, 0.12)
        Accessible.role: Accessible.StaticText
        Accessible.name: title + (ok ? " 通过" : " 未通过")
        Text {
            id: tagText
            anchors.centerIn: parent
            text: tag.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontTiny
            font.bold: true
            color: tag.tint
        }
    }

    component CapabilityBadge: Rectangle {
        id: badge
        property string title
        property bool ok
        property string okText
        property string failText
        property string icon
        property color tint
        implicitWidth: badgeRow.implicitWidth + 12
        implicitHeight: badgeRow.implicitHeight + 8
        radius: Theme.radiusS
        color: Qt.alpha(tint, 0.12)
        Accessible.role: Accessible.StaticText
        Accessible.name: badgeText.text
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: Theme.spacingXs
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: badge.icon
                size: 10
                color: badge.tint
            }
            Text {
                id: badgeText
                text: badge.title + ":" + (badge.ok ? badge.okText : badge.failText)
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontTiny
                font.weight: Font.DemiBold
                color: badge.tint
            }
        }
    }

    component QualityLine: Item {
        id: line
        property string title
        property string values
        property color valueColor
        height: Math.max(lineTitle.implicitHeight, lineValues.height)
        Text {
            id: lineTitle
            text: line.title + "："
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption2
            font.weight: Font.DemiBold
            color: Theme.veltuneSubText
        }
        Text {
            id: lineValues
            objectName: "valuesText"
            x: lineTitle.implicitWidth + 6
            width: Math.max(0, line.width - x)
            text: line.values
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.fontCaption2
            font.weight: Font.Medium
            color: line.valueColor
        }
    }
}
