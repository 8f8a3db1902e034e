// The dyno page: a dense live monitor of the controller, a big rolling
// power graph over a grid of small ones, each with its value now and its
// peak, and a run capture whose peaks and length stay on screen. Time is
// measured between the replies, so a slow link does not stretch a run.
// Nothing is stored.
import QtQuick

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.dashinstruments 1.0
import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: dyno
    objectName: "simpleDyno"

    signal done()

    property Commands mCommands: RuxoIf.commands()
    readonly property int span: 300
    // The longest gap one sample counts; the first counts a poll period.
    readonly property real maxGapS: 2
    readonly property real firstGapS: 0.1

    property var hist: ({})
    property var now: ({})
    property var peak: ({})
    property bool running: false
    property var runPeak: ({})
    property real runStartS: 0
    property real runLenS: 0
    property real clockS: 0
    property real lastSampleMs: -1
    // Why "start" did not start.
    property string runNote: ""

    readonly property bool night: SimpleTheme.night
    readonly property color ink: night ? "#ff4a33" : "#49e07a"
    readonly property color dim: night ? "#7a2216" : "#2c6b40"
    readonly property color guide: night ? "#2a0806" : "#12301c"
    readonly property color textColor: night ? "#ff8a6a" : "#c9e8d2"

    readonly property var metrics: [
        { key: "power", title: "power", unit: "W", decimals: 0, graph: "signed" },
        { key: "phase", title: "phase", unit: "A", decimals: 0, graph: "zero" },
        { key: "batt", title: "battery", unit: "A", decimals: 1, graph: "signed" },
        { key: "duty", title: "duty", unit: "%", decimals: 0, graph: "zero" },
        { key: "rpm", title: "erpm", unit: "", decimals: 0, graph: "zero" },
        { key: "speed", title: "speed", unit: "km/h", decimals: 1, graph: "zero" },
        { key: "volts", title: "volts", unit: "V", decimals: 1, graph: "floating" },
        { key: "fet", title: "ctrl temp", unit: "°C", decimals: 0, graph: "zero" },
        { key: "motor", title: "motor temp", unit: "°C", decimals: 0, graph: "zero" }
    ]

    color: "black"

    function valuesOf(v) {
        const n = Math.max(v.num_ruxos, 1)
        const shown = RuxoIf.speedSources.dashSpeed(v.speed, v.current_motor / n)
        return {
            power: v.current_in * v.v_in,
            phase: Math.abs(v.current_motor),
            batt: v.current_in,
            duty: Math.abs(v.duty_now) * 100,
            rpm: Math.abs(v.rpm),
            speed: Math.abs(shown.speed * 3.6),
            volts: v.v_in,
            fet: v.temp_mos,
            motor: v.temp_motor
        }
    }

    // Seconds one sample at `nowMs` (monotonic) counts.
    function gapS(nowMs) {
        const gap = lastSampleMs < 0 ? firstGapS : Math.max(0, Math.min(maxGapS, (nowMs - lastSampleMs) / 1000))
        lastSampleMs = nowMs
        return gap
    }

    function takeSample(v, nowMs) {
        addSample(v, gapS(nowMs))
    }

    function addSample(v, dtS) {
        clockS += dtS
        const values = valuesOf(v)
        const h = {}, n = {}, p = {}, r = {}
        for (const m of metrics) {
            const x = values[m.key]
            const old = hist[m.key] || []
            const list = old.length >= span ? old.slice(old.length - span + 1) : old.slice()
            list.push(x)
            h[m.key] = list
            n[m.key] = x
            p[m.key] = peak[m.key] === undefined ? x : Math.max(peak[m.key], x)
            if (running)
                r[m.key] = runPeak[m.key] === undefined ? x : Math.max(runPeak[m.key], x)
        }
        hist = h
        now = n
        peak = p
        if (running) {
            runPeak = r
            runLenS = clockS - runStartS
        }
    }

    // A run starts where the clock stands now: the time since the last
    // sample counts towards it.
    function startRun(nowMs) {
        runPeak = {}
        runStartS = clockS + (lastSampleMs < 0 ? 0 : Math.max(0, Math.min(maxGapS, (nowMs - lastSampleMs) / 1000)))
        runLenS = 0
        running = true
    }

    function stopRun() {
        running = false
    }

    function toggleRun() {
        if (running) {
            stopRun()
            return
        }
        // Without a controller no sample comes: say so instead of running.
        if (!RuxoIf.portConnected) {
            runNote = qsTr("Not connected: connect to the controller to record a run")
            return
        }
        runNote = ""
        startRun(DashInstruments.monotonicMs())
    }

    function metric(key) {
        for (const m of metrics) {
            if (m.key === key)
                return m
        }
        return null
    }

    function format(key, value) {
        if (value === undefined)
            return "--"
        const m = metric(key)
        return Number(value).toFixed(m.decimals) + (m.unit !== "" ? " " + m.unit : "")
    }

    // Where a graph's scale starts: signed graphs show zero, floating ones
    // start at their lowest sample.
    function floorOf(graph, lowest) {
        return graph === "signed" ? Math.min(0, lowest) : graph === "floating" ? lowest : 0
    }

    readonly property string upText: {
        // The clock counts milliseconds; sums of tenths may fall just short.
        const s = Math.floor(clockS + 0.0005)
        return "up " + Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }
    // The note stands while there is still no link.
    readonly property string runText: runNote !== "" && !RuxoIf.portConnected ? runNote
                                      : runPeak.power === undefined
                                      ? "Start, ride a pull, Stop: its peaks stay here"
                                      : "pwr " + format("power", runPeak.power) + "  ph " + format("phase", runPeak.phase)
                                        + "  spd " + format("speed", runPeak.speed)

    Connections {
        target: dyno.mCommands
        enabled: dyno.visible
        function onValuesSetupReceived(values, mask) {
            dyno.takeSample(values, DashInstruments.monotonicMs())
        }
    }

    component Box: Item {
        id: box
        property string title: ""
        property string label: ""
        default property alias content: inner.data

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 7
            color: "transparent"
            radius: 3
            border.width: 1
            border.color: dyno.dim
        }
        Rectangle {
            x: 10
            width: titleText.implicitWidth + 8
            height: 14
            color: "black"
            Text {
                id: titleText
                x: 4
                text: box.title
                color: dyno.ink
                font.family: "monospace"
                font.pixelSize: 12
                font.bold: true
            }
        }
        Rectangle {
            visible: box.label !== ""
            anchors.right: parent.right
            anchors.rightMargin: 10
            width: labelText.implicitWidth + 8
            height: 14
            color: "black"
            Text {
                id: labelText
                x: 4
                text: box.label
                color: dyno.textColor
                font.family: "monospace"
                font.pixelSize: 12
            }
        }
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: 6
            anchors.topMargin: 18
        }
    }

    // Upright: the power graph over the grid of small ones. On a low, wide
    // window they sit side by side, so every graph keeps room to draw.
    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 8
        readonly property real spacing: 6
        readonly property bool landscape: width > height * 1.3
        readonly property real middleY: header.height + spacing
        readonly property real middleH: height - header.height - runBox.height - 2 * spacing

        Item {
            id: header
            width: parent.width
            height: 24
            Text {
                id: back
                objectName: "dynoBack"
                text: "\u2039"
                color: dyno.ink
                font.pixelSize: 22
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: dyno.done()
                }
            }
            Text {
                anchors.left: back.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "dyno"
                color: dyno.ink
                font.family: "monospace"
                font.pixelSize: 15
                font.bold: true
            }
            Text {
                objectName: "dynoUp"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: dyno.upText
                color: dyno.textColor
                font.family: "monospace"
                font.pixelSize: 13
            }
        }

        Box {
            id: powerBox
            objectName: "dynoPowerBox"
            y: body.middleY
            width: body.landscape ? Math.round((body.width - body.spacing) * 0.45) : body.width
            height: body.landscape ? body.middleH : Math.min(190, Math.round(body.middleH * 0.4))
            title: "power"
            label: dyno.format("power", dyno.now.power) + "  peak " + dyno.format("power", dyno.peak.power)
            SimpleSpark {
                id: powerSpark
                anchors.fill: parent
                samples: dyno.hist.power || []
                span: dyno.span
                from: dyno.floorOf("signed", powerSpark.lowest)
                to: from + 1
                zeroLine: true
                lineColor: dyno.ink
                guideColor: dyno.guide
            }
        }

        Grid {
            id: small
            x: body.landscape ? powerBox.width + body.spacing : 0
            y: body.landscape ? body.middleY : powerBox.y + powerBox.height + body.spacing
            width: body.width - x
            height: body.landscape ? body.middleH : body.middleH - powerBox.height - body.spacing
            columns: 2
            spacing: 6
            readonly property real cellH: (height - 3 * spacing) / 4

            Repeater {
                model: dyno.metrics.slice(1)
                Box {
                    objectName: "dynoBox_" + modelData.key
                    width: (small.width - small.spacing) / 2
                    height: small.cellH
                    title: modelData.title
                    label: dyno.format(modelData.key, dyno.now[modelData.key])
                    SimpleSpark {
                        id: spark
                        width: parent.width
                        height: Math.max(0, parent.height - 16)
                        samples: dyno.hist[modelData.key] || []
                        span: dyno.span
                        from: dyno.floorOf(modelData.graph, spark.lowest)
                        to: from + 1
                        zeroLine: modelData.graph === "signed"
                        lineColor: dyno.ink
                        guideColor: dyno.guide
                    }
                    Text {
                        objectName: "dynoPeak_" + modelData.key
                        anchors.bottom: parent.bottom
                        text: "peak " + dyno.format(modelData.key, dyno.peak[modelData.key])
                        color: dyno.textColor
                        opacity: 0.8
                        font.family: "monospace"
                        font.pixelSize: 11
                    }
                }
            }
        }

        Box {
            id: runBox
            objectName: "dynoRunBox"
            y: body.height - height
            width: body.width
            height: 78
            title: dyno.running ? "run \u25CF" : "run"
            label: dyno.runLenS > 0 ? dyno.runLenS.toFixed(1) + " s" : ""
            Text {
                objectName: "dynoRunText"
                anchors.left: parent.left
                anchors.right: runButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: dyno.runText
                wrapMode: Text.WordWrap
                color: dyno.textColor
                font.family: "monospace"
                font.pixelSize: 12
            }
            Rectangle {
                id: runButton
                objectName: "dynoRunButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 70
                height: 30
                color: "black"
                border.width: 1
                border.color: dyno.ink
                Text {
                    anchors.centerIn: parent
                    text: dyno.running ? "stop" : "start"
                    color: dyno.ink
                    font.family: "monospace"
                    font.pixelSize: 13
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: dyno.toggleRun()
                }
            }
        }
    }
}
