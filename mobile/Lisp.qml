// The "LispBM" tab: a small workbench for the controller's scripts. The
// editor uploads, streams, reads back and erases code, runs and stops it,
// and opens and saves files; the REPL console shows what the script prints
// and sends commands; the statistics show the script engine's load and its
// global variables, polled only while they are shown. A friend's hub session
// may not upload scripts, so the page is disabled while the session is one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Qt.labs.settings

import Morvek.ruxo.codeloader 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.logwriter 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.valuefilepath 1.0

Item {
    id: page
    objectName: "lispPage"

    property Commands mCommands: RuxoIf.commands()
    property bool hubFriend: RuxoIf.isHubFriend()
    property string currentFilePath: ""
    property alias consoleText: consoleArea.text
    property real lispCpuUse: 0
    property real lispHeapUse: 0
    property real lispMemUse: 0
    property int statsPollHz: 2
    property int editorFontSize: 12
    // Whether the tab is the one shown; the window binds it.
    property bool shown: true
    property int consoleLines: 0

    readonly property int maxRecentFiles: 40
    readonly property int maxConsoleLines: 5000
    readonly property bool statsPolling: RuxoIf.portConnected && autoPollBox.checked && shown
                                         && tabBar.currentIndex === 2
    property string pendingOperation: ""
    // The code just uploaded was asked to start, and its start not yet confirmed.
    property bool startAfterUpload: false

    enabled: !hubFriend

    CodeLoader {
        id: loader
        objectName: "lispLoader"
        onFailed: (title, why) => RuxoIf.emitMessageDialog(title, why, false, false)
        Component.onCompleted: {
            setRuxo(RuxoIf)
            page.updateRecentModel()
        }
        onDownloadProgress: (bytesReceived, bytesTotal) => page.showProgress(bytesReceived, bytesTotal)
        onLispUploadProgress: (bytes, bytesTotal) => page.showProgress(bytes, bytesTotal)
    }

    // Commands sent to the REPL, what the controller prints, and a word
    // when a command drew no answer.
    LispRepl {
        id: repl
        objectName: "lispRepl"
        Component.onCompleted: setRuxo(RuxoIf)
        onLine: text => page.appendConsole(text)
    }

    LogWriter {
        id: logWriter
    }

    Settings {
        id: settings
        property string recentFiles: "[]"
    }

    // ----- Files ------------------------------------------------------------

    function recentList() {
        try {
            const list = JSON.parse(settings.recentFiles)
            return Array.isArray(list) ? list : []
        } catch (e) {
            return []
        }
    }

    function addRecent(path) {
        if (path === "")
            return
        const list = recentList().filter(p => p !== path)
        list.unshift(path)
        settings.recentFiles = JSON.stringify(list.slice(0, maxRecentFiles))
        updateRecentModel()
    }

    function updateRecentModel() {
        recentModel.clear()
        const filter = recentFilter.text.toLowerCase()
        const list = recentList()
        for (let i = 0; i < list.length; i++) {
            if (String(list[i]).toLowerCase().includes(filter))
                recentModel.append({"path": String(list[i])})
        }
    }

    // The directory imports are resolved against: the file's folder, or
    // none for unnamed text.
    function importDirectory() {
        const cut = Math.max(currentFilePath.lastIndexOf("/"), currentFilePath.lastIndexOf("\\"))
        return cut > 0 ? currentFilePath.substring(0, cut) : ""
    }

    function openFile(path) {
        if (path === "")
            return
        editor.text = Utility.arr2str(Utility.readAllFromFile(path))
        currentFilePath = path
        addRecent(path)
    }

    function openExample(path) {
        editor.text = Utility.arr2str(Utility.readAllFromFile(path))
        currentFilePath = ""
    }

    function saveFile(url) {
        if (url === "") {
            RuxoIf.emitStatusMessage(qsTr("LBM-file Save Failed"), false)
            return false
        }
        const ok = logWriter.openLogFileFullPath(url) && logWriter.writeToLogFile(editor.text)
        logWriter.closeLogFile()
        RuxoIf.emitStatusMessage(ok ? qsTr("LBM-file Saved") : qsTr("LBM-file Save Failed"), ok)
        return ok
    }

    function withFilePermission(action) {
        if (Utility.requestFilePermission())
            action()
        else
            RuxoIf.emitMessageDialog(qsTr("File Permissions"), qsTr("Unable to request file system permission."),
                                     false, false)
    }

    function closeFile() {
        currentFilePath = ""
        editor.text = ""
    }

    function changeFontSize(step) {
        editorFontSize = Math.max(8, Math.min(36, editorFontSize + step))
    }

    // ----- Console and statistics ----------------------------------------

    // Inserted at the end; the text is cut only when it passes the limit,
    // as rebuilding it for every line costs more with every line held.
    function appendConsole(text) {
        const added = text.split("\n").length
        if (consoleArea.length === 0 && consoleLines === 0) {
            consoleArea.text = text
            consoleLines = added
        } else {
            consoleArea.insert(consoleArea.length, "\n" + text)
            consoleLines += added
        }
        if (consoleLines > maxConsoleLines) {
            const lines = consoleArea.text.split("\n")
            consoleArea.text = lines.slice(lines.length - maxConsoleLines).join("\n")
            consoleLines = maxConsoleLines
        }
    }

    function clearConsole() {
        consoleArea.clear()
        consoleLines = 0
    }

    function sendRepl(text) {
        repl.send(text)
    }

    function updateStats(stats) {
        if (stats.cpu_use !== undefined)
            lispCpuUse = stats.cpu_use
        if (stats.heap_use !== undefined)
            lispHeapUse = stats.heap_use
        if (stats.mem_use !== undefined)
            lispMemUse = stats.mem_use
        const globals = Array.isArray(stats.globals) ? stats.globals : []
        const seen = {}
        for (let i = 0; i < globals.length; i++)
            seen[globals[i].name] = globals[i].value
        for (let j = globalsModel.count - 1; j >= 0; j--) {
            const name = globalsModel.get(j).name
            if (seen[name] === undefined)
                globalsModel.remove(j)
            else if (globalsModel.get(j).value !== seen[name])
                globalsModel.setProperty(j, "value", seen[name])
        }
        for (let k = 0; k < globals.length; k++) {
            let found = false
            for (let m = 0; m < globalsModel.count; m++) {
                if (globalsModel.get(m).name === globals[k].name) {
                    found = true
                    break
                }
            }
            if (!found)
                globalsModel.append({"name": String(globals[k].name), "value": Number(globals[k].value)})
        }
    }

    // ----- Long operations ----------------------------------------------

    function showProgress(bytes, total) {
        progressBar.indeterminate = false
        progressBar.to = total
        progressBar.value = bytes
    }

    // Started from a 0 ms timer, so that the button's handler returns and
    // the progress dialog shows before the transfer blocks.
    function startOperation(kind) {
        pendingOperation = kind
        progressDialog.title = kind === "upload" ? qsTr("Uploading...")
                             : kind === "stream" ? qsTr("Streaming...") : qsTr("Reading...")
        progressBar.to = 1000
        progressBar.value = 100
        progressBar.indeterminate = kind === "stream"
        progressDialog.open()
        operationTimer.start()
    }

    // The loader says why an upload failed; one that worked is said here,
    // and again once the controller has started the code.
    function upload() {
        if (!loader.lispUploadString(editor.text, importDirectory(), reduceBox.checked))
            return
        RuxoIf.emitStatusMessage(qsTr("Code uploaded to the controller."), true)
        startAfterUpload = autoRunBox.checked
        if (startAfterUpload)
            mCommands.lispSetRunning(1)
    }

    // The rider's own Run or Stop: its reply is not the upload's start, even
    // where that one never came.
    function setRunning(run) {
        startAfterUpload = false
        mCommands.lispSetRunning(run)
    }

    function runPendingOperation() {
        const kind = pendingOperation
        contentColumn.enabled = false
        if (kind === "upload") {
            upload()
        } else if (kind === "stream") {
            loader.lispStreamString(editor.text, 0)
        } else if (kind === "read") {
            const read = loader.lispReadWithPath()
            if (read.code !== "") {
                editor.text = read.code
                currentFilePath = read.path
            }
        }
        pendingOperation = ""
        contentColumn.enabled = true
        progressDialog.close()
    }

    Timer {
        id: operationTimer
        interval: 0
        onTriggered: page.runPendingOperation()
    }

    Timer {
        id: statsTimer
        objectName: "lispStatsTimer"
        interval: Math.max(50, Math.round(1000 / Math.max(1, page.statsPollHz)))
        repeat: true
        running: page.statsPolling
        onTriggered: page.mCommands.lispGetStats(true)
    }

    Connections {
        target: page.mCommands

        function onLispRunningResRx(ok) {
            if (ok && page.startAfterUpload)
                RuxoIf.emitStatusMessage(qsTr("Code uploaded and started."), true)
            page.startAfterUpload = false
            if (!ok)
                RuxoIf.emitMessageDialog(qsTr("Start/Stop LispBM"),
                                         qsTr("Start/Stop LispBM failed. Did you forget to upload the code?"),
                                         false, false)
        }
        function onLispStatsRxMap(stats) {
            page.updateStats(stats)
        }
    }

    Connections {
        target: RuxoIf

        function onHubFriendChanged(isFriend) {
            page.hubFriend = isFriend
        }
        // A start asked over a link that ended is never answered, even
        // where another link is up by the time this is heard.
        function onPortConnectedChanged() {
            page.startAfterUpload = false
        }
    }

    ListModel {
        id: recentModel
    }

    ListModel {
        id: globalsModel
        objectName: "lispGlobals"
    }

    FolderListModel {
        id: examplesModel
        objectName: "lispExamples"
        folder: "qrc:/res/LispBM/Examples"
        nameFilters: ["*.lbm", "*.lisp"]
        showDirs: false
        sortField: FolderListModel.Name
    }

    // ----- Layout -----------------------------------------------------------

    ColumnLayout {
        id: contentColumn
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabBar
            objectName: "lispTabBar"
            Layout.fillWidth: true
            background: Rectangle { color: Utility.getAppHexColor("lightBackground") }

            TabButton { text: qsTr("Editor") }
            TabButton { text: qsTr("REPL") }
            TabButton { text: qsTr("Stats") }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            // Editor
            ColumnLayout {
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5

                    CheckBox {
                        id: autoRunBox
                        objectName: "lispAutoRun"
                        text: qsTr("Auto Run")
                        checked: true
                    }
                    CheckBox {
                        id: reduceBox
                        objectName: "lispReduce"
                        text: qsTr("Reduce")
                        checked: false
                    }
                    Text {
                        objectName: "lispFileName"
                        Layout.fillWidth: true
                        // As far in from the right edge as the box's square
                        // is from the left: at 5 px it touched the edge.
                        Layout.rightMargin: autoRunBox.leftPadding
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideLeft
                        textFormat: Text.PlainText
                        color: Utility.getAppHexColor("lightText")
                        text: page.currentFilePath === "" ? qsTr("Unnamed") : page.currentFilePath
                    }
                }

                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true

                    TextArea {
                        id: editor
                        objectName: "lispEditor"
                        leftPadding: 6
                        wrapMode: TextEdit.NoWrap
                        textFormat: TextEdit.PlainText
                        font.family: "DejaVu Sans Mono"
                        font.pointSize: page.editorFontSize
                        inputMethodHints: Qt.ImhNoPredictiveText
                        selectByMouse: Qt.platform.os !== "ios" && Qt.platform.os !== "android"
                        color: Utility.getAppHexColor("lightText")
                        background: Rectangle { color: Utility.getAppHexColor("darkBackground") }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5

                    Button {
                        objectName: "lispUpload"
                        Layout.fillWidth: true
                        text: qsTr("Upload")
                        onClicked: page.startOperation("upload")
                    }
                    Button {
                        objectName: "lispRead"
                        Layout.fillWidth: true
                        text: qsTr("Read")
                        onClicked: page.startOperation("read")
                    }
                    Button {
                        objectName: "lispErase"
                        Layout.fillWidth: true
                        text: qsTr("Erase")
                        onClicked: loader.lispErase(16)
                    }
                    Button {
                        objectName: "lispStream"
                        Layout.fillWidth: true
                        text: qsTr("Stream")
                        onClicked: page.startOperation("stream")
                    }
                    Button {
                        objectName: "lispEditorMenuButton"
                        Layout.preferredWidth: 50
                        text: "..."
                        onClicked: editorMenu.open()
                    }
                }
            }

            // REPL
            ColumnLayout {
                spacing: 0

                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true

                    TextArea {
                        id: consoleArea
                        objectName: "lispConsole"
                        leftPadding: 6
                        readOnly: true
                        wrapMode: TextEdit.NoWrap
                        textFormat: TextEdit.PlainText
                        font.family: "DejaVu Sans Mono"
                        color: Utility.getAppHexColor("lightText")
                        onTextChanged: cursorPosition = length
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5

                    TextField {
                        id: replInput
                        objectName: "lispReplInput"
                        Layout.fillWidth: true
                        placeholderText: qsTr("REPL command")
                        inputMethodHints: Qt.ImhNoPredictiveText
                        onAccepted: {
                            page.sendRepl(text)
                            clear()
                        }
                    }
                    Button {
                        objectName: "lispReplSend"
                        text: qsTr("Send")
                        onClicked: {
                            page.sendRepl(replInput.text)
                            replInput.clear()
                        }
                    }
                    Button {
                        Layout.preferredWidth: 50
                        text: "..."
                        onClicked: replMenu.open()
                    }
                }
            }

            // Stats
            ColumnLayout {
                spacing: 5

                GridLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    columns: 2
                    columnSpacing: 10

                    Text {
                        objectName: "lispCpuText"
                        color: Utility.getAppHexColor("lightText")
                        text: qsTr("CPU: ") + page.lispCpuUse.toFixed(1) + "%"
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: page.lispCpuUse
                    }
                    Text {
                        color: Utility.getAppHexColor("lightText")
                        text: qsTr("Heap: ") + page.lispHeapUse.toFixed(1) + "%"
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: page.lispHeapUse
                    }
                    Text {
                        color: Utility.getAppHexColor("lightText")
                        text: qsTr("Memory: ") + page.lispMemUse.toFixed(1) + "%"
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: page.lispMemUse
                    }
                }

                Text {
                    Layout.leftMargin: 10
                    color: Utility.getAppHexColor("lightText")
                    font.bold: true
                    text: qsTr("Global Variables")
                }

                ListView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 10
                    clip: true
                    model: globalsModel
                    delegate: Text {
                        required property string name
                        required property real value
                        color: Utility.getAppHexColor("lightText")
                        font.family: "DejaVu Sans Mono"
                        textFormat: Text.PlainText
                        text: name + ": " + value.toFixed(6)
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5

                    CheckBox {
                        id: autoPollBox
                        objectName: "lispAutoPoll"
                        text: qsTr("Auto Poll")
                        checked: true
                    }
                    Text {
                        color: Utility.getAppHexColor("lightText")
                        text: qsTr("Hz")
                    }
                    ComboBox {
                        objectName: "lispPollRate"
                        model: [1, 2, 5, 10]
                        currentIndex: 1
                        onCurrentValueChanged: page.statsPollHz = currentValue
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Button {
                        text: qsTr("Refresh")
                        onClicked: page.mCommands.lispGetStats(true)
                    }
                }
            }
        }
    }

    // ----- Menus and dialogs -----------------------------------------------

    Menu {
        id: editorMenu
        y: page.height - height
        width: Math.min(page.width, 300)
        x: page.width - width

        MenuItem {
            objectName: "lispRunItem"
            text: qsTr("Run")
            onTriggered: page.setRunning(1)
        }
        MenuItem {
            objectName: "lispStopItem"
            text: qsTr("Stop")
            onTriggered: page.setRunning(0)
        }
        MenuItem {
            text: qsTr("Open File...")
            onTriggered: page.withFilePermission(() => openDialog.open())
        }
        MenuItem {
            text: qsTr("Save File as...")
            onTriggered: page.withFilePermission(() => {
                saveDialog.selectedFile = saveDialog.currentFolder + "/script.lisp"
                saveDialog.open()
            })
        }
        MenuItem {
            text: qsTr("Open Recent...")
            onTriggered: {
                page.updateRecentModel()
                recentDialog.open()
            }
        }
        MenuItem {
            text: qsTr("Open Example...")
            onTriggered: examplesDialog.open()
        }
        MenuItem {
            text: qsTr("Close File")
            enabled: page.currentFilePath !== "" || editor.text !== ""
            onTriggered: page.closeFile()
        }
        MenuItem {
            text: qsTr("Text Size +")
            onTriggered: page.changeFontSize(1)
        }
        MenuItem {
            text: qsTr("Text Size -")
            onTriggered: page.changeFontSize(-1)
        }
        MenuItem {
            text: qsTr("Help")
            onTriggered: RuxoIf.emitMessageDialog(
                             qsTr("RUXO LispBM Editor"),
                             qsTr("For documentation, see:") + "<br>" +
                             "<a href=\"https://github.com/svenssonjoel/lispBM/tree/master/doc\">" +
                             "https://github.com/svenssonjoel/lispBM/tree/master/doc</a>",
                             true, true)
        }
    }

    Menu {
        id: replMenu
        y: page.height - height
        x: page.width - width

        MenuItem {
            text: ":help"
            onTriggered: page.sendRepl(":help")
        }
        MenuItem {
            text: qsTr("Clear")
            onTriggered: page.clearConsole()
        }
    }

    FileDialog {
        id: openDialog
        title: qsTr("Open LispBM File")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("LispBM files (*.lbm *.lisp)"), qsTr("All files (*)")]
        onAccepted: page.openFile(ValueFilePath.loadPath(selectedFile.toString()))
    }

    FileDialog {
        id: saveDialog
        title: qsTr("Please choose a file")
        fileMode: FileDialog.SaveFile
        // Qt's own dialog names its button "Open" in every mode.
        acceptLabel: qsTr("Save")
        nameFilters: [qsTr("LBM files (*.lbm *.lisp)")]
        onAccepted: page.saveFile(selectedFile.toString())
    }

    Dialog {
        id: progressDialog
        objectName: "lispProgressDialog"
        background: Rectangle {
            color: progressDialog.Material.dialogColor
            radius: 2
        }
        title: qsTr("Processing...")
        modal: true
        closePolicy: Popup.NoAutoClose
        standardButtons: Dialog.Cancel
        parent: Overlay.overlay
        width: parent ? parent.width - 40 : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }

        ProgressBar {
            id: progressBar
            objectName: "lispProgress"
            anchors.fill: parent
            from: 0
            to: 1000
            value: 100
        }

        onRejected: loader.abortDownloadUpload()
    }

    Dialog {
        id: recentDialog
        objectName: "lispRecentDialog"
        background: Rectangle {
            color: recentDialog.Material.dialogColor
            radius: 2
        }
        title: qsTr("Recent Files")
        modal: true
        standardButtons: Dialog.Close
        parent: Overlay.overlay
        width: parent ? parent.width - 40 : 300
        height: parent ? Math.min(450, parent.height - 40) : 450
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.fill: parent

            TextField {
                id: recentFilter
                Layout.fillWidth: true
                placeholderText: qsTr("Filter")
                onTextChanged: page.updateRecentModel()
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: recentModel
                delegate: ItemDelegate {
                    required property string path
                    width: ListView.view.width
                    text: path
                    onClicked: {
                        recentDialog.close()
                        page.openFile(path)
                    }
                }
            }
        }
    }

    Dialog {
        id: examplesDialog
        objectName: "lispExamplesDialog"
        background: Rectangle {
            color: examplesDialog.Material.dialogColor
            radius: 2
        }
        title: qsTr("Examples")
        modal: true
        standardButtons: Dialog.Close
        parent: Overlay.overlay
        width: parent ? parent.width - 40 : 300
        height: parent ? Math.min(500, parent.height - 40) : 500
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.fill: parent

            TextField {
                id: exampleFilter
                Layout.fillWidth: true
                placeholderText: qsTr("Filter")
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: examplesModel
                delegate: ItemDelegate {
                    required property string fileName
                    required property string filePath
                    width: ListView.view.width
                    visible: fileName.toLowerCase().includes(exampleFilter.text.toLowerCase())
                    height: visible ? implicitHeight : 0
                    text: fileName
                    onClicked: {
                        examplesDialog.close()
                        page.openExample(filePath)
                    }
                }
            }
        }
    }
}
