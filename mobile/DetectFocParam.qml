// Measures the motor's resistance, inductance and flux linkage by hand,
// works out the current-loop gains and the observer gain, and copies them
// into the motor configuration model on "Apply & Close".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

DetectDialog {
    id: page
    objectName: "detectFocParam"
    title: qsTr("Detect FOC Parameters")
    helpName: "help_foc_detect"

    property real res: 0.0
    property real ind: 0.0
    property real lambda: 0.0
    property real kp: 0.0
    property real ki: 0.0
    property real gain: 0.0

    readonly property alias currentBox: currentBox
    readonly property alias dutyBox: dutyBox
    readonly property alias speedBox: speedBox
    readonly property alias timeConstantBox: tcBox

    resultText: "R      : " + (res * 1e3).toFixed(2) + " m\u03A9\n"
              + "L      : " + (ind * 1e6).toFixed(2) + " \u00B5H\n"
              + "\u03BB      : " + (lambda * 1e3).toFixed(3) + " mWb\n"
              + "KP     : " + kp.toFixed(4) + "\n"
              + "KI     : " + ki.toFixed(2) + "\n"
              + "Gain   : " + gain.toFixed(2)

    function followCurrentLimit() {
        currentBox.realValue = mMcConf.getParamDouble("l_current_max") / 3.0
    }

    Component.onCompleted: followCurrentLimit()

    // The current box follows the configuration's current limit, whether
    // one value changed or a whole configuration was read.
    Connections {
        target: page.mMcConf
        function onParamChangedDouble(src, name, newParam) {
            if (name === "l_current_max")
                page.currentBox.realValue = newParam / 3.0
        }
        function onUpdated() {
            page.followCurrentLimit()
        }
    }

    Connections {
        target: page.mCommands
        function onMotorRLReceived(r, l, ldLqDiff) {
            if (r < 1e-9 && l < 1e-9) {
                RuxoIf.emitStatusMessage(qsTr("Bad FOC Detection Result Received"), false)
                page.error(qsTr("Bad Detection Result"), qsTr("Could not measure the motor resistance and inductance."))
                return
            }
            RuxoIf.emitStatusMessage(qsTr("FOC Detection Result Received"), true)
            page.res = r
            page.ind = l * 1e-6
            page.calcGains()
        }
        function onMotorLinkageReceived(fluxLinkage) {
            if (fluxLinkage < 1e-9) {
                RuxoIf.emitStatusMessage(qsTr("Bad FOC Detection Result Received"), false)
                page.error(qsTr("Bad Detection Result"),
                           qsTr("Could not measure the flux linkage properly. Adjust the start parameters "
                                + "according to the help text and try again."))
                return
            }
            RuxoIf.emitStatusMessage(qsTr("FOC Detection Result Received"), true)
            page.lambda = fluxLinkage
            page.calcObserverGain()
        }
    }

    // The gains for the time constant in the box: bandwidth 1 / tau.
    function calcGains() {
        if (res < 1e-10) {
            error(qsTr("Calculate Error"), qsTr("R is 0. Please measure it first."))
            return false
        }
        if (ind < 1e-10) {
            error(qsTr("Calculate Error"), qsTr("L is 0. Please measure it first."))
            return false
        }
        const bandwidth = 1.0 / (tcBox.realValue * 1e-6)
        kp = ind * bandwidth
        ki = res * bandwidth
        return true
    }

    function calcObserverGain() {
        if (lambda < 1e-10) {
            error(qsTr("Calculate Error"), qsTr("\u03BB is 0. Please measure it first."))
            return false
        }
        if (res < 1e-10) {
            error(qsTr("Calculate Error"), qsTr("R is 0. Please measure it first."))
            return false
        }
        gain = 1e-3 / (lambda * lambda)
        return true
    }

    function detectRL() {
        if (!canDetect())
            return
        confirm(qsTr("Measure R & L"),
                qsTr("When measuring R & L the motor is going to make some noises, but not rotate. These "
                     + "noises are completely normal, so don't unplug anything unless you see smoke."), false,
                () => mCommands.measureRL())
    }

    function detectLambda() {
        if (!canDetect())
            return
        if (res < 1e-9) {
            error(qsTr("Detect"), qsTr("R is 0. Please measure it first."))
            return
        }
        confirm(qsTr("Warning"),
                "<font color=\"red\">" + qsTr("Warning: ") + "</font>"
                + qsTr("This is going to spin up the motor. Make sure that nothing is in the way."), true,
                () => mCommands.measureLinkageOpenloop(currentBox.realValue, speedBox.realValue,
                                                       dutyBox.realValue, res, ind))
    }

    function apply() {
        const missing = res < 1e-10 ? qsTr("R is 0. Please measure it first.")
                      : ind < 1e-10 ? qsTr("L is 0. Please measure it first.")
                      : lambda < 1e-10 ? qsTr("\u03BB is 0. Please measure it first.") : ""
        if (missing !== "") {
            error(qsTr("Apply Error"), missing)
            return
        }
        if (!calcGains() || !calcObserverGain())
            return
        mMcConf.updateParamDouble("foc_motor_r", res, null)
        mMcConf.updateParamDouble("foc_motor_l", ind, null)
        mMcConf.updateParamDouble("foc_motor_flux_linkage", lambda, null)
        mMcConf.updateParamDouble("foc_current_kp", kp, null)
        mMcConf.updateParamDouble("foc_current_ki", ki, null)
        mMcConf.updateParamDouble("foc_observer_gain", gain * 1e6, null)
        close()
    }

    onApplyRequested: apply()

    DoubleSpinBox {
        id: currentBox
        Layout.fillWidth: true
        prefix: "I: "
        suffix: " A"
        decimals: 2
        realFrom: 0.0
        realTo: 200.0
    }

    DoubleSpinBox {
        id: dutyBox
        Layout.fillWidth: true
        prefix: "D: "
        decimals: 2
        realValue: 0.3
        realFrom: 0.0
        realTo: 1.0
        realStepSize: 0.1
    }

    DoubleSpinBox {
        id: speedBox
        Layout.fillWidth: true
        prefix: "\u03C9: "
        suffix: " ERPM/s"
        decimals: 1
        realValue: 2000.0
        realFrom: 0.0
        realTo: 20000.0
        realStepSize: 10.0
    }

    DoubleSpinBox {
        id: tcBox
        Layout.fillWidth: true
        prefix: "T: "
        suffix: " \u00B5S"
        decimals: 1
        realValue: 1000.0
        realFrom: 0.0
        realTo: 1000000.0
        realStepSize: 100.0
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
            objectName: "detectFocParamRL"
            Layout.fillWidth: true
            Layout.preferredWidth: 50
            text: qsTr("Detect R&&L")
            onClicked: page.detectRL()
        }
    }

    Button {
        objectName: "detectFocParamLambda"
        Layout.fillWidth: true
        text: qsTr("DETECT \u03BB")
        onClicked: page.detectLambda()
    }

    Button {
        Layout.fillWidth: true
        text: qsTr("CALCULATE KP, KI AND \u03BB")
        onClicked: {
            page.calcGains()
            page.calcObserverGain()
        }
    }
}
