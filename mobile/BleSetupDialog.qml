// Sets the advertised name and the pairing PIN of the controller's
// Bluetooth LE module. The fields keep their text between openings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: bleSetup

    property var dialogParent: ApplicationWindow.overlay
    property Commands mCommands: RuxoIf.commands()
    // The window's safe-area insets.
    property int insetLeft: 0
    property int insetRight: 0

    readonly property alias dialog: dialog

    function openDialog() {
        dialog.open()
    }

    // Sends what is ticked and reports it; nothing without a link.
    function apply() {
        if (!RuxoIf.isPortConnected()) {
            RuxoIf.emitMessageDialog(qsTr("BLE Setup"), qsTr("Not Connected"), false, false)
            dialog.close()
            return
        }
        var summary = ""
        if (nameBox.checked) {
            var name = nameInput.text
            summary += name.length >= 2 ? qsTr("New Name: ") + name + "\n" : qsTr("Name reset to default value.\n")
            mCommands.setBleName(name)
        }
        if (pinBox.checked) {
            var pin = pinInput.text
            if (pin.length > 0) {
                while (pin.length < 6)
                    pin = "0" + pin
                summary += qsTr("New Pin : ") + pin + "\n"
            } else {
                summary += qsTr("Pin code disabled.\n")
            }
            mCommands.setBlePin(pin)
        }
        if (summary.length > 0)
            RuxoIf.emitMessageDialog(qsTr("BLE Setup"), summary, true, false)
        dialog.close()
    }

    // A text field in a frame whose border shows whether it is in use.
    component FieldFrame: Rectangle {
        property bool inUse: true
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        color: "#33a8a8a8"
        radius: 3
        border.width: 2
        border.color: Utility.getAppHexColor(inUse ? "midAccent" : "disabledText")
    }

    Dialog {
        id: dialog
        objectName: "bleSetupDialog"
        modal: true
        focus: true
        title: qsTr("BLE Module Setup")
        closePolicy: Popup.CloseOnEscape
        padding: 10
        parent: bleSetup.dialogParent
        width: parent ? parent.width - 20 - bleSetup.insetLeft - bleSetup.insetRight : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right

            RowLayout {
                Layout.fillWidth: true

                FieldFrame {
                    inUse: nameBox.checked

                    TextInput {
                        id: nameInput
                        objectName: "bleNameInput"
                        anchors.fill: parent
                        anchors.margins: 7
                        verticalAlignment: TextInput.AlignVCenter
                        enabled: nameBox.checked
                        maximumLength: 25
                        font.pointSize: 12
                        color: Utility.getAppHexColor("lightText")
                        clip: true
                    }
                }

                CheckBox {
                    id: nameBox
                    objectName: "bleNameBox"
                    text: qsTr("Update Name")
                    checked: true
                }
            }

            RowLayout {
                Layout.fillWidth: true

                FieldFrame {
                    inUse: pinBox.checked

                    TextInput {
                        id: pinInput
                        objectName: "blePinInput"
                        anchors.fill: parent
                        anchors.margins: 7
                        verticalAlignment: TextInput.AlignVCenter
                        enabled: pinBox.checked
                        maximumLength: 6
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: IntValidator { bottom: 0; top: 999999 }
                        font.pointSize: 12
                        color: Utility.getAppHexColor("lightText")
                        clip: true
                    }
                }

                CheckBox {
                    id: pinBox
                    objectName: "blePinBox"
                    text: qsTr("Update Pin\nUse 6 digits")
                    checked: true
                }
            }

            RowLayout {
                Layout.fillWidth: true

                Button {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 50
                    text: qsTr("Cancel")
                    onClicked: dialog.close()
                }

                Button {
                    objectName: "bleApply"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 50
                    visible: nameBox.checked || pinBox.checked
                    text: qsTr("Apply && Reset NRF")
                    onClicked: bleSetup.apply()
                }
            }
        }
    }
}
