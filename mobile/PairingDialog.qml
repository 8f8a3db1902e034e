// This installation's list of paired boards, and pairing or unpairing the
// connected one. A paired board takes Bluetooth LE links only from
// installations that hold its identifier.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.confirmedwrite 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: pairing

    property Item dialogParent: parent
    property ConfigParams mAppConf: RuxoIf.appConfig()
    property Commands mCommands: RuxoIf.commands()

    function openDialog() {
        reloadList()
        dialog.open()
    }

    function reloadList() {
        uuidModel.clear()
        const uuids = RuxoIf.blePairings.getPairedUuids()
        for (let i = 0; i < uuids.length; i++)
            uuidModel.append({ uuid: uuids[i] })
    }

    function message(title, text, good) {
        RuxoIf.emitMessageDialog(title, text, good === true, false)
    }

    // Why the connected board cannot be paired (or unpaired) now; empty
    // when it can.
    function refusal(pair) {
        if (!RuxoIf.isPortConnected())
            return pair ? qsTr("You are not connected to the RUXO. Connect in order to pair it.")
                        : qsTr("You are not connected to the RUXO. Connect in order to unpair it.")
        if (mCommands.isLimitedMode())
            return pair ? qsTr("The firmware must be updated to pair this RUXO.")
                        : qsTr("The firmware must be updated to unpair this RUXO.")
        return ""
    }

    // "Pair RUXO" and "Unpair connected": refused, or confirmed first.
    function requestPair() {
        const why = refusal(true)
        if (why !== "")
            message(qsTr("Pair RUXO"), why)
        else
            pairConfirm.open()
    }

    function requestUnpair() {
        const why = refusal(false)
        if (why !== "")
            message(qsTr("Unpair RUXO"), why)
        else
            unpairConfirm.open()
    }

    // Writes "pairing_done" to the board; true when this write was
    // acknowledged (not an earlier one's late acknowledgement).
    function writePairingFlag(paired) {
        mAppConf.updateParamBool("pairing_done", paired)
        return appWrite.writeApp()
    }

    function pairConnected() {
        const uuid = RuxoIf.getConnectedUuid()
        RuxoIf.blePairings.addPairedUuid(uuid)
        RuxoIf.storeSettings()
        if (writePairingFlag(true))
            message(qsTr("Pairing Successful!"),
                    qsTr("Pairing is done! Please note the UUID of this RUXO (or take a screenshot) in order to add it to Brindlow Tool instances that are not paired in the future. The UUID is:\n") + uuid,
                    true)
        else
            message(qsTr("Pair RUXO"),
                    qsTr("The RUXO did not confirm the pairing. It is in your paired list; pair it again to make sure the RUXO has it."))
    }

    // The local entry goes only once the board confirmed: a lost write would
    // otherwise lock this installation out.
    function unpairConnected() {
        if (!writePairingFlag(false)) {
            message(qsTr("Unpair RUXO"),
                    qsTr("The RUXO did not confirm the unpairing, so it stays in your paired list. Try again."))
            return
        }
        RuxoIf.blePairings.deletePairedUuid(RuxoIf.getConnectedUuid())
        RuxoIf.storeSettings()
    }

    function addFromUuid(text) {
        if (text.length > 0)
            RuxoIf.blePairings.addPairedUuid(text)
    }

    function addCurrent() {
        if (!RuxoIf.isPortConnected()) {
            message(qsTr("Add UUID"), qsTr("You are not connected to the RUXO. Connect in order to add it."))
            return
        }
        RuxoIf.blePairings.addPairedUuid(RuxoIf.getConnectedUuid())
        RuxoIf.storeSettings()
    }

    function deleteEntry(uuid) {
        RuxoIf.blePairings.deletePairedUuid(uuid)
        RuxoIf.storeSettings()
    }

    ConfirmedConfigWrite {
        id: appWrite
        commands: pairing.mCommands
    }

    Connections {
        target: RuxoIf
        function onPairingListUpdated() { pairing.reloadList() }
    }

    ListModel {
        id: uuidModel
        objectName: "pairedModel"
    }

    Dialog {
        id: dialog
        objectName: "pairingDialog"
        modal: true
        parent: pairing.dialogParent
        // Bound, so it follows a resize while open; its height is its own,
        // not the wrapped text's, and it is centred by anchors.
        width: parent ? parent.width - 20 : 280
        height: parent ? Math.min(parent.height - 40, 560) : 400
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("darkBackground")
            border.color: Utility.getAppHexColor("lightBackground")
        }

        ColumnLayout {
            anchors.fill: parent

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("These are the RUXOs paired to this instance of Brindlow Tool.")
            }

            ListView {
                id: list
                objectName: "pairedList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 5
                model: uuidModel

                delegate: Rectangle {
                    required property string uuid
                    width: list.width
                    height: 56
                    radius: 6
                    color: Utility.getAppHexColor("normalBackground")

                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 6

                        Image {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            fillMode: Image.PreserveAspectFit
                            source: "qrc" + Utility.getThemePath() + "icons/bluetooth.png"
                        }
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Utility.getAppHexColor("lightText")
                            text: uuid
                        }
                        Button {
                            objectName: "pairedDelete"
                            text: qsTr("Delete")
                            flat: true
                            onClicked: {
                                deleteConfirm.uuid = uuid
                                deleteConfirm.open()
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true

                Button {
                    text: "..."
                    onClicked: menu.open()

                    FitMenu {
                        id: menu
                        y: -height
                        MenuItem {
                            text: qsTr("Add current without pairing")
                            onTriggered: pairing.addCurrent()
                        }
                        MenuItem {
                            text: qsTr("Add from UUID")
                            onTriggered: {
                                uuidField.text = ""
                                addDialog.open()
                            }
                        }
                        MenuItem {
                            text: qsTr("Unpair connected")
                            onTriggered: pairing.requestUnpair()
                        }
                    }
                }
                Button {
                    objectName: "pairButton"
                    Layout.fillWidth: true
                    text: qsTr("Pair RUXO")
                    onClicked: pairing.requestPair()
                }
                Button {
                    text: qsTr("Close")
                    onClicked: dialog.close()
                }
            }
        }
    }

    component Confirm: Dialog {
        id: confirm
        property alias text: label.text
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: pairing.dialogParent
        width: parent ? parent.width - 40 : 280
        anchors.centerIn: parent
        // Darkens as the others do: the style's own veil is light in the
        // dark theme.
        Overlay.modal: Rectangle { color: "#AA000000" }
        Text {
            id: label
            // The dialog's width less its padding, followed from the parent
            // as the dialog's is: bound to the dialog's own width, the text
            // would reflow in the middle of the dialog's resize, before its
            // title, and the dialog's height would be worked out twice.
            width: confirm.parent ? confirm.parent.width - 40 - confirm.leftPadding - confirm.rightPadding : 0
            wrapMode: Text.WordWrap
            color: Utility.getAppHexColor("lightText")
        }
    }

    Confirm {
        id: deleteConfirm
        property string uuid: ""
        title: qsTr("Delete paired RUXO")
        text: qsTr("This is going to delete this RUXO from the paired list. If that RUXO has the pairing flag set you won't be able to connect to it over BLE any more. Are you sure?")
        onAccepted: pairing.deleteEntry(uuid)
    }

    Confirm {
        id: unpairConfirm
        objectName: "unpairConfirm"
        title: qsTr("Unpair connected RUXO")
        text: qsTr("This is going to unpair the connected RUXO. Continue?")
        onAccepted: pairing.unpairConnected()
    }

    Confirm {
        id: pairConfirm
        objectName: "pairConfirm"
        title: qsTr("Pair connected RUXO")
        text: qsTr("This is going to pair the connected RUXO with this instance of Brindlow Tool. Brindlow Tool instances that are not paired with this RUXO will not be able to connect over bluetooth any more. Continue?")
        onAccepted: pairing.pairConnected()
    }

    Dialog {
        id: addDialog
        title: qsTr("Add UUID")
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: pairing.dialogParent
        width: parent ? parent.width - 40 : 280
        anchors.centerIn: parent
        // Darkens as the others do: the style's own veil is light in the
        // dark theme.
        Overlay.modal: Rectangle { color: "#AA000000" }
        TextField {
            id: uuidField
            width: parent.width
            inputMethodHints: Qt.ImhNoPredictiveText
        }
        onAccepted: pairing.addFromUuid(uuidField.text)
    }
}
