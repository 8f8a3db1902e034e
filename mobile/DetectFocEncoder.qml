// Measures the encoder's offset, ratio and direction by hand and copies
// them into the motor configuration model on "Apply & Close".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0

DetectDialog {
    id: page
    objectName: "detectFocEncoder"
    title: qsTr("Detect FOC Encoder Parameters")
    helpName: "help_foc_encoder_detect"

    property real mOffset: 0.0
    property real mRatio: 0.0
    property bool mInverted: false
    // Only a good reply (offset up to 1000) may be applied.
    property bool resultReceived: false

    readonly property alias currentBox: currentBox

    function detect() {
        if (!canDetect())
            return
        confirm(qsTr("Detect FOC Encoder Parameters"),
                qsTr("This is going to turn the motor slowly. Make sure that nothing is in the way."), false,
                () => mCommands.measureEncoder(currentBox.realValue))
    }

    function apply() {
        if (!resultReceived) {
            error(qsTr("Apply Detection Result"),
                  qsTr("Detection result not received. Make sure to run the detection first."))
            return
        }
        mMcConf.updateParamDouble("foc_encoder_offset", mOffset, null)
        mMcConf.updateParamDouble("foc_encoder_ratio", mRatio, null)
        mMcConf.updateParamBool("foc_encoder_inverted", mInverted, null)
        RuxoIf.emitStatusMessage(qsTr("Encoder Parameters Applied"), true)
        close()
    }

    onApplyRequested: apply()

    Connections {
        target: page.mCommands
        function onEncoderParamReceived(res) {
            if (res.offset > 1000) {
                RuxoIf.emitStatusMessage(qsTr("Encoder not enabled in firmware"), false)
                page.error(qsTr("Error"), qsTr("Encoder support is not enabled. Enable it in the general settings."))
                return
            }
            RuxoIf.emitStatusMessage(qsTr("Encoder Result Received"), true)
            page.mOffset = res.offset
            page.mRatio = res.ratio
            page.mInverted = res.inverted
            page.resultReceived = true
            page.resultText = "Offset   : " + res.offset.toFixed(1) + "\n"
                            + "Ratio    : " + res.ratio.toFixed(1) + "\n"
                            + "Inverted : " + (res.inverted ? "true" : "false")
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
            objectName: "detectFocEncoderDetect"
            Layout.fillWidth: true
            Layout.preferredWidth: 50
            text: qsTr("Detect")
            onClicked: page.detect()
        }
    }
}
