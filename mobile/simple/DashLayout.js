// The dashboard's layouts as data: a grid of `cols` by `rows` cells with
// pieces on it ({kind, x, y, w, h}, never overlapping), and the pure
// functions that change one. Every change returns a new layout, or null when
// it is refused; a layout is never changed in place.
.pragma library

// The grid of each screen shape: cells of about 60 by 25 pixels at the size
// the shape was made for.
var grids = {
    "portrait": { cols: 6, rows: 36 },
    "landscape": { cols: 13, rows: 16 },
    "desk": { cols: 20, rows: 31 },
    "large": { cols: 33, rows: 43 }
}

var sections = ["temps", "gauges", "inputs", "eff", "odo"]

var minimums = {
    "temps": { w: 4, h: 4 },
    "gauges": { w: 4, h: 10 },
    "inputs": { w: 4, h: 2 },
    "eff": { w: 4, h: 3 },
    "odo": { w: 6, h: 5 },
    "trip": { w: 4, h: 4 }
}

// The steps of a push before it gives up.
var pushSteps = 400

function isSection(kind) {
    return sections.indexOf(kind) >= 0
}

function minimum(kind) {
    var m = minimums[kind]
    return m ? { w: m.w, h: m.h } : { w: 3, h: 3 }
}

function copyPiece(p) {
    return { kind: p.kind, x: p.x, y: p.y, w: p.w, h: p.h }
}

function copy(lay) {
    return { cols: lay.cols, rows: lay.rows, pieces: lay.pieces.map(copyPiece) }
}

function overlaps(a, b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h
}

function isWhole(n) {
    return typeof n === "number" && isFinite(n) && Math.floor(n) === n
}

// Whether rectangle `r` (with a kind) may stand in for piece `i` (-1: a new
// piece).
function fits(lay, i, r) {
    if (!r || !isWhole(r.x) || !isWhole(r.y) || !isWhole(r.w) || !isWhole(r.h))
        return false
    var m = minimum(r.kind)
    if (r.w < m.w || r.h < m.h)
        return false
    if (r.x < 0 || r.y < 0 || r.x + r.w > lay.cols || r.y + r.h > lay.rows)
        return false
    for (var j = 0; j < lay.pieces.length; ++j) {
        if (j !== i && overlaps(lay.pieces[j], r))
            return false
    }
    return true
}

function valid(lay, shape, kinds) {
    var grid = grids[shape]
    if (!grid || lay === null || typeof lay !== "object" || !Array.isArray(lay.pieces))
        return false
    if (lay.cols !== grid.cols || lay.rows !== grid.rows)
        return false
    for (var k = 0; k < lay.pieces.length; ++k) {
        var p = lay.pieces[k]
        if (p === null || typeof p !== "object" || typeof p.kind !== "string" || kinds.indexOf(p.kind) < 0)
            return false
        var before = { cols: lay.cols, rows: lay.rows, pieces: lay.pieces.slice(0, k) }
        if (!fits(before, -1, p))
            return false
    }
    return true
}

function parse(text, shape, kinds) {
    if (!text)
        return null
    var lay
    try {
        lay = JSON.parse(text)
    } catch (e) {
        return null
    }
    return valid(lay, shape, kinds) ? copy(lay) : null
}

function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v))
}

function replaced(lay, i, r) {
    var out = copy(lay)
    out.pieces[i] = copyPiece(r)
    return out
}

function moved(lay, i, x, y) {
    var p = lay.pieces[i]
    if (!p)
        return null
    var r = copyPiece(p)
    r.x = clamp(Math.round(x), 0, lay.cols - p.w)
    r.y = clamp(Math.round(y), 0, lay.rows - p.h)
    return fits(lay, i, r) ? replaced(lay, i, r) : null
}

// Piece `i` at (x, row), the others pushed out of its way, down (dir 1) or
// up (-1), in array order and first in, first out.
function push(lay, i, x, row, dir) {
    var out = copy(lay)
    var moving = out.pieces[i]
    moving.x = x
    moving.y = row
    var queue = [i]
    var steps = 0
    while (queue.length > 0) {
        if (steps >= pushSteps)
            return null
        ++steps
        var a = out.pieces[queue.shift()]
        for (var j = 0; j < out.pieces.length; ++j) {
            var b = out.pieces[j]
            if (j === i || b === a || !overlaps(a, b))
                continue
            b.y = dir > 0 ? a.y + a.h : a.y - b.h
            if (b.y < 0 || b.y + b.h > out.rows || overlaps(b, moving))
                return null
            queue.push(j)
        }
    }
    for (var k = 0; k < out.pieces.length; ++k) {
        if (!fits(out, k, out.pieces[k]))
            return null
    }
    return out
}

// A move that pushes the pieces in the way up or down the grid.
function movedMakingRoom(lay, i, x, y) {
    var plain = moved(lay, i, x, y)
    if (plain)
        return plain
    var p = lay.pieces[i]
    if (!p)
        return null
    x = clamp(Math.round(x), 0, lay.cols - p.w)
    y = clamp(Math.round(y), 0, lay.rows - p.h)
    var first = y <= p.y ? 1 : -1
    var at = { kind: p.kind, x: x, y: y, w: p.w, h: p.h }
    var rowsToTry = [y]
    for (var j = 0; j < lay.pieces.length; ++j) {
        var b = lay.pieces[j]
        if (j === i || !overlaps(at, b))
            continue
        var row = first > 0 ? b.y : b.y + b.h - p.h
        if (row >= 0 && row <= lay.rows - p.h && rowsToTry.indexOf(row) < 0)
            rowsToTry.push(row)
    }
    // Nearest first; a stable sort keeps equal distances in their order.
    var order = rowsToTry.map(function (r, k) { return { row: r, k: k } })
    order.sort(function (a, c) {
        var d = Math.abs(a.row - y) - Math.abs(c.row - y)
        return d !== 0 ? d : a.k - c.k
    })
    for (var n = 0; n < order.length; ++n) {
        var done = push(lay, i, x, order[n].row, first) || push(lay, i, x, order[n].row, -first)
        if (done)
            return done
    }
    return null
}

function resized(lay, i, w, h) {
    var p = lay.pieces[i]
    if (!p)
        return null
    var m = minimum(p.kind)
    var r = copyPiece(p)
    r.w = Math.max(m.w, Math.min(lay.cols - p.x, Math.round(w)))
    r.h = Math.max(m.h, Math.min(lay.rows - p.y, Math.round(h)))
    return fits(lay, i, r) ? replaced(lay, i, r) : null
}

function freeSpot(lay, kind, w, h) {
    for (var y = 0; y + h <= lay.rows; ++y) {
        for (var x = 0; x + w <= lay.cols; ++x) {
            if (fits(lay, -1, { kind: kind, x: x, y: y, w: w, h: h }))
                return { x: x, y: y }
        }
    }
    return null
}

function added(lay, kind) {
    var m = minimum(kind)
    var spot = freeSpot(lay, kind, m.w, m.h)
    if (!spot)
        return null
    var out = copy(lay)
    out.pieces.push({ kind: kind, x: spot.x, y: spot.y, w: m.w, h: m.h })
    return out
}

function removed(lay, i) {
    var out = copy(lay)
    out.pieces.splice(i, 1)
    return out
}

function withKind(lay, i, kind) {
    var p = lay.pieces[i]
    if (!p)
        return null
    var r = copyPiece(p)
    r.kind = kind
    return fits(lay, i, r) ? replaced(lay, i, r) : null
}

function piece(kind, x, y, w, h) {
    return { kind: kind, x: x, y: y, w: w, h: h }
}

function grid(shape, pieces) {
    var g = grids[shape]
    return { cols: g.cols, rows: g.rows, pieces: pieces }
}

// Widgets n from `first` on, `count` of them, on a grid of `across` columns
// of w by h cells starting at (x0, y0).
function widgetGrid(widgets, first, count, across, x0, y0, w, h) {
    var out = []
    for (var n = 0; n < count; ++n)
        out.push(piece(widgets[first + n], x0 + w * (n % across), y0 + h * Math.floor(n / across), w, h))
    return out
}

function defaults(shape, widgets) {
    switch (shape) {
    case "portrait":
        return grid(shape, [piece("temps", 0, 0, 6, 4), piece("gauges", 0, 4, 6, 22), piece("inputs", 0, 26, 6, 2),
                            piece("eff", 0, 28, 6, 3), piece("odo", 0, 31, 6, 5)])
    case "landscape":
        return grid(shape, [piece("gauges", 0, 0, 5, 14), piece("inputs", 0, 14, 5, 2), piece("temps", 5, 0, 8, 4),
                            piece("eff", 5, 4, 8, 3), piece(widgets[0], 5, 7, 4, 4), piece(widgets[1], 9, 7, 4, 4),
                            piece("odo", 5, 11, 8, 5)])
    case "desk":
        return grid(shape, [piece("gauges", 0, 0, 6, 29), piece("inputs", 0, 29, 6, 2), piece("temps", 6, 0, 14, 4),
                            piece("eff", 6, 4, 14, 3), piece("odo", 6, 25, 14, 6)]
                    .concat(widgetGrid(widgets, 0, 6, 2, 6, 7, 7, 6)))
    case "large":
        return grid(shape, [piece("gauges", 0, 0, 9, 40), piece("inputs", 0, 40, 9, 3), piece("temps", 9, 0, 8, 7),
                            piece("eff", 17, 0, 8, 7), piece("odo", 25, 0, 8, 7)]
                    .concat(widgetGrid(widgets, 0, 6, 3, 9, 7, 8, 18)))
    }
    return null
}

// The built-in looks of a shape, the default ("classic") first.
function candidates(shape, widgets) {
    var out = [{ name: "classic", layout: defaults(shape, widgets) }]
    switch (shape) {
    case "portrait":
        out.push({ name: "graphs", layout: grid(shape, [
            piece("temps", 0, 0, 6, 4), piece("gauges", 0, 4, 6, 14), piece("inputs", 0, 18, 6, 2),
            piece(widgets[0], 0, 20, 3, 7), piece(widgets[1], 3, 20, 3, 7), piece("eff", 0, 27, 6, 3),
            piece("odo", 0, 30, 6, 6)]) })
        out.push({ name: "minimal", layout: grid(shape, [
            piece("gauges", 0, 0, 6, 26), piece("inputs", 0, 26, 6, 2), piece("odo", 0, 28, 6, 5),
            piece("range", 0, 33, 6, 3)]) })
        break
    case "landscape":
        out.push({ name: "graphs", layout: grid(shape, [
            piece("gauges", 0, 0, 5, 14), piece("inputs", 0, 14, 5, 2), piece("temps", 5, 0, 8, 4),
            piece(widgets[0], 5, 4, 4, 6), piece(widgets[1], 9, 4, 4, 6), piece("odo", 5, 10, 8, 6)]) })
        out.push({ name: "wide gauges", layout: grid(shape, [
            piece("gauges", 0, 0, 7, 14), piece("inputs", 0, 14, 7, 2), piece("temps", 7, 0, 6, 4),
            piece("eff", 7, 4, 6, 3), piece("odo", 7, 7, 6, 5), piece(widgets[0], 7, 12, 6, 4)]) })
        break
    case "desk":
        out.push({ name: "graphs", layout: grid(shape, [
            piece("gauges", 0, 0, 6, 29), piece("inputs", 0, 29, 6, 2), piece("temps", 6, 0, 14, 4),
            piece("odo", 6, 24, 14, 7)].concat(widgetGrid(widgets, 0, 8, 2, 6, 4, 7, 5))) })
        out.push({ name: "wide gauges", layout: grid(shape, [
            piece("gauges", 0, 0, 9, 29), piece("inputs", 0, 29, 9, 2), piece("temps", 9, 0, 11, 4),
            piece("eff", 9, 4, 11, 3), piece("odo", 9, 7, 11, 5), piece(widgets[0], 9, 12, 5, 9),
            piece(widgets[1], 14, 12, 6, 9), piece(widgets[2], 9, 21, 5, 10), piece(widgets[3], 14, 21, 6, 10)]) })
        break
    case "large":
        out.push({ name: "readouts", layout: grid(shape, [
            piece("gauges", 0, 0, 9, 40), piece("inputs", 0, 40, 9, 3), piece("temps", 9, 0, 12, 7),
            piece("eff", 21, 0, 12, 7), piece(widgets[0], 9, 7, 8, 29), piece(widgets[1], 17, 7, 8, 29),
            piece(widgets[2], 25, 7, 8, 29), piece("odo", 9, 36, 24, 7)]) })
        out.push({ name: "graph wall", layout: grid(shape, [
            piece("gauges", 0, 0, 9, 40), piece("inputs", 0, 40, 9, 3), piece("temps", 9, 0, 8, 7),
            piece("eff", 17, 0, 8, 7), piece("odo", 25, 0, 8, 7)].concat(widgetGrid(widgets, 0, 12, 4, 9, 7, 6, 12))) })
        break
    default:
        return []
    }
    return out
}

// The screen shape of a page of this size: landscape when clearly wider
// than high, and among those the desk and large shapes when the body beside
// the gauge column has room for them.
function shapeOf(width, height) {
    if (!(width > 1.25 * height))
        return "portrait"
    var bodyW = width - 28
    var bodyH = height - 28
    var gaugeColumn = Math.round(Math.max(360, Math.min(0.6 * bodyW, 0.5 * bodyH)))
    var beside = bodyW - gaugeColumn - 24
    if (beside >= 1050 && bodyH >= 700)
        return "large"
    if (beside >= 700 && bodyH >= 600)
        return "desk"
    return "landscape"
}

// The pieces' geometry on a grid item of this size: a piece is x cell widths
// in and y cell heights down, its size the cells less one gap.
function rect(lay, p, width, height, gap) {
    var cw = (width + gap) / lay.cols
    var ch = (height + gap) / lay.rows
    return { x: p.x * cw, y: p.y * ch, width: p.w * cw - gap, height: p.h * ch - gap }
}

function samePieces(a, b) {
    if (!a || !b || a.pieces.length !== b.pieces.length)
        return false
    for (var k = 0; k < a.pieces.length; ++k) {
        var p = a.pieces[k], q = b.pieces[k]
        if (p.kind !== q.kind || p.x !== q.x || p.y !== q.y || p.w !== q.w || p.h !== q.h)
            return false
    }
    return true
}

// The chooser's arrangement of `looks` previews of a dashWidth by dashHeight
// dashboard in a width by height overlay: the columns with the largest
// scale, the fewest on a tie.
function chooserColumns(looks, width, height, dashWidth, dashHeight) {
    var best = { cols: 1, scale: -Infinity }
    for (var c = 1; c <= Math.max(1, looks); ++c) {
        var r = Math.ceil(looks / c)
        var s = Math.min(((width - 32 - 12 * (c - 1)) / c) / dashWidth,
                         (((height - 32 - 88 - 12 * r) / r) - 22) / dashHeight)
        if (s > best.scale)
            best = { cols: c, scale: s }
    }
    return { cols: best.cols, scale: Math.max(0.05, best.scale) }
}
