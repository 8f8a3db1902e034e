// The riding dashboard's marks over its pieces: the demo ride's tag or the
// example's, the cruise box, and (none in a preview) the back mark, the
// line-art switch, the edit mark, its hint and the arrange bar. Drawn in the
// dashboard's own colours on its black ground, whatever the application's
// theme.
import QtQuick
import QtQuick.Controls

Item {
    id: controls

    property var dash: null

    // A word on the arrange bar: the dash's text on its black.
    component BarButton: AbstractButton {
        id: barButton
        padding: 8
        implicitWidth: label.implicitWidth + leftPadding + rightPadding
        implicitHeight: 40
        contentItem: Text {
            id: label
            text: barButton.text
            color: controls.dash.mainColor
            font.pixelSize: 13
            font.bold: true
            font.letterSpacing: 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: barButton.down ? Qt.rgba(controls.dash.mainColor.r, controls.dash.mainColor.g,
                                            controls.dash.mainColor.b, 0.25) : "transparent"
            radius: 3
        }
    }

    Text {
        objectName: "demoTag"
        visible: controls.dash.inDemo && !controls.dash.editing && !controls.dash.preview
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        text: "DEMO RIDE"
        color: controls.dash.labelColor
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 3
    }

    // Connected, before the controller's first values: the figures below
    // are an example.
    Text {
        objectName: "exampleTag"
        visible: controls.dash.example && !controls.dash.editing
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        text: qsTr("waiting for the controller")
        color: controls.dash.mainColor
        font.pixelSize: 13
        font.bold: true
    }

    Rectangle {
        objectName: "cruiseBox"
        visible: controls.dash.cruiseOn || controls.dash.cruiseChanged
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
        width: cruiseText.implicitWidth + 20
        height: 30
        color: "black"
        border.width: 2
        border.color: controls.dash.mainColor
        opacity: controls.dash.att.cruise.opacity
        Text {
            id: cruiseText
            anchors.centerIn: parent
            text: controls.dash.cruiseOn ? "CC " + (controls.dash.cruiseKmh * controls.dash.unitFactor).toFixed(0)
                                           + " " + controls.dash.speedUnit : "OFF"
            color: controls.dash.mainColor
            font.pixelSize: 15
            font.bold: true
        }
    }

    Text {
        objectName: "dashBack"
        visible: !controls.dash.preview
        x: 12
        y: 4
        text: "\u2039"
        color: controls.dash.mainColor
        opacity: 0.6
        font.pixelSize: 26
        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            onClicked: controls.dash.editing ? controls.dash.editing = false : controls.dash.done()
        }
    }

    Text {
        objectName: "dashArt"
        id: artSwitch
        visible: !controls.dash.preview
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 6
        text: "\u2B21"
        color: controls.dash.labelColor
        opacity: controls.dash.art ? 0.6 : 0.25
        font.pixelSize: 20
        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            onClicked: controls.dash.art = !controls.dash.art
        }
    }

    Text {
        objectName: "dashEditMark"
        visible: !controls.dash.preview
        anchors.right: artSwitch.left
        anchors.rightMargin: 40
        y: 6
        text: "\u25A6"
        color: controls.dash.labelColor
        opacity: 0.35
        font.pixelSize: 20
        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            pressAndHoldInterval: 700
            onPressAndHold: controls.dash.holdEditMark()
            onClicked: controls.dash.tapEditMark()
        }
    }

    Text {
        objectName: "dashHint"
        visible: controls.dash.hint !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 64
        text: controls.dash.hint
        color: controls.dash.mainColor
        font.pixelSize: 15
        font.bold: true
        style: Text.Outline
        styleColor: "black"
    }

    Loader {
        objectName: "editBarLoader"
        active: controls.dash.editing
        anchors.horizontalCenter: parent.horizontalCenter
        y: controls.dash.barAtTop ? 10 : parent.height - height - 10
        sourceComponent: Rectangle {
            objectName: "dashEditBar"
            width: barRow.implicitWidth + 12
            height: 48
            color: Qt.rgba(0, 0, 0, 0.85)
            border.width: 1
            border.color: controls.dash.mainColor

            Row {
                id: barRow
                anchors.centerIn: parent
                spacing: 2
                Repeater {
                    model: [
                        { name: "ADD", act: () => controls.dash.openPicker(true, -1) },
                        { name: "LOOKS", act: () => controls.dash.choosing = true },
                        { name: "RESET", act: () => controls.dash.resetLayout() },
                        { name: "CAMERA", act: () => controls.dash.cameraSettingsOpen = true },
                        { name: "DONE", act: () => controls.dash.editing = false },
                        { name: "\u21C5", act: () => controls.dash.barAtTop = !controls.dash.barAtTop }
                    ]
                    BarButton {
                        objectName: "editBar_" + modelData.name
                        text: modelData.name
                        onClicked: modelData.act()
                    }
                }
            }
        }
    }
}
