// The faint line art behind the dashboard: a hexagon grid, circuit traces,
// tick rulers down both edges and corner brackets. Drawn once per change of
// size, colour or strength, from a fixed random sequence, so the same art
// comes back on every start and every resize.
import QtQuick

Canvas {
    id: art

    property color lineColor: "#ff3222"
    // Scales every opacity; 0 hides it.
    property real strength: 1.0
    property int seed: 7

    visible: strength > 0
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onLineColorChanged: requestPaint()
    onStrengthChanged: requestPaint()

    // The k-th number of the fixed sequence, 0..1.
    function noise(k) {
        const x = Math.sin(k * 12.9898 + 78.233) * 43758.5453
        return x - Math.floor(x)
    }

    function hexagons(ctx) {
        const r = 22
        const colStep = r * Math.sqrt(3)
        ctx.globalAlpha = 0.05 * strength
        ctx.lineWidth = 1
        ctx.beginPath()
        for (let row = 0; row * 1.5 * r < height + r; ++row) {
            const cy = row * 1.5 * r
            const shift = row % 2 === 1 ? colStep / 2 : 0
            for (let cx = -colStep + shift; cx < width + colStep; cx += colStep) {
                for (let k = 0; k <= 6; ++k) {
                    const a = (30 + k * 60) * Math.PI / 180
                    const px = cx + r * Math.cos(a)
                    const py = cy + r * Math.sin(a)
                    if (k === 0)
                        ctx.moveTo(px, py)
                    else
                        ctx.lineTo(px, py)
                }
            }
        }
        ctx.stroke()
    }

    function traces(ctx) {
        let k = seed
        const next = () => noise(++k)
        ctx.globalAlpha = 0.13 * strength
        ctx.lineWidth = 1.2
        for (let t = 0; t < 14; ++t) {
            const fromLeft = t % 2 === 0
            const dir = fromLeft ? 1 : -1
            const y0 = 40 + next() * (height - 80)
            const run1 = 20 + next() * 0.18 * width
            const up = next() < 0.5
            const jog = 10 + next() * 30
            const run2 = 10 + next() * 0.12 * width
            const x0 = fromLeft ? 0 : width
            const x1 = x0 + dir * run1
            const x2 = x1 + dir * jog
            const y2 = y0 + (up ? -jog : jog)
            const x3 = x2 + dir * run2
            ctx.beginPath()
            ctx.moveTo(x0, y0)
            ctx.lineTo(x1, y0)
            ctx.lineTo(x2, y2)
            ctx.lineTo(x3, y2)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(x3, y2, 2.5, 0, 2 * Math.PI)
            ctx.stroke()
            if (next() < 0.4)
                ctx.strokeRect(x2 + dir * run2 / 2 - 1.5, y2 - 1.5, 3, 3)
        }
    }

    function rulers(ctx) {
        ctx.globalAlpha = 0.16 * strength
        ctx.lineWidth = 1
        ctx.beginPath()
        for (let i = 0; i * 12 < height; ++i) {
            const len = i % 5 === 0 ? 9 : 4
            const y = i * 12 + 0.5
            ctx.moveTo(0, y)
            ctx.lineTo(len, y)
            ctx.moveTo(width, y)
            ctx.lineTo(width - len, y)
        }
        ctx.stroke()
    }

    function brackets(ctx) {
        ctx.globalAlpha = 0.28 * strength
        ctx.lineWidth = 1.5
        ctx.beginPath()
        const corners = [[4, 4, 1, 1], [width - 4, 4, -1, 1], [4, height - 4, 1, -1], [width - 4, height - 4, -1, -1]]
        for (const c of corners) {
            ctx.moveTo(c[0] + c[2] * 22, c[1])
            ctx.lineTo(c[0], c[1])
            ctx.lineTo(c[0], c[1] + c[3] * 22)
        }
        ctx.stroke()
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.clearRect(0, 0, width, height)
        if (strength <= 0)
            return
        ctx.strokeStyle = lineColor
        hexagons(ctx)
        traces(ctx)
        rulers(ctx)
        brackets(ctx)
        ctx.globalAlpha = 1
    }
}
