// What the PPM and ADC mapping tools share: the learned values as text, the
// bars of the decoded values, "Help", "Reset" and "Apply and Write", and
// the poll that asks for readings while a link is open and the tool shows.
// The tools give the mapping (PpmMapping or AdcMapping), ask for their own
// reading on pollDue() and feed the replies to the mapping.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: tool

    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mAppConf: RuxoIf.appConfig()
    property ConfigParams mInfoConf: RuxoIf.infoConfig()
    property QtObject mapping: null
    property string helpParam: ""
    property string appliedText: ""
    // The bars of the decoded values, below the text.
    default property alias bars: barColumn.data

    signal pollDue()

    implicitHeight: column.implicitHeight

    function isValid() {
        return mapping.valid
    }

    function reset() {
        mapping.reset()
    }

    // Stores the learned range and writes the app configuration; a range
    // that is not valid is refused with a dialog and nothing is stored.
    function applyMapping() {
        if (!mapping.store()) {
            RuxoIf.emitMessageDialog(qsTr("Apply Mapping"),
                                     qsTr("Mapped values are not valid. Move the throttle to min, then to max "
                                          + "and then leave it in the center."), false, false)
            return false
        }
        RuxoIf.emitStatusMessage(appliedText, true)
        mCommands.setAppConf()
        return true
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right

        TextArea {
            objectName: "mappingText"
            Layout.fillWidth: true
            readOnly: true
            wrapMode: TextEdit.NoWrap
            textFormat: TextEdit.PlainText
            font.family: "DejaVu Sans Mono"
            color: Utility.getAppHexColor("lightText")
            text: tool.mapping ? tool.mapping.text : ""
        }

        ColumnLayout {
            id: barColumn
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                flat: true
                text: qsTr("Help")
                onClicked: RuxoIf.emitMessageDialog(tool.mInfoConf.getLongName(tool.helpParam),
                                                    tool.mInfoConf.getDescription(tool.helpParam), true, true)
            }

            Button {
                objectName: "mappingReset"
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                flat: true
                text: qsTr("Reset")
                onClicked: tool.reset()
            }

            Button {
                objectName: "mappingApply"
                Layout.fillWidth: true
                Layout.preferredWidth: 80
                flat: true
                text: qsTr("Apply and Write")
                onClicked: tool.applyMapping()
            }
        }
    }

    Timer {
        objectName: "mappingPoll"
        interval: 50
        repeat: true
        running: true
        onTriggered: {
            if (RuxoIf.isPortConnected() && tool.visible)
                tool.pollDue()
        }
    }
}
