// The connect screen's dialogs, its scan menu and the settings they keep
// (the manual TCP address, a declined permission). The screen builds them
// the first time one is wanted: none shows in its first frame.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: dialogs

    // The connect screen: its list and link operations.
    property Item screen: null

    readonly property alias scanMenu: scanMenu
    readonly property alias tcpDialog: tcpDialog
    readonly property alias hubDialog: hubDialog
    readonly property alias hubRelayDialog: hubRelayDialog
    readonly property alias clearHubDialog: clearHubDialog
    readonly property alias bleNameDialog: bleNameDialog
    readonly property alias bleNameField: bleNameField
    readonly property alias hubPasswordDialog: hubPasswordDialog
    readonly property alias hubPasswordField: hubPasswordField
    readonly property alias blePermissionDialog: blePermissionDialog
    readonly property alias bleDisabledDialog: bleDisabledDialog
    readonly property alias busyDialog: busyDialog
    readonly property alias connectSettings: settings

    // The manual TCP address and the declined permission, kept between runs.
    Settings {
        id: settings
        property bool locationDeclined: false
        property string tcp_manual_host: ""
        property string tcp_manual_port: "65102"
    }

    // Opens from the screen's "Scan..." button, above it.
    FitMenu {
        id: scanMenu
        objectName: "scanMenu"
        parent: dialogs.screen.scanMenuParent
        y: -height

        MenuItem {
            objectName: "scanBleItem"
            text: qsTr("Scan BLE")
            enabled: !dialogs.screen.scanning
            onTriggered: dialogs.screen.startBleScan(true)
        }
        MenuItem {
            objectName: "pingHubItem"
            text: qsTr("Ping TCP hub")
            // Once the menu has begun to close: the pings wait for the hubs
            // in an event loop of their own, which would keep the menu open
            // under the busy dialog until the last one answered.
            onTriggered: Qt.callLater(dialogs.screen.pingHubDevices)
        }
        MenuItem {
            text: qsTr("Connect TCP...")
            onTriggered: tcpDialog.open()
        }
        MenuItem {
            text: qsTr("Connect TCP Hub...")
            onTriggered: hubDialog.open()
        }
        MenuItem {
            text: qsTr("Clear TCP hub devs")
            onTriggered: clearHubDialog.open()
        }
        MenuItem {
            objectName: "hubRelayItem"
            text: qsTr("Hub (paired devices)")
            onTriggered: hubRelayDialog.open()
        }
        MenuItem {
            text: qsTr("Connect Virtual ESC")
            onTriggered: {
                dialogs.screen.failure = ""
                RuxoIf.connectVirtual()
            }
        }
    }

    Dialog {
        id: tcpDialog
        objectName: "tcpDialog"
        title: qsTr("Connect TCP")
        modal: true
        focus: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: dialogs.screen.dialogParent
        // Bound, so a dialog open while the window changes size follows it.
        // Centred by anchors, and a wrapped text in a layout: the dialog's
        // height then does not feed back into its place or the text's width.
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.fill: parent

            Label {
                objectName: "hostLabel"
                text: qsTr("Host")
            }
            TextField {
                id: hostField
                objectName: "hostField"
                Layout.fillWidth: true
                placeholderText: "192.168.1.50"
                text: settings.tcp_manual_host
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            }
            Label {
                objectName: "portLabel"
                text: qsTr("Port")
            }
            TextField {
                id: portField
                objectName: "portField"
                Layout.fillWidth: true
                text: settings.tcp_manual_port
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
            }
        }

        onAccepted: dialogs.screen.connectManualTcp(hostField.text, portField.text)
    }

    Dialog {
        id: hubDialog
        objectName: "hubDialog"
        title: qsTr("Connect TCP Hub")
        modal: true
        focus: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: dialogs.screen.dialogParent
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }

        TcpHubBox {
            id: hubBox
            objectName: "hubDialogBox"
            anchors.left: parent.left
            anchors.right: parent.right
            showControls: false
        }

        onAccepted: {
            dialogs.screen.failure = ""
            hubBox.connectToHub()
        }
    }

    HubRelayDialog {
        id: hubRelayDialog
        objectName: "connectHubRelayDialog"
        parent: dialogs.screen.dialogParent
    }

    Dialog {
        id: clearHubDialog
        objectName: "clearHubDialog"
        title: qsTr("Clear TCP Hub Devices")
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: dialogs.screen.dialogParent
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: parent.width

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("This is going to clear all previous TCP hub connections. Continue?")
            }
        }

        onAccepted: {
            RuxoIf.rememberedLinks.clearTcpHubDevs()
            dialogs.screen.clearAndRebuildList()
        }
    }

    Dialog {
        id: bleNameDialog
        objectName: "bleNameDialog"
        property string bleAddr: ""
        title: qsTr("Set BLE Device Name")
        modal: true
        focus: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: dialogs.screen.dialogParent
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }

        TextField {
            id: bleNameField
            objectName: "bleNameField"
            width: parent.width
        }

        onAccepted: dialogs.screen.setBleName(bleAddr, bleNameField.text)
    }


    Dialog {
        id: hubPasswordDialog
        objectName: "hubPasswordDialog"
        property string hubUuid: ""
        title: qsTr("Set TCP Hub Password")
        modal: true
        focus: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: dialogs.screen.dialogParent
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }

        TextField {
            id: hubPasswordField
            objectName: "hubPasswordField"
            width: parent.width
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        }

        onAccepted: RuxoIf.rememberedLinks.updateTcpHubPassword(hubUuid, hubPasswordField.text)
    }

    Dialog {
        id: blePermissionDialog
        title: qsTr("BLE scan")
        modal: true
        standardButtons: Dialog.Ok | Dialog.No
        parent: dialogs.screen.dialogParent
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: parent.width

            Text {
                id: permissionText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("Brindlow Tool needs to access the location of your device to scan for Bluetooth devices as well as for recording your location when doing realtime data logging.\n\nIn order to keep logging when Brindlow Tool is in the background and/or when the screen is off, the permission to log data in the background is also required. Otherwise the logs will only get location information together with the motor data when the screen is on and Brindlow Tool is in the foreground.")
            }
        }

        onAccepted: {
            settings.locationDeclined = false
            dialogs.screen.scanNow()
            if (!Utility.isBleScanEnabled())
                bleDisabledDialog.open()
        }
        onRejected: {
            settings.locationDeclined = true
            RuxoIf.emitMessageDialog(qsTr("Location Permission"),
                                     qsTr("Brindlow Tool cannot scan for Bluetooth devices or log data with location information without the location permission. Please accept the request in order to use these features."),
                                     false, false)
        }
    }

    Dialog {
        id: bleDisabledDialog
        title: qsTr("BLE scan")
        modal: true
        standardButtons: Dialog.Ok
        parent: dialogs.screen.dialogParent
        width: parent.width - 20
        anchors.centerIn: parent
        // Darkens as the others do: the style's own veil is light in the
        // dark theme.
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: parent.width

            Text {
                id: disabledText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("BLE scan does not seem to be possible. Make sure that the location service is enabled on your device.")
            }
        }
    }

    Dialog {
        id: busyDialog
        objectName: "connectBusyDialog"
        title: qsTr("Connecting...")
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: dialogs.screen.dialogParent
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }

        // In a layout, which follows a resize: as the dialog's content item
        // the bar kept the width it was shown with.
        ColumnLayout {
            width: parent.width

            ProgressBar {
                objectName: "connectBusyBar"
                Layout.fillWidth: true
                indeterminate: true
            }
        }
    }
}
