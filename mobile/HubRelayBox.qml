// The relay hub: the boards this computer is paired with (tap to connect,
// hold to rename or forget), this computer's fingerprint, and friends: the
// friend ID to send and an invitation to accept. Where a board waits is part
// of its pairing, so there are no server fields here.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.hub 1.0

ColumnLayout {
    id: hubRelayBox

    readonly property color textColor: Utility.getAppHexColor("lightText")
    // The current invitation's preview: a name, a relay and a check code.
    property var invitePreview: ({})

    function refresh() {
        deviceModel.clear()
        var devices = Hub.hubPairedDevices()
        for (var i = 0; i < devices.length; i++) {
            var d = devices[i]
            deviceModel.append({ name: d.name + (d.friend ? qsTr(" (as a friend)") : ""),
                                 rawName: d.name, fingerprint: d.fingerprint,
                                 fingerprintText: d.fingerprintText, relayHost: d.relayHost })
        }
        ownFingerprint.text = Hub.hubIdentityFingerprint()
    }

    function openEdit(fingerprint, rawName) {
        editDialog.fingerprint = fingerprint
        editNameField.text = rawName
        editDialog.open()
    }

    function copyFriendId() {
        friendIdCopy.text = Hub.hubFriendId()
        friendIdCopy.selectAll()
        friendIdCopy.copy()
        friendIdCopy.deselect()
        ownCheckCode.text = qsTr("Your check code: ") + Hub.hubIdentityCheckCode()
        RuxoIf.emitStatusMessage(qsTr("Friend ID copied"), true)
    }

    function inviteText(text, preview) {
        if (text.trim().length === 0)
            return ""
        if (preview.name === undefined)
            return qsTr("That is not a whole invite yet.")
        return qsTr("An invite to ") + preview.name + qsTr(". Its check code is ") + preview.checkCode
                + qsTr(": the owner's app shows the same code. ") + qsTr("Compare them before accepting.")
    }

    function acceptInvite() {
        if (Hub.hubAcceptInvite(inviteArea.text, "")) {
            inviteArea.text = ""
            refresh()
        }
    }

    Component.onCompleted: refresh()

    ListModel {
        id: deviceModel
        objectName: "hubDeviceModel"
    }

    Label {
        text: qsTr("Paired devices")
        font.bold: true
        color: hubRelayBox.textColor
    }

    Text {
        objectName: "hubEmptyText"
        Layout.fillWidth: true
        visible: deviceModel.count === 0
        wrapMode: Text.WordWrap
        color: hubRelayBox.textColor
        text: qsTr("No devices paired yet. Connect one over Bluetooth or USB ")
              + qsTr("and pair it, then it can be reached from anywhere.")
    }

    ListView {
        id: deviceList
        objectName: "hubDeviceList"
        Layout.fillWidth: true
        // As tall as its rows, up to 200 px; it scrolls beyond.
        Layout.preferredHeight: Math.min(contentHeight, 200)
        visible: count > 0
        clip: true
        model: deviceModel

        delegate: ItemDelegate {
            id: row
            required property string name
            required property string rawName
            required property string fingerprint
            required property string fingerprintText
            width: deviceList.width
            objectName: "hubDeviceRow"

            contentItem: ColumnLayout {
                spacing: 2
                Text {
                    objectName: "hubDeviceName"
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    font.pointSize: 10
                    color: hubRelayBox.textColor
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: row.fingerprintText
                    textFormat: Text.PlainText
                    font.pointSize: 7
                    color: hubRelayBox.textColor
                    elide: Text.ElideRight
                }
            }

            onClicked: Hub.connectHubRelay(row.fingerprint)
            onPressAndHold: hubRelayBox.openEdit(row.fingerprint, row.rawName)
        }
    }

    Text {
        Layout.fillWidth: true
        visible: deviceModel.count > 0
        wrapMode: Text.WordWrap
        color: hubRelayBox.textColor
        text: qsTr("Tap a device to connect. Hold it to rename or forget it.")
    }

    Dialog {
        id: editDialog
        objectName: "hubEditDialog"
        property string fingerprint: ""
        title: qsTr("Paired device")
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        parent: Overlay.overlay
        width: parent ? Math.min(parent.width - 20, 400) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.fill: parent

            TextField {
                id: editNameField
                objectName: "hubEditNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("Name")
            }

            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "hubRenameButton"
                    Layout.fillWidth: true
                    text: qsTr("Rename")
                    enabled: editNameField.text.trim().length > 0
                    onClicked: {
                        if (Hub.hubRenameDevice(editDialog.fingerprint, editNameField.text.trim())) {
                            editDialog.close()
                            hubRelayBox.refresh()
                        }
                    }
                }
                Button {
                    objectName: "hubForgetButton"
                    Layout.fillWidth: true
                    text: qsTr("Forget")
                    onClicked: {
                        Hub.hubForgetDevice(editDialog.fingerprint)
                        editDialog.close()
                        hubRelayBox.refresh()
                    }
                }
                Button {
                    Layout.fillWidth: true
                    text: qsTr("Cancel")
                    onClicked: editDialog.close()
                }
            }
        }
    }

    Label {
        Layout.topMargin: 10
        text: qsTr("This phone")
        font.bold: true
        color: hubRelayBox.textColor
    }

    TextEdit {
        id: ownFingerprint
        objectName: "hubOwnFingerprint"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        textFormat: TextEdit.PlainText
        font.pointSize: 8
        color: hubRelayBox.textColor
    }

    Label {
        Layout.topMargin: 10
        text: qsTr("Friends")
        font.bold: true
        color: hubRelayBox.textColor
    }

    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: hubRelayBox.textColor
        text: qsTr("To be invited to someone's board, send them your friend ID. ")
              + qsTr("A friend can change settings, but not install firmware or scripts.")
    }

    Button {
        objectName: "hubCopyFriendIdButton"
        Layout.fillWidth: true
        text: qsTr("Copy my friend ID")
        onClicked: hubRelayBox.copyFriendId()
    }

    // The friend ID goes to the clipboard through this field.
    TextField {
        id: friendIdCopy
        objectName: "hubFriendIdCopy"
        visible: false
    }

    Text {
        id: ownCheckCode
        objectName: "hubOwnCheckCode"
        Layout.fillWidth: true
        visible: text.length > 0
        color: hubRelayBox.textColor
    }

    TextArea {
        id: inviteArea
        objectName: "hubInviteArea"
        Layout.fillWidth: true
        Layout.preferredHeight: 60
        placeholderText: qsTr("Paste an invite here")
        wrapMode: TextEdit.WrapAnywhere
        onTextChanged: hubRelayBox.invitePreview = Hub.hubPreviewInvite(text)
    }

    Text {
        objectName: "hubInviteText"
        Layout.fillWidth: true
        visible: text.length > 0
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: hubRelayBox.textColor
        text: hubRelayBox.inviteText(inviteArea.text, hubRelayBox.invitePreview)
    }

    Button {
        objectName: "hubAcceptInviteButton"
        Layout.fillWidth: true
        text: qsTr("Accept invite")
        enabled: hubRelayBox.invitePreview.name !== undefined
        onClicked: hubRelayBox.acceptInvite()
    }
}
