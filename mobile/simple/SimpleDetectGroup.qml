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
    // While the step runs: a Cancel beside its button.
    property bool cancelVisible: false
    // What became of the last press, shown under the button it answers.
    property string status: ""
    default property alias content: fields.data
    readonly property color textColor: SimpleTheme.color("lightText")

    signal clicked()
    signal cancelClicked()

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
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        visible: group.buttonText !== ""

        Button {
            objectName: group.buttonObjectName
            Layout.maximumWidth: group.width - (cancelButton.visible ? cancelButton.implicitWidth + 8 : 0)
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
        Button {
            id: cancelButton
            objectName: "cancelStep"
            visible: group.cancelVisible
            text: qsTr("Cancel")
            onClicked: group.cancelClicked()
            contentItem: Text {
                text: parent.text
                font: parent.font
                color: SimpleTheme.color("lightText")
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        Item { Layout.fillWidth: true }
    }
    Label {
        objectName: "stepStatus"
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.bold: true
        color: group.textColor
        text: group.status
    }
}
