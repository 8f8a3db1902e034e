// Runs the controller's BLDC detection by hand: the commutation integrator
// limit, the back-EMF coupling and the hall table, copied into the motor
// configuration model on "Apply & Close".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0

DetectDialog {
    id: page
    objectName: "detectBldc"
    title: qsTr("Detect BLDC Parameters")
    helpName: "help_bldc_detect"

    property real intLim: 0.0
    property real coupling: 0.0
    property var hallTable: []
    property int hallRes: -4
    property bool resultReceived: false

    readonly property alias currentBox: currentBox
    readonly property alias dutyBox: dutyBox
    readonly property alias speedBox: speedBox

    resultText: resultLines()

    // The controller sends the table and result as bytes; the configuration
    // holds them signed from -1.
    function signedByte(value) {
        return value >= 128 ? value - 256 : value
    }

    function resultLines() {
        let text = qsTr("Integrator limit : ") + intLim.toFixed(2) + "\n"
                 + qsTr("BEMF Coupling    : ") + coupling.toFixed(2) + "\n"
        switch (hallRes) {
        case 0:
            return text + qsTr("Detected hall sensor table:") + "\n" + hallTable.join(", ")
        case -1:
            return text + qsTr("Hall sensor detection failed:") + "\n" + hallTable.join(", ")
        case -2:
            return text + qsTr("WS2811 enabled. Hall sensors cannot be used.")
        case -3:
            return text + qsTr("Encoder enabled. Hall sensors cannot be used.")
        case -4:
            return text + qsTr("Detected hall sensor table:")
        default:
            return text + qsTr("Unknown hall error: ") + hallRes
        }
    }

    function detect() {
        if (!canDetect())
            return
        confirm(qsTr("Detect BLDC Parameters"),
                qsTr("This is going to spin up the motor. Make sure that nothing is in the way."), false,
                () => mCommands.detectMotorParam(currentBox.realValue, speedBox.realValue, dutyBox.realValue))
    }

    function takeResult(param) {
        if (param.cycle_int_limit < 0.01 && param.bemf_coupling_k < 0.01) {
            RuxoIf.emitStatusMessage(qsTr("Bad Detection Result Received"), false)
            error(qsTr("BLDC Detection"), qsTr("Bad Detection Result Received"))
            return
        }
        RuxoIf.emitStatusMessage(qsTr("Detection Result Received"), true)
        intLim = param.cycle_int_limit
        coupling = param.bemf_coupling_k
        hallTable = param.hall_table.map(signedByte)
        hallRes = signedByte(param.hall_res)
        resultReceived = true
    }

    function apply() {
        if (!resultReceived) {
            error(qsTr("Apply Detection Result"),
                  qsTr("Detection result not received. Make sure to run the detection first."))
            return
        }
        mMcConf.updateParamDouble("sl_bemf_coupling_k", coupling, null)
        mMcConf.updateParamDouble("sl_cycle_int_limit", intLim, null)
        if (hallRes === 0) {
            for (let i = 0; i < 8; i++)
                mMcConf.updateParamInt("hall_table__" + i, hallTable[i], null)
        }
        close()
    }

    onApplyRequested: apply()

    Connections {
        target: page.mCommands
        function onBldcDetectReceived(param) {
            page.takeResult(param)
        }
    }

    DoubleSpinBox {
        id: currentBox
        Layout.fillWidth: true
        prefix: "I: "
        suffix: " A"
        decimals: 2
        realValue: 5.0
        realFrom: 0.0
        realTo: 200.0
    }

    DoubleSpinBox {
        id: dutyBox
        Layout.fillWidth: true
        prefix: "D: "
        decimals: 2
        realValue: 0.05
        realFrom: 0.0
        realTo: 1.0
        realStepSize: 0.01
    }

    DoubleSpinBox {
        id: speedBox
        Layout.fillWidth: true
        prefix: "\u03C9: "
        suffix: " ERPM"
        decimals: 1
        realValue: 450.0
        realFrom: 0.0
        realTo: 20000.0
        realStepSize: 10.0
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
            objectName: "detectBldcDetect"
            Layout.fillWidth: true
            Layout.preferredWidth: 50
            text: qsTr("Detect")
            onClicked: page.detect()
        }
    }
}
