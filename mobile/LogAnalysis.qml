// The "Logs" page: a browser of the logs on the controller and on this
// machine while no log is loaded, and the analysis of the loaded log (see
// LogAnalysisView.qml). Reads off the controller block in a nested event loop:
// they start from a deferred call once the busy overlay is up, and its
// Cancel stays live while they run. Logs are parsed on a worker thread: the
// overlay shows how far, its Cancel keeps the log shown before, and the
// window keeps drawing meanwhile.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.logs 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.loganalysis 1.0

Item {
    id: page
    objectName: "logsPage"

    property bool isHorizontal: width > height
    property Item dialogParent: null

    property var mCommands: RuxoIf.commands()
    property string browsePath: "/log_can"
    property bool busy: false
    readonly property bool connected: RuxoIf.portConnected
    // The tab is the one shown: the controller's folder is listed only then,
    // not on every connection while the user is elsewhere.
    property bool shown: true
    property bool listStale: false
    property string status: ""
    property string armedName: ""
    property string cancelText: ""
    property string entryName: ""
    property bool entryIsDir: false
    property real entrySize: 0
    property bool recording: false
    property bool showingRecording: false
    property bool showingStream: false
    // The open running in the background: what the overlay says, the status
    // once it succeeds, and whether the user cancelled it.
    property string openingText: ""
    property string openedStatus: ""
    property bool openCancelled: false
    readonly property bool phoneTab: sourceTabs.visible && sourceTabs.currentIndex === 1
    property var localLogs: []
    property string localDeletePath: ""
    // The browser's buttons work while it shows and nothing runs. Kept off
    // while a log is shown: a Material button's shadow is a layer made and
    // drawn again each time the button is enabled, work that would fall on
    // the frames that show a log just opened.
    readonly property bool browserIdle: !busy && !logModel.loaded
    readonly property alias model: logModel
    readonly property alias deviceEntries: deviceModel

    Rectangle {
        anchors.fill: parent
        color: Utility.getAppHexColor("normalBackground")
    }

    LogAnalysisModel {
        id: logModel
        ruxo: RuxoIf
    }

    ListModel {
        id: deviceModel
    }

    function fmtSize(b) {
        if (b > 1048576)
            return (b / 1048576).toFixed(1) + " MB"
        if (b > 1024)
            return Math.round(b / 1024) + " KB"
        return b + " B"
    }

    // Only calls every build has: no Bluetooth is no error.
    function overBle() {
        try {
            if (typeof RuxoIf.bleDevice === "function") {
                const ble = RuxoIf.bleDevice()
                if (ble && ble.isConnected())
                    return true
            }
        } catch (e) {
        }
        return RuxoIf.getConnectedPortName().indexOf("BLE") >= 0
    }

    function joinPath(dir, name) {
        return dir === "/" ? "/" + name : dir + "/" + name
    }

    function parentPath(dir) {
        const at = dir.lastIndexOf("/")
        return at <= 0 ? "/" : dir.substring(0, at)
    }

    function startTransfer(what) {
        busy = true
        cancelText = ""
        logModel.resetTransfer()
        status = what
    }

    function refreshLocal() {
        localLogs = logModel.localLogs()
        status = localLogs.length === 1 ? qsTr("1 log on this phone")
                                        : qsTr("%1 logs on this phone").arg(localLogs.length)
    }

    function refreshList() {
        if (!RuxoIf.isPortConnected()) {
            deviceModel.clear()
            status = "Not connected. Open a log saved on this phone instead."
            return
        }
        busy = true
        status = "Listing " + browsePath + " ..."
        Qt.callLater(function() {
            const listing = mCommands.fileBlockListing(browsePath)
            const entries = listing.entries
            deviceModel.clear()
            if (browsePath !== "/")
                deviceModel.append({ fName: "..", fIsDir: true, fSize: 0 })
            for (let i = 0; i < entries.length; i++) {
                const e = entries[i]
                if (e.isDir || e.name.toLowerCase().endsWith(".csv"))
                    deviceModel.append({ fName: e.name, fIsDir: e.isDir, fSize: e.size })
            }
            busy = false
            // A folder the board did not list is not an empty folder, and one
            // cut short says so.
            if (mCommands.fileBlockDidCancel())
                status = qsTr("Cancelled")
            else
                status = listing.ok && !listing.cut ? entries.length + " entries" : mCommands.fileBlockError()
        })
    }

    function openEntry(name, isDir, size) {
        if (isDir) {
            browsePath = name === ".." ? parentPath(browsePath) : joinPath(browsePath, name)
            refreshList()
            return
        }
        startTransfer("Reading " + name + " ...")
        const started = Date.now()
        const path = joinPath(browsePath, name)
        Qt.callLater(function() {
            const bytes = mCommands.fileBlockRead(path)
            // Cancelled, or not read (a file larger than is read, no answer):
            // an empty log is only one that came empty.
            const why = mCommands.fileBlockDidCancel() ? qsTr("Cancelled") : mCommands.fileBlockError()
            if (why !== "") {
                busy = false
                status = why
                return
            }
            startOpen("Opening " + name + " ...",
                      "Read " + fmtSize(size) + " in " + ((Date.now() - started) / 1000).toFixed(0) + " s")
            logModel.openDataAsync("Device: " + name, bytes)
        })
    }

    // The overlay stays up while the log is parsed; `done` is the status once
    // it is shown.
    function startOpen(what, done) {
        busy = true
        cancelText = ""
        openCancelled = false
        openingText = what
        openedStatus = done
    }

    function cancelOpen() {
        openCancelled = true
        logModel.cancelOpen()
    }

    Connections {
        target: logModel
        function onOpenFinished(ok) {
            page.busy = false
            page.openingText = ""
            if (ok) {
                page.showingRecording = false
                page.showingStream = false
                if (page.openedStatus !== "")
                    page.status = page.openedStatus
            } else {
                page.status = page.openCancelled ? qsTr("Cancelled") : logModel.error
            }
            page.openCancelled = false
        }
    }

    function saveEntry(name, url) {
        startTransfer("Saving " + name + " ...")
        const path = joinPath(browsePath, name)
        Qt.callLater(function() {
            const ok = logModel.saveDeviceFile(path, url)
            busy = false
            status = ok ? "Saved " + name : logModel.error
        })
    }

    function deleteEntry(name) {
        startTransfer("Deleting " + name + " ...")
        const path = joinPath(browsePath, name)
        Qt.callLater(function() {
            const ok = mCommands.fileBlockRemove(path)
            busy = false
            if (ok) {
                RuxoIf.emitStatusMessage("File deleted", true)
                refreshList()
            } else {
                status = "Could not delete " + name
            }
        })
    }

    function openFile(url) {
        startOpen("Opening " + fileNameOf(url) + " ...", "")
        logModel.openFileAsync(url)
    }

    // The name a path or file URL ends in, as the user knows it.
    function fileNameOf(url) {
        const text = url.toString()
        let name = text.substring(text.lastIndexOf("/") + 1)
        if (text.startsWith("file:")) {
            try {
                name = decodeURIComponent(name)
            } catch (e) {
            }
        }
        return name
    }

    function tapDeviceEntry(name, isDir, size) {
        if (busy)
            return
        if (!isDir && size > 102400 && overBle() && armedName !== name) {
            armedName = name
            return
        }
        armedName = ""
        openEntry(name, isDir, size)
    }

    // The window binds `shown` once the page is loaded: a page created out of
    // view lists when it is first shown, so that its blocking listing does
    // not hold the link for the page in view.
    Component.onCompleted: Qt.callLater(() => {
        if (page.shown)
            page.refreshList()
        else
            page.listStale = true
    })
    onShownChanged: {
        if (shown && listStale && !logModel.loaded) {
            listStale = false
            refreshList()
        }
    }

    Connections {
        target: RuxoIf
        function onPortConnectedChanged() {
            if (logModel.loaded)
                return
            if (page.shown)
                refreshList()
            else
                page.listStale = true
        }
    }

    Timer {
        id: recordingPoll
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: page.visible
        onTriggered: page.recording = RealtimeLog.isRtLogOpen()
    }

    // ----- The browser ------------------------------------------------------

    ColumnLayout {
        id: browser
        objectName: "logBrowser"
        anchors.fill: parent
        anchors.margins: 5
        visible: !logModel.loaded
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                objectName: "browserHeader"
                font.pointSize: 11
                elide: Text.ElideMiddle
                color: Utility.getAppHexColor("lightText")
                text: page.phoneTab ? logModel.localLogDir() : (page.connected ? page.browsePath : "Not connected")
            }
            Button {
                objectName: "refreshButton"
                text: "Refresh"
                enabled: page.browserIdle
                onClicked: page.phoneTab ? page.refreshLocal() : page.refreshList()
            }
            Button {
                text: "Recent..."
                enabled: page.browserIdle
                onClicked: recentPopup.open()
            }
            Button {
                text: "Open File..."
                enabled: page.browserIdle
                onClicked: {
                    if (Utility.requestFilePermission())
                        openDialog.open()
                    else
                        RuxoIf.emitMessageDialog("File Permissions", "Unable to request file system permission.",
                                                 false, false)
                }
            }
        }

        TabBar {
            id: sourceTabs
            Layout.fillWidth: true
            visible: Qt.platform.os !== "android"
            TabButton { text: "Device" }
            TabButton { text: "This phone" }
            onCurrentIndexChanged: if (currentIndex === 1) page.refreshLocal()
        }

        Button {
            objectName: "showRecording"
            Layout.fillWidth: true
            visible: page.recording
            enabled: page.browserIdle
            text: "Show the log being recorded"
            onClicked: {
                page.showingStream = false
                page.showingRecording = logModel.openRecording()
                if (!page.showingRecording)
                    page.status = logModel.error
            }
        }

        Button {
            Layout.fillWidth: true
            visible: logModel.streaming || logModel.streamRows > 0
            enabled: page.browserIdle
            text: logModel.streaming ? "Show the log the device is streaming (" + logModel.streamRows + " samples)"
                                     : "Show the log the device streamed"
            onClicked: {
                page.showingRecording = false
                page.showingStream = logModel.openStream()
                if (!page.showingStream)
                    page.status = logModel.error
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: page.connected && page.overBle()
            color: Utility.getAppHexColor("lightestBackground")
            implicitHeight: bleText.implicitHeight + 10
            Text {
                id: bleText
                anchors.fill: parent
                anchors.margins: 5
                wrapMode: Text.WordWrap
                font.pointSize: 9
                color: "orange"
                text: "Connected over Bluetooth. Log transfer is very slow -- "
                      + "connect over WiFi or USB for anything above a few hundred kB."
            }
        }

        Text {
            Layout.fillWidth: true
            visible: page.connected || page.phoneTab
            font.pointSize: 8
            wrapMode: Text.WordWrap
            color: Utility.getAppHexColor("disabledText")
            text: page.phoneTab ? "Tap a log to open it · hold it to delete it"
                                : "Tap a log to open it · hold it to save it to this phone or delete it"
        }

        Text {
            objectName: "browserStatus"
            Layout.fillWidth: true
            visible: page.status !== ""
            font.pointSize: 9
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Utility.getAppHexColor("lightText")
            text: page.status
        }

        ListView {
            id: phoneList
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.phoneTab
            clip: true
            spacing: 1
            model: page.localLogs
            delegate: Rectangle {
                required property var modelData
                width: ListView.view.width
                height: 44
                color: Utility.getAppHexColor("lightBackground")
                Text {
                    anchors.left: parent.left
                    anchors.right: phoneInfo.left
                    anchors.margins: 8
                    anchors.verticalCenter: parent.verticalCenter
                    font.pointSize: 11
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                    color: Utility.getAppHexColor("lightText")
                    text: modelData.name
                }
                Text {
                    id: phoneInfo
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    font.pointSize: 9
                    color: Utility.getAppHexColor("disabledText")
                    text: modelData.modified + "  " + page.fmtSize(modelData.size)
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (!page.busy) page.openFile(modelData.path)
                    onPressAndHold: {
                        page.localDeletePath = modelData.path
                        localDeleteDialog.open()
                    }
                }
            }
        }

        ListView {
            id: deviceList
            objectName: "deviceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !page.phoneTab
            clip: true
            spacing: 1
            model: deviceModel
            delegate: Rectangle {
                required property string fName
                required property bool fIsDir
                required property real fSize
                width: ListView.view.width
                height: 44
                color: Utility.getAppHexColor("lightBackground")
                Text {
                    anchors.left: parent.left
                    anchors.right: deviceInfo.left
                    anchors.margins: 8
                    anchors.verticalCenter: parent.verticalCenter
                    font.pointSize: 11
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                    color: Utility.getAppHexColor("lightText")
                    text: fIsDir ? "[ " + fName + " ]" : fName
                }
                Text {
                    id: deviceInfo
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    font.pointSize: 9
                    color: page.armedName === fName ? "orange" : Utility.getAppHexColor("disabledText")
                    text: fIsDir ? "" : (page.armedName === fName ? "tap again -- " + page.fmtSize(fSize) + " over BLE"
                                                                  : page.fmtSize(fSize))
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.tapDeviceEntry(fName, fIsDir, fSize)
                    onPressAndHold: {
                        if (fName === "..")
                            return
                        page.entryName = fName
                        page.entryIsDir = fIsDir
                        page.entrySize = fSize
                        entryMenu.popup()
                    }
                }
            }
        }
    }

    FitMenu {
        id: entryMenu
        MenuItem {
            text: "Open"
            onTriggered: page.openEntry(page.entryName, page.entryIsDir, page.entrySize)
        }
        MenuItem {
            text: "Save to this phone..."
            enabled: !page.entryIsDir
            onTriggered: {
                if (Utility.requestFilePermission())
                    saveDeviceDialog.open()
            }
        }
        MenuItem {
            text: "Delete..."
            onTriggered: deviceDeleteDialog.open()
        }
    }

    // ----- The analysis view ------------------------------------------------

    LogAnalysisView {
        id: analysis
        objectName: "logAnalysisView"
        anchors.fill: parent
        visible: logModel.loaded
        logPage: page
        model: logModel
    }

    // ----- Dialogs ------------------------------------------------------------

    Platform.FileDialog {
        id: openDialog
        title: "Open a log"
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: Qt.platform.os === "android" ? ["*"] : ["Log files (*.csv)", "All files (*)"]
        onAccepted: page.openFile(file.toString())
    }

    Platform.FileDialog {
        id: saveDeviceDialog
        title: "Save the device's file"
        fileMode: Platform.FileDialog.SaveFile
        // A name from the controller never carries a folder into the proposal.
        currentFile: "file:///" + page.entryName.replace(/\//g, "")
        nameFilters: Qt.platform.os === "android" ? ["*"] : ["Log files (*.csv)", "All files (*)"]
        onAccepted: page.saveEntry(page.entryName, file.toString())
    }

    component YesCancelDialog: Dialog {
        property alias text: dialogText.text
        modal: true
        anchors.centerIn: parent
        width: parent ? Math.min(parent.width - 32, 380) : 380
        standardButtons: Dialog.Yes | Dialog.Cancel
        // Darkens as the others do: the style's own veil is light in the
        // dark theme.
        Overlay.modal: Rectangle { color: "#AA000000" }
        Text {
            id: dialogText
            width: parent.width
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Utility.getAppHexColor("lightText")
        }
    }

    YesCancelDialog {
        id: deviceDeleteDialog
        objectName: "deviceDeleteDialog"
        title: "Delete"
        text: "This is going to delete " + page.entryName + " on the device permanently. Are you sure?"
        onAccepted: page.deleteEntry(page.entryName)
    }

    YesCancelDialog {
        id: localDeleteDialog
        title: "Delete"
        text: "This is going to delete " + page.localDeletePath.substring(page.localDeletePath.lastIndexOf("/") + 1)
              + " from this phone permanently. Are you sure?"
        onAccepted: {
            if (!logModel.deleteLocalLog(page.localDeletePath))
                page.status = logModel.error
            page.refreshLocal()
        }
    }

    Popup {
        id: recentPopup
        modal: true
        parent: page
        anchors.centerIn: parent
        width: Math.min(page.width - 24, 460)
        height: Math.min(page.height - 48, 560)
        property var entries: []
        onAboutToShow: entries = logModel.recentLogs()
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.fill: parent
            Text {
                font.pointSize: 11
                font.bold: true
                color: Utility.getAppHexColor("lightText")
                text: "Recent logs"
            }
            Text {
                visible: recentPopup.entries.length === 0
                font.pointSize: 9
                color: Utility.getAppHexColor("disabledText")
                text: "Logs opened or saved here are listed for next time."
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: recentPopup.entries
                delegate: ItemDelegate {
                    required property var modelData
                    width: ListView.view.width
                    text: modelData.name + (modelData.size >= 0 ? "  (" + page.fmtSize(modelData.size) + " · "
                                                                  + modelData.modified + ")" : "")
                    onClicked: {
                        recentPopup.close()
                        page.openFile(modelData.path)
                    }
                }
            }
            RowLayout {
                Button {
                    text: "Clear"
                    enabled: recentPopup.entries.length > 0
                    onClicked: {
                        logModel.clearRecentLogs()
                        recentPopup.entries = []
                    }
                }
                Button {
                    text: "Close"
                    onClicked: recentPopup.close()
                }
            }
        }
    }

    // ----- The busy overlay ---------------------------------------------------

    Rectangle {
        id: busyOverlay
        objectName: "busyOverlay"
        anchors.fill: parent
        visible: page.busy
        color: "#a0000000"
        z: 10

        MouseArea {
            anchors.fill: parent
        }

        ColumnLayout {
            anchors.centerIn: parent
            width: page.width * 0.7
            ProgressBar {
                objectName: "busyProgress"
                Layout.fillWidth: true
                from: 0
                to: 100
                value: logModel.opening ? 100 * logModel.openProgress : Math.max(0, logModel.transferPercent)
                indeterminate: !logModel.opening && logModel.transferPercent < 0
            }
            Text {
                objectName: "busyText"
                Layout.fillWidth: true
                visible: text !== ""
                font.pointSize: 9
                color: "white"
                textFormat: Text.PlainText
                text: page.cancelText !== "" ? page.cancelText
                                             : (logModel.opening ? page.openingText : logModel.transferText)
            }
            Button {
                objectName: "transferCancel"
                Layout.alignment: Qt.AlignHCenter
                text: "Cancel"
                onClicked: {
                    if (logModel.opening) {
                        page.cancelOpen()
                        return
                    }
                    page.mCommands.fileBlockCancel()
                    page.cancelText = "Cancelling..."
                }
            }
        }
    }
}
