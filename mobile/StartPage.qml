// The first tab of the full interface: the button that connects or
// disconnects, the backup and restore of the configurations of every
// controller on the bus, and the connected bridge board's network state.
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
                }
            }

            GroupBox {
                id: toolsBox
                title: qsTr("Tools and Operations")
                Layout.fillWidth: true

                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2

                    ImageButton {
                        id: backupButton
                        objectName: "backupConfigsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Backup\nConfigs"
                        imageSrc: startPage.themeUrl + "icons/Save-96.png"
                        enabled: false
                        onClicked: backupDialog.open()
                    }

                    ImageButton {
                        id: restoreButton
                        objectName: "restoreConfigsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Restore\nConfigs"
                        imageSrc: startPage.themeUrl + "icons/Open Folder-96.png"
                        enabled: false
                        onClicked: restoreDialog.open()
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

    // Backups need the board's custom configurations read first.
    Timer {
        interval: 100
        repeat: true
        running: true
        onTriggered: {
            const ready = RuxoIf.customConfigRxDone()
            backupButton.enabled = ready
            restoreButton.enabled = ready
        }
    }

    // Confirmation, then a busy dialog drawn before the blocking operation
    // starts from a 0 ms timer.
    Dialog {
        id: backupDialog
        objectName: "backupDialog"
        title: qsTr("Backup configuration(s)")
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        // Buttons at their own width: spread over the dialog they make its
        // height depend on itself.
        footer: DialogButtonBox {
            standardButtons: Dialog.Ok | Dialog.Cancel
            alignment: Qt.AlignRight
        }
        parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
        width: parent.width - 20
        height: Math.min(implicitHeight, parent.height - 40)
        x: 10
        y: (parent.height - height) / 2
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("lightestBackground")
        }

        // The text is laid out only while shown: a closed dialog reflowing
        // with the window would measure itself in a loop.
        ScrollView {
            id: backupDialogScroll
            anchors.fill: parent
            contentWidth: availableWidth
            clip: true

            Text {
                width: backupDialogScroll.availableWidth
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: !backupDialog.visible ? "" : qsTr("This will backup the configuration of the connected RUXO, as well as for the RUXOs ")
                      + qsTr("connected over CAN-bus. The configurations are stored by RUXO UUID. If a backup for a ")
                      + qsTr("RUXO UUID already exists it will be overwritten. Continue?")
            }
        }

        onAccepted: startPage.runBusy(() => RuxoIf.confStoreBackup(true, ""))
    }

    Dialog {
        id: restoreDialog
        objectName: "restoreDialog"
        title: qsTr("Restore configuration backup(s)")
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        // Buttons at their own width: spread over the dialog they make its
        // height depend on itself.
        footer: DialogButtonBox {
            standardButtons: Dialog.Ok | Dialog.Cancel
            alignment: Qt.AlignRight
        }
        parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
        width: parent.width - 20
        height: Math.min(implicitHeight, parent.height - 40)
        x: 10
        y: (parent.height - height) / 2
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("lightestBackground")
        }

        ScrollView {
            id: restoreDialogScroll
            anchors.fill: parent
            contentWidth: availableWidth
            clip: true

            Text {
                width: restoreDialogScroll.availableWidth
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: !restoreDialog.visible ? "" : qsTr("This will restore the configuration of the connected RUXO, as well as the RUXOs connected over CAN bus ")
                      + qsTr("if a backup exists for their UUID in this instance of Brindlow Tool. If no backup is found for the UUID of ")
                      + qsTr("the RUXOs nothing will be changed. Continue?")
            }
        }

        onAccepted: startPage.runBusy(() => RuxoIf.confRestoreBackup(true))
    }

    Dialog {
        id: busyDialog
        objectName: "busyDialog"
        title: qsTr("Processing...")
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
        width: parent.width - 20
        x: 10
        y: (parent.height - height) / 2
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("lightestBackground")
        }

        ProgressBar {
            width: busyDialog.width - busyDialog.leftPadding - busyDialog.rightPadding
            indeterminate: true
        }
    }

    property var busyWork: null

    function runBusy(work) {
        busyWork = work
        busyDialog.open()
        busyTimer.start()
    }

    Timer {
        id: busyTimer
        interval: 0
        onTriggered: {
            const work = startPage.busyWork
            startPage.busyWork = null
            work()
            busyDialog.close()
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
