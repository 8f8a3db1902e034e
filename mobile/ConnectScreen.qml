// The page on which the user finds a controller and opens a link to it:
// Bluetooth LE devices of the last scan, bridges announced on the local
// network, remembered plain TCP hub devices
// that answer a ping, a TCP address or a hub typed by hand, and the
// simulated controller.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.udpserversimple 1.0

Item {
    id: connectScreen

    property bool opened: true
    property int animationDuration: 500
    property bool scanning: false
    property bool pingTcpHub: false
    property bool fullLogo: true
    property Item dialogParent: parent

    // The Bluetooth LE transport and its last scan: identifier to name.
    property var bleUart: RuxoIf.bleDevice()
    property var bleDevices: ({})
    property int scanDots: 0

    // The message of the newest failure to open a link, while no link is up.
    property string failure: ""
    // A Bluetooth LE scan has finished since the screen was made.
    property bool scanFinished: false

    readonly property int announcePort: announcements.announcePort
    readonly property int busyTimeoutMs: 15000

    // True while the screen slides away after closing. Closed and still, it
    // is hidden: its parked place follows the window's height, and a resize
    // would otherwise slide it through the window.
    property bool closing: false
    // Up, or sliding away.
    readonly property bool showing: opened || closing

    y: opened ? 0 : (parent ? parent.height : 0)
    visible: showing

    Behavior on y {
        NumberAnimation {
            duration: connectScreen.animationDuration
            easing.type: Easing.InOutSine
            onRunningChanged: {
                if (!running)
                    connectScreen.closing = false
            }
        }
    }

    onYChanged: {
        if (y > 0 && dialogsLoader.item && dialogsLoader.item.busyDialog.opened)
            enableDialog()
        if (opened)
            animationDuration = 500
    }
    onOpenedChanged: {
        animationDuration = 500
        // Let go at the bottom, where a closed screen rests, it has nowhere
        // to slide: no animation ends to clear this.
        closing = !opened && y < (parent ? parent.height : 0)
    }

    property alias scanMenuParent: scanButton

    // The style draws a raised button's face and shadow through a layer
    // with shaders, which the software renderer cannot show: there the
    // layer draws nothing, face included. So there the buttons make no
    // layer (whose shadow items were much of the first frame's cost) and
    // show no face, as before: only a disabled button's plain face, which
    // never had a layer. With a GPU they are raised as the style draws them.
    readonly property bool raisedDrawn: GraphicsInfo.api !== GraphicsInfo.Software

    component RaisedButton: Button {
        // Transparent makes the style leave the layer out.
        Material.background: connectScreen.raisedDrawn ? undefined : "transparent"
        Component.onCompleted: {
            if (!connectScreen.raisedDrawn)
                background.visible = Qt.binding(() => !enabled)
        }
    }

    // The manual TCP address and the declined permission, kept between runs
    // (with the dialogs that use them).
    function connectSettings() {
        return dialogs().connectSettings
    }

    // Hears the bridges' announcements and keeps the one bounded list of
    // them: each listed until it has been silent for 5 s.
    UdpServerSimple {
        id: announcements
        objectName: "announcements"
        onBridgesChanged: connectScreen.rebuildList()
    }

    Component.onCompleted: announcements.startServerBroadcast(announcePort)

    // "Ping TCP hub": the next rebuild pings the remembered hub devices.
    function pingHubDevices() {
        devModel.clear()
        pingTcpHub = true
        bleUart.emitScanDone()
    }

    Connections {
        target: connectScreen.bleUart

        function onScanDone(devs, done) {
            if (done) {
                scanTimer.stop()
                connectScreen.scanFinished = connectScreen.scanFinished || connectScreen.scanning
                connectScreen.scanning = false
                scanButton.text = qsTr("Scan...")
            }
            connectScreen.bleDevices = devs
            connectScreen.rebuildList()
        }

        function onBleError(info) {
            connectScreen.enableDialog()
            RuxoIf.emitMessageDialog(qsTr("BLE Error"), info, false, false)
        }
    }

    // The scan indication: "Scanning" framed by 0 to 3 dashes each side.
    Timer {
        id: scanTimer
        interval: 500
        repeat: true
        onTriggered: {
            const dashes = "-".repeat(connectScreen.scanDots)
            scanButton.text = dashes + qsTr("Scanning") + dashes
            connectScreen.scanDots = (connectScreen.scanDots + 1) % 4
        }
    }

    Connections {
        target: RuxoIf

        function onStatusMessage(msg, isGood) {
            if (!isGood && !RuxoIf.portConnected)
                connectScreen.failure = msg
        }

        function onPortConnectedChanged() {
            if (RuxoIf.portConnected)
                connectScreen.failure = ""
        }
    }

    // ----- The device list --------------------------------------------------

    ListModel {
        id: devModel
        objectName: "deviceModel"
    }

    // The list's row (ConnectDeviceRow.qml), compiled before the first entry
    // comes in: the screen mostly opens with none.
    property Component deviceRow: null

    function bleEntry(id) {
        const setName = RuxoIf.blePairings.getBleName(id)
        const name = setName !== "" ? setName : connectScreen.bleDevices[id]
        return { name: name + "\n[" + id + "]", setName: setName, preferred: RuxoIf.blePairings.getBlePreferred(id),
                 bleAddr: id, tcpPort: 0, hubUuid: "", connectionType: 0 }
    }

    function bridgeEntry(b) {
        return { name: b.name + " (TCP)\n" + b.addr + ":" + b.port, setName: "", preferred: true,
                 bleAddr: b.addr, tcpPort: b.port, hubUuid: "", connectionType: 2 }
    }

    function hubEntry(d) {
        return { name: d.id + " (TCP Hub)\n" + d.server, setName: "", preferred: true,
                 bleAddr: "", tcpPort: 0, hubUuid: d.uuid(), connectionType: 3 }
    }

    // The remembered hub devices that answer a ping; the pings block, so
    // the busy dialog shows meanwhile.
    function pingedHubEntries() {
        var entries = []
        var devices = RuxoIf.rememberedLinks.getTcpHubDevs()
        if (devices.length === 0)
            return entries
        disableDialog()
        for (var i = 0; i < devices.length; i++) {
            if (devices[i].ping())
                entries.push(hubEntry(devices[i]))
        }
        enableDialog()
        return entries
    }

    function rebuildList() {
        var entries = Object.keys(bleDevices).map(bleEntry).concat(announcements.bridges.map(bridgeEntry))
        if (pingTcpHub) {
            pingTcpHub = false
            entries = entries.concat(pingedHubEntries())
        }
        entries.sort(function (a, b) {
            if (a.preferred !== b.preferred)
                return a.preferred ? -1 : 1
            if (a.connectionType !== b.connectionType)
                return a.connectionType - b.connectionType
            return a.name.localeCompare(b.name)
        })

        // Only a changed list replaces the model, so it does not flicker.
        var same = entries.length === devModel.count
        for (var i = 0; same && i < entries.length; i++)
            same = JSON.stringify(entries[i]) === JSON.stringify(modelEntry(i))
        if (same)
            return
        devModel.clear()
        if (entries.length > 0 && !deviceRow)
            deviceRow = Qt.createComponent("ConnectDeviceRow.qml")
        for (var j = 0; j < entries.length; j++)
            devModel.append(entries[j])
    }

    function modelEntry(i) {
        var e = devModel.get(i)
        return { name: e.name, setName: e.setName, preferred: e.preferred, bleAddr: e.bleAddr,
                 tcpPort: e.tcpPort, hubUuid: e.hubUuid, connectionType: e.connectionType }
    }

    // Asks for the scan permission when needed, then scans. The scan at
    // start is skipped quietly on a machine without Bluetooth; one the user
    // asks for reports the error.
    function startBleScan(explicit) {
        if (!explicit && !bleUart.isAvailable())
            return
        if (!Utility.hasBleScanPermission() && !explicit && connectSettings().locationDeclined)
            return
        if (Utility.hasBleScanPermission())
            scanNow()
        else
            dialogs().blePermissionDialog.open()
    }

    function scanNow() {
        scanning = true
        scanDots = 0
        scanTimer.start()
        devModel.clear()
        bleUart.startScan()
    }

    // "Connect" on a Bluetooth LE entry: the busy dialog is drawn before
    // the attempt starts.
    function connectBle(id) {
        disableDialog()
        Qt.callLater(RuxoIf.connectBle, id)
    }

    function setPreferred(id, preferred) {
        RuxoIf.blePairings.storeBlePreferred(id, preferred)
        // Stored at once: the scan's filter reads the stored list.
        RuxoIf.storeSettings()
        devModel.clear()
        rebuildList()
    }

    function setBleName(id, name) {
        RuxoIf.blePairings.storeBleName(id, name)
        RuxoIf.storeSettings()
        devModel.clear()
        rebuildList()
    }

    function askBleName(id) {
        const d = dialogs()
        d.bleNameDialog.bleAddr = id
        d.bleNameField.text = RuxoIf.blePairings.getBleName(id)
        d.bleNameDialog.open()
    }

    // "Update Password" of a hub device entry.
    function askHubPassword(uuid) {
        const d = dialogs()
        d.hubPasswordDialog.hubUuid = uuid
        d.hubPasswordField.text = ""
        d.hubPasswordDialog.open()
    }

    function clearAndRebuildList() {
        devModel.clear()
        rebuildList()
    }

    // ----- Busy dialog ------------------------------------------------------

    function disableDialog() {
        dialogs().busyDialog.open()
        content.enabled = false
        busyTimer.restart()
    }

    function enableDialog() {
        if (dialogsLoader.item)
            dialogsLoader.item.busyDialog.close()
        content.enabled = true
        busyTimer.stop()
    }

    Timer {
        id: busyTimer
        objectName: "busyTimer"
        interval: connectScreen.busyTimeoutMs
        onTriggered: {
            connectScreen.enableDialog()
            RuxoIf.emitMessageDialog(qsTr("Connect"), qsTr("Connection timed out"), false, false)
        }
    }

    // Swallows all input so nothing behind the page reacts.
    MouseArea {
        anchors.fill: parent
        preventStealing: true
    }

    Rectangle {
        anchors.fill: parent
        color: Utility.getAppHexColor("darkBackground")
    }

    // The logo at the top, the buttons at the bottom and the help or the
    // list in the room between, 8 pixels apart. Placed by anchors and a
    // column, not by the layout module: nothing else the first frame shows
    // uses that module, so its plugin is loaded with the first page that
    // does, once the window is up, not before the window's first frame.
    Item {
        id: content
        anchors.fill: parent
        anchors.margins: 10

        Image {
            id: logo
            objectName: "connectLogo"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(connectScreen.width * 0.5, 200)
            height: width * (connectScreen.fullLogo ? 1.0 : 1.0 / 3.0)
            fillMode: Image.PreserveAspectFit
            mipmap: true
            // The full logo as it lies in the binary (PAM, see
            // PamImageProvider): nothing to decode before the first frame.
            source: connectScreen.fullLogo ? "image://pam" + Utility.getThemePath().slice(1) + "logo"
                                           : "qrc" + Utility.getThemePath() + "symbol_plove_wide.png"

            // Dragging the logo down slides the page away.
            MouseArea {
                anchors.fill: parent
                property real startY: 0
                onPressed: mouse => {
                    startY = mouse.y
                    connectScreen.animationDuration = 3
                }
                onPositionChanged: mouse => {
                    connectScreen.y = Math.max(0, connectScreen.y + mouse.y - startY)
                }
                onReleased: {
                    connectScreen.animationDuration = 500
                    var close = connectScreen.y > connectScreen.height / 4
                    connectScreen.opened = !close
                    connectScreen.y = Qt.binding(function () {
                        return connectScreen.opened ? 0 : (connectScreen.parent ? connectScreen.parent.height : 0)
                    })
                }
            }
        }

        // The room between the logo and the bottom column, which the help or
        // the list fills.
        Item {
            id: listRoom
            anchors.top: logo.bottom
            anchors.topMargin: 8
            anchors.bottom: bottomColumn.top
            anchors.bottomMargin: 8
            width: parent.width
        }

        // With nothing listed, what to do next, one tap away, in the middle
        // of the room the list would take. A column, not a layout: a layout
        // keeps the height a wrapping text had before the layout gave it its
        // width, and the help's second line lay under the first button.
        Item {
            objectName: "connectHelp"
            anchors.fill: listRoom
            visible: devModel.count === 0

            Column {
                id: helpColumn
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 8

                Text {
                    objectName: "noDevicesText"
                    width: parent.width
                    visible: connectScreen.scanFinished && !connectScreen.scanning
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    // Bold from when it shows: a text lays itself out as it is
                    // made, hidden or not, and nothing else the first frame
                    // draws is bold, so the bold face's font engines would
                    // otherwise be made while the window is built.
                    font.bold: visible
                    color: Utility.getAppHexColor("lightText")
                    text: qsTr("No devices found.")
                }

                Text {
                    objectName: "connectHelpText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    color: Utility.getAppHexColor("lightText")
                    text: connectScreen.scanning
                          ? qsTr("Looking for Bluetooth devices nearby...")
                          : qsTr("No controller found yet. Scan for Bluetooth devices, connect over TCP, or try the "
                                 + "simulated controller.")
                }

                Column {
                    id: helpButtons
                    width: parent.width
                    // Raised a shade above the page, so they read as buttons.
                    Material.background: Utility.getAppHexColor("normalBackground")

                    RaisedButton {
                        objectName: "helpScanButton"
                        width: parent.width
                        text: qsTr("Scan Bluetooth")
                        enabled: !connectScreen.scanning
                        onClicked: connectScreen.startBleScan(true)
                    }
                    RaisedButton {
                        objectName: "helpTcpButton"
                        width: parent.width
                        text: qsTr("Connect TCP...")
                        onClicked: connectScreen.dialogs().tcpDialog.open()
                    }
                    RaisedButton {
                        objectName: "helpVirtualButton"
                        width: parent.width
                        text: qsTr("Simulated Controller")
                        onClicked: {
                            connectScreen.failure = ""
                            RuxoIf.connectVirtual()
                        }
                    }
                }
            }
        }

        ListView {
            id: devList
            objectName: "deviceList"
            anchors.fill: listRoom
            visible: devModel.count > 0
            clip: true
            spacing: 6
            model: devModel
            boundsBehavior: Flickable.StopAtBounds

            delegate: connectScreen.deviceRow
            readonly property Item screen: connectScreen
        }

        // Under the help or the list, what shows of these, 8 pixels apart.
        Column {
            id: bottomColumn
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 8

            // Why the last link could not be opened: the status line that would
            // tell is behind this screen.
            Rectangle {
                objectName: "connectFailure"
                width: parent.width
                height: failureText.implicitHeight + 16
                visible: connectScreen.failure !== ""
                radius: 8
                color: Utility.getAppHexColor("red")

                Text {
                    id: failureText
                    objectName: "connectFailureText"
                    anchors.fill: parent
                    anchors.margins: 8
                    verticalAlignment: Text.AlignVCenter
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Utility.getAppHexColor("lightText")
                    text: connectScreen.failure
                }
            }

            // Made while a scan runs, as it shows only then (its type is
            // loaded with it, not before the first frame).
            Loader {
                anchors.horizontalCenter: parent.horizontalCenter
                height: 40
                active: connectScreen.scanning && connectScreen.opened
                visible: active
                source: "ConnectScanIndicator.qml"
            }

            RaisedButton {
                id: scanButton
                objectName: "scanButton"
                width: parent.width
                text: qsTr("Scan...")
                highlighted: true
                onClicked: connectScreen.dialogs().scanMenu.open()
            }
        }
    }

    // ----- Dialogs ----------------------------------------------------------

    // The dialogs and the scan menu (ConnectDialogs.qml), built the first
    // time one is wanted and kept from then on.
    Loader {
        id: dialogsLoader
        objectName: "connectDialogsLoader"
    }

    function dialogs() {
        if (!dialogsLoader.item)
            dialogsLoader.setSource("ConnectDialogs.qml", { screen: connectScreen })
        return dialogsLoader.item
    }

    // Ok: checks the host and port and opens the link; false when refused.
    function connectManualTcp(hostText, portText) {
        var host = hostText.trim()
        const settings = connectSettings()
        settings.tcp_manual_host = hostText
        settings.tcp_manual_port = portText
        if (host.length === 0) {
            RuxoIf.emitMessageDialog(qsTr("Connect TCP"), qsTr("Enter a host name or address."), false, false)
            return false
        }
        var port = /^[0-9]+$/.test(portText.trim()) ? parseInt(portText.trim(), 10) : -1
        if (port < 1 || port > 65535) {
            RuxoIf.emitMessageDialog(qsTr("Connect TCP"), qsTr("Port must be between 1 and 65535."), false, false)
            return false
        }
        failure = ""
        RuxoIf.connectTcp(host, port)
        return true
    }
}
