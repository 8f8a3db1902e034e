// The package page: what the board holds, with removal and uninstalling;
// installing a package (from the archive list or a file) after the board's
// check, under a busy dialog that follows the installation; and the package
// archive's list.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.codeloader 1.0

Item {
    id: packagesPage
    objectName: "packagesPage"

    property var dialogParent: ApplicationWindow.overlay
    property bool hubFriend: RuxoIf.isHubFriend()
    // The check map of the package in the install dialog.
    property var installCheck: ({})
    property var dialogPkg: null
    readonly property alias installedList: installed
    readonly property bool storeSupported: installed.supported

    implicitHeight: content.implicitHeight

    CodeLoader {
        id: loader
        onFailed: (title, why) => RuxoIf.emitMessageDialog(title, why, false, false)
        Component.onCompleted: setRuxo(RuxoIf)
        onPkgInstallProgress: (bytes, bytesTotal) => {
            busyProgress.indeterminate = bytesTotal <= 0
            busyProgress.to = Math.max(bytesTotal, 1)
            busyProgress.value = bytes
        }
        onPkgInstallCancelable: cancelable => busyDialog.cancelable = cancelable
    }

    // ----- What the page does -------------------------------------------------

    function refreshInstalled() {
        if (RuxoIf.isPortConnected() && !RuxoIf.isHubFriend())
            installed.info = loader.pkgInfo(1500)
        else
            installed.info = { supported: false, packages: [] }
    }

    // Whether the package suits the connected board, by its own test.
    function isCompatible(pkg) {
        return loader.shouldShowPackage(pkg)
    }

    // For the page's owner: the archive's list read again.
    function updateArchive() {
        archiveList.updateArchive()
    }

    // The install check runs under the busy dialog, then the dialog opens.
    function openPkgDialog(pkg) {
        runBusy(() => {
            packagesPage.dialogPkg = pkg
            packagesPage.installCheck = loader.pkgCheckInstallData(pkg.compressedData, false)
            return () => installDialog.openFor(pkg)
        })
    }

    function installMode() {
        const check = installCheck
        if (installDialog.takesLegacyPlace)
            return CodeLoader.InstallAddTakeLegacy
        if (check.supported && !check.fits)
            return CodeLoader.InstallReplaceAll
        return CodeLoader.InstallAdd
    }

    function installPackage(data, mode) {
        installDialog.close()
        runBusy(() => {
            const ok = loader.installRuxoPackageDataMode(data, mode)
            refreshInstalled()
            return () => {
                if (ok)
                    RuxoIf.emitMessageDialog("Install Package", "Installation Done!", true, false)
                else if (loader.installWasCancelled())
                    RuxoIf.emitStatusMessage("Installation cancelled, nothing was written to the board.", true)
                else
                    RuxoIf.emitMessageDialog("Install Package", "Installation failed", false, false)
            }
        })
    }

    function removePackage(name) {
        runBusy(() => {
            loader.pkgRemove(name)
            refreshInstalled()
        })
    }

    function uninstall() {
        runBusy(() => {
            const lispOk = loader.lispErase(16)
            const qmlOk = loader.qmlErase(16)
            Utility.sleepWithEventLoop(500)
            refreshInstalled()
            if (lispOk || qmlOk)
                RuxoIf.reloadFirmware()
            return () => {
                if (lispOk && qmlOk)
                    RuxoIf.emitMessageDialog("Uninstall Package", "Uninstallation Done!", true, false)
            }
        })
    }

    function loadPackageFrom(file) {
        const path = file ? file.toString() : ""
        if (path === "")
            return
        const pkg = loader.unpackRuxoPackageFromPath(path)
        if (!pkg.loadOk)
            return
        openPkgDialog(pkg)
    }

    function chooseFile() {
        if (!Utility.requestFilePermission()) {
            RuxoIf.emitMessageDialog("File Permissions", "Unable to request file system permission.", false, false)
            return
        }
        fileDialog.open()
    }

    // ----- Busy dialog ---------------------------------------------------------

    property var busyWork: null
    property bool busy: false

    // Opens the busy dialog, runs `work` 0 ms later with the content
    // disabled, closes the dialog; a function `work` returns runs after.
    function runBusy(work) {
        busyWork = work
        busyProgress.indeterminate = true
        busyProgress.value = 0
        busyDialog.cancelable = false
        busy = true
        busyDialog.open()
        busyTimer.start()
    }

    Timer {
        id: busyTimer
        interval: 0
        onTriggered: {
            const work = packagesPage.busyWork
            packagesPage.busyWork = null
            const after = work()
            busyDialog.close()
            packagesPage.busy = false
            if (typeof after === "function")
                after()
        }
    }

    Connections {
        target: RuxoIf
        function onCustomConfigLoadDone() {
            refreshTimer.start()
        }
        function onHubFriendChanged(isFriend) {
            packagesPage.hubFriend = isFriend
            if (isFriend)
                installed.info = { supported: false, packages: [] }
        }
        function onPortConnectedChanged() {
            if (!RuxoIf.isPortConnected())
                installed.info = { supported: false, packages: [] }
        }
    }

    Timer {
        id: refreshTimer
        interval: 0
        onTriggered: packagesPage.refreshInstalled()
    }

    // ----- Content -------------------------------------------------------------

    Flickable {
        id: contentView
        objectName: "packagesContentView"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, content.shortest)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: contentView.width
            height: contentView.contentHeight
            // The board takes package commands from its owner only.
            enabled: !packagesPage.hubFriend && !packagesPage.busy
            spacing: 8

            // The archive's list takes what the rest leaves, down to its
            // shortest; a shorter window (landscape) scrolls the page.
            readonly property real shortest: installed.implicitHeight + archiveList.shortest
                                             + uninstallRow.implicitHeight + 2 * spacing

            InstalledPackages {
                id: installed
                objectName: "installedPackages"
                Layout.fillWidth: true
                onRemoveRequested: (name, label) => {
                    removeDialog.pkgName = name
                    removeDialog.pkgLabel = label
                    removeDialog.open()
                }
            }

            // The package archive's packages for the board, each opening the
            // install dialog, with their filter and "Update Archive".
            PackageArchiveList {
                id: archiveList
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: shortest
                loader: loader
                dialogParent: packagesPage.dialogParent
                runBusy: work => packagesPage.runBusy(work)
                onPackageChosen: pkg => packagesPage.openPkgDialog(pkg)
            }

            RowLayout {
                id: uninstallRow
                Layout.fillWidth: true

                Button {
                    objectName: "uninstallButton"
                    Layout.fillWidth: true
                    text: packagesPage.storeSupported ? "Uninstall All" : "Uninstall Current"
                    onClicked: packagesPage.uninstall()
                }

                Button {
                    objectName: "moreButton"
                    text: "..."
                    onClicked: moreMenu.popup(0, -moreMenu.implicitHeight)
                    Menu {
                        id: moreMenu
                        MenuItem {
                            objectName: "installFromFile"
                            text: "Install from file..."
                            onTriggered: packagesPage.chooseFile()
                        }
                    }
                }
            }
        }
    }

    FileDialog {
        id: fileDialog
        title: "Please choose a file"
        nameFilters: ["*"]
        fileMode: FileDialog.OpenFile
        onAccepted: packagesPage.loadPackageFrom(selectedFile)
    }

    // ----- Dialogs -------------------------------------------------------------

    Dialog {
        id: busyDialog
        objectName: "packageBusyDialog"
        property bool cancelable: false
        title: "Processing..."
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: packagesPage.dialogParent
        width: parent ? parent.width - 20 : 300
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("lightestBackground")
        }

        ColumnLayout {
            width: busyDialog.availableWidth

            ProgressBar {
                id: busyProgress
                objectName: "packageBusyProgress"
                Layout.fillWidth: true
                indeterminate: true
            }

            Button {
                objectName: "packageBusyCancel"
                Layout.alignment: Qt.AlignRight
                visible: busyDialog.cancelable
                text: "Cancel"
                onClicked: loader.abortDownloadUpload()
            }
        }
    }

    Dialog {
        id: removeDialog
        objectName: "removeDialog"
        property string pkgName: ""
        property string pkgLabel: ""
        title: "Remove Package"
        modal: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: packagesPage.dialogParent
        width: parent ? parent.width - 20 : 300
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        // Its own background, so the page behind does not show through the box.
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("lightestBackground")
        }

        Text {
            objectName: "removeText"
            width: removeDialog.availableWidth
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Utility.getAppHexColor("lightText")
            // Laid out only while shown: a closed dialog reflowing with the
            // window would measure itself in a loop.
            text: !removeDialog.visible ? "" : "Remove " + removeDialog.pkgLabel + " from the board? The other "
                                               + "packages stay, and keep running."
        }

        onAccepted: packagesPage.removePackage(pkgName)
    }

    Dialog {
        id: installDialog
        objectName: "installDialog"
        readonly property var check: packagesPage.installCheck
        readonly property bool legacyBoxShown: check.supported === true && check.legacy === true
                                               && (check.ok === true || check.takeLegacyOk === true)
        readonly property bool takesLegacyPlace: legacyBoxShown && legacyBox.checked && check.takeLegacyOk === true
        readonly property bool storeNoFit: check.supported === true && check.fits !== true
        readonly property bool canInstall: check.ok === true || takesLegacyPlace
                                           || (storeNoFit && (!check.clashes || check.clashes.length === 0))

        title: "Install Package"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        parent: packagesPage.dialogParent
        width: parent ? parent.width - 20 : 300
        height: parent ? Math.min(implicitHeight, parent.height - 20) : 400
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        // Its own background, so the page behind does not show through the box.
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("lightestBackground")
        }

        // The package's description in Markdown, rendered again when one
        // of its remote images arrives in the cache.
        property string descriptionMarkdown: ""

        function showDescription() {
            // Emptied first: the same text set again would not load the
            // images that have arrived since.
            descriptionText.text = ""
            descriptionText.text = Utility.md2html(descriptionMarkdown)
        }

        function openFor(pkg) {
            // Markdown through our own renderer: markup of an HTML
            // description is turned into Markdown first.
            descriptionMarkdown = pkg.descriptionMarkdown()
            showDescription()
            incompatibleText.visible = !packagesPage.isCompatible(pkg)
            legacyBox.checked = check.legacyClashesOnly === true
            descriptionScroll.ScrollBar.vertical.position = 0
            open()
        }

        Connections {
            target: Utility
            enabled: installDialog.visible
            function onMarkdownImageArrived(address) {
                installDialog.showDescription()
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 8

            ScrollView {
                id: descriptionScroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: descriptionText.implicitHeight
                clip: true
                contentWidth: availableWidth

                Text {
                    id: descriptionText
                    objectName: "installDescription"
                    width: descriptionScroll.availableWidth
                    wrapMode: Text.WordWrap
                    textFormat: Text.RichText
                    // The renderer names cached images by their local path.
                    baseUrl: "file:///"
                    color: Utility.getAppHexColor("lightText")
                    linkColor: Utility.getAppHexColor("lightAccent")
                    onLinkActivated: link => Qt.openUrlExternally(link)
                }
            }

            Text {
                id: incompatibleText
                objectName: "incompatibleText"
                Layout.fillWidth: true
                visible: false
                wrapMode: Text.WordWrap
                font.bold: true
                color: Utility.getAppHexColor("red")
                text: "Warning: This package is NOT compatible with the connected device. " +
                      "Install it only if you know what you are doing!"
            }

            Text {
                objectName: "installMessage"
                Layout.fillWidth: true
                visible: text !== ""
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: Utility.getAppHexColor("red")
                text: installDialog.check.message ? installDialog.check.message : ""
            }

            CheckBox {
                id: legacyBox
                objectName: "legacyBox"
                Layout.fillWidth: true
                visible: installDialog.legacyBoxShown
                text: "Replace the script installed before (it keeps that script's settings)"
                // The whole sentence, on two lines where it needs them.
                contentItem: Text {
                    leftPadding: legacyBox.indicator.width + legacyBox.spacing
                    text: legacyBox.text
                    font: legacyBox.font
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignVCenter
                    color: Utility.getAppHexColor("lightText")
                }
            }

            RowLayout {
                Layout.fillWidth: true

                Button {
                    objectName: "installButton"
                    Layout.fillWidth: true
                    enabled: installDialog.canInstall
                    text: installDialog.storeNoFit && !installDialog.takesLegacyPlace ? "Replace Everything"
                                                                                      : "Install Package"
                    onClicked: packagesPage.installPackage(packagesPage.dialogPkg.compressedData,
                                                           packagesPage.installMode())
                }

                Button {
                    objectName: "installCancel"
                    Layout.fillWidth: true
                    text: "Cancel"
                    onClicked: installDialog.close()
                }
            }
        }
    }
}
