// One step of the motor detection page: its title, what it does in words,
// its own fields, what it found (or its error), the notes on that, and the
// button that runs it. Texts that may hold a controller's words are plain.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.simpletheme 1.0

ColumnLayout {
    id: group

    property string title: ""
    property string explanation: ""
    property string result: ""
    property var notes: []
    property string buttonText: ""
    property bool buttonEnabled: true
    property string buttonObjectName: "stepButton"
    default property alias content: fields.data
    readonly property color textColor: SimpleTheme.color("lightText")

    signal clicked()

    Layout.fillWidth: true
    Layout.topMargin: 8
    spacing: 6

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.bold: true
        font.pixelSize: 16
        color: group.textColor
        text: group.title
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        opacity: 0.85
        color: group.textColor
        text: group.explanation
    }
    ColumnLayout {
        id: fields
        Layout.fillWidth: true
        visible: children.length > 0
    }
    Label {
        objectName: "resultLine"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: group.textColor
        text: group.result
    }
    Repeater {
        model: group.notes.filter((n) => n !== "")
        delegate: Label {
            objectName: "note"
            required property var modelData
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            opacity: 0.85
            color: group.textColor
            text: modelData
        }
    }
    Button {
        objectName: group.buttonObjectName
        visible: group.buttonText !== ""
        text: group.buttonText
        enabled: group.buttonEnabled
        onClicked: group.clicked()
        contentItem: Text {
            text: parent.text
            textFormat: Text.PlainText
            font: parent.font
            color: parent.enabled ? SimpleTheme.color("lightText") : SimpleTheme.color("disabledText")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}
