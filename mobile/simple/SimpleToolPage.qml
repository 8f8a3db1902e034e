// The frame of the set-up tool pages: the theme's dark ground, a scrolling
// column with 16 pixel margins, and a title of 22 pixels with a flat "Done"
// beside it. A page's own items follow the title in the column.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: frame

    property string title: ""
    // The Done button is not offered while the page waits on a controller.
    property bool doneEnabled: true
    default property alias content: column.data
    readonly property color textColor: SimpleTheme.color("lightText")

    signal doneClicked()

    color: SimpleTheme.color("darkBackground")

    Flickable {
        id: flick
        objectName: "toolFlick"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: frame.width - 32
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: frame.title
                    font.pixelSize: 22
                    font.bold: true
                    color: frame.textColor
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "doneButton"
                    text: qsTr("Done")
                    flat: true
                    enabled: frame.doneEnabled
                    onClicked: frame.doneClicked()
                }
            }
        }
    }
}
