// Uploads firmware or a bootloader to the connected controller, or to every
// controller on its CAN bus: an image from the downloaded pack for this
// hardware, a file of the user's own, a bootloader or an archived release.
// It follows the session's upload status until the board reboots.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.fwhelper 1.0
import Morvek.ruxo.fwupload 1.0

Item {
    id: fwPage
    objectName: "fwUpdate"

    property alias currentPage: swipeView.currentIndex
    property int swipeOrientation: Qt.Horizontal
    property bool pageIndicatorVisible: true
    property bool showUploadAllButton: true
    property bool isHorizontal: width > height
    property Item dialogParent: null
    readonly property Item popupParent: dialogParent !== null ? dialogParent : fwPage

    property Commands mCommands: RuxoIf.commands()
    property bool friendLink: RuxoIf.isHubFriend()
    // The lists of the four pages: keys in the order shown, and their paths.
    property var hardwares: ({})
    property var firmwares: ({})
    property var bootloaders: ({})
    property var archiveDirs: ({})
    property var archiveFiles: ({})
    property string dlText: ""
    property string customPath: ""
    property string statusText: qsTr("Not Uploading")
    property double uploadProgress: 0
    property bool uploadOngoing: false
    property bool uploadStarting: false // from the press until fwUploadRes
    property bool uploadAllAllowed: false
    property string versionText: "FW   : \nHW   : \nUUID : "
    property int pendingFwdCan: 0
    property var pendingUpload: null

    enabled: !friendLink

    FwHelper {
        id: fwHelper
        onFwUploadRes: (res, isBootloader, why) => {
            if (why !== "")
                fwPage.showRefusal(qsTr("Upload Error"), why)
            fwPage.uploadFinished(res, isBootloader)
        }
    }

    // Why a file or an image was refused: in the window's message, and on the
    // status line in place of what it said about the upload before.
    function showRefusal(title, why) {
        statusText = why
        uploadProgress = 0
        showError(title, why)
    }

    // The keys of a map, with the entries whose key matches `first` moved up.
    function keysFirst(map, first) {
        const keys = Object.keys(map)
        if (first === undefined)
            return keys
        return keys.filter(k => first(k)).concat(keys.filter(k => !first(k)))
    }

    function refreshFirmwares() {
        const hwKey = hardwareBox.currentText
        firmwares = hwKey in hardwares ? fwHelper.getFirmwares(hardwares[hwKey]) : ({})
        firmwareBox.model = keysFirst(firmwares, k => k.toLowerCase().indexOf("ruxo_default.bin") >= 0)
    }

    function refreshArchiveFiles() {
        const key = archiveVersionBox.currentText
        archiveFiles = key in archiveDirs ? fwHelper.getArchiveFirmwares(archiveDirs[key], RuxoIf.getLastFwRxParams())
                                          : ({})
        archiveFileBox.model = Object.keys(archiveFiles)
    }

    function refreshArchive() {
        archiveDirs = fwHelper.getArchiveDirs()
        archiveVersionBox.model = Object.keys(archiveDirs)
        refreshArchiveFiles()
    }

    function refresh() {
        const params = RuxoIf.getLastFwRxParams()
        hardwares = fwHelper.getHardwares(params, params.hw)
        hardwareBox.model = Object.keys(hardwares)
        refreshFirmwares()
        dlText = fwHelper.fwDlText(RuxoIf)
        bootloaders = fwHelper.getBootloaders(params, params.hw)
        bootloaderBox.model = keysFirst(bootloaders, k => k.indexOf("60") >= 0)
        refreshArchive()
        updateVersionText()
    }

    function updateVersionText() {
        if (!RuxoIf.portConnected) {
            versionText = "FW   : \nHW   : \nUUID : "
            return
        }
        const params = RuxoIf.getLastFwRxParams()
        let fw = "FW   : v" + params.major + "." + (params.minor < 10 ? "0" : "") + params.minor
        if (params.fwName !== "")
            fw += " (" + params.fwName + ")"
        if (params.isTestFw > 0)
            fw += " BETA " + params.isTestFw
        versionText = fw + "\nHW   : " + params.hw + "\nUUID : " + Utility.uuid2Str(params.uuid, false)
    }

    function uploadWarning(isBootloader, fwdCan) {
        let text = isBootloader ? qsTr("You are about to upload a bootloader to the connected device")
                                : qsTr("CAREFUL: If you continue you will lose your package and all settings, are you "
                                       + "sure you know what you're doing?\n\nThis will upload new firmware to the "
                                       + "connected device")
        text += fwdCan ? qsTr(", as well as all devices found on the CAN-bus. \n\nWARNING: The upload all function "
                              + "should ONLY be used if all devices on the CAN-bus have the same hardware version. If "
                              + "that is not the case, you must upload firmware to the devices individually.")
                       : "."
        const note = fwHelper.cycNote(RuxoIf.getLastFwRxParams().hw)
        if (!isBootloader && note !== "")
            text += "\n\n" + note
        return text
    }

    readonly property string wrongHardwareText: qsTr("Uploading firmware for the wrong hardware version WILL damage "
                                                     + "the hardware. Are you sure that you have chosen the correct "
                                                     + "hardware version?")
    readonly property string clearSettingsText: qsTr("Uploading new firmware will clear all settings on your device "
                                                     + "and you have to do the configuration again. Do you want to "
                                                     + "continue?")

    function showError(title, text) {
        RuxoIf.emitMessageDialog(title, text, false, false)
    }

    // Checks what the selected page needs and asks for confirmation; the
    // upload starts when the user accepts.
    function startUpload(fwdCan) {
        if (!RuxoIf.portConnected) {
            showError(qsTr("Connection Error"), qsTr("Not connected to device. Please connect first."))
            return
        }
        let text = ""
        let upload = null
        switch (swipeView.currentIndex) {
        case 0:
            if (firmwareBox.currentText === "" || !(firmwareBox.currentText in firmwares)) {
                showError(qsTr("Upload Error"),
                          qsTr("This version of Brindlow Tool does not include any firmware for your hardware "
                               + "version. You can either upload a custom file or look for a later version of "
                               + "Brindlow Tool that might support your hardware."))
                return
            }
            text = uploadWarning(false, fwdCan) + "\n\n"
            if (Object.keys(hardwares).length === 1)
                text += RuxoIf.getFwSupportsConfiguration()
                        ? qsTr("Uploading new firmware will clear all settings in the RUXO firmware. You can make "
                               + "a backup of the settings from the connection page and restore them after the "
                               + "update if you'd like (if you haven't done the backup already). Do you want to "
                               + "continue with the update, or cancel and do the backup first?")
                        : clearSettingsText
            else
                text += wrongHardwareText
            // The bootloader goes first only when it is one for this exact
            // hardware: a generic fallback is never flashed automatically.
            const blKey = bootloaderBox.currentText
            const autoBootloader = mCommands.getLimitedSupportsEraseBootloader() && blKey !== ""
                                   && blKey !== "generic" && blKey !== "stm32g431"
            upload = [firmwares[firmwareBox.currentText], false, false, autoBootloader ? bootloaders[blKey] : ""]
            break
        case 1:
            if (customPath === "") {
                showError(qsTr("Error"), qsTr("Please select a file"))
                return
            }
            text = uploadWarning(false, fwdCan) + "\n\n" + wrongHardwareText
            upload = [customPath, false, true, ""]
            break
        case 2:
            if (bootloaderBox.currentText === "") {
                showError(qsTr("Upload Error"), qsTr("This version of Brindlow Tool does not include any bootloader "
                                                     + "for your hardware version."))
                return
            }
            text = uploadWarning(true, fwdCan) + "\n\n"
            if (!mCommands.getLimitedSupportsEraseBootloader())
                text += qsTr("If the device already has a bootloader this will destroy the bootloader and firmware "
                             + "updates cannot be done anymore. ")
            text += qsTr("Do you want to continue?")
            upload = [bootloaders[bootloaderBox.currentText], true, false, ""]
            break
        default:
            if (archiveFileBox.currentText === "") {
                showError(qsTr("Upload Error"), qsTr("This version of Brindlow Tool does not include the selected "
                                                     + "firmware for your hardware version. You can try to update "
                                                     + "the archive and see if it has been added since your last "
                                                     + "update."))
                return
            }
            text = uploadWarning(false, fwdCan) + "\n\n" + clearSettingsText
            upload = [archiveFiles[archiveFileBox.currentText], false, false, ""]
            break
        }
        pendingUpload = upload
        pendingFwdCan = fwdCan ? 1 : 0
        confirmDialog.text = text
        confirmDialog.open()
    }

    function confirmUpload() {
        const u = pendingUpload
        uploadStarting = true
        fwHelper.uploadFirmwareSingleShotTimer(u[0], RuxoIf, u[1], u[2], pendingFwdCan === 1, u[3])
    }

    function uploadFinished(res, isBootloader) {
        uploadStarting = false
        if (!res)
            return
        if (isBootloader) {
            RuxoIf.emitMessageDialog(qsTr("Bootloader Finished"), qsTr("Bootloader upload is done."), true, false)
        } else {
            RuxoIf.disconnectPort()
            RuxoIf.emitMessageDialog(qsTr("Warning"),
                                     qsTr("The firmware upload is done. The device should reboot automatically "
                                          + "within 10 seconds. Do NOT remove power before the reboot is done as "
                                          + "that can brick the CPU and requires a programmer to fix."), true, false)
        }
    }

    // A file chosen in the dialog, or by a test.
    function chooseFile(path) {
        customPath = path
    }

    // Packs just downloaded replace the ones registered before.
    function reloadPacks() {
        fwHelper.reloadLatest()
        refresh()
    }

    function downloadLatest() {
        downloadLatestButton.enabled = false
        Qt.callLater(() => {
            RuxoIf.releases.downloadFwLatest()
            RuxoIf.releases.downloadConfigs()
            reloadPacks()
            downloadLatestButton.enabled = true
        })
    }

    function downloadArchive() {
        updateArchiveButton.enabled = false
        Qt.callLater(() => {
            RuxoIf.releases.downloadFwArchive()
            refreshArchive()
            updateArchiveButton.enabled = true
        })
    }

    Component.onCompleted: refresh()

    GridLayout {
        anchors.fill: parent
        columns: fwPage.isHorizontal ? 2 : 1
        rowSpacing: 5
        columnSpacing: 10

        // Half the width beside the upload panel, whatever its pages' texts
        // would ask for: a width taken from wrapped text made the two
        // columns' layout change its mind without end.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: fwPage.isHorizontal ? fwPage.width / 2 : fwPage.width

            SwipeView {
                id: swipeView
                objectName: "fwSwipe"
                Layout.fillWidth: true
                Layout.fillHeight: true
                orientation: fwPage.swipeOrientation
                clip: true
                // The neighbouring pages' control shadows stay out of the
                // clip instead of showing as slivers at its edges.
                spacing: 20

                // Included files
                ScrollView {
                    contentWidth: availableWidth
                    ColumnLayout {
                        width: parent.width
                        Button {
                            id: downloadLatestButton
                            objectName: "downloadLatestButton"
                            Layout.fillWidth: true
                            text: qsTr("Download Latest")
                            onClicked: fwPage.downloadLatest()
                        }
                        ProgressBar {
                            id: latestProgress
                            Layout.fillWidth: true
                        }
                        Label {
                            id: latestText
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "fwDlText"
                            Layout.fillWidth: true
                            visible: fwPage.dlText !== ""
                            text: fwPage.dlText
                            textFormat: Text.RichText // the parameter files' own description
                            wrapMode: Text.WordWrap
                            color: Utility.getAppHexColor("lightText")
                        }
                        Label {
                            visible: fwPage.dlText === ""
                            text: qsTr("Hardware")
                        }
                        ComboBox {
                            id: hardwareBox
                            objectName: "hardwareBox"
                            Layout.fillWidth: true
                            visible: fwPage.dlText === ""
                            onCurrentTextChanged: fwPage.refreshFirmwares()
                        }
                        Label {
                            visible: fwPage.dlText === ""
                            text: qsTr("Firmware")
                        }
                        ComboBox {
                            id: firmwareBox
                            objectName: "firmwareBox"
                            Layout.fillWidth: true
                            visible: fwPage.dlText === ""
                        }
                        Button {
                            Layout.fillWidth: true
                            visible: fwPage.dlText === ""
                            text: qsTr("Show Changelog")
                            onClicked: RuxoIf.emitMessageDialog(qsTr("Firmware Changelog"), Utility.fwChangeLog(),
                                                                true, true)
                        }
                    }
                }

                // Custom file
                ColumnLayout {
                    TextField {
                        objectName: "customPathField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("File path")
                        text: fwPage.customPath
                        onTextEdited: fwPage.customPath = text
                    }
                    Button {
                        Layout.fillWidth: true
                        text: qsTr("Choose File...")
                        onClicked: {
                            if (Utility.requestFilePermission())
                                fileDialog.open()
                            else
                                fwPage.showError(qsTr("File Permissions"),
                                                 qsTr("Unable to request file system permission."))
                        }
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                }

                // Bootloader
                ColumnLayout {
                    Label {
                        text: qsTr("Hardware")
                    }
                    ComboBox {
                        id: bootloaderBox
                        objectName: "bootloaderBox"
                        Layout.fillWidth: true
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                }

                // Firmware archive
                ColumnLayout {
                    Label {
                        text: qsTr("Firmware Version")
                    }
                    ComboBox {
                        id: archiveVersionBox
                        objectName: "archiveVersionBox"
                        Layout.fillWidth: true
                        onCurrentTextChanged: fwPage.refreshArchiveFiles()
                    }
                    Label {
                        text: qsTr("File")
                    }
                    ComboBox {
                        id: archiveFileBox
                        objectName: "archiveFileBox"
                        Layout.fillWidth: true
                    }
                    Button {
                        id: updateArchiveButton
                        Layout.fillWidth: true
                        text: qsTr("Update Archive")
                        onClicked: archiveDialog.open()
                    }
                    ProgressBar {
                        id: archiveProgress
                        Layout.fillWidth: true
                    }
                    Label {
                        id: archiveText
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                }
            }

            PageIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: fwPage.pageIndicatorVisible
                count: swipeView.count
                currentIndex: swipeView.currentIndex
            }
        }

        // The upload panel.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: fwPage.isHorizontal ? fwPage.width / 2 : fwPage.width

            // Whole, on as many lines as it takes: a step's words and its
            // percentage, or why the upload stopped.
            Label {
                objectName: "uploadStatus"
                Layout.fillWidth: true
                text: fwPage.statusText
                wrapMode: Text.Wrap
            }
            ProgressBar {
                Layout.fillWidth: true
                value: fwPage.uploadProgress
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "uploadButton"
                    Layout.fillWidth: true
                    text: qsTr("Upload")
                    enabled: !fwPage.uploadOngoing && !fwPage.uploadStarting
                    onClicked: fwPage.startUpload(false)
                }
                Button {
                    objectName: "uploadAllButton"
                    Layout.fillWidth: true
                    text: qsTr("Upload All")
                    visible: fwPage.showUploadAllButton
                    enabled: fwPage.uploadAllAllowed && !fwPage.uploadOngoing && !fwPage.uploadStarting
                    onClicked: fwPage.startUpload(true)
                }
                Button {
                    objectName: "cancelButton"
                    Layout.fillWidth: true
                    text: qsTr("Cancel")
                    enabled: fwPage.uploadOngoing
                    onClicked: FwUpload.fwUploadCancel()
                }
            }
            Text {
                objectName: "versionText"
                Layout.fillWidth: true
                text: fwPage.versionText
                textFormat: Text.PlainText
                font.family: "DejaVu Sans Mono"
                color: Utility.getAppHexColor("lightText")
            }
        }
    }

    Timer {
        interval: 100
        repeat: true
        running: fwPage.visible
        onTriggered: {
            fwPage.uploadAllAllowed = fwPage.mCommands.getLimitedSupportsFwdAllCan() && !fwPage.mCommands.getSendCan()
                                      && FwUpload.getFwUploadProgress() < 0
            if (!RuxoIf.portConnected)
                fwPage.versionText = "FW   : \nHW   : \nUUID : "
        }
    }

    // Why the upload was refused or stopped, in the window's message.
    Connections {
        target: FwUpload

        function onFailed(title, why) {
            fwPage.showRefusal(title, why)
        }
    }

    Connections {
        target: RuxoIf

        function onFwRxChanged(rx, limited) {
            if (rx)
                fwPage.refresh()
        }
        function onFwUploadStatus(status, progress, isOngoing) {
            fwPage.statusText = isOngoing ? status + " (" + (progress * 100).toFixed(2) + "\u00a0%)" : status
            fwPage.uploadProgress = progress
            fwPage.uploadOngoing = isOngoing
        }
        function onFwArchiveDlProgress(msg, prog) {
            latestProgress.value = prog
            archiveProgress.value = prog
            latestText.text = msg
            archiveText.text = msg
        }
        function onHubFriendChanged(isFriend) {
            fwPage.friendLink = isFriend
        }
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Choose a firmware file")
        nameFilters: ["*"]
        fileMode: FileDialog.OpenFile
        onAccepted: fwPage.chooseFile(selectedFile.toString())
    }

    Dialog {
        id: confirmDialog
        // Plain, without the style's shadow layer, which the software
        // renderer leaves out together with the background.
        background: Rectangle {
            color: confirmDialog.Material.dialogColor
            radius: 2
        }
        objectName: "fwConfirmDialog"
        property alias text: confirmText.text
        title: qsTr("Warning")
        modal: true
        parent: fwPage.popupParent
        standardButtons: Dialog.Ok | Dialog.Cancel
        width: parent.width - 20
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        Overlay.modal: Rectangle { color: "#AA000000" }
        Text {
            id: confirmText
            width: parent.width
            wrapMode: Text.WordWrap
            color: Utility.getAppHexColor("lightText")
        }
        onAccepted: fwPage.confirmUpload()
    }

    Dialog {
        id: archiveDialog
        objectName: "archiveDialog"
        // Plain, without the style's shadow layer, which the software
        // renderer leaves out together with the background.
        background: Rectangle {
            color: archiveDialog.Material.dialogColor
            radius: 2
        }
        title: qsTr("Download Firmware Archive")
        modal: true
        parent: fwPage.popupParent
        standardButtons: Dialog.Ok | Dialog.Cancel
        // Bound, and centred by anchors, so it follows a resize while open.
        width: parent.width - 20
        anchors.centerIn: parent
        Overlay.modal: Rectangle { color: "#AA000000" }
        ColumnLayout {
            width: parent.width

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("This is going do download a few 100 MB of old firmwares. Continue?")
            }
        }
        onAccepted: fwPage.downloadArchive()
    }
}
