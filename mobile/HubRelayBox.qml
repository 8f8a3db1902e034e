// The relay hub: the boards this computer is paired with (tap to connect,
// hold to rename or forget), pairing the connected board, this computer's
// fingerprint, friends (the friend ID to send, an invitation to accept, a
// friend to invite to the connected board) and who may connect to the
// connected board, with removal. Where a board waits is part of its pairing,
// so there are no server fields here; the board decides who may reach it.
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
    // Pairing, inviting and the board's list of who may connect.
    property bool showControls: true
    property bool inviting: false
    property bool toolsListed: false
    property bool quietAsk: false
    // The check code of the pasted friend ID, empty while it is none.
    property string friendCode: ""
    // The latest word of the running or last pairing dialogue.
    property string pairingText: ""

    // Shows why a call failed, in the window's message; true when it did not.
    function done(title, why) {
        if (why.length > 0)
            RuxoIf.emitMessageDialog(title, why, false, false)
        return why.length === 0
    }

    // False, after saying why, when this installation cannot use the hub.
    function ready() {
        return done(qsTr("Hub"), Hub.hubReadiness())
    }

    function refresh() {
        deviceModel.clear()
        if (!ready())
            return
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
        if (ready() && done(qsTr("Accept an invite"), Hub.hubAcceptInvite(inviteArea.text, ""))) {
            inviteArea.text = ""
            refresh()
        }
    }

    function startPairing() {
        var name = pairNameField.text.trim()
        pairingText = ""
        if (ready())
            done(qsTr("Pair a device"), Hub.hubStartPairing(name.length > 0 ? name : qsTr("Device"),
                                                            Hub.defaultRelayHost(), Hub.defaultRelayPort(), false))
    }

    function friendIdText(text, code) {
        if (text.trim().length === 0)
            return ""
        if (code.length === 0)
            return qsTr("That is not a whole friend ID yet.")
        return qsTr("Ask your friend to read you their check code. ") + qsTr("It must be ") + code
                + qsTr("; if it is not, the ID was ") + qsTr("changed on the way and is not theirs.")
    }

    function startInvite() {
        inviteOutput.text = ""
        inviteCodeText.text = ""
        inviting = ready() && done(qsTr("Invite a friend"), Hub.hubStartInvite(friendIdArea.text, "Board",
                                                                              Hub.defaultRelayHost(),
                                                                              Hub.defaultRelayPort()))
    }

    function copyInvite() {
        inviteOutput.selectAll()
        inviteOutput.copy()
        inviteOutput.deselect()
        RuxoIf.emitStatusMessage(qsTr("Invite copied"), true)
    }

    function askTools(quiet) {
        quietAsk = quiet
        toolsListed = false
        toolModel.clear()
        Hub.hubRequestToolList()
    }

    function askToolsIfConnected() {
        if (visible && showControls && RuxoIf.isPortConnected())
            askTools(true)
    }

    // A list that did not come shows why (no board connected, a board that
    // did not answer), unless the page asked by itself.
    function showToolList(tools, ok, why) {
        toolModel.clear()
        toolsListed = ok && tools.length > 0
        var quiet = quietAsk
        quietAsk = false
        if (!ok) {
            if (!quiet)
                toolModel.append({ label: why, fingerprint: "" })
            return
        }
        for (var i = 0; i < tools.length; i++) {
            var t = tools[i]
            var label = (t.isFriend ? qsTr("Friend") : qsTr("Owner")) + (t.isThis ? qsTr(", this phone") : "")
                    + " -- " + t.checkCode
            toolModel.append({ label: label, fingerprint: t.fingerprint })
        }
    }

    function openRemove(fingerprint, label) {
        removeDialog.fingerprint = fingerprint
        removeDialog.label = label
        removeDialog.open()
    }

    Component.onCompleted: {
        refresh()
        askToolsIfConnected()
    }
    onVisibleChanged: askToolsIfConnected()

    Connections {
        target: RuxoIf
        function onPortConnectedChanged() { hubRelayBox.askToolsIfConnected() }
    }

    // Both "Hub" dialogs hold a box; only the one shown answers, so a
    // refusal is said once and the board is asked once.
    Connections {
        target: Hub
        enabled: hubRelayBox.visible
        function onHubToolListRx(tools, ok, why) { hubRelayBox.showToolList(tools, ok, why) }
        function onHubToolRemoved(ok, why) {
            hubRelayBox.done(qsTr("Remove a tool"), ok ? "" : why)
            hubRelayBox.askTools(false)
        }
        function onHubProvisionRefused(why) { hubRelayBox.done(qsTr("Hub"), why) }
        function onHubPairingProgress(message) { hubRelayBox.pairingText = message }
        function onHubPairingFinished(ok, message, fingerprint) {
            if (ok)
                hubRelayBox.refresh()
            hubRelayBox.inviting = false
            hubRelayBox.pairingText = message
            RuxoIf.emitStatusMessage(message, ok)
        }
        function onHubInviteReady(inviteText, deviceCode) {
            inviteOutput.text = inviteText
            inviteCodeText.text = qsTr("Send this to your friend. Their app will show ") + deviceCode
                    + qsTr(" for this board; read it to them so they ") + qsTr("know the invite is yours.")
        }
    }

    ListModel {
        id: toolModel
        objectName: "hubToolModel"
    }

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

            onClicked: {
                if (!hubRelayBox.ready())
                    return
                const why = Hub.connectHubRelay(row.fingerprint)
                if (why.length > 0)
                    RuxoIf.emitStatusMessage(why, false)
            }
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
        // Opaque, so the box behind does not show through.
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("darkBackground")
            border.color: Utility.getAppHexColor("lightBackground")
        }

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
                        if (hubRelayBox.ready()
                                && hubRelayBox.done(qsTr("Rename"), Hub.hubRenameDevice(editDialog.fingerprint,
                                                                                        editNameField.text.trim()))) {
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
                        if (hubRelayBox.ready())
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

    TextField {
        id: pairNameField
        objectName: "hubPairNameField"
        Layout.fillWidth: true
        visible: hubRelayBox.showControls
        placeholderText: qsTr("What to call this device")
    }

    RowLayout {
        Layout.fillWidth: true
        visible: hubRelayBox.showControls

        Button {
            id: pairButton
            objectName: "hubPairButton"
            Layout.fillWidth: true
            text: qsTr("Pair the connected device")
            onClicked: hubRelayBox.startPairing()
        }
        Button {
            objectName: "hubCancelPairingButton"
            visible: hubRelayBox.pairingText.length > 0 && Hub.isHubPairing()
            text: qsTr("Cancel")
            onClicked: Hub.hubCancelPairing()
        }
    }

    // What the pairing or invitation dialogue is doing, then its outcome.
    Text {
        objectName: "hubPairingText"
        Layout.fillWidth: true
        visible: hubRelayBox.showControls && text.length > 0
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: hubRelayBox.textColor
        text: hubRelayBox.pairingText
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
        // At least 60 px, and as tall as what was pasted: a fixed height
        // cut a long invite's last line in half.
        Layout.preferredHeight: Math.max(60, implicitHeight)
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

    TextArea {
        id: friendIdArea
        objectName: "hubFriendIdArea"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(60, implicitHeight)
        visible: hubRelayBox.showControls
        placeholderText: qsTr("Paste a friend's ID to invite them to this board")
        wrapMode: TextEdit.WrapAnywhere
        onTextChanged: hubRelayBox.friendCode = Hub.hubFriendIdCheckCode(text)
    }

    Text {
        objectName: "hubFriendIdText"
        Layout.fillWidth: true
        visible: hubRelayBox.showControls && text.length > 0
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: hubRelayBox.textColor
        text: hubRelayBox.friendIdText(friendIdArea.text, hubRelayBox.friendCode)
    }

    Button {
        objectName: "hubInviteButton"
        Layout.fillWidth: true
        visible: hubRelayBox.showControls
        text: qsTr("Invite")
        enabled: hubRelayBox.friendCode.length > 0
        onClicked: hubRelayBox.startInvite()
    }

    TextArea {
        id: inviteOutput
        objectName: "hubInviteOutput"
        Layout.fillWidth: true
        visible: text.length > 0
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        textFormat: TextEdit.PlainText
    }

    Text {
        id: inviteCodeText
        objectName: "hubInviteCodeText"
        Layout.fillWidth: true
        visible: text.length > 0
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: hubRelayBox.textColor
    }

    Button {
        objectName: "hubCopyInviteButton"
        Layout.fillWidth: true
        visible: inviteOutput.text.length > 0
        text: qsTr("Copy invite")
        onClicked: hubRelayBox.copyInvite()
    }

    Label {
        Layout.topMargin: 10
        visible: hubRelayBox.showControls
        text: qsTr("Who can connect to the connected board")
        font.bold: true
        color: hubRelayBox.textColor
    }

    Repeater {
        objectName: "hubToolRepeater"
        model: hubRelayBox.showControls ? toolModel : null

        delegate: ItemDelegate {
            id: toolRow
            required property string label
            required property string fingerprint
            objectName: "hubToolRow"
            Layout.fillWidth: true
            enabled: fingerprint.length > 0
            contentItem: Text {
                text: toolRow.label
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: hubRelayBox.textColor
            }
            onClicked: hubRelayBox.openRemove(toolRow.fingerprint, toolRow.label)
        }
    }

    Text {
        Layout.fillWidth: true
        visible: hubRelayBox.showControls && hubRelayBox.toolsListed
        wrapMode: Text.WordWrap
        color: hubRelayBox.textColor
        text: qsTr("Tap someone to remove them from the board.")
    }

    Button {
        objectName: "hubToolListAskButton"
        Layout.fillWidth: true
        visible: hubRelayBox.showControls
        text: qsTr("Ask the board")
        onClicked: hubRelayBox.askTools(false)
    }

    Dialog {
        id: removeDialog
        objectName: "hubToolRemoveDialog"
        property string fingerprint: ""
        property string label: ""
        title: qsTr("Remove")
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        parent: Overlay.overlay
        width: parent ? Math.min(parent.width - 20, 400) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        // Opaque, so the box behind does not show through.
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("darkBackground")
            border.color: Utility.getAppHexColor("lightBackground")
        }

        ColumnLayout {
            anchors.fill: parent

            Text {
                objectName: "hubToolRemoveText"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: hubRelayBox.textColor
                text: qsTr("Remove ") + removeDialog.label + qsTr(" from the board? ")
                      + qsTr("They will not be able to connect until they are ") + qsTr("invited or paired again.")
            }

            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "hubToolRemoveConfirm"
                    Layout.fillWidth: true
                    text: qsTr("Remove")
                    onClicked: {
                        removeDialog.close()
                        Hub.hubRemoveTool(removeDialog.fingerprint)
                    }
                }
                Button {
                    Layout.fillWidth: true
                    text: qsTr("Cancel")
                    onClicked: removeDialog.close()
                }
            }
        }
    }
}
