// One entry of the connect screen's device list: its name over its address,
// and what can be done with it (connect; for a Bluetooth LE device, preferred
// and a name of the user's own; for a hub device, its password).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Rectangle {
    id: row

    // The connect screen: its list operations and its failure message.
    readonly property Item screen: ListView.view ? ListView.view.screen : null

    required property string name
    required property string bleAddr
    required property int tcpPort
    required property string hubUuid
    required property bool preferred
    required property int connectionType

    width: ListView.view.width
    height: 64
    radius: 8
    color: Utility.getAppHexColor("normalBackground")

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8

        // The name a bridge announced, shown as it stands, over its
        // address; each line is cut short before the button.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 0

            Repeater {
                model: name.split("\n")

                Text {
                    required property string modelData
                    required property int index
                    objectName: index === 0 ? "deviceName" : "deviceAddress"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Utility.getAppHexColor("lightText")
                }
            }
        }

        Switch {
            objectName: "blePreferredSwitch"
            visible: connectionType === 0
            text: qsTr("Preferred")
            checked: preferred
            onToggled: row.screen.setPreferred(bleAddr, checked)
        }

        Button {
            objectName: "bleNameButton"
            visible: connectionType === 0
            text: qsTr("Set Name")
            flat: true
            onClicked: row.screen.askBleName(bleAddr)
        }

        Button {
            objectName: "hubPasswordButton"
            visible: connectionType === 3
            text: qsTr("Update Password")
            flat: true
            onClicked: row.screen.askHubPassword(hubUuid)
        }

        Button {
            objectName: "deviceConnectButton"
            text: qsTr("Connect")
            flat: true
            onClicked: {
                row.screen.failure = ""
                if (connectionType === 0)
                    row.screen.connectBle(bleAddr)
                else if (connectionType === 2)
                    RuxoIf.connectTcp(bleAddr, tcpPort)
                else if (connectionType === 3)
                    RuxoIf.connectTcpHubUuid(hubUuid)
            }
        }
    }
}
