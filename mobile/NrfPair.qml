// Puts the controller's NRF radio into pairing mode for a while, so that a
// remote can pair with it, counts the time down and reports the result.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: nrfPair
    objectName: "nrfPair"

    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mInfoConf: RuxoIf.infoConfig()
    // Show the panel only while a pairing runs.
    property bool hideAfterPair: false
    // A pairing request is out and unanswered.
    property bool pairOngoing: false
    // Whether the panel is up. Read this, never `visible`: that is false
    // too while the page holding the panel is out of the scene (another
    // tab), where a pairing runs on all the same.
    readonly property bool shown: !hideAfterPair || pairOngoing
    // Seconds left in the countdown.
    property real pairCnt: 0.0

    visible: shown
    implicitHeight: column.implicitHeight

    function startPairing() {
        mCommands.pairNrf(Math.round(timeBox.realValue * 1000))
        pairCnt = timeBox.realValue
        progressBar.value = 1
        startButton.enabled = false
        pairOngoing = true
        noAnswerTimer.stop()
    }

    function pairingEnded() {
        startButton.enabled = true
        pairCnt = 0
        progressBar.value = 0
        pairOngoing = false
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right

        RowLayout {
            Layout.fillWidth: true

            DoubleSpinBox {
                id: timeBox
                objectName: "nrfPairTime"
                Layout.fillWidth: true
                prefix: qsTr("Time: ")
                suffix: qsTr(" s")
                decimals: 1
                realFrom: 1.0
                realTo: 30.0
                realValue: 10.0
                realStepSize: 1.0
            }

            Button {
                flat: true
                text: qsTr("Help")
                onClicked: RuxoIf.emitMessageDialog(nrfPair.mInfoConf.getLongName("help_nrf_pair"),
                                                    nrfPair.mInfoConf.getDescription("help_nrf_pair"), true, true)
            }

            Button {
                id: startButton
                objectName: "nrfPairStart"
                flat: true
                text: qsTr("Start")
                onClicked: nrfPair.startPairing()
            }
        }

        ProgressBar {
            id: progressBar
            objectName: "nrfPairProgress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: 0
        }
    }

    Timer {
        id: countdownTimer
        objectName: "nrfPairCountdown"
        interval: 100
        repeat: true
        // Only while it counts: ten wake-ups a second otherwise, all day.
        running: nrfPair.pairCnt !== 0
        onTriggered: {
            if (nrfPair.pairCnt > 0.01) {
                nrfPair.pairCnt -= 0.1
                progressBar.value = nrfPair.pairCnt / timeBox.realValue
            } else {
                nrfPair.pairCnt = 0
                startButton.enabled = true
                if (nrfPair.pairOngoing)
                    noAnswerTimer.start()
            }
        }
    }

    // Starting it while it runs leaves it running: the two seconds count
    // from when the countdown first reached zero.
    Timer {
        id: noAnswerTimer
        objectName: "nrfPairNoAnswer"
        interval: 2000
        repeat: false
        onTriggered: {
            if (!nrfPair.pairOngoing)
                return
            nrfPair.pairOngoing = false
            RuxoIf.emitMessageDialog(qsTr("RUXO Remote Pairing"),
                                     qsTr("No response received. This most likely means that the "
                                          + "hardware you are using is not capable of RUXO Remote pairing "
                                          + "or that something is not plugged in properly."), true, false)
        }
    }

    Connections {
        target: nrfPair.mCommands

        function onNrfPairingRes(res) {
            // Only the panel that asked: another one (a wizard's, a
            // dialog's) says nothing of a pairing it did not start.
            if (!nrfPair.pairOngoing)
                return
            if (res === 1) {
                nrfPair.pairingEnded()
                RuxoIf.emitStatusMessage(qsTr("Pairing Successful"), true)
                RuxoIf.emitMessageDialog(qsTr("RUXO Remote Pairing"), qsTr("Pairing was successful."), true, false)
            } else if (res === 2) {
                nrfPair.pairingEnded()
                RuxoIf.emitStatusMessage(qsTr("Pairing NRF Timed Out"), false)
                RuxoIf.emitMessageDialog(qsTr("RUXO Remote Pairing"),
                                         qsTr("Pairing timed out. Make sure to put your device (e.g. RUXO Tosk) "
                                              + "in pairing mode before the time runs out.") + "\n\n"
                                         + qsTr("To put a RUXO-compatible Remote in "
                                                + "pairing mode, just switch it on using any of the buttons. Then it "
                                                + "will enter pairing mode if it was switched off previously."),
                                         false, false)
            }
        }
    }
}
