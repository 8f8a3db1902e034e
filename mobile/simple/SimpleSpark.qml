// A rolling graph: the newest sample at the right edge, the area under the
// line filled faintly, dotted guides at the quarters. It repaints only when
// its samples, colours or size change.
import QtQuick

Canvas {
    id: spark

    // Oldest first.
    property var samples: []
    property real from: 0
    property real to: 1
    property bool autoScale: true
    property color lineColor: "#49e07a"
    property color guideColor: "#1d3a26"
    property int span: 300
    property bool zeroLine: false

    readonly property real scaleTop: {
        let t = to
        if (autoScale) {
            for (let i = 0; i < samples.length; ++i)
                t = Math.max(t, samples[i])
        }
        return t
    }

    onSamplesChanged: requestPaint()
    onLineColorChanged: requestPaint()
    onGuideColorChanged: requestPaint()
    onFromChanged: requestPaint()
    onToChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function yOf(v) {
        const range = Math.max(1e-9, scaleTop - from)
        return height - 1 - Math.max(0, Math.min(1, (v - from) / range)) * (height - 2)
    }

    function dotted(ctx, y, every, alpha) {
        ctx.globalAlpha = alpha
        for (let x = 0; x < width; x += every)
            ctx.fillRect(x, Math.round(y), 1, 1)
        ctx.globalAlpha = 1
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.clearRect(0, 0, width, height)
        ctx.fillStyle = guideColor
        for (let q = 1; q <= 3; ++q)
            dotted(ctx, height * q / 4, 4, 1)
        const n = Math.min(samples.length, span)
        if (n < 2)
            return
        const first = samples.length - n
        const step = width / Math.max(1, span - 1)
        const xOf = k => width - (n - 1 - k) * step
        let base = height
        if (zeroLine && from < 0) {
            base = yOf(0)
            ctx.fillStyle = lineColor
            dotted(ctx, base, 2, 0.45)
        }
        ctx.beginPath()
        ctx.moveTo(xOf(0), base)
        for (let k = 0; k < n; ++k)
            ctx.lineTo(xOf(k), yOf(samples[first + k]))
        ctx.lineTo(xOf(n - 1), base)
        ctx.closePath()
        ctx.globalAlpha = 0.18
        ctx.fillStyle = lineColor
        ctx.fill()
        ctx.globalAlpha = 1
        ctx.beginPath()
        for (let k = 0; k < n; ++k) {
            if (k === 0)
                ctx.moveTo(xOf(k), yOf(samples[first + k]))
            else
                ctx.lineTo(xOf(k), yOf(samples[first + k]))
        }
        ctx.lineWidth = 1.5
        ctx.strokeStyle = lineColor
        ctx.stroke()
    }
}
