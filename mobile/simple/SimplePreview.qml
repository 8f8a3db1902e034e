// The notice that the simple interface is a preview, shown once per notice
// version over a veil that takes every touch.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.simpletheme 1.0

Item {
    id: preview
    objectName: "simplePreview"

    signal accepted()
    signal advancedRequested()

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.75
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(preview.width - 32, 460)
        height: cardColumn.implicitHeight + 40
        radius: 10
        color: SimpleTheme.color("darkBackground")
        border.width: 2
        border.color: SimpleTheme.color("orange")

        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 20
            spacing: 16

            Text {
                Layout.fillWidth: true
                text: qsTr("Simple is a preview")
                color: SimpleTheme.color("orange")
                font.pixelSize: 22
                font.bold: true
                wrapMode: Text.WordWrap
            }

            Text {
                Layout.fillWidth: true
                text: qsTr("This interface is new and still being built. Most of it has only been tried on a bench, and pages will change.")
                      + "\n\n"
                      + qsTr("What it writes to your controllers is real: check the settings it shows before you write them, and ride carefully after any change.")
                      + "\n\n"
                      + qsTr("Everything is still in Advanced, the full interface, one tap away.")
                textFormat: Text.PlainText
                color: SimpleTheme.color("lightText")
                font.pixelSize: 16
                lineHeight: 1.2
                wrapMode: Text.WordWrap
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Item { Layout.fillWidth: true }

                Button {
                    objectName: "previewAdvancedButton"
                    flat: true
                    text: qsTr("Open Advanced")
                    onClicked: preview.advancedRequested()
                }

                Button {
                    objectName: "previewGotItButton"
                    highlighted: true
                    text: qsTr("Got it")
                    onClicked: preview.accepted()
                }
            }
        }
    }
}
