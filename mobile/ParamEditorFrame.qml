// The panel every parameter editor shares: the parameter's long name on top,
// the value control below it, and the "Current", "Default" and "Help"
// buttons. An editor stores a change through storeBegin() and its kind's
// update slot, passing itself as the source, so the change is not echoed
// back into it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: editor

    property string paramName: ""
    property ConfigParams params: null
    // False until the editor has filled itself; nothing is stored before.
    property bool createReady: false
    // The value control goes here.
    default property alias control: controlHolder.data

    implicitWidth: 500
    implicitHeight: 140
    Layout.preferredWidth: 500
    Layout.preferredHeight: implicitHeight
    Layout.fillWidth: true
    // Editors of different heights side by side line up at the top.
    Layout.alignment: Qt.AlignTop

    // Step 1 of storing a user's change: a pending read of another single
    // parameter must not swallow it.
    function storeBegin() {
        if (params.getUpdateOnly() !== paramName)
            params.setUpdateOnly("")
    }

    // Reads this parameter alone from the controller, its present or its
    // default value; without a link nothing is asked, so no stale
    // single-parameter read is left waiting for the next controller.
    function readOne(fromDefaults) {
        if (!RuxoIf.portConnected)
            return
        params.setUpdateOnly(paramName)
        if (fromDefaults)
            params.requestUpdateDefault()
        else
            params.requestUpdate()
    }

    // Whether the parameters are a custom configuration: described by the
    // controller, not shipped with the Tool.
    function describedByController() {
        for (let i = 0; i < RuxoIf.customConfigNum(); i++) {
            if (RuxoIf.customConfig(i) === params)
                return true
        }
        return false
    }

    // A description that came from the controller is shown as the text it
    // is: escaped, so no markup of it loads an image or makes a link.
    function showHelp() {
        let text = params.getDescription(paramName)
        if (describedByController())
            text = "<p style=\"white-space: pre-wrap;\">" + text.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                .replace(/>/g, "&gt;") + "</p>"
        RuxoIf.emitMessageDialog(params.getLongName(paramName), text, true, true)
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: 5
        color: Utility.getAppHexColor("normalBackground")
        border.width: 1
        border.color: Utility.getAppHexColor("lightBackground")

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 6
            spacing: 2

            Text {
                objectName: "longName"
                Layout.fillWidth: true
                text: editor.params ? editor.params.getLongName(editor.paramName) : ""
                textFormat: Text.PlainText
                color: Utility.getAppHexColor("lightText")
                font.bold: true
                elide: Text.ElideRight
            }

            Item {
                id: controlHolder
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: childrenRect.height
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 36
                spacing: 5

                Button {
                    objectName: "currentButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    flat: true
                    text: qsTr("Current")
                    visible: editor.params ? editor.params.getParamTransmittable(editor.paramName) : false
                    onClicked: editor.readOne(false)
                }

                Button {
                    objectName: "defaultButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    flat: true
                    text: qsTr("Default")
                    visible: editor.params ? editor.params.getParamTransmittable(editor.paramName) : false
                    onClicked: editor.readOne(true)
                }

                Button {
                    objectName: "helpButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    flat: true
                    text: qsTr("Help")
                    onClicked: editor.showHelp()
                }
            }
        }
    }
}
