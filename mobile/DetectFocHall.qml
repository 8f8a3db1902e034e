// Measures the FOC hall table by hand and copies it into the motor
// configuration model on "Apply & Close".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0

DetectDialog {
    id: page
    objectName: "detectFocHall"
    title: qsTr("Detect FOC Hall Sensor Parameters")
    helpName: "help_foc_hall_detect"

    property var table: []

    readonly property alias currentBox: currentBox

    function detect() {
        if (!canDetect())
            return
        confirm(qsTr("Detect FOC Hall Sensor Parameters"),
                qsTr("This is going to turn the motor slowly. Make sure that nothing is in the way."), false,
                () => mCommands.measureHallFoc(currentBox.realValue))
    }

    function apply() {
        if (table.length !== 8) {
            error(qsTr("Apply Error"), qsTr("Hall table is empty."))
            return
        }
        for (let i = 0; i < 8; i++)
            mMcConf.updateParamInt("foc_hall_table__" + i, table[i], null)
        RuxoIf.emitStatusMessage(qsTr("Hall Sensor Parameters Applied"), true)
        close()
    }

    onApplyRequested: apply()

    Connections {
        target: page.mCommands
        function onFocHallTableReceived(hallTable, res) {
            if (res !== 0) {
                RuxoIf.emitStatusMessage(qsTr("Bad FOC Hall Detection Result Received"), false)
                page.error(qsTr("Bad FOC Hall Detection Result Received"),
                           qsTr("Could not detect hall sensors. Make sure that everything is connected properly."))
                return
            }
            page.table = hallTable
            page.resultText = qsTr("Hall Table:") + "\n" + hallTable.join(", ")
        }
    }

    DoubleSpinBox {
        id: currentBox
        Layout.fillWidth: true
        prefix: "I: "
        suffix: " A"
        decimals: 2
        realValue: 10.0
        realFrom: 0.0
        realTo: 200.0
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            Layout.fillWidth: true
            Layout.preferredWidth: 50
            text: qsTr("Help")
            onClicked: page.showHelp()
        }
        Button {
            objectName: "detectFocHallDetect"
            Layout.fillWidth: true
            Layout.preferredWidth: 50
            text: qsTr("Detect")
            onClicked: page.detect()
        }
    }
}
