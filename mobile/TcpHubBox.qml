// The settings of a plain TCP hub: connects this tool to a board through the
// hub, or makes the application's own bridge join the hub as a board. The
// fields keep what was last used, by the box or by a hub link.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

ColumnLayout {
    id: hubBox

    // The check box "Connect as Server" and the button row.
    property bool showControls: true
    readonly property int defaultPort: 65101

    // The same keys the session writes when a hub link comes up.
    Settings {
        property alias tcp_hub_server: serverField.text
        property alias tcp_hub_ruxo_id: idField.text
        property alias tcp_hub_ruxo_pass: passwordField.text
    }

    function connectToHub() {
        RuxoIf.connectTcpHub(serverField.text, portBox.value, idField.text, passwordField.text)
    }

    function resetDefaults() {
        serverField.text = RuxoIf.bridges.tcpHubDefaultServer()
        portBox.value = defaultPort
        idField.text = Utility.strCrc32(RuxoIf.getConnectedUuid())
    }

    // The bridge's hub link as it really is: a failed join unchecks the box.
    Timer {
        objectName: "hubTimer"
        interval: 500
        repeat: true
        // Only while the box shows; at once when it shows again.
        running: hubBox.showControls && hubBox.visible
        triggeredOnStart: true
        onTriggered: serverBox.checked = RuxoIf.bridges.tcpServerIsClientConnected() && !RuxoIf.bridges.tcpServerIsRunning()
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        enabled: !serverBox.checked

        Label { text: qsTr("Server") }
        TextField {
            id: serverField
            objectName: "hubServer"
            Layout.fillWidth: true
            text: RuxoIf.bridges.tcpHubDefaultServer()
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        }

        Label { text: qsTr("TCP Port") }
        SpinBox {
            id: portBox
            objectName: "hubPort"
            Layout.fillWidth: true
            from: 0
            to: 65535
            value: hubBox.defaultPort
            editable: true
            textFromValue: (value, locale) => value.toString()
            valueFromText: (text, locale) => parseInt(text, 10)
        }

        Label { text: qsTr("RUXO ID") }
        TextField {
            id: idField
            objectName: "hubId"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        }

        Label { text: qsTr("Password") }
        TextField {
            id: passwordField
            objectName: "hubPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        }
    }

    CheckBox {
        id: serverBox
        objectName: "hubConnectAsServer"
        visible: hubBox.showControls
        text: qsTr("Connect as Server")
        onToggled: {
            if (checked)
                RuxoIf.bridges.tcpServerConnectToHub(serverField.text, portBox.value, idField.text, passwordField.text)
            else
                RuxoIf.bridges.tcpServerStop()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: hubBox.showControls

        Button {
            objectName: "hubConnectAsClient"
            Layout.fillWidth: true
            text: qsTr("Connect as Client")
            onClicked: hubBox.connectToHub()
        }

        Button {
            objectName: "hubResetDefaults"
            Layout.fillWidth: true
            text: qsTr("Reset Defaults")
            onClicked: hubBox.resetDefaults()
        }
    }
}
