// The rear camera's picture with what the rider must know about it: how old
// it is, whether it is live, and what the feed is doing before the first
// picture. A picture that stops turns grey and says its age, so a frozen
// picture never passes for a live one.
import QtQuick

import Morvek.ruxo.camerafeed 1.0

Item {
    id: camera

    property CameraFeed feed: null
    property bool fill: false
    property bool mirror: false
    property color textColor: "#ffa31a"
    property color labelColor: "#d9cfc0"
    property string hint: ""
    property real pictureOpacity: 1
    property bool footLabel: false
    readonly property bool hasFrame: feed !== null && feed.hasFrame
    readonly property bool stale: hasFrame && feed.stale

    // An age as people say it: 0.4 s, 12 s, 3 min, 2 h; empty when negative.
    function ageText(ms) {
        if (ms < 0)
            return ""
        if (ms < 10000)
            return (ms / 1000).toFixed(1) + " s"
        if (ms < 120000)
            return Math.round(ms / 1000) + " s"
        if (ms < 7200000)
            return Math.round(ms / 60000) + " min"
        return Math.round(ms / 3600000) + " h"
    }

    function stateText() {
        if (feed === null)
            return ""
        switch (feed.state) {
        case "unset":
        case "error":
            return feed.message
        case "connecting":
            return qsTr("Reaching the camera...")
        case "starting":
            return qsTr("Starting the camera...")
        }
        return ""
    }

    clip: true

    CameraView {
        objectName: "cameraView"
        anchors.fill: parent
        feed: camera.feed
        fill: camera.fill
        mirror: camera.mirror
        grey: camera.stale
        opacity: camera.pictureOpacity
    }

    Text {
        objectName: "cameraAge"
        visible: camera.hasFrame && !camera.stale
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        text: camera.feed ? camera.ageText(camera.feed.ageMs) : ""
        textFormat: Text.PlainText
        color: camera.labelColor
        opacity: 0.8
        font.pixelSize: 11
        style: Text.Outline
        styleColor: "black"
    }

    Rectangle {
        id: staleBox
        objectName: "cameraStale"
        visible: camera.stale
        width: staleColumn.width + 16
        height: staleColumn.height + 8
        radius: 3
        color: Qt.rgba(0, 0, 0, 0.75)
        anchors.horizontalCenter: parent.horizontalCenter
        y: camera.footLabel ? camera.height - height - 8 : (camera.height - height) / 2

        // At the foot the two lines stand side by side, one line high, in
        // the room the dashboard keeps there.
        Grid {
            id: staleColumn
            anchors.centerIn: parent
            columns: camera.footLabel ? 2 : 1
            columnSpacing: 10
            horizontalItemAlignment: Grid.AlignHCenter
            verticalItemAlignment: Grid.AlignVCenter

            Text {
                objectName: "cameraStaleAge"
                text: camera.feed ? (camera.footLabel ? qsTr("CAMERA %1 OLD") : qsTr("%1 OLD"))
                                    .arg(camera.ageText(camera.feed.ageMs)) : ""
                textFormat: Text.PlainText
                color: camera.textColor
                font.bold: true
                font.pixelSize: camera.footLabel ? 14 : Math.max(14, Math.min(34, camera.height / 6))
            }
            Text {
                objectName: "cameraNotLive"
                visible: camera.height > 90
                text: qsTr("NOT LIVE")
                color: camera.labelColor
                font.pixelSize: 11
                font.letterSpacing: 3
            }
        }
    }

    Column {
        visible: !camera.hasFrame && !camera.footLabel
        width: camera.width - 20
        anchors.centerIn: parent
        spacing: 4

        Text {
            objectName: "cameraState"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: camera.stateText()
            textFormat: Text.PlainText
            color: camera.labelColor
            font.pixelSize: 12
        }
        Text {
            objectName: "cameraHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: camera.hint !== ""
            text: camera.hint
            color: camera.labelColor
            opacity: 0.6
            font.pixelSize: 11
        }
    }

    // As the background: why there is no picture, at the foot on a dark box
    // like the stale label's, in the room the dashboard keeps free there
    // (across the middle it lay under the gauges). One line; the camera
    // settings' status line has the whole text.
    Rectangle {
        objectName: "cameraFootState"
        visible: camera.footLabel && !camera.hasFrame && footStateText.text !== ""
        width: Math.min(footStateText.implicitWidth, camera.width - 36) + 16
        height: footStateText.implicitHeight + 8
        radius: 3
        color: Qt.rgba(0, 0, 0, 0.75)
        anchors.horizontalCenter: parent.horizontalCenter
        y: camera.height - height - 8

        Text {
            id: footStateText
            objectName: "cameraFootStateText"
            anchors.centerIn: parent
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            text: camera.stateText()
            textFormat: Text.PlainText
            color: camera.labelColor
            font.pixelSize: 12
        }
    }
}
