// The full interface's dealings with the session, apart from the frame: the
// realtime polling for the page in view, the configuration reads, the status
// shown in the footer, the reactions to the link coming and going, and the
// window's safe-area margins. It shows nothing; the window binds to it.
import QtQml
import QtQuick.Window

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.logs 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0

import "Polling.js" as Polling

QtObject {
    id: controller

    property Window window: null
    // The page in view ("start", "rt", ...) and, on the realtime tab, the
    // number of its page in view (-1 elsewhere), as Polling.js counts them.
    property string currentPage: ""
    property int rtIndex: -1

    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mMcConf: RuxoIf.mcConfig()
    property ConfigParams mAppConf: RuxoIf.appConfig()

    // Whether each configuration arrived (or cannot be decoded) since the
    // controller last answered; the configuration timer asks for the others.
    property bool mcConfRx: false
    property bool appConfRx: false

    // How long a status message replaces the link's name in the footer.
    readonly property int statusShowMs: 1600
    property string statusMessage: ""
    property bool statusGood: true
    property bool statusShown: false
    // The link's name. The session adds ", limited mode" to it when the
    // handshake ends, which it announces with `limitedMode`, not with the
    // name; both are read so the text follows either.
    readonly property string linkName: (RuxoIf.limitedMode, RuxoIf.portName)
    readonly property string footerText: statusShown ? statusMessage : linkName

    property var safeArea: ({ top: 0, bottom: 0, left: 0, right: 0 })

    // The connect screen follows the link: open without one, closed with one.
    signal connectScreenWanted(bool open)
    signal messageWanted(string title, string msg, bool richText)
    // The configuration tabs are for a controller whose configurations this
    // build reads; asked on every firmware answer.
    signal configTabsWanted(bool show)

    function updateSafeArea() {
        const m = Utility.getSafeAreaMargins(window)
        if (m.top !== safeArea.top || m.bottom !== safeArea.bottom || m.left !== safeArea.left
                || m.right !== safeArea.right)
            safeArea = m
    }

    function requestConfigurations() {
        mcConfRx = false
        appConfRx = false
        mCommands.getMcconf()
        mCommands.getAppConf()
    }

    // The window's orientation and margins follow the screen as it turns;
    // they change only with the window's size, its screen or the screen's
    // orientation, so those changes ask for them rather than a timer.
    function followScreen() {
        if (window)
            Utility.matchScreenOrientation(window)
        updateSafeArea()
    }

    Component.onCompleted: followScreen()
    onWindowChanged: followScreen()

    property Connections windowConnections: Connections {
        target: controller.window
        function onWidthChanged() { controller.followScreen() }
        function onHeightChanged() { controller.followScreen() }
        function onScreenChanged() { controller.followScreen() }
    }

    property Connections screenConnections: Connections {
        target: controller.window ? controller.window.screen : null
        ignoreUnknownSignals: true
        function onOrientationChanged() { controller.followScreen() }
    }

    property Timer statusTimer: Timer {
        objectName: "statusTimer"
        interval: controller.statusShowMs
        onTriggered: controller.statusShown = false
    }

    property Timer configurationTimer: Timer {
        objectName: "configurationTimer"
        interval: 1000
        repeat: true
        running: true
        onTriggered: {
            // Only a motor controller has these configurations to give, and
            // the record says what this link reaches only once its firmware
            // has answered: until then it is the last board's, or a fresh
            // one, which reads as a motor controller. A read sent to a board
            // that never answers it would take the answer of a controller
            // behind that board, whose own read then waits in vain.
            if (!RuxoIf.portConnected || !RuxoIf.fwReceived
                    || RuxoIf.getLastFwRxParams().hwTypeStr() !== "RUXO")
                return
            if (!controller.mcConfRx)
                controller.mCommands.getMcconf()
            if (!controller.appConfRx)
                controller.mCommands.getAppConf()
        }
    }

    property Timer realtimeTimer: Timer {
        objectName: "realtimeTimer"
        interval: 50
        repeat: true
        running: RuxoIf.portConnected
        onTriggered: {
            const p = Polling.plan(controller.currentPage, controller.rtIndex, RealtimeLog.isRtLogOpen())
            if (p.interval > 0)
                interval = p.interval
            Polling.send(controller.mCommands, p.requests)
        }
    }

    property Connections sessionConnections: Connections {
        target: RuxoIf

        function onPortConnectedChanged() {
            if (!RuxoIf.portConnected) {
                controller.mcConfRx = false
                controller.appConfRx = false
            }
            if (RuxoIf.preferences.useWakeLock())
                RuxoIf.preferences.setWakeLock(RuxoIf.portConnected)
            controller.connectScreenWanted(!RuxoIf.portConnected)
        }

        function onStatusMessage(msg, isGood) {
            controller.statusMessage = msg
            controller.statusGood = isGood
            controller.statusShown = true
            controller.statusTimer.restart()
        }

        function onMessageDialog(title, msg, isGood, richText) {
            controller.messageWanted(title, msg, richText)
        }

        function onFwRxChanged(rx, limited) {
            if (rx)
                controller.configTabsWanted(RuxoIf.getFwSupportsConfiguration())
            if (rx && RuxoIf.getFwSupportsConfiguration()) {
                controller.configurationTimer.restart()
                controller.requestConfigurations()
            }
        }
    }

    // The realtime-data log's failures: on the status line while a ride log
    // keeps it quiet, else in the message dialog.
    property Connections realtimeLogConnections: Connections {
        target: RealtimeLog
        function onFailed(title, why) {
            if (RealtimeLog.rtLogQuiet())
                RuxoIf.emitStatusMessage(title + ": " + why, false)
            else
                RuxoIf.emitMessageDialog(title, why, false, false)
        }
    }

    property Connections motorConfigConnections: Connections {
        target: controller.mMcConf
        function onUpdated() { controller.mcConfRx = true }
    }

    property Connections appConfigConnections: Connections {
        target: controller.mAppConf
        function onUpdated() { controller.appConfRx = true }
    }

    // A configuration that cannot be decoded is not asked for again.
    property Connections commandConnections: Connections {
        target: controller.mCommands
        function onDeserializeConfigFailed(isMc, isApp) {
            if (isMc)
                controller.mcConfRx = true
            if (isApp)
                controller.appConfRx = true
        }
    }
}
