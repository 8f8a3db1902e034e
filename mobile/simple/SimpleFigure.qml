// A figure tile: a label over a value, red when it warns.
import QtQuick
import QtQuick.Layouts

import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: figure

    property string label: ""
    property string value: "-"
    property bool warn: false

    radius: 8
    color: warn ? SimpleTheme.color("red") : SimpleTheme.color("normalBackground")
    implicitHeight: figureColumn.implicitHeight + 16
    implicitWidth: 100

    ColumnLayout {
        id: figureColumn
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: figure.label
            color: SimpleTheme.color("lightText")
            font.pixelSize: 17
            elide: Text.ElideRight
        }

        Text {
            objectName: "figureValue"
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: figure.value
            textFormat: Text.PlainText
            color: SimpleTheme.color("lightText")
            font.pixelSize: 22
            font.bold: true
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 14
        }
    }
}
