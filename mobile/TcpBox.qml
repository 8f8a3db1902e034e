// Turns the application's TCP bridge on and off and shows where other tools
// reach it and who is connected. The bridge asks for no password: while it
// runs, any device on the network reaches the connected controller.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

ColumnLayout {
    id: tcpBox

    // What the last timer tick read from the session.
    property bool running: false
    property var addresses: []
    property string clientIp: ""
    property bool clientConnected: false

    // "IP(s)", then one address per line while the bridge runs.
    function addressText(running, addresses) {
        return [qsTr("IP(s)")].concat(running ? addresses : []).join("\n")
    }

    function clientText(connected, ip) {
        return qsTr("Connected Client") + (connected ? "\n" + ip : "")
    }

    function refresh() {
        running = RuxoIf.bridges.tcpServerIsRunning()
        addresses = running ? Utility.getNetworkAddresses() : []
        clientConnected = RuxoIf.bridges.tcpServerIsClientConnected()
        clientIp = clientConnected ? RuxoIf.bridges.tcpServerClientIp() : ""
        activeBox.checked = running
    }

    Component.onCompleted: refresh()

    // Only while the box is shown.
    Timer {
        objectName: "bridgeTimer"
        interval: 500
        repeat: true
        running: tcpBox.visible
        triggeredOnStart: true
        onTriggered: tcpBox.refresh()
    }

    RowLayout {
        Layout.fillWidth: true

        CheckBox {
            id: activeBox
            objectName: "activateBridge"
            text: qsTr("Activate Bridge")
            onToggled: {
                if (checked)
                    RuxoIf.bridges.tcpServerStart(portBox.value)
                else
                    RuxoIf.bridges.tcpServerStop()
                tcpBox.refresh()
            }
        }

        SpinBox {
            id: portBox
            objectName: "bridgePort"
            Layout.fillWidth: true
            from: 0
            to: 65535
            value: 65102
            editable: true
            enabled: !tcpBox.running
            textFromValue: (value, locale) => value.toString()
            valueFromText: (text, locale) => parseInt(text, 10)
        }
    }

    Text {
        objectName: "bridgeWarning"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: Utility.getAppHexColor("lightText")
        text: qsTr("The bridge asks for no password: while it runs, any device on the network can reach the connected controller.")
    }

    RowLayout {
        Layout.fillWidth: true

        TextArea {
            objectName: "bridgeAddresses"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            readOnly: true
            textFormat: TextEdit.PlainText
            text: tcpBox.addressText(tcpBox.running, tcpBox.addresses)
        }

        TextArea {
            objectName: "bridgeClient"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            readOnly: true
            textFormat: TextEdit.PlainText
            text: tcpBox.clientText(tcpBox.clientConnected, tcpBox.clientIp)
        }
    }
}
