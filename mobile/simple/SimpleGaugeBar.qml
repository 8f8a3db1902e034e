// A segmented bar: cells from the start that light up to the value, each in
// the colour its share of full scale has on the bar's ramp, so a bar past
// its nominal point turns purple. Colours and lit cells come from
// `DashInstruments`, the same ramps the speedometer draws with; the cells
// are drawn as one picture (`GaugeCells`).
import QtQuick

import Morvek.ruxo.dashinstruments 1.0
import Morvek.ruxo.gaugecells 1.0

GaugeCells {
    id: bar

    // 0..1 of full scale.
    property real value: 0
    // "red", "load" or "temp".
    property string scheme: "load"
    // 1: never turns purple.
    property real nominal: 0.75
    // Colours the scale end to start, for a meter where full is good.
    property bool reversed: false

    readonly property var colors: DashInstruments.barColors(scheme, nominal, reversed, cells)
    readonly property real pitch: (horizontal ? width : height) / Math.max(1, cells)
    readonly property real gap: Math.max(1, pitch * gapFrac)
    readonly property real halo: Math.min(3, gap * 0.3)

    cells: 24
    gapFrac: horizontal ? 0.18 : 0.42
    lit: DashInstruments.litCells(value, cells)
    litColors: colors.lit
    unlitColors: colors.unlit

    // The colour cell `i` shows now.
    function cellColor(i) {
        return i < lit ? colors.lit[i] : colors.unlit[i]
    }
}
