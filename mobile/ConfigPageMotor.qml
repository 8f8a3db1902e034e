// The motor configuration page: edits the session's motor configuration,
// writes it with a check of what the controller took, and measures the FOC
// offsets.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

ConfigPage {
    id: page
    objectName: "configPageMotor"

    property Commands mCommands: RuxoIf.commands()
    // After the offsets were measured they are read back this much later.
    readonly property int offsetReadDelayMs: 5000

    params: RuxoIf.mcConfig()
    valueRoot: "MCConfiguration"
    defaultFileName: "motor_config.xml"
    savedText: qsTr("Mcconf Saved")
    saveFailedText: qsTr("Mcconf Save Failed")
    loadedText: qsTr("Mcconf Loaded")
    loadFailedText: qsTr("Mcconf Load Failed")

    onWriteRequested: mCommands.setMcconf(true)
    readSet: "motor"

    toolActions: [
        Action {
            text: qsTr("Detect BLDC Parameters...")
            onTriggered: detectBldc.openDialog()
        },
        Action {
            text: qsTr("Detect FOC Parameters...")
            onTriggered: detectFocParam.openDialog()
        },
        Action {
            text: qsTr("Detect FOC Hall Sensors...")
            onTriggered: detectFocHall.openDialog()
        },
        Action {
            text: qsTr("Detect FOC Encoder...")
            onTriggered: detectFocEncoder.openDialog()
        },
        Action {
            text: qsTr("Measure FOC Offsets")
            onTriggered: page.askMeasureFocOffsets()
        },
        Action {
            text: qsTr("Setup Motor Directions...")
            onTriggered: {
                directionDialog.open()
                directionSetup.built().scanCan()
            }
        }
    ]

    function askMeasureFocOffsets() {
        if (!RuxoIf.portConnected) {
            RuxoIf.emitMessageDialog(qsTr("Measure FOC Offsets"), qsTr("Not Connected"), false, false)
            return
        }
        offsetsDialog.open()
    }

    // What the confirmation's OK calls.
    function measureFocOffsets() {
        mCommands.sendTerminalCmd("foc_dc_cal")
        offsetReadTimer.restart()
    }

    function paramsNotSetText(paramsNotSet) {
        let text = qsTr("The following parameters were truncated or not updated. That can happen because "
                        + "they were set outside their allowed limits or because the write failed. In case "
                        + "the write failed you can try writing them again:") + "\n"
        for (let i = 0; i < paramsNotSet.length; i++)
            text += params.getLongName(paramsNotSet[i]) + "\n"
        return text
    }

    Connections {
        target: page.mCommands
        function onMcConfigCheckResult(paramsNotSet) {
            if (paramsNotSet.length > 0)
                RuxoIf.emitMessageDialog(qsTr("Parameters truncated"), page.paramsNotSetText(paramsNotSet),
                                         false, false)
        }
    }

    function placeDetection(dialog) {
        dialog.dialogParent = Qt.binding(() => page.popupParent)
        dialog.dialogMaxHeight = Qt.binding(() => page.popupParent.height)
    }

    // The detection dialogs, over the page.
    DialogSlot {
        id: detectBldc
        objectName: "detectBldcLoader"
        source: "DetectBldc.qml"
        onLoaded: page.placeDetection(item)
    }
    DialogSlot {
        id: detectFocParam
        objectName: "detectFocParamLoader"
        source: "DetectFocParam.qml"
        onLoaded: page.placeDetection(item)
    }
    DialogSlot {
        id: detectFocHall
        objectName: "detectFocHallLoader"
        source: "DetectFocHall.qml"
        onLoaded: page.placeDetection(item)
    }
    DialogSlot {
        id: detectFocEncoder
        objectName: "detectFocEncoderLoader"
        source: "DetectFocEncoder.qml"
        onLoaded: page.placeDetection(item)
    }

    Dialog {
        id: directionDialog
        objectName: "motorDirectionDialog"
        title: qsTr("Direction Setup")
        modal: true
        standardButtons: Dialog.Close
        parent: page.popupParent
        width: parent.width - 20
        height: parent.height - 40
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }

        DialogSlot {
            id: directionSetup
            anchors.fill: parent
            source: "DirectionSetup.qml"
            onLoaded: item.dialogParent = Qt.binding(() => page.popupParent)
        }
    }

    Timer {
        id: offsetReadTimer
        objectName: "offsetReadTimer"
        interval: page.offsetReadDelayMs
        onTriggered: page.readConfig()
    }

    Dialog {
        id: offsetsDialog
        objectName: "offsetsDialog"
        modal: true
        parent: page.popupParent
        // Bound, and centred by anchors, so it follows a resize while open.
        width: Math.min(parent.width - 20, 500)
        anchors.centerIn: parent
        title: qsTr("Measure Offsets")
        standardButtons: Dialog.Ok | Dialog.Cancel
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: parent.width

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("This is going to measure and store all offsets. Make sure that the motor is not "
                           + "moving or disconnected. Motor rotation during the measurement will cause an "
                           + "invalid result. Do you want to continue?")
            }
        }

        onAccepted: page.measureFocOffsets()
    }
}
