// The first tab of the full interface: the button that connects or
// disconnects, and the connected bridge board's network state.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: startPage
    objectName: "startPage"

    property Commands mCommands: RuxoIf.commands()
    property bool isHorizontal: width > height
    property var dialogParent: null
    // The last network status map of the bridge board.
    property var st: ({})

    readonly property string themeUrl: "qrc" + Utility.getThemePath()
    readonly property var wifiModes: ["off", "station", "access point"]

    signal requestConnect()

    // The device network panel's lines: label, colon, blank, value.
    function networkText(s) {
        var lines = []
        var line = function (label, value) { lines.push(label + ": " + value) }
        var mode = s.wifiMode >= 0 && s.wifiMode < wifiModes.length ? wifiModes[s.wifiMode] : "?"
        line("WiFi", mode + ", " + (s.wifiUp ? "connected " + s.wifiIp : "not connected"))
        line("Hub", mCommands.hubText(s))
        if (!s.modem) {
            line("Cellular", "none on this board")
        } else {
            line("Cellular", s.modemState + (s.modemFault ? " (" + s.modemFault + ")" : ""))
            if (s.operator)
                line("Network", s.operator + " " + s.access)
            if (s.rsrp !== undefined)
                line("Signal", s.rsrp + " dBm RSRP, " + Number(s.rsrq).toFixed(1) + " dB RSRQ")
            else if (s.rssi !== undefined)
                line("Signal", s.rssi + " dBm")
            line("Data", (s.dataUp ? "up, " + s.onlineSeconds + " s" : "down") + "; " + s.connects
                 + " connects, " + s.drops + " drops")
        }
        if (s.gnss)
            line("GNSS", (s.gnssOn ? "on" : "off") + ", " + s.gnssFixes + " fixes"
                 + (s.gnssAgeSeconds !== undefined ? ", last " + s.gnssAgeSeconds + " s ago" : ""))
        if (s.battery)
            line("Battery", mCommands.batteryText(s))
        return lines.join("\n")
    }

    function takeNetStatus(status) {
        st = status
        networkBox.visible = true
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        GridLayout {
            id: grid
            width: parent.width
            columns: startPage.isHorizontal ? 2 : 1
            columnSpacing: 10
            rowSpacing: 5

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 15
                Layout.columnSpan: grid.columns
            }

            Image {
                id: logo
                objectName: "startLogo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(grid.width / grid.columns * 0.8,
                                                0.4 * configurationBox.height * sourceSize.width
                                                / Math.max(1, sourceSize.height))
                Layout.preferredHeight: Layout.preferredWidth * sourceSize.height / Math.max(1, sourceSize.width)
                fillMode: Image.PreserveAspectFit
                source: startPage.themeUrl + "logo.png"
            }

            GroupBox {
                id: configurationBox
                title: qsTr("Configuration")
                Layout.fillWidth: true

                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2

                    ImageButton {
                        id: connectButton
                        objectName: "startConnectButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: RuxoIf.portConnected ? "Disconnect" : "Connect"
                        imageSrc: startPage.themeUrl
                                  + (RuxoIf.portConnected ? "icons/Disconnected-96.png" : "icons/Connected-96.png")
                        onClicked: {
                            if (RuxoIf.portConnected)
                                RuxoIf.disconnectPort()
                            else
                                startPage.requestConnect()
                        }
                    }

                    // The motor set-up and the motor directions.
                    ImageButton {
                        objectName: "startSetupMotors"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Setup\nMotors"
                        imageSrc: startPage.themeUrl + "icons/Controller-96.png"
                        onClicked: startPage.openWhenConnected(() => setupWizardFoc.openDialog())
                    }

                    ImageButton {
                        objectName: "startInvertDirections"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Invert\nMotor\nDirections"
                        imageSrc: startPage.themeUrl + "icons/Settings-96.png"
                        onClicked: startPage.openWhenConnected(() => startPage.openDirections())
                    }
                }
            }

            GroupBox {
                id: networkBox
                objectName: "networkBox"
                title: qsTr("Device Network")
                Layout.fillWidth: true
                visible: false

                // Names and texts from the board, shown as they stand.
                Text {
                    objectName: "networkText"
                    width: parent.width
                    textFormat: Text.PlainText
                    color: Utility.getAppHexColor("lightText")
                    wrapMode: Text.WordWrap
                    text: networkBox.visible ? startPage.networkText(startPage.st) : ""
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 15
                Layout.columnSpan: grid.columns
            }
        }
    }

    // The motor set-up tools open only with a controller connected.
    function openWhenConnected(open) {
        if (RuxoIf.portConnected)
            open()
        else
            RuxoIf.emitMessageDialog(qsTr("Not Connected"), qsTr("You are not connected to the RUXO. Connect in "
                                     + "order to use this tool."), false, false)
    }

    function openDirections() {
        directionDialog.open()
        directionSetupStart.scanCan()
    }

    SetupWizardFoc {
        id: setupWizardFoc
        dialogParent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
    }

    Dialog {
        id: directionDialog
        objectName: "startDirectionDialog"
        title: qsTr("Direction Setup")
        modal: true
        standardButtons: Dialog.Close
        parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
        width: parent ? parent.width - 20 : 400
        height: parent ? parent.height - 40 : 600
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }

        DirectionSetup {
            id: directionSetupStart
            anchors.fill: parent
            dialogParent: directionDialog.parent
        }
    }

    Timer {
        id: netStatusTimer
        objectName: "netStatusTimer"
        interval: 5000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: {
            if (RuxoIf.portConnected && startPage.visible)
                startPage.mCommands.getNetStatus()
        }
    }

    Connections {
        target: startPage.mCommands

        function onNetStatusRx(status) {
            startPage.takeNetStatus(status)
        }
    }

    // The panel goes with the link and comes back with the next status.
    Connections {
        target: RuxoIf

        function onPortConnectedChanged() {
            if (!RuxoIf.portConnected)
                networkBox.visible = false
        }
    }
}
