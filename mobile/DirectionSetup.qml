// The motor controllers of the bus, one row each with an "Inverted" switch
// for its motor direction and buttons that spin the motor briefly forward
// or backward to try it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: root
    objectName: "directionSetup"

    property ConfigParams mAppConf: RuxoIf.appConfig()
    property Commands mCommands: RuxoIf.commands()
    property Item dialogParent: ApplicationWindow.overlay
    readonly property alias rows: rowModel
    readonly property string themeUrl: "qrc" + Utility.getThemePath()

    function scanCan() {
        busy(true)
        scanTimer.start()
    }

    function setCanDevs(canDevs) {
        rowModel.clear()
        if (!mCommands.getSendCan() && Utility.isConnectedToHwRuxo(RuxoIf))
            addRow(qsTr("This RUXO"), mAppConf.getParamInt("controller_id"), false)
        for (let i = 0; i < canDevs.length; i++)
            addRow(qsTr("RUXO on CAN-bus"), canDevs[i], true)
        busy(false)
    }

    function addRow(name, canId, isCan) {
        const read = Utility.readInvertDirection(RuxoIf, isCan ? canId : -1)
        rowModel.append({ "name": name, "canId": canId, "isCan": isCan, "isInv": read.inverted,
                          "readOk": read.ok })
    }

    // The switch follows what the controller holds: back when the write failed.
    function setInverted(index, inverted) {
        const row = rowModel.get(index)
        busy(true)
        const ok = Utility.setInvertDirection(RuxoIf, row.isCan ? row.canId : -1, inverted)
        busy(false)
        rowModel.setProperty(index, "isInv", ok ? inverted : !inverted)
        return ok
    }

    function testDirection(index, forward) {
        const row = rowModel.get(index)
        busy(true)
        const result = Utility.testDirection(RuxoIf, row.isCan ? row.canId : -1, forward ? 0.1 : -0.1, 2000)
        busy(false)
        if (result !== "Ok")
            RuxoIf.emitMessageDialog(forward ? qsTr("Test forward") : qsTr("Test reverse"), result, false, false)
        return result
    }

    // Runs `step` on the next turn, once the busy dialog is shown.
    property var pendingStep: null
    function later(step) {
        busy(true)
        pendingStep = step
        stepTimer.start()
    }

    Timer {
        id: stepTimer
        interval: 0
        onTriggered: {
            const step = root.pendingStep
            root.pendingStep = null
            if (step)
                step()
        }
    }

    function busy(on) {
        if (on)
            busyDialog.open()
        else
            busyDialog.close()
    }

    ListModel {
        id: rowModel
    }

    Timer {
        id: scanTimer
        interval: 0
        onTriggered: root.setCanDevs(Utility.scanCanRuxoOnly(RuxoIf))
    }

    ColumnLayout {
        anchors.fill: parent
        enabled: !busyDialog.visible

        Text {
            Layout.fillWidth: true
            Layout.margins: 10
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.bold: true
            color: Utility.getAppHexColor("lightText")
            text: qsTr("Select which RUXOs have inverted motor direction. Press the FWD or REV button to try.")
        }

        ListView {
            id: list
            objectName: "directionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 5
            model: rowModel

            delegate: Rectangle {
                id: rowItem
                required property int index
                required property string name
                required property int canId
                required property bool isCan
                required property bool isInv
                required property bool readOk

                width: list.width
                // As high as a wrapped name needs (a phone's width wraps it).
                height: Math.max(70, rowLine.implicitHeight + 16)
                radius: 5
                color: Utility.getAppHexColor("darkBackground")

                RowLayout {
                    id: rowLine
                    objectName: "directionRow" + rowItem.index
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8

                    Image {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        fillMode: Image.PreserveAspectFit
                        source: root.themeUrl + (rowItem.isCan ? "icons/can_off.png" : "icons/Connected-96.png")
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            color: Utility.getAppHexColor("lightText")
                            text: rowItem.name
                        }
                        Text {
                            objectName: "directionId" + rowItem.index
                            color: Utility.getAppHexColor("lightText")
                            text: "ID: " + rowItem.canId
                        }
                    }

                    ColumnLayout {
                        spacing: 0
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            color: Utility.getAppHexColor("lightText")
                            text: qsTr("Inverted")
                        }
                        Switch {
                            objectName: "invertSwitch" + rowItem.index
                            Layout.alignment: Qt.AlignHCenter
                            checked: rowItem.isInv
                            enabled: rowItem.readOk
                            onToggled: {
                                const wanted = checked
                                root.later(() => root.setInverted(rowItem.index, wanted))
                            }
                        }
                    }

                    Button {
                        text: qsTr("FWD")
                        onClicked: root.later(() => root.testDirection(rowItem.index, true))
                    }
                    Button {
                        text: qsTr("REV")
                        onClicked: root.later(() => root.testDirection(rowItem.index, false))
                    }
                }
            }
        }
    }

    Dialog {
        id: busyDialog
        objectName: "directionBusy"
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("Communicating...")
        parent: root.dialogParent
        width: parent ? Math.min(parent.width - 40, 400) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }

        ProgressBar {
            width: parent.width
            indeterminate: true
        }
    }
}
