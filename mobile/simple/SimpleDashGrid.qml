// The dashboard's grid: draws the pieces of a layout (sections by their
// component, widgets by one shared component) and, while editing, lets the
// rider move, push, resize, remove and re-kind them. Nothing changes before
// the finger lifts: a drag shows where everything would land, and the
// finished layout is handed on through `edited`.
import QtQuick

import "DashLayout.js" as DashLayout

Item {
    id: grid

    property var layout: ({ cols: 1, rows: 1, pieces: [] })
    property int gap: 12
    // Readouts drawn as framed tiles (the large shape).
    property bool framed: false
    property color lineColor: "white"
    // Kind to component, for the sections.
    property var components: ({})
    property Component widgetComponent: null
    property bool editing: false
    property int handleSize: 30
    property int handleReach: 9
    property color accent: "orange"
    property color refused: "#8a1fb0"
    // Kind to the title a handle shows.
    property var titles: ({})
    // A dark ground under every piece, so its figures read over a picture.
    property bool scrim: false

    signal edited(var layout)
    signal kindAsked(int index)

    // The drag under way: the piece, "move" or "resize", the finger's offset,
    // the layout it would land in (null until one worked) and whether the
    // current position is refused.
    property int dragIndex: -1
    property string dragMode: ""
    property real dragDx: 0
    property real dragDy: 0
    property var landing: null
    property bool dragRefused: false
    readonly property var shown: landing !== null ? landing : layout
    readonly property real cellW: (width + gap) / Math.max(1, layout.cols)
    readonly property real cellH: (height + gap) / Math.max(1, layout.rows)

    function moved(i, x, y) { return DashLayout.moved(layout, i, x, y) }
    function movedMakingRoom(i, x, y) { return DashLayout.movedMakingRoom(layout, i, x, y) }
    function resized(i, w, h) { return DashLayout.resized(layout, i, w, h) }
    function removed(i) { return DashLayout.removed(layout, i) }
    function withKind(i, kind) { return DashLayout.withKind(layout, i, kind) }
    function added(kind) { return DashLayout.added(layout, kind) }

    function rectOf(lay, i) {
        if (!lay || i < 0 || i >= lay.pieces.length)
            return { x: 0, y: 0, width: 0, height: 0 }
        return DashLayout.rect(lay, lay.pieces[i], width, height, gap)
    }

    function startDrag(i, mode) {
        dragIndex = i
        dragMode = mode
        dragDx = 0
        dragDy = 0
        landing = null
        dragRefused = false
    }

    // The layout as it would be if the finger lifted now.
    function dragTo(dx, dy) {
        dragDx = dx
        dragDy = dy
        const p = layout.pieces[dragIndex]
        const cx = Math.round(dx / cellW)
        const cy = Math.round(dy / cellH)
        const next = dragMode === "move" ? DashLayout.movedMakingRoom(layout, dragIndex, p.x + cx, p.y + cy)
                                         : DashLayout.resized(layout, dragIndex, p.w + cx, p.h + cy)
        dragRefused = next === null
        if (next !== null)
            landing = next
    }

    function endDrag() {
        const done = landing
        dragIndex = -1
        dragMode = ""
        landing = null
        dragRefused = false
        if (done !== null && !DashLayout.samePieces(done, layout))
            edited(done)
    }

    // ----- Pieces ------------------------------------------------------------

    Repeater {
        model: grid.layout.pieces.length

        Item {
            id: slot
            objectName: "dashSlot" + index
            readonly property var p: index < grid.shown.pieces.length ? grid.shown.pieces[index] : null
            readonly property var r: grid.rectOf(grid.shown, index)
            readonly property bool section: p !== null && DashLayout.isSection(p.kind)
            readonly property bool fills: !section || p.kind === "gauges"
            readonly property bool boxed: grid.framed && section && p.kind !== "gauges" && p.kind !== "inputs"
            readonly property int inset: boxed ? 12 : 0

            x: r.x
            y: r.y
            width: r.width
            height: r.height
            // A section never draws over its neighbours.
            clip: true

            Rectangle {
                visible: slot.boxed
                anchors.fill: parent
                color: "transparent"
                radius: 3
                border.width: 1
                border.color: grid.lineColor
                opacity: 0.35
            }

            // Dark enough that a dimmed part still reads over a bright
            // picture; the picture shows whole between the pieces.
            Rectangle {
                objectName: "dashScrim"
                visible: grid.scrim
                anchors.fill: parent
                color: "black"
                opacity: 0.85
                radius: 3
            }

            Loader {
                id: loader
                readonly property string kind: slot.p !== null ? slot.p.kind : ""
                readonly property int piece: index
                readonly property real room: slot.height - 2 * slot.inset
                // A section taller than its cells is drawn smaller, whole,
                // rather than cut at the slot's edge.
                readonly property real fit: !slot.fills && item && room > 0 && item.implicitHeight > room
                                            ? room / item.implicitHeight : 1
                transformOrigin: Item.TopLeft
                scale: fit
                x: slot.inset
                width: (slot.width - 2 * slot.inset) / fit
                height: slot.fills ? room : Math.min(item ? item.implicitHeight : 0, room / fit)
                y: slot.fills ? slot.inset : (slot.height - height * fit) / 2
                sourceComponent: slot.section ? (grid.components[kind] || null) : grid.widgetComponent
                onLoaded: {
                    if (item.kind !== undefined)
                        item.kind = Qt.binding(() => loader.kind)
                    if (item.piece !== undefined)
                        item.piece = Qt.binding(() => loader.piece)
                }
            }
        }
    }

    // ----- Editing -----------------------------------------------------------

    Item {
        id: cellLines
        anchors.fill: parent
        visible: grid.editing
        opacity: 0.12

        Repeater {
            model: grid.editing ? Math.max(0, grid.layout.cols - 1) : 0
            Rectangle {
                x: (index + 1) * grid.cellW - grid.gap / 2
                width: 1
                height: grid.height
                color: grid.lineColor
            }
        }
        Repeater {
            model: grid.editing ? Math.max(0, grid.layout.rows - 1) : 0
            Rectangle {
                y: (index + 1) * grid.cellH - grid.gap / 2
                height: 1
                width: grid.width
                color: grid.lineColor
            }
        }
    }

    Rectangle {
        objectName: "dashLanding"
        readonly property var r: grid.rectOf(grid.landing, grid.dragIndex)
        visible: grid.editing && grid.landing !== null && grid.dragIndex >= 0
        x: r.x
        y: r.y
        width: r.width
        height: r.height
        color: Qt.rgba(grid.accent.r, grid.accent.g, grid.accent.b, 0.25)
        border.width: 2
        border.color: grid.accent
    }

    Repeater {
        model: grid.editing ? grid.layout.pieces.length : 0

        Rectangle {
            id: handle
            objectName: "dashHandle" + index
            readonly property bool dragged: grid.dragIndex === index
            readonly property var home: grid.rectOf(dragged ? grid.layout : grid.shown, index)
            readonly property string kind: index < grid.layout.pieces.length ? grid.layout.pieces[index].kind : ""

            x: home.x + (dragged && grid.dragMode === "move" ? grid.dragDx : 0)
            y: home.y + (dragged && grid.dragMode === "move" ? grid.dragDy : 0)
            width: Math.max(24, home.width + (dragged && grid.dragMode === "resize" ? grid.dragDx : 0))
            height: Math.max(24, home.height + (dragged && grid.dragMode === "resize" ? grid.dragDy : 0))
            z: dragged ? 2 : 1
            color: Qt.rgba(0, 0, 0, 0.55)
            border.width: 2
            border.color: dragged && grid.dragRefused ? grid.refused : grid.accent

            Text {
                anchors.centerIn: parent
                text: grid.titles[handle.kind] !== undefined ? grid.titles[handle.kind] : handle.kind
                color: grid.accent
                font.pixelSize: 12
                font.bold: true
                font.letterSpacing: 2
            }

            // A press that moves 10 pixels starts a move; one that does not
            // is a tap and asks for another kind.
            MouseArea {
                anchors.fill: parent
                property point start
                property bool moving: false
                onPressed: mouse => {
                    start = mapToItem(grid, mouse.x, mouse.y)
                    moving = false
                }
                onPositionChanged: mouse => {
                    const at = mapToItem(grid, mouse.x, mouse.y)
                    const dx = at.x - start.x
                    const dy = at.y - start.y
                    if (!moving && Math.abs(dx) + Math.abs(dy) >= 10) {
                        moving = true
                        grid.startDrag(index, "move")
                    }
                    if (moving)
                        grid.dragTo(dx, dy)
                }
                onReleased: {
                    if (moving)
                        grid.endDrag()
                    else
                        grid.kindAsked(index)
                    moving = false
                }
                onCanceled: {
                    if (moving)
                        grid.endDrag()
                    moving = false
                }
            }

            Rectangle {
                objectName: "dashResize" + index
                width: grid.handleSize
                height: grid.handleSize
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: Qt.rgba(0, 0, 0, 0.55)
                border.width: 2
                border.color: parent.border.color
                Text {
                    anchors.centerIn: parent
                    text: "\u21F2"
                    color: grid.accent
                    font.pixelSize: 16
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -grid.handleReach
                    property point start
                    onPressed: mouse => {
                        start = mapToItem(grid, mouse.x, mouse.y)
                        grid.startDrag(index, "resize")
                    }
                    onPositionChanged: mouse => {
                        const at = mapToItem(grid, mouse.x, mouse.y)
                        grid.dragTo(at.x - start.x, at.y - start.y)
                    }
                    onReleased: grid.endDrag()
                    onCanceled: grid.endDrag()
                }
            }

            Rectangle {
                objectName: "dashRemove" + index
                width: grid.handleSize
                height: grid.handleSize
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.rightMargin: handle.height < 2 * grid.handleSize + 6 ? grid.handleSize + 6 : 0
                color: Qt.rgba(0, 0, 0, 0.55)
                border.width: 2
                border.color: parent.border.color
                Text {
                    anchors.centerIn: parent
                    text: "\u00D7"
                    color: grid.accent
                    font.pixelSize: 18
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -grid.handleReach
                    onClicked: grid.edited(grid.removed(index))
                }
            }
        }
    }
}
