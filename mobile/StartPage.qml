// The first tab of the full interface: the button that connects or
// disconnects, the pairing dialog, the boxes that lend the link to other tools over a TCP bridge
// or a plain TCP hub, the backup and restore of the configurations of every controller on the bus,
// and the connected bridge board's network state.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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
    // Between the group frames and the window's edges.
    readonly property real sideMargin: 6
    // The configuration box's height without the pairing panel, which the
    // logo above is sized by: a logo growing with the panel moved every
    // button below it while a pairing ran.
    readonly property real buttonsBoxHeight: configurationBox.height
        - (nrfPairSlot.item && nrfPairSlot.item.shown ? nrfPairSlot.item.height + configurationGrid.rowSpacing : 0)

    signal requestConnect()
    signal requestOpenControls()

    // The window's safe-area insets, for the page's dialogs.
    property int insetLeft: 0
    property int insetRight: 0

    // A launch button that needs a link shows this without one.
    function notConnected(title, purpose) {
        RuxoIf.emitMessageDialog(title, qsTr("You are not connected to the RUXO. Please connect in order ") + purpose,
                                 false, false)
    }

    function openQuickPair() {
        if (!RuxoIf.isPortConnected())
            notConnected(qsTr("Quick Pair"), qsTr("to quick pair an NRF-based remote."))
        else
            nrfPairStartSlot.open()
    }

    function openInputWizard() {
        if (!RuxoIf.isPortConnected()) {
            notConnected(qsTr("Input Setup Wizard"), qsTr("to run this wizard."))
            return
        }
        inputWizardButton.enabled = false
        inputWizard.built().openDialog()
        inputWizardButton.enabled = true
    }

    function openImuWizard() {
        if (!RuxoIf.isPortConnected())
            notConnected(qsTr("IMU Setup Wizard"), qsTr("to run this wizard."))
        else
            imuWizard.built().openDialog()
    }

    // A module whose name and PIN can both be set gets the set-up dialog,
    // any other the pairing dialog.
    function openBluetoothSetup() {
        var fw = RuxoIf.getLastFwRxParams()
        if (fw.nrfNameSupported && fw.nrfPinSupported)
            bleSetup.built().openDialog()
        else
            pairingDialog.openDialog()
    }
    signal requestOpenMultiSettings()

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

    ScrollView {
        id: pageScroll
        objectName: "startScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        GridLayout {
            id: grid
            objectName: "startGrid"
            // The group frames clear of the window's edges, and of the
            // scroll bar drawn over the right side (over the boxes' last
            // controls, the port field's "+", it took their taps).
            x: startPage.sideMargin
            width: parent.width - 2 * startPage.sideMargin - pageScroll.ScrollBar.vertical.width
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
                                                0.4 * startPage.buttonsBoxHeight * sourceSize.width
                                                / Math.max(1, sourceSize.height))
                Layout.preferredHeight: Layout.preferredWidth * sourceSize.height / Math.max(1, sourceSize.width)
                fillMode: Image.PreserveAspectFit
                // The connect screen's and the menu's picture (one for all).
                source: "image://pam" + Utility.getThemePath().slice(1) + "logo"
            }

            GroupBox {
                id: configurationBox
                objectName: "startConfigurationBox"
                title: qsTr("Configuration")
                Layout.fillWidth: true

                GridLayout {
                    id: configurationGrid
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2

                    ImageButton {
                        id: connectButton
                        objectName: "startConnectButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: RuxoIf.portConnected ? "Disconnect" : "Connect"
                        imageSrc: startPage.themeUrl
                                  + (RuxoIf.portConnected ? "icons/Disconnected-96.png" : "icons/Connected-96.png")
                        onClicked: {
                            if (RuxoIf.portConnected)
                                RuxoIf.disconnectPort()
                            else
                                startPage.requestConnect()
                        }
                    }

                    // Greyed, in its place, while the pairing panel shows:
                    // hidden, it let the buttons after it move under the
                    // finger.
                    ImageButton {
                        objectName: "startQuickPairButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        enabled: !(nrfPairSlot.item && nrfPairSlot.item.shown)
                        opacity: enabled ? 1 : 0.4
                        buttonText: "RUXO\nRemote\nQuick Pair"
                        imageSrc: startPage.themeUrl + "icons/icons8-fantasy-96.png"
                        onClicked: startPage.openQuickPair()
                    }

                    ImageButton {
                        objectName: "startSetupMotors"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Setup\nMotors"
                        imageSrc: startPage.themeUrl + "icons/Controller-96.png"
                        onClicked: startPage.openWhenConnected(() => setupWizardFoc.built().openDialog())
                    }

                    ImageButton {
                        id: inputWizardButton
                        objectName: "startInputWizardButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Setup\nInput"
                        imageSrc: startPage.themeUrl + "icons/Wizard-96.png"
                        onClicked: startPage.openInputWizard()
                    }

                    ImageButton {
                        objectName: "startImuWizardButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Setup\nIMU"
                        imageSrc: startPage.themeUrl + "icons/imu_off.png"
                        onClicked: startPage.openImuWizard()
                    }

                    // The pairing panel, below the buttons while a pairing
                    // runs: made when the first pairing
                    // starts (most rides never pair), named by file, and
                    // kept. It is placed in this grid itself, last, as
                    // declared here, and hides itself when a pairing ends.
                    Loader {
                        id: nrfPairSlot
                        visible: false
                        active: false
                        source: "NrfPair.qml"
                        onLoaded: {
                            item.objectName = "startNrfPair"
                            item.hideAfterPair = true
                            item.Layout.fillWidth = true
                            item.Layout.columnSpan = 2
                            item.parent = configurationGrid
                        }

                        function startPairing() {
                            active = true
                            item.startPairing()
                        }
                    }
                }
            }

            GroupBox {
                id: toolsBox
                objectName: "startToolsBox"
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
                        objectName: "startInvertDirections"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Invert\nMotor\nDirections"
                        imageSrc: startPage.themeUrl + "icons/Settings-96.png"
                        onClicked: startPage.openWhenConnected(() => startPage.openDirections())
                    }

                    ImageButton {
                        id: backupButton
                        objectName: "backupConfigsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Backup\nConfigs"
                        imageSrc: startPage.themeUrl + "icons/Save-96.png"
                        enabled: startPage.customConfigReady
                        onClicked: backupSlot.open()
                    }

                    ImageButton {
                        id: restoreButton
                        objectName: "restoreConfigsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Restore\nConfigs"
                        imageSrc: startPage.themeUrl + "icons/Open Folder-96.png"
                        enabled: startPage.customConfigReady
                        onClicked: restoreSlot.open()
                    }

                    ImageButton {
                        objectName: "startBluetoothButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Setup\nBluetooth\nModule"
                        imageSrc: startPage.themeUrl + "icons/bluetooth.png"
                        onClicked: startPage.openBluetoothSetup()
                    }

                    ImageButton {
                        objectName: "multiSettingsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Multi\nSettings"
                        imageSrc: startPage.themeUrl + "icons/Settings-96.png"
                        onClicked: startPage.requestOpenMultiSettings()
                    }

                    ImageButton {
                        objectName: "startFirmwareButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Update\nFirmware"
                        imageSrc: startPage.themeUrl + "icons/Electronics-96.png"
                        onClicked: fwSlot.open()
                    }

                    ImageButton {
                        objectName: "packageStoreButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Package\nStore"
                        imageSrc: startPage.themeUrl + "icons/Package-96.png"
                        onClicked: packagesSlot.open()
                    }

                    ImageButton {
                        objectName: "startHubButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Hub"
                        imageSrc: startPage.themeUrl + "icons/Connected-96.png"
                        onClicked: hubRelaySlot.open()
                    }

                    ImageButton {
                        objectName: "startSoundsButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 80
                        buttonText: "Sounds"
                        imageSrc: startPage.themeUrl + "icons/Electronics-96.png"
                        onClicked: soundsSlot.open()
                    }

                }
            }

            BoxBelow {
                title: qsTr("Realtime Data Logging")
                file: "LogBox.qml"
                onContentMade: content => content.dialogParent = Qt.binding(
                                   () => startPage.dialogParent ? startPage.dialogParent : startPage)
            }

            GroupBox {
                id: networkBox
                objectName: "networkBox"
                title: qsTr("Device Network")
                Layout.fillWidth: true
                visible: false

                // Names and texts from the board, shown as they stand.
                Text {
                    objectName: "networkText"
                    width: parent.width
                    textFormat: Text.PlainText
                    color: Utility.getAppHexColor("lightText")
                    wrapMode: Text.WordWrap
                    text: networkBox.visible ? startPage.networkText(startPage.st) : ""
                }
            }

            // Lending the link to other tools: the TCP bridge and a plain TCP hub.
            BoxBelow {
                id: bridgeBox
                objectName: "bridgeBox"
                title: qsTr("Wireless Bridge to Computer (TCP)")
                file: "TcpBox.qml"
            }

            BoxBelow {
                id: hubBox
                objectName: "hubBox"
                title: qsTr("TCP Hub (Internet Bridge)")
                file: "TcpHubBox.qml"
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 15
                Layout.columnSpan: grid.columns
            }
        }
    }

    // A box below the buttons: its title at once, its contents once the
    // view first reaches the box (at once where the window shows it from
    // the start), kept from then on. Most visits never scroll down to
    // them, and their fields, spin boxes and text areas are a good part
    // of what the page holds. The contents are named by file: naming their
    // types would load them with the page.
    component BoxBelow: GroupBox {
        id: boxBelow
        property string file: ""
        // The layout places the box below the spacer and the buttons: at 0
        // it has not been placed yet. The scroll view fills the page.
        readonly property bool reached: y > 0 && y < pageScroll.contentItem.contentY + startPage.height
        signal contentMade(Item content)

        Layout.fillWidth: true
        onReachedChanged: if (reached) contentLoader.active = true

        Loader {
            id: contentLoader
            anchors.left: parent.left
            anchors.right: parent.right
            active: false
            source: boxBelow.file
            onLoaded: boxBelow.contentMade(item)
        }
    }

    // Every dialog of the page is made when it is first opened and kept
    // from then on: a ride that never opens one never pays for it, and
    // memory freed among live objects is not given back.
    // Asked to open before it is made (its file still loading, or the page
    // itself still being made), it opens once made. A dialog of a file of
    // its own gets its object name here and lies over the page's dialog
    // parent, as wide as the window less its insets.
    component PageDialogSlot: DialogSlot {
        property string name: ""
        property bool openWhenMade: false

        function open() {
            const dialog = built()
            if (dialog)
                dialog.open()
            else
                openWhenMade = true
        }

        onLoaded: {
            if (name !== "") {
                item.objectName = name
                item.parent = Qt.binding(() => startPage.dialogParent ? startPage.dialogParent : startPage)
                item.width = Qt.binding(() => item.parent.width - 20 - startPage.insetLeft - startPage.insetRight)
            }
            if (openWhenMade) {
                openWhenMade = false
                item.open()
            }
        }
    }

    // The package page: what the board holds, installing and removing.
    PageDialogSlot {
        id: packagesSlot
        sourceComponent: Dialog {
            id: packagesDialog
            objectName: "packagesDialog"
            title: "Package Store"
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            standardButtons: Dialog.Close
            parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
            width: parent.width - 20 - startPage.insetLeft - startPage.insetRight
            height: parent.height - 20
            x: Math.round((parent.width - width) / 2)
            y: 10
            Overlay.modal: Rectangle { color: "#AA000000" }
            background: Rectangle {
                radius: 4
                color: Utility.getAppHexColor("darkBackground")
                border.color: Utility.getAppHexColor("lightBackground")
            }

            // Made on first opening; it then keeps its lists.
            Loader {
                id: packagesLoader
                anchors.fill: parent
                active: packagesDialog.visible || status === Loader.Ready
                source: "Packages.qml"
                onLoaded: {
                    item.dialogParent = packagesDialog.parent
                    item.refreshInstalled()
                }
            }
        }
    }

    PageDialogSlot {
        id: hubRelaySlot
        name: "startHubRelayDialog"
        source: "HubRelayDialog.qml"
    }

    PageDialogSlot {
        id: soundsSlot
        name: "startSoundsDialog"
        source: "SoundsDialog.qml"
    }

    PageDialogSlot {
        id: nrfPairStartSlot
        sourceComponent: Dialog {
            id: nrfPairStartDialog
            objectName: "nrfPairStartDialog"
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            title: qsTr("NRF Pairing")
            standardButtons: Dialog.Ok | Dialog.Cancel
            parent: startPage.dialogParent ? startPage.dialogParent : startPage
            width: parent.width - 20 - startPage.insetLeft - startPage.insetRight
            x: Math.round((parent.width - width) / 2)
            y: (parent.height - height) / 2
            Overlay.modal: Rectangle { color: "#AA000000" }

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Utility.getAppHexColor("lightText")
                    text: qsTr("After clicking OK the RUXO will be put in pairing mode for 10 seconds. Switch "
                               + "on your remote during this time to complete the pairing process.")
                }
            }

            onAccepted: {
                nrfPairSlot.startPairing()
            }
        }
    }

    // The wizards and the dialogs of files of their own are named by file:
    // naming their types here would compile them with the page.
    component DialogLoader: DialogSlot {
        property string name: ""
        onLoaded: {
            item.objectName = name
            item.dialogParent = Qt.binding(() => startPage.dialogParent ? startPage.dialogParent : startPage)
            if (item.hasOwnProperty("isHorizontal"))
                item.isHorizontal = Qt.binding(() => startPage.isHorizontal)
            if (item.hasOwnProperty("insetLeft")) {
                item.insetLeft = Qt.binding(() => startPage.insetLeft)
                item.insetRight = Qt.binding(() => startPage.insetRight)
            }
        }
    }

    DialogLoader {
        id: inputWizard
        name: "startInputWizard"
        source: "SetupWizardInput.qml"
    }

    DialogLoader {
        id: imuWizard
        name: "startImuWizard"
        source: "SetupWizardIMU.qml"
    }

    DialogLoader {
        id: bleSetup
        name: "startBleSetup"
        source: "BleSetupDialog.qml"
    }

    // The firmware page, its four pages behind the tabs of the header.
    PageDialogSlot {
        id: fwSlot
        sourceComponent: Dialog {
            id: fwDialog
            // Plain, without the style's shadow layer, which the software
            // renderer leaves out together with the background.
            background: Rectangle {
                color: fwDialog.Material.dialogColor
                radius: 2
            }
            objectName: "fwDialog"
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            standardButtons: Dialog.Close
            parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
            width: parent.width - 20
            height: parent.height - 20
            x: 10
            y: 10
            padding: 10
            Overlay.modal: Rectangle { color: "#AA000000" }

            header: Rectangle {
                color: Utility.getAppHexColor("lightText")
                height: fwTabs.implicitHeight + 2
                TabBar {
                    id: fwTabs
                    objectName: "fwTabs"
                    anchors.fill: parent
                    anchors.topMargin: 1
                    anchors.bottomMargin: 1
                    currentIndex: fwLoader.item ? fwLoader.item.currentPage : 0
                    background: Rectangle { color: Utility.getAppHexColor("lightestBackground") }
                    Repeater {
                        model: [qsTr("Included"), qsTr("Custom"), qsTr("Bootloader"), qsTr("Archive")]
                        TabButton {
                            text: modelData
                            width: Math.max(implicitWidth, fwDialog.availableWidth / 4)
                        }
                    }
                    onCurrentIndexChanged: if (fwLoader.item) fwLoader.item.currentPage = currentIndex
                }
            }

            // Made on first opening: the page reads the packs when it starts.
            Loader {
                id: fwLoader
                anchors.fill: parent
                active: fwDialog.visible || status === Loader.Ready
                source: "FwUpdate.qml"
                onLoaded: {
                    item.pageIndicatorVisible = false
                    item.swipeOrientation = Qt.Horizontal
                    item.dialogParent = fwDialog.parent
                }
            }
        }
    }

    // Backups need the board's custom configurations read first.
    readonly property bool customConfigReady: RuxoIf.deviceContent.customConfigReceived

    // Confirmation, then a busy dialog drawn before the blocking operation
    // starts from a 0 ms timer.
    PageDialogSlot {
        id: backupSlot
        sourceComponent: Dialog {
            id: backupDialog
            objectName: "backupDialog"
            title: qsTr("Backup configuration(s)")
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            // Buttons at their own width: spread over the dialog they make its
            // height depend on itself.
            footer: DialogButtonBox {
                standardButtons: Dialog.Ok | Dialog.Cancel
                alignment: Qt.AlignRight
            }
            parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
            width: parent.width - 20
            height: Math.min(implicitHeight, parent.height - 40)
            x: 10
            y: Math.round((parent.height - height) / 2)
            Overlay.modal: Rectangle { color: "#AA000000" }
            background: Rectangle {
                radius: 4
                color: Utility.getAppHexColor("normalBackground")
                border.color: Utility.getAppHexColor("lightestBackground")
            }

            // The text is laid out only while shown: a closed dialog reflowing
            // with the window would measure itself in a loop.
            ScrollView {
                id: backupDialogScroll
                anchors.fill: parent
                contentWidth: availableWidth
                clip: true

                Text {
                    width: backupDialogScroll.availableWidth
                    wrapMode: Text.WordWrap
                    color: Utility.getAppHexColor("lightText")
                    text: !backupDialog.visible ? "" : qsTr("This will backup the configuration of the connected RUXO, as well as for the RUXOs ")
                          + qsTr("connected over CAN-bus. The configurations are stored by RUXO UUID. If a backup for a ")
                          + qsTr("RUXO UUID already exists it will be overwritten. Continue?")
                }
            }

            onAccepted: startPage.runBusy(() => RuxoIf.backups.confStoreBackup(true, ""))
        }
    }

    PageDialogSlot {
        id: restoreSlot
        sourceComponent: Dialog {
            id: restoreDialog
            objectName: "restoreDialog"
            title: qsTr("Restore configuration backup(s)")
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            // Buttons at their own width: spread over the dialog they make its
            // height depend on itself.
            footer: DialogButtonBox {
                standardButtons: Dialog.Ok | Dialog.Cancel
                alignment: Qt.AlignRight
            }
            parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
            width: parent.width - 20
            height: Math.min(implicitHeight, parent.height - 40)
            x: 10
            y: Math.round((parent.height - height) / 2)
            Overlay.modal: Rectangle { color: "#AA000000" }
            background: Rectangle {
                radius: 4
                color: Utility.getAppHexColor("normalBackground")
                border.color: Utility.getAppHexColor("lightestBackground")
            }

            ScrollView {
                id: restoreDialogScroll
                anchors.fill: parent
                contentWidth: availableWidth
                clip: true

                Text {
                    width: restoreDialogScroll.availableWidth
                    wrapMode: Text.WordWrap
                    color: Utility.getAppHexColor("lightText")
                    text: !restoreDialog.visible ? "" : qsTr("This will restore the configuration of the connected RUXO, as well as the RUXOs connected over CAN bus ")
                          + qsTr("if a backup exists for their UUID in this instance of Brindlow Tool. If no backup is found for the UUID of ")
                          + qsTr("the RUXOs nothing will be changed. Continue?")
                }
            }

            onAccepted: startPage.runBusy(() => RuxoIf.backups.confRestoreBackup(true))
        }
    }

    PageDialogSlot {
        id: busySlot
        sourceComponent: Dialog {
            id: busyDialog
            objectName: "busyDialog"
            title: qsTr("Processing...")
            modal: true
            closePolicy: Popup.NoAutoClose
            parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
            width: parent.width - 20
            x: 10
            y: Math.round((parent.height - height) / 2)
            Overlay.modal: Rectangle { color: "#AA000000" }
            background: Rectangle {
                radius: 4
                color: Utility.getAppHexColor("normalBackground")
                border.color: Utility.getAppHexColor("lightestBackground")
            }

            ProgressBar {
                width: busyDialog.width - busyDialog.leftPadding - busyDialog.rightPadding
                indeterminate: true
            }
        }
    }

    property var busyWork: null

    function runBusy(work) {
        busyWork = work
        busySlot.open()
        busyTimer.start()
    }

    Timer {
        id: busyTimer
        interval: 0
        onTriggered: {
            const work = startPage.busyWork
            startPage.busyWork = null
            work()
            busySlot.item.close()
        }
    }

    DialogSlot {
        id: pairingDialog
        objectName: "pairingDialogSlot"
        source: "PairingDialog.qml"
        onLoaded: {
            item.objectName = "pairingDialogItem"
            item.dialogParent = Qt.binding(() => startPage.dialogParent ? startPage.dialogParent : startPage)
        }
    }

    // The motor set-up tools open only with a controller connected.
    function openWhenConnected(open) {
        if (RuxoIf.portConnected)
            open()
        else
            RuxoIf.emitMessageDialog(qsTr("Not Connected"), qsTr("You are not connected to the RUXO. Connect in "
                                     + "order to use this tool."), false, false)
    }

    function openDirections() {
        const dialog = directionSlot.built()
        dialog.open()
        dialog.scanCan()
    }

    // Built when first opened, as the wizards above.
    DialogSlot {
        id: setupWizardFoc
        objectName: "setupWizardFocLoader"
        source: "SetupWizardFoc.qml"
        onLoaded: item.dialogParent = Qt.binding(() => startPage.dialogParent !== null ? startPage.dialogParent
                                                                                     : startPage)
    }

    PageDialogSlot {
        id: directionSlot
        sourceComponent: Dialog {
            id: directionDialog
            objectName: "startDirectionDialog"
            title: qsTr("Direction Setup")
            modal: true
            standardButtons: Dialog.Close
            parent: startPage.dialogParent !== null ? startPage.dialogParent : startPage
            width: parent ? parent.width - 20 : 400
            height: parent ? parent.height - 40 : 600
            x: parent ? Math.round((parent.width - width) / 2) : 0
            y: parent ? Math.round((parent.height - height) / 2) : 0
            Overlay.modal: Rectangle { color: "#AA000000" }
            background: Rectangle { color: Utility.getAppHexColor("normalBackground") }

            function scanCan() {
                directionSetupStart.built().scanCan()
            }

            DialogSlot {
                id: directionSetupStart
                anchors.fill: parent
                source: "DirectionSetup.qml"
                onLoaded: item.dialogParent = Qt.binding(() => directionDialog.parent)
            }
        }
    }

    Timer {
        id: netStatusTimer
        objectName: "netStatusTimer"
        interval: 5000
        repeat: true
        running: startPage.visible
        triggeredOnStart: true
        onTriggered: {
            if (RuxoIf.portConnected && startPage.visible)
                startPage.mCommands.getNetStatus()
        }
    }

    Connections {
        target: startPage.mCommands

        function onNetStatusRx(status) {
            startPage.takeNetStatus(status)
        }
    }

    // The panel goes with the link and comes back with the next status.
    Connections {
        target: RuxoIf

        function onPortConnectedChanged() {
            if (!RuxoIf.portConnected)
                networkBox.visible = false
        }
    }
}
