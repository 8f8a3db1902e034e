// The CAN device list: the board the link reaches ("LOCAL") and every
// controller behind it on the CAN bus. Tapping an entry makes the command
// layer talk to that controller from then on.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: canScreen
    objectName: "canScreen"

    property Commands mCommands: RuxoIf.commands()
    property var dialogParent: null
    // Set while a scan's answer is turned into the list: its probes run the
    // event loop, and the timer must not start another scan meanwhile.
    property bool buildingList: false
    // Set from a scan's ping until its answer: only that answer is taken.
    property bool scanning: false
    readonly property alias devices: devicesModel
    readonly property alias scanButton: scanButton

    readonly property string themeUrl: "qrc" + Utility.getThemePath()

    // Scans when nothing is listed yet and a scan may start.
    function scanIfEmpty() {
        if (devicesModel.count === 0 && scanButton.enabled)
            startScan()
    }

    function startScan() {
        scanning = true
        devicesModel.clear()
        // The ping goes to the board the link reaches, whatever is selected.
        RuxoIf.canTmpOverride(false, -1)
        mCommands.pingCan()
        RuxoIf.canTmpOverrideEnd()
    }

    // The entry of one probed controller.
    function entryOf(fw, id, local) {
        let name = ""
        let icon = "icons/motor_side.png"
        if (local && fw.major === -1) {
            name = "Unknown"
            icon = "icons/Help-96.png"
        } else {
            const kind = fw.hwTypeStr()
            icon = kind === "RUXO" ? "icons/motor_side.png"
                 : kind === "RUXO BMS" ? "icons/icons8-battery-100.png"
                 : "icons/Electronics-96.png"
            name = fw.hw
            if (fw.fwName !== "")
                name += "-" + fw.fwName
            name = name.replace("_", " ")
        }
        return { name: name, ID: id, deviceIconPath: themeUrl + icon, logoIconPath: " " }
    }

    // Probes each controller and lists it; a link that drops meanwhile
    // ends the building with an empty list.
    function buildList(devs, isTimeout) {
        buildingList = true
        devicesModel.clear()
        const ids = [-1].concat(devs)
        for (let i = 0; i < ids.length; i++) {
            const fw = Utility.getFwVersionBlockingCan(RuxoIf, ids[i])
            if (!RuxoIf.isPortConnected()) {
                devicesModel.clear()
                buildingList = false
                return
            }
            devicesModel.append(entryOf(fw, i === 0 ? "LOCAL" : String(ids[i]), i === 0))
        }
        deviceList.currentIndex = 0
        if (isTimeout)
            RuxoIf.emitStatusMessage(qsTr("CAN Scan Timed Out"), false)
        else
            RuxoIf.emitStatusMessage(qsTr("CAN Scan Finished"), true)
        selectCurrentTarget()
        buildingList = false
    }

    function selectCurrentTarget() {
        if (!mCommands.getSendCan()) {
            deviceList.currentIndex = 0
            return
        }
        for (let i = 0; i < devicesModel.count; i++) {
            if (parseInt(devicesModel.get(i).ID) === mCommands.getCanSendId()) {
                deviceList.currentIndex = i
                return
            }
        }
    }

    function choose(index) {
        deviceList.currentIndex = index
        if (index === 0)
            mCommands.setSendCan(false, 0)
        else
            mCommands.setSendCan(true, parseInt(devicesModel.get(index).ID))
    }

    ListModel {
        id: devicesModel
    }

    Rectangle {
        anchors.fill: parent
        color: Utility.getAppHexColor("normalBackground")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 5
        spacing: 5

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Utility.getAppHexColor("lightText")
            font.bold: true
            text: qsTr("CAN Devices")
        }

        ListView {
            id: deviceList
            objectName: "canDeviceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 5
            model: devicesModel
            highlightFollowsCurrentItem: true
            highlight: Rectangle {
                radius: 5
                color: Utility.getAppHexColor("lightAccent")
                opacity: 0.35
            }

            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string name
                required property var model
                required property string deviceIconPath
                width: deviceList.width
                height: 56
                onClicked: canScreen.choose(index)

                contentItem: RowLayout {
                    spacing: 10

                    Image {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        fillMode: Image.PreserveAspectFit
                        mipmap: true
                        source: entry.deviceIconPath
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        // The name comes from the board: shown as it stands.
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Utility.getAppHexColor("lightText")
                            text: entry.name
                        }

                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            color: Utility.getAppHexColor("disabledText")
                            text: entry.model.ID === "LOCAL" ? qsTr("Connected board") : qsTr("CAN ID %1").arg(entry.model.ID)
                        }
                    }
                }
            }
        }

        Button {
            id: scanButton
            objectName: "canScanButton"
            Layout.fillWidth: true
            text: qsTr("CAN Scan")
            enabled: RuxoIf.portConnected && !canScreen.scanning
            onClicked: canScreen.startScan()
        }
    }

    Connections {
        target: canScreen.mCommands

        function onPingCanRx(devs, isTimeout) {
            // Only the answer to this page's own ping.
            if (!canScreen.scanning)
                return
            canScreen.scanning = false
            scanButton.text = qsTr("Scan")
            if (!RuxoIf.isPortConnected()) {
                RuxoIf.emitStatusMessage(qsTr("Device not connected"), false)
                return
            }
            canScreen.buildList(devs, isTimeout)
        }
    }

    Connections {
        target: RuxoIf

        // A scan the link took away never answers.
        function onPortConnectedChanged() {
            canScreen.scanning = false
        }
    }

    Timer {
        id: listTimer
        objectName: "canListTimer"
        interval: 1000
        repeat: true
        running: true
        onTriggered: {
            if (!RuxoIf.isPortConnected()) {
                canScreen.mCommands.setSendCan(false, -1)
                deviceList.currentIndex = 0
                devicesModel.clear()
                return
            }
            canScreen.selectCurrentTarget()
            if (RuxoIf.preferences.scanCanOnConnect() && !canScreen.buildingList && scanButton.enabled
                    && devicesModel.count === 0 && RuxoIf.fwRx() && RuxoIf.customConfigRxDone())
                canScreen.startScan()
        }
    }
}
