// One limit profile as a card: its name, its limits, a stronger border while
// the motor configuration holds its limits, and the buttons that order it,
// apply it to the controller, edit it and delete it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Rectangle {
    id: card
    objectName: "profileCard"

    property int index: -1
    property string name: ""
    property Item dialogParent: null
    property bool inUse: false
    readonly property string limitsText: RuxoIf.limitProfiles.cardText(index, RuxoIf.imperialUnits)

    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mMcConf: RuxoIf.mcConfig()

    signal editRequested(int index)
    signal deleteRequested(int index)

    implicitHeight: column.implicitHeight + 20
    radius: 5
    color: Utility.getAppHexColor("darkBackground")
    border.width: inUse ? 3 : 1
    border.color: Utility.getAppHexColor(inUse ? "lightAccent" : "disabledText")

    function updateInUse() {
        inUse = RuxoIf.limitProfiles.isProfileInUse(index)
    }

    // Sends the profile in its setup form, forwarded on CAN, acknowledged,
    // and copies its limits into the motor configuration.
    function use(permanently) {
        const profile = RuxoIf.limitProfiles.getProfile(index)
        mCommands.setMcconfTemp(profile, true, permanently, true, false, true)
        RuxoIf.limitProfiles.updateMcconfFromProfile(profile)
        if (!permanently)
            RuxoIf.emitStatusMessage(qsTr("Profile \"%1\" sent: in use until the controller restarts").arg(card.name),
                                     true)
    }

    function moveUp() {
        RuxoIf.limitProfiles.moveProfileUp(index)
        RuxoIf.storeSettings()
    }

    function moveDown() {
        RuxoIf.limitProfiles.moveProfileDown(index)
        RuxoIf.storeSettings()
    }

    Component.onCompleted: updateInUse()

    Connections {
        target: card.mMcConf
        function onParamChangedDouble(src, name, newParam) {
            card.updateInUse()
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10

        Text {
            objectName: "profileName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: true
            font.pointSize: 14
            color: Utility.getAppHexColor("lightText")
            text: card.name
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Utility.getAppHexColor("lightAccent")
        }

        Text {
            objectName: "profileText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.family: "DejaVu Sans Mono"
            color: Utility.getAppHexColor("lightText")
            text: card.limitsText
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 5
            rowSpacing: -5

            component CardButton: Button {
                Layout.fillWidth: true
                Layout.preferredWidth: 100
            }

            CardButton {
                objectName: "upButton"
                text: qsTr("UP")
                onClicked: card.moveUp()
            }

            CardButton {
                objectName: "downButton"
                text: qsTr("DOWN")
                onClicked: card.moveDown()
            }

            CardButton {
                objectName: "useButton"
                text: qsTr("Use until reboot")
                onClicked: card.use(false)
            }

            CardButton {
                objectName: "usePermanentlyButton"
                text: qsTr("Use permanently")
                onClicked: permanentDialog.open()
            }

            CardButton {
                objectName: "editButton"
                text: qsTr("Edit")
                onClicked: card.editRequested(card.index)
            }

            CardButton {
                objectName: "deleteButton"
                text: qsTr("Delete")
                onClicked: card.deleteRequested(card.index)
            }
        }
    }

    Dialog {
        id: permanentDialog
        objectName: "permanentDialog"
        modal: true
        parent: card.dialogParent !== null ? card.dialogParent : card
        // Bound, and centred by anchors, so it follows a resize while open.
        width: Math.min(parent.width - 20, 500)
        anchors.centerIn: parent
        title: qsTr("Use Profile Permanently")
        standardButtons: Dialog.Yes | Dialog.No
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: parent.width

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("This is going to apply this profile permanently, even after reboot. Are you sure?")
            }
        }

        onAccepted: card.use(true)
    }
}
