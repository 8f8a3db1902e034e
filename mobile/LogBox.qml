// The realtime-log controls of the start page: the log folder, a box that
// starts and stops a realtime log by hand, and the automatic ride logger
// with its size cap. The folder is kept in "path_rt_log", which the ride
// logger and the log browser read as well.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCore
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.logs 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: logBox
    objectName: "logBox"

    property var dialogParent: Overlay.overlay
    readonly property bool isAndroid: Qt.platform.os === "android"
    property string logFolderName: isAndroid ? Utility.logDirectoryName() : ""
    readonly property var rideLog: RideLog
    property ConfigParams mInfoConf: RuxoIf.infoConfig()
    // A folder as a path a user reads, not a file: URL.
    function localPath(folder) {
        const text = folder.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }
    readonly property string defaultFolder: localPath(StandardPaths.writableLocation(StandardPaths.DocumentsLocation))
                                            + "/logs"

    implicitHeight: grid.implicitHeight

    Settings {
        property alias path_rt_log: folderField.text
    }

    Connections {
        target: Utility
        enabled: logBox.isAndroid
        function onLogDirectoryChanged(name) { logBox.logFolderName = name }
    }

    // Releases what a running log holds: the location service and, unless
    // the user keeps it, the wake lock.
    function releaseLogResources() {
        Utility.stopGnssForegroundService()
        if (!RuxoIf.preferences.useWakeLock())
            RuxoIf.preferences.setWakeLock(false)
    }

    function rtLogBoxClicked(checked) {
        if (checked) {
            if (!RuxoIf.isPortConnected()) {
                RuxoIf.emitMessageDialog(qsTr("Log Data"),
                                         qsTr("You must be connected to the RUXO in order to log data."),
                                         false, false)
                rtLogBox.checked = false
                return
            }
            const ok = isAndroid ? RealtimeLog.openRtLogFileSaf() : RealtimeLog.openRtLogFile(folderField.text)
            if (ok) {
                RuxoIf.emitStatusMessage(qsTr("Logging Started"), true)
                Utility.startGnssForegroundService()
                RuxoIf.preferences.setWakeLock(true)
                RuxoIf.emitMessageDialog(qsTr("Logging Started"),
                                         qsTr("Motor data together with your location is now being logged to:\n\n%1\n\n"
                                              + "Untick \"Enable RT Data Logging\" to stop; then open the log in the Logs tab "
                                              + "to see it on charts and a map.").arg(logBox.localPath(RealtimeLog.rtLogFilePath())),
                                         false, false)
            } else {
                // The box stays ticked until the next check unticks it.
                RuxoIf.emitStatusMessage(qsTr("Logging Failed"), false)
            }
        } else {
            RealtimeLog.closeRtLogFile()
            RuxoIf.emitStatusMessage(qsTr("Log Saved"), true)
            releaseLogResources()
        }
    }

    // Keeps the box true to the log, also one the ride logger opened,
    // while it is shown.
    Timer {
        objectName: "logCheckTimer"
        interval: 500
        repeat: true
        running: logBox.visible
        triggeredOnStart: true
        onTriggered: {
            if (rtLogBox.checked && !RealtimeLog.isRtLogOpen())
                logBox.releaseLogResources()
            rtLogBox.checked = RealtimeLog.isRtLogOpen()
        }
    }

    GridLayout {
        id: grid
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 3

        Button {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: qsTr("Help")
            onClicked: RuxoIf.emitMessageDialog(logBox.mInfoConf.getLongName("help_rt_logging"),
                                                logBox.mInfoConf.getDescription("help_rt_logging"), true, true)
        }

        Button {
            objectName: "logFolderResetButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.columnSpan: logBox.isAndroid ? 2 : 1
            text: logBox.isAndroid ? qsTr("Choose folder") : qsTr("Reset")
            onClicked: {
                if (logBox.isAndroid)
                    Utility.pickLogDirectory()
                else
                    folderField.text = logBox.defaultFolder
            }
        }

        Button {
            objectName: "logBrowseButton"
            visible: !logBox.isAndroid
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: qsTr("Browse")
            onClicked: {
                if (Utility.requestFilePermission()) {
                    logBox.openFolderPicker()
                } else {
                    RuxoIf.emitMessageDialog(qsTr("File Permissions"),
                                             qsTr("Unable to request file system permission."), false, false)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.columnSpan: 3
            Layout.preferredHeight: folderField.implicitHeight + 10
            visible: !logBox.isAndroid
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("disabledText")
            border.width: 1
            radius: 3

            TextInput {
                id: folderField
                objectName: "logFolderField"
                anchors.fill: parent
                anchors.margins: 5
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                font.pointSize: 12
                color: Utility.getAppHexColor("lightText")
                readOnly: logBox.isAndroid
                text: logBox.defaultFolder
            }
        }

        Text {
            visible: logBox.isAndroid
            Layout.columnSpan: 3
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: logBox.logFolderName !== "" ? qsTr("Logging to: ") + logBox.logFolderName
                                              : qsTr("No folder chosen yet")
            color: Utility.getAppHexColor(logBox.logFolderName !== "" ? "lightText" : "disabledText")
        }

        CheckBox {
            id: rtLogBox
            objectName: "rtLogBox"
            Layout.columnSpan: 3
            Layout.fillWidth: true
            text: qsTr("Enable RT Data Logging")
            onClicked: logBox.rtLogBoxClicked(checked)
        }

        CheckBox {
            id: rideLogBox
            objectName: "rideLogBox"
            Layout.columnSpan: 3
            Layout.fillWidth: true
            text: qsTr("Log every ride while connected")
            checked: logBox.rideLog ? logBox.rideLog.enabled : false
            onToggled: {
                logBox.rideLog.enabled = checked
                if (checked && logBox.isAndroid && !Utility.hasLogDirectory())
                    Utility.pickLogDirectory()
            }
        }

        Text {
            visible: rideLogBox.checked
            Layout.columnSpan: 2
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Keep ride logs up to (MB). The oldest go first; logs started by hand are kept.")
            color: Utility.getAppHexColor("lightText")
        }

        SpinBox {
            id: capBox
            objectName: "rideLogCapBox"
            visible: rideLogBox.checked
            Layout.fillWidth: true
            editable: true
            from: 10
            to: 100000
            stepSize: 50
            value: logBox.rideLog ? logBox.rideLog.capMb : 500
            onValueModified: logBox.rideLog.capMb = value
        }
    }

    function openFolderPicker() {
        if (folderPicker.item)
            folderPicker.item.folder = folderField.text
        else
            folderPicker.setSource("DirectoryPicker.qml", { objectName: "logFolderPicker", folder: folderField.text })
        folderPicker.item.enabled = true
        folderPicker.item.visible = true
    }

    // The folder picker, over the whole window while it is open. Made when
    // first opened and kept: its folder list reads folders on a thread of
    // its own. Named by file, so the page does not load the folder list's
    // module before.
    Loader {
        id: folderPicker
        parent: logBox.Overlay.overlay
        anchors.fill: parent
        z: 1000
    }

    Connections {
        target: folderPicker.item
        function onDirSelected(fileName) { folderField.text = logBox.localPath(fileName) }
    }
}
