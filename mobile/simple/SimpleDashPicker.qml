// The kind picker of the dashboard's edit mode: every kind by its title,
// those that would not fit drawn faint and not offered.
import QtQuick
import QtQuick.Controls

import "DashLayout.js" as DashLayout

Rectangle {
    id: picker
    objectName: "dashPicker"

    // Adding a new piece, or changing piece `index`.
    property bool adding: true
    property int index: -1
    property var layout: null
    // [{kind, title}]
    property var kinds: []
    property color textColor: "#ffa31a"
    property color lineColor: "#d9cfc0"

    signal picked(string kind)
    signal cancelled()

    function fitted(kind) {
        if (!layout)
            return null
        return adding ? DashLayout.added(layout, kind) : DashLayout.withKind(layout, index, kind)
    }
    readonly property bool anyFits: {
        for (let i = 0; i < kinds.length; ++i) {
            if (fitted(kinds[i].kind) !== null)
                return true
        }
        return false
    }

    // Opaque: through a veil the grid's handles, titles and frames showed
    // between the kinds and read as part of the list.
    color: "black"

    MouseArea {
        anchors.fill: parent
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 20
        contentHeight: column.height
        clip: true

        Column {
            id: column
            width: parent.width
            spacing: 6

            Text {
                text: picker.adding ? "ADD A PIECE" : "CHANGE TO"
                color: picker.textColor
                font.pixelSize: 18
                font.bold: true
                font.letterSpacing: 3
            }

            Text {
                objectName: "pickerNoRoom"
                visible: picker.adding && !picker.anyFits
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("No room left: make a piece smaller or remove one first.")
                color: picker.lineColor
                font.pixelSize: 14
            }

            Flow {
                width: parent.width
                spacing: 6

                Repeater {
                    model: picker.kinds

                    Rectangle {
                        objectName: "pick_" + modelData.kind
                        readonly property bool fits: picker.fitted(modelData.kind) !== null
                        width: label.implicitWidth + 24
                        height: 36
                        color: "transparent"
                        border.width: 1
                        border.color: picker.lineColor
                        radius: 3
                        opacity: fits ? 1 : 0.3

                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: modelData.title
                            color: picker.textColor
                            font.pixelSize: 13
                            font.bold: true
                            font.letterSpacing: 2
                        }

                        MouseArea {
                            anchors.fill: parent
                            enabled: parent.fits
                            onClicked: picker.picked(modelData.kind)
                        }
                    }
                }
            }

            AbstractButton {
                id: cancelButton
                objectName: "pickerCancel"
                text: "CANCEL"
                padding: 8
                implicitWidth: cancelButtonLabel.implicitWidth + leftPadding + rightPadding
                implicitHeight: 40
                // The dash's text on its dark ground, whatever the application's theme.
                contentItem: Text {
                    id: cancelButtonLabel
                    text: cancelButton.text
                    color: picker.textColor
                    font.pixelSize: 13
                    font.bold: true
                    font.letterSpacing: 1
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    color: cancelButton.down ? Qt.rgba(picker.textColor.r, picker.textColor.g, picker.textColor.b, 0.25)
                                             : "transparent"
                    radius: 3
                }
                onClicked: picker.cancelled()
            }
        }
    }
}
