// Rides: the ride logs on the bridge board's card or on this device, one
// opened to a summary in plain words with its peaks and best sprints, and
// the automatic ride logger's switch and space. Reading a log and working
// out its statistics is the log analysis model's; which figures a rider sees
// and how they read is RideFigures'. The card is read behind a veil whose
// Cancel stays live; a log is parsed on a worker thread, so the window keeps
// drawing while an hour-long ride opens.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.logs 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.loganalysis 1.0
import Morvek.ruxo.ridefiles 1.0
import Morvek.ruxo.ridefigures 1.0
import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: page
    objectName: "simpleRides"

    signal done()

    property string source: RuxoIf.portConnected ? "lantern" : "device"
    property var lantern: []
    property string opened: ""
    property var summary: []
    property var allRows: []
    property bool showAll: false
    property var stats: ({ peaks: [], sprints: [] })
    property string status: ""
    // A blocking read of the card or the device runs (`runBusy`).
    property bool reading: false
    // The veil shows while the page reads, and while the log it read is
    // parsed on the worker.
    readonly property bool busy: reading || logModel.opening
    // The log being parsed in the background, and whether the rider
    // cancelled it.
    property string openingName: ""
    property bool openCancelled: false

    readonly property var rideLog: RideLog
    // The folder the device's logs are listed from: the one chosen, else the
    // ride logger's own.
    readonly property string deviceFolder: ridesSettings.folder !== ""
                                           ? ridesSettings.folder
                                           : (rideLog ? Utility.folderUrl(rideLog.folder()) : "")
    property var deviceLogs: []
    readonly property color textColor: SimpleTheme.color("lightText")
    readonly property color dimColor: SimpleTheme.color("normalText")

    color: SimpleTheme.color("darkBackground")

    Settings {
        id: ridesSettings
        category: "simpleRides"
        property string folder: ""
    }

    LogAnalysisModel {
        id: logModel
        objectName: "rideModel"
    }

    // Runs `work` on the next turn of the event loop, so the veil is drawn
    // before a blocking call starts.
    Timer {
        id: later
        interval: 0
        property var work: null
        onTriggered: {
            const w = work
            work = null
            if (w)
                w()
            page.reading = false
        }
    }

    function runBusy(text, work) {
        reading = true
        status = text
        later.work = work
        later.start()
    }

    function listLantern() {
        source = "lantern"
        if (!RuxoIf.portConnected) {
            lantern = []
            status = qsTr("Not connected")
            return
        }
        runBusy(qsTr("Reading the card…"), function() {
            lantern = RideFiles.cardLogs()
            // A card that did not answer is not an empty card.
            status = RideFiles.cardError !== "" ? RideFiles.cardError
                   : lantern.length === 0 ? qsTr("No ride logs on the card") : ""
        })
    }

    function showDevice() {
        source = "device"
        status = ""
        listDevice()
    }

    function listDevice() {
        deviceLogs = RideFiles.deviceLogs(deviceFolder)
    }

    // Where the folder dialog's choice lands.
    function folderChosen(url) {
        ridesSettings.folder = String(url)
        listDevice()
    }

    function openCard(entry) {
        runBusy(qsTr("Reading %1…").arg(entry.name), function() {
            const commands = RuxoIf.commands()
            const bytes = commands.fileBlockRead(entry.path)
            // Cancelled, or not read (too large, no answer): an empty log is
            // only one that came empty.
            const why = commands.fileBlockDidCancel() ? qsTr("Cancelled") : commands.fileBlockError()
            if (why !== "") {
                status = why
                return
            }
            startOpen(entry.name)
            logModel.openDataAsync(entry.name, bytes)
        })
    }

    function openDevice(entry) {
        runBusy(qsTr("Reading %1…").arg(entry.name), function() {
            startOpen(entry.name)
            logModel.openFileAsync(entry.url)
        })
    }

    function startOpen(name) {
        openingName = name
        openCancelled = false
    }

    // The veil's Cancel: the card read stops before its next chunk, an open
    // at once.
    function cancel() {
        if (logModel.opening) {
            openCancelled = true
            logModel.cancelOpen()
        } else {
            RuxoIf.commands().fileBlockCancel()
        }
    }

    Connections {
        target: logModel
        function onOpenFinished(ok) {
            if (ok)
                page.show(page.openingName)
            else
                page.status = page.openCancelled ? qsTr("Cancelled") : logModel.error
            page.openingName = ""
            page.openCancelled = false
        }
    }

    function show(name) {
        stats = logModel.rideStats()
        allRows = logModel.statRows()
        summary = RideFigures.shownRows(allRows, showAll)
        status = ""
        opened = name
    }

    function backToList() {
        opened = ""
        logModel.close()
    }

    onShowAllChanged: summary = RideFigures.shownRows(allRows, showAll)

    // A ride the logger starts or ends on this device shows in the list.
    Connections {
        target: page.rideLog
        function onLogStarted() { page.listDevice() }
        function onLogClosed() { page.listDevice() }
    }
    onDeviceFolderChanged: listDevice()

    Component.onCompleted: {
        listDevice()
        if (source === "lantern")
            listLantern()
    }

    Loader {
        id: folderDialog
        active: false
        sourceComponent: FolderDialog {
            title: qsTr("Where your rides are")
            currentFolder: page.deviceFolder
            onAccepted: page.folderChosen(selectedFolder)
        }
        onLoaded: item.open()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 16
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "ridesTitle"
                text: page.opened === "" ? qsTr("Rides") : page.opened
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: page.textColor
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Button {
                objectName: "ridesBack"
                flat: true
                enabled: !page.busy
                text: page.opened === "" ? qsTr("Done") : qsTr("All Rides")
                onClicked: page.opened === "" ? page.done() : page.backToList()
            }
        }

        // ----- The list ------------------------------------------------
        // The source buttons first, the status below them: a status that
        // comes or goes moves the rows, never the buttons.
        RowLayout {
            visible: page.opened === ""
            Layout.fillWidth: true
            Button {
                objectName: "onLantern"
                text: qsTr("On the Lantern")
                highlighted: page.source === "lantern"
                // The list shown: its button reads as chosen.
                font.bold: highlighted
                font.underline: highlighted
                // Equal halves: the bold label does not move them.
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: page.listLantern()
            }
            Button {
                objectName: "onDevice"
                text: qsTr("On This Device")
                highlighted: page.source === "device"
                font.bold: highlighted
                font.underline: highlighted
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: page.showDevice()
            }
        }

        Label {
            objectName: "ridesStatus"
            // The veil shows it while something runs.
            visible: text !== "" && !page.busy && page.opened === ""
            text: page.status
            textFormat: Text.PlainText
            color: page.dimColor
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        // Rows are made as they scroll into view: a card of a thousand rides
        // lists without holding the window.
        ListView {
            id: rideList
            objectName: "rideList"
            visible: page.opened === ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: page.source === "lantern" ? page.lantern : page.deviceLogs
            ScrollBar.vertical: ScrollBar {}

            delegate: Button {
                objectName: "rideRow"
                width: ListView.view.width
                text: RideFiles.rowText(modelData.name, modelData.size)
                contentItem: Label {
                    text: parent.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: page.textColor
                }
                onClicked: page.source === "lantern" ? page.openCard(modelData) : page.openDevice(modelData)
            }

            footer: page.source === "device" ? deviceFooter : null
        }

        // ----- The summary ---------------------------------------------
        Flickable {
            id: summaryView
            objectName: "rideSummary"
            visible: page.opened !== ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: summaryColumn.implicitHeight + 16
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: summaryColumn
                width: summaryView.width
                spacing: 8
                Repeater {
                    model: page.summary
                    RowLayout {
                        objectName: "figure"
                        property string text: modelData.name + ": " + modelData.value
                        Layout.fillWidth: true
                        Label {
                            text: modelData.name
                            textFormat: Text.PlainText
                            color: page.dimColor
                            Layout.fillWidth: true
                        }
                        Label {
                            text: modelData.value
                            textFormat: Text.PlainText
                            color: page.textColor
                            font.bold: true
                        }
                    }
                }

                Label {
                    visible: page.stats.peaks.length > 0
                    text: qsTr("Peaks")
                    font.pixelSize: 18
                    font.bold: true
                    color: page.textColor
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: page.stats.peaks
                        Rectangle {
                            objectName: "peak"
                            property string text: RideFigures.peakName(modelData.what) + ": "
                                                  + RideFigures.peakValue(modelData.value, modelData.unit)
                            width: 150
                            height: 58
                            radius: 8
                            color: SimpleTheme.color("darkAccent")
                            Column {
                                anchors.fill: parent
                                anchors.margins: 8
                                Label {
                                    width: parent.width
                                    text: RideFigures.peakName(modelData.what)
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: page.dimColor
                                    font.pixelSize: 12
                                }
                                Label {
                                    text: RideFigures.peakValue(modelData.value, modelData.unit)
                                    textFormat: Text.PlainText
                                    color: page.textColor
                                    font.pixelSize: 20
                                    font.bold: true
                                }
                            }
                        }
                    }
                }

                Label {
                    visible: page.stats.sprints.length > 0
                    text: qsTr("Best from a standstill")
                    font.pixelSize: 18
                    font.bold: true
                    color: page.textColor
                }
                Repeater {
                    model: page.stats.sprints
                    RowLayout {
                        objectName: "sprint"
                        property string text: modelData.what + ": " + RideFigures.sprintTime(modelData.seconds)
                        Layout.fillWidth: true
                        Label {
                            text: modelData.what
                            color: page.dimColor
                            Layout.fillWidth: true
                        }
                        Label {
                            text: RideFigures.sprintTime(modelData.seconds)
                            color: page.textColor
                            font.bold: true
                        }
                    }
                }

                CheckBox {
                    objectName: "allFigures"
                    text: qsTr("All figures")
                    checked: page.showAll
                    onToggled: page.showAll = checked
                }
            }
        }
    }

    // The device's part of the list, below its rows.
    Component {
        id: deviceFooter
        ColumnLayout {
            width: rideList.width
            spacing: 8

            // The gap to the last row.
            Item {
                implicitHeight: 2
            }
            Label {
                objectName: "noDeviceLogs"
                visible: page.deviceLogs.length === 0
                text: qsTr("No ride logs in this folder")
                color: page.dimColor
            }
            Button {
                objectName: "chooseFolder"
                text: ridesSettings.folder === "" ? qsTr("Choose the Folder") : qsTr("Change Folder")
                onClicked: {
                    folderDialog.active = false
                    folderDialog.active = true
                }
            }
            CheckBox {
                objectName: "recordRides"
                text: qsTr("Record every ride")
                checked: page.rideLog ? page.rideLog.enabled : false
                onToggled: if (page.rideLog) page.rideLog.enabled = checked
            }
            Label {
                objectName: "recordNote"
                text: page.rideLog && page.rideLog.enabled
                      ? (page.rideLog.status !== "" ? page.rideLog.status + ". " : "")
                        + qsTr("A log is saved on this device each time you connect to your vehicle.")
                      : qsTr("Saves a log on this device each time you connect to your vehicle, until you disconnect.")
                textFormat: Text.PlainText
                color: page.dimColor
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            RowLayout {
                visible: page.rideLog ? page.rideLog.enabled : false
                Layout.fillWidth: true
                Label {
                    text: qsTr("Space for rides (MB). The oldest are deleted to make room.")
                    color: page.dimColor
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                SpinBox {
                    objectName: "rideSpace"
                    from: 10
                    to: 100000
                    stepSize: 50
                    editable: true
                    value: page.rideLog ? page.rideLog.capMb : 10
                    onValueModified: if (page.rideLog) page.rideLog.capMb = value
                }
            }
            // Room below the last control.
            Item {
                implicitHeight: 8
            }
        }
    }

    Rectangle {
        objectName: "busyVeil"
        anchors.fill: parent
        visible: page.busy
        color: "#a0000000"
        MouseArea {
            anchors.fill: parent
        }
        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 12
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: page.busy
            }
            Label {
                objectName: "busyText"
                Layout.fillWidth: true
                visible: text !== ""
                text: page.status
                textFormat: Text.PlainText
                color: "white"
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Button {
                objectName: "ridesCancel"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Cancel")
                onClicked: page.cancel()
            }
        }
    }
}
