// The first tab of the full interface: launch buttons for connecting and
// the tools, the connected bridge board's network state, and the boxes of
// the realtime-data log, the TCP bridge and the TCP hub. Buttons and boxes
// of tools that come with later parts of the tool are added with them.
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

    signal requestOpenControls()
    signal requestConnect()
    signal requestOpenMultiSettings()

    function connectIcon() {
        return themeUrl + (RuxoIf.isPortConnected() ? "icons/Disconnected-96.png" : "icons/Connected-96.png")
    }

    function has(key) {
        return st[key] !== undefined
    }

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

    // A box whose page arrives with a later part of the tool.
    component OptionalBox: GroupBox {
        id: optionalBox
        property string file: ""
        readonly property bool present: typeof QmlUi !== "undefined" && QmlUi.hasPage(file)
        visible: present
        Layout.fillWidth: true

        Loader {
            width: optionalBox.availableWidth
            active: optionalBox.present
            source: optionalBox.present ? optionalBox.file + ".qml" : ""
            onLoaded: {
                if (item.dialogParent !== undefined)
                    item.dialogParent = startPage
            }
        }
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
                        buttonText: "Connect"
                        imageSrc: startPage.connectIcon()
                        onClicked: {
                            if (RuxoIf.isPortConnected())
                                RuxoIf.disconnectPort()
                            else
                                startPage.requestConnect()
                        }
                    }
                }
            }

            GroupBox {
                title: qsTr("Tools and Operations")
                Layout.fillWidth: true
                Layout.rowSpan: startPage.isHorizontal ? 2 : 1

                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2

                    ImageButton {
                        objectName: "startControlsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Controls"
                        imageSrc: startPage.themeUrl + "icons/Controller-96.png"
                        onClicked: startPage.requestOpenControls()
                    }

                    ImageButton {
                        objectName: "startMultiSettingsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Multi\nSettings"
                        imageSrc: startPage.themeUrl + "icons/Settings-96.png"
                        onClicked: startPage.requestOpenMultiSettings()
                    }
                }
            }

            GroupBox {
                id: networkBox
                objectName: "networkBox"
                title: qsTr("Device Network")
                Layout.fillWidth: true
                visible: false

                Text {
                    objectName: "networkText"
                    width: parent.width
                    color: Utility.getAppHexColor("lightText")
                    wrapMode: Text.WordWrap
                    text: networkBox.visible ? startPage.networkText(startPage.st) : ""
                }
            }

            OptionalBox {
                title: qsTr("Realtime Data Logging")
                file: "LogBox"
            }

            OptionalBox {
                title: qsTr("Wireless Bridge to Computer (TCP)")
                file: "TcpBox"
            }

            OptionalBox {
                title: qsTr("TCP Hub (Internet Bridge)")
                file: "TcpHubBox"
                Layout.bottomMargin: startPage.isHorizontal ? 0 : 10
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 15
                Layout.columnSpan: grid.columns
            }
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
            if (RuxoIf.isPortConnected() && startPage.visible)
                startPage.mCommands.getNetStatus()
        }
    }

    Connections {
        target: startPage.mCommands

        function onNetStatusRx(status) {
            startPage.takeNetStatus(status)
        }
    }

    Connections {
        target: RuxoIf

        function onPortConnectedChanged() {
            var connected = RuxoIf.isPortConnected()
            connectButton.buttonText = connected ? "Disconnect" : "Connect"
            connectButton.imageSrc = startPage.connectIcon()
            if (!connected)
                networkBox.visible = false
        }
    }
}
