// Other looks for the dashboard side by side: each card a whole dashboard in
// preview, scaled to fit, all playing the demo ride in step when live. A tap
// on a card picks its layout.
import QtQuick
import QtQuick.Controls

import "DashLayout.js" as DashLayout

Rectangle {
    id: chooser
    objectName: "dashChooser"

    // [{name, title, layout}]
    property var candidates: []
    property real dashWidth: 412
    property real dashHeight: 915
    property bool live: false
    property color textColor: "#ffa31a"
    property color lineColor: "#d9cfc0"

    signal chosen(var layout)
    signal cancelled()

    readonly property var arrangement: DashLayout.chooserColumns(candidates.length, width, height, dashWidth, dashHeight)

    color: Qt.rgba(0, 0, 0, 0.94)

    // Takes every touch.
    MouseArea {
        anchors.fill: parent
    }

    Text {
        id: title
        x: 16
        y: 16
        text: "PICK A LOOK"
        color: chooser.textColor
        font.pixelSize: 18
        font.bold: true
        font.letterSpacing: 3
    }

    AbstractButton {
        id: cancelButton
        objectName: "chooserCancel"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        text: "CANCEL"
        padding: 8
        implicitWidth: cancelButtonLabel.implicitWidth + leftPadding + rightPadding
        implicitHeight: 40
        // The dash's text on its dark ground, whatever the application's theme.
        contentItem: Text {
            id: cancelButtonLabel
            text: cancelButton.text
            color: chooser.textColor
            font.pixelSize: 13
            font.bold: true
            font.letterSpacing: 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: cancelButton.down ? Qt.rgba(chooser.textColor.r, chooser.textColor.g, chooser.textColor.b, 0.25)
                                     : "transparent"
            radius: 3
        }
        onClicked: chooser.cancelled()
    }

    Grid {
        x: 16
        y: 16 + 88 - 12
        columns: chooser.arrangement.cols
        spacing: 12

        Repeater {
            model: chooser.candidates

            Column {
                spacing: 4

                Text {
                    height: 18
                    text: modelData.title
                    color: chooser.textColor
                    font.pixelSize: 13
                    font.bold: true
                    font.letterSpacing: 2
                }

                Item {
                    objectName: "chooserCard" + index
                    width: chooser.dashWidth * chooser.arrangement.scale
                    height: chooser.dashHeight * chooser.arrangement.scale
                    clip: true

                    Rectangle {
                        anchors.fill: parent
                        color: "black"
                        border.width: 1
                        border.color: chooser.lineColor
                    }

                    // By file, not by type: a dashboard holds the chooser.
                    Loader {
                        width: chooser.dashWidth
                        height: chooser.dashHeight
                        scale: chooser.arrangement.scale
                        transformOrigin: Item.TopLeft
                        Component.onCompleted: setSource("SimpleDash.qml", {
                            preview: true,
                            layoutOverride: modelData.layout,
                            autoDemo: false,
                            forceDemo: chooser.live,
                            demoStartS: 6
                        })
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: chooser.chosen(modelData.layout)
                    }
                }
            }
        }
    }
}
