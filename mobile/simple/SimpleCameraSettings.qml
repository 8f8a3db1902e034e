// The rear camera's set-up, laid over the dashboard: how to reach the camera
// board (its address, or a board paired through the hub) and how the picture
// is shown. Every change goes straight to the owner's settings.
import QtQuick
import QtQuick.Controls

import Morvek.ruxo.hub 1.0
import Morvek.ruxo.ruxointerface 1.0

Rectangle {
    id: panel

    property var owner: null
    property var hubNames: []
    readonly property color mainColor: owner && owner.mainColor !== undefined ? owner.mainColor : "#ffa31a"
    readonly property color labelColor: owner && owner.labelColor !== undefined ? owner.labelColor : "#d9cfc0"
    readonly property var feed: owner ? owner.cameraFeed : null
    readonly property string via: owner ? owner.cameraVia : "local"

    signal closed()

    // The names of the boards paired through the hub, read again on demand.
    function readHubNames() {
        var names = []
        const why = Hub.hubReadiness()
        if (why.length > 0)
            RuxoIf.emitMessageDialog(qsTr("Hub"), why, false, false)
        var devices = Hub.hubPairedDevices()
        for (var i = 0; i < devices.length; ++i)
            names.push(devices[i].name)
        hubNames = names
    }

    function statusText() {
        if (!feed)
            return ""
        if (feed.message !== "")
            return feed.message
        if (feed.hasFrame)
            return qsTr("%1 x %2, %3 pictures a second").arg(feed.frameWidth).arg(feed.frameHeight)
                .arg(feed.fps.toFixed(1))
        return ""
    }

    component Choice: Rectangle {
        id: choice
        property string label
        property bool chosen: false
        signal picked()
        width: choiceLabel.implicitWidth + 24
        height: 40
        radius: 3
        border.width: 1
        border.color: panel.mainColor
        color: chosen ? panel.mainColor : "transparent"
        Text {
            id: choiceLabel
            anchors.centerIn: parent
            text: choice.label
            textFormat: Text.PlainText
            color: choice.chosen ? "black" : panel.mainColor
            font.bold: true
            font.pixelSize: 13
            font.letterSpacing: 1
        }
        MouseArea {
            anchors.fill: parent
            onClicked: choice.picked()
        }
    }

    component Heading: Text {
        color: panel.labelColor
        font.pixelSize: 12
        font.letterSpacing: 2
        font.bold: true
    }

    color: Qt.rgba(0, 0, 0, 0.9)
    Component.onCompleted: readHubNames()

    // Nothing underneath reacts while the panel is up.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: function (wheel) { wheel.accepted = true }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: 64
        contentHeight: column.height + 24
        clip: true

        Column {
            id: column
            width: Math.min(640, panel.width - 24)
            x: (panel.width - width) / 2
            spacing: 12

            Text {
                text: qsTr("REAR CAMERA")
                color: panel.mainColor
                font.pixelSize: 22
                font.bold: true
                font.letterSpacing: 3
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("A glance aid, not a mirror to ride by. The picture comes over WiFi from a camera board, a few times a second at best, and it can lag or stop without warning. When it stops it turns grey and says how old it is. Look over your shoulder before you turn, change lanes or stop.")
                color: panel.labelColor
                font.pixelSize: 13
            }

            Heading { text: qsTr("REACH IT BY") }
            Row {
                spacing: 8
                Choice {
                    objectName: "cameraViaLocal"
                    label: qsTr("ADDRESS")
                    chosen: panel.via !== "hub"
                    onPicked: panel.owner.cameraVia = "local"
                }
                Choice {
                    objectName: "cameraViaHub"
                    label: qsTr("HUB")
                    chosen: panel.via === "hub"
                    onPicked: {
                        panel.owner.cameraVia = "hub"
                        panel.readHubNames()
                    }
                }
            }

            TextField {
                id: hostField
                objectName: "cameraHostField"
                visible: panel.via !== "hub"
                width: parent.width
                text: panel.owner ? panel.owner.cameraHost : ""
                placeholderText: qsTr("%1 on the camera board's hotspot").arg("192.168.4.1")
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                color: panel.mainColor
                placeholderTextColor: Qt.darker(panel.labelColor, 1.6)
                font.pixelSize: 16
                leftPadding: 10
                rightPadding: 10
                background: Rectangle {
                    color: "transparent"
                    border.width: 1
                    border.color: panel.labelColor
                    radius: 3
                }
                onEditingFinished: panel.owner.cameraHost = text.trim()
            }

            Flow {
                visible: panel.via === "hub"
                width: parent.width
                spacing: 8
                Repeater {
                    model: panel.hubNames
                    Choice {
                        objectName: "cameraHubChoice"
                        label: modelData
                        chosen: panel.owner && panel.owner.cameraHubName === modelData
                        onPicked: panel.owner.cameraHubName = modelData
                    }
                }
            }
            Text {
                objectName: "cameraNoHubBoard"
                visible: panel.via === "hub" && panel.hubNames.length === 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("No board is paired through the hub on this device yet.")
                color: panel.labelColor
                font.pixelSize: 13
            }

            Heading { text: qsTr("PICTURE") }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: [{ "label": qsTr("TINY"), "size": "qqvga" }, { "label": qsTr("SMALL"), "size": "qvga" },
                            { "label": qsTr("MEDIUM"), "size": "hvga" }, { "label": qsTr("LARGE"), "size": "vga" }]
                    Choice {
                        objectName: "cameraSize_" + modelData.size
                        label: modelData.label
                        chosen: panel.owner && panel.owner.cameraSize === modelData.size
                        onPicked: panel.owner.cameraSize = modelData.size
                    }
                }
            }

            Row {
                spacing: 8
                Choice {
                    objectName: "cameraBackgroundToggle"
                    label: qsTr("FILL THE BACKGROUND")
                    chosen: panel.owner && panel.owner.cameraBackground
                    onPicked: panel.owner.cameraBackground = !panel.owner.cameraBackground
                }
                Choice {
                    objectName: "cameraMirrorToggle"
                    label: qsTr("AS A MIRROR")
                    chosen: panel.owner && panel.owner.cameraMirror
                    onPicked: panel.owner.cameraMirror = !panel.owner.cameraMirror
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("Fill the background puts the picture behind the gauges, dimmed. A camera piece on the dash shows it too; add one in arrange mode.")
                color: panel.labelColor
                font.pixelSize: 12
            }
            Text {
                objectName: "cameraStatus"
                width: parent.width
                wrapMode: Text.WordWrap
                text: panel.statusText()
                textFormat: Text.PlainText
                color: panel.mainColor
                font.pixelSize: 13
            }
        }
    }

    Rectangle {
        objectName: "cameraDone"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        width: doneLabel.implicitWidth + 32
        height: 40
        color: "black"
        border.width: 2
        border.color: panel.mainColor
        Text {
            id: doneLabel
            anchors.centerIn: parent
            text: qsTr("DONE")
            color: panel.mainColor
            font.bold: true
            font.pixelSize: 14
            font.letterSpacing: 2
        }
        MouseArea {
            anchors.fill: parent
            onClicked: panel.closed()
        }
    }
}
