// One chart panel of the Logs page's analysis view: a header with the
// fields' names and values at the cursor, and a chart of their envelopes
// over the window on screen. It repaints only near the visible part of the
// page, or while an export draws everything.
import QtQuick

import Morvek.ruxo.utility 1.0

Item {
    id: panelItem

    property Item chartView: null
    property var panel: ({ title: "", fields: [] })
    property Flickable scroller: null
    readonly property alias chart: chartCanvas
    // Whether the chart is within 120 px of what the page shows.
    readonly property bool nearView: {
        if (!scroller)
            return true
        const top = y - scroller.contentY
        return top + height > -120 && top < scroller.height + 120
    }

    height: 150

    function fieldOf(index) {
        const fields = chartView.logFields
        for (let i = 0; i < fields.length; i++) {
            if (fields[i].index === index)
                return fields[i]
        }
        return { name: "", precision: 2 }
    }

    Flow {
        id: header
        width: parent.width
        height: 22
        spacing: 6
        clip: true
        Text {
            font.pointSize: 8
            font.bold: true
            color: Utility.getAppHexColor("disabledText")
            text: panelItem.panel.title.toUpperCase()
        }
        Repeater {
            model: panelItem.panel.fields
            Row {
                required property int modelData
                required property int index
                spacing: 3
                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: panelItem.chartView.colors[index % panelItem.chartView.colors.length]
                }
                Text {
                    font.pointSize: 8
                    color: Utility.getAppHexColor("lightText")
                    text: panelItem.fieldOf(modelData).name
                    textFormat: Text.PlainText
                }
                Text {
                    font.pointSize: 8
                    font.bold: true
                    color: Utility.getAppHexColor("lightText")
                    text: panelItem.chartView.values.length > modelData ? panelItem.chartView.values[modelData].value : ""
                    textFormat: Text.PlainText
                }
            }
        }
    }

    Canvas {
        id: chartCanvas
        objectName: "chartCanvas"
        anchors.top: header.bottom
        width: parent.width
        height: parent.height - 22
        renderStrategy: Canvas.Cooperative

        onPaint: {
            const ctx = getContext("2d")
            const v = panelItem.chartView
            ctx.fillStyle = v.bgColor
            ctx.fillRect(0, 0, width, height)
            const m = v.model
            if (!m || !m.loaded || v.viewT1 <= v.viewT0)
                return
            const left = v.labelStrip
            const cw = Math.max(1, Math.floor(width - left))
            ctx.strokeStyle = v.gridColor
            ctx.lineWidth = 1
            for (let g = 1; g <= 3; g++) {
                const gy = Math.round(height * g / 4) + 0.5
                ctx.beginPath()
                ctx.moveTo(left, gy)
                ctx.lineTo(width, gy)
                ctx.stroke()
            }
            const fields = panelItem.panel.fields
            for (let f = 0; f < fields.length; f++) {
                const env = m.envelope(fields[f], v.viewT0, v.viewT1, cw)
                if (env.n === 0 || !isFinite(env.min))
                    continue
                let lo = env.min
                let hi = env.max
                if (lo === hi) {
                    lo -= 1
                    hi += 1
                }
                const pad = (hi - lo) * 0.07
                lo -= pad
                hi += pad
                const scale = (height - 2) / (hi - lo)
                const colour = v.colors[f % v.colors.length]
                ctx.strokeStyle = colour
                ctx.lineWidth = 1.5
                ctx.beginPath()
                for (let i = 0; i < env.n; i++) {
                    const x = left + env.px[i]
                    const yHi = height - (env.hi[i] - lo) * scale - 1
                    const yLo = height - (env.lo[i] - lo) * scale - 1
                    if (i === 0)
                        ctx.moveTo(x, yHi)
                    else
                        ctx.lineTo(x, yHi)
                    if (yLo !== yHi)
                        ctx.lineTo(x, yLo)
                }
                ctx.stroke()
                if (f < 2) {
                    const precision = panelItem.fieldOf(fields[f]).precision
                    ctx.fillStyle = colour
                    ctx.font = "9px sans-serif"
                    ctx.textAlign = f === 0 ? "right" : "left"
                    const lx = f === 0 ? left - 3 : left + 3
                    ctx.textBaseline = "top"
                    ctx.fillText(v.rangeLabel(env.max, precision, env.min), lx, 1)
                    ctx.textBaseline = "bottom"
                    ctx.fillText(v.rangeLabel(env.min, precision, env.max), lx, height - 1)
                }
            }
            if (v.cursorT >= 0 && v.cursorT >= v.viewT0 && v.cursorT <= v.viewT1) {
                const cx = Math.round(left + (v.cursorT - v.viewT0) / (v.viewT1 - v.viewT0) * cw) + 0.5
                ctx.strokeStyle = Utility.getAppHexColor("lightText")
                ctx.lineWidth = 1
                ctx.beginPath()
                ctx.moveTo(cx, 0)
                ctx.lineTo(cx, height)
                ctx.stroke()
            }
        }

        Connections {
            target: panelItem.chartView
            function onRepaintCharts() {
                if (panelItem.nearView || panelItem.chartView.exporting)
                    chartCanvas.requestPaint()
            }
        }
        Component.onCompleted: requestPaint()
    }

    onNearViewChanged: if (nearView) chartCanvas.requestPaint()

    PinchArea {
        anchors.fill: chartCanvas
        property real startSpan: 0
        property real startTime: 0
        onPinchStarted: (pinch) => {
            const v = panelItem.chartView
            const cw = Math.max(1, width - v.labelStrip)
            startSpan = v.viewT1 - v.viewT0
            startTime = v.viewT0 + Math.max(0, Math.min(1, (pinch.center.x - v.labelStrip) / cw)) * startSpan
        }
        onPinchUpdated: (pinch) => {
            if (pinch.scale <= 0.05)
                return
            const v = panelItem.chartView
            const cw = Math.max(1, width - v.labelStrip)
            const frac = Math.max(0, Math.min(1, (pinch.center.x - v.labelStrip) / cw))
            const range = v.zoomSpan(startTime - frac * startSpan, startTime + (1 - frac) * startSpan, pinch.scale,
                                     frac)
            v.clampView(range[0], range[1])
        }
        MouseArea {
            anchors.fill: parent
            onClicked: (mouse) => {
                const v = panelItem.chartView
                v.setCursorFrac((mouse.x - v.labelStrip) / Math.max(1, width - v.labelStrip))
            }
        }
    }
}
