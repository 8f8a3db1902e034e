// A segmented bar: cells from the start that light up to the value, each in
// the colour its share of full scale has on the bar's ramp, so a bar past
// its nominal point turns purple. Colours and lit cells come from
// `DashInstruments`, the same ramps the speedometer draws with.
import QtQuick

import Morvek.ruxo.dashinstruments 1.0

Item {
    id: bar

    // 0..1 of full scale.
    property real value: 0
    property int cells: 24
    property bool horizontal: false
    // "red", "load" or "temp".
    property string scheme: "load"
    // 1: never turns purple.
    property real nominal: 0.75
    // Colours the scale end to start, for a meter where full is good.
    property bool reversed: false
    property bool glow: true
    property real gapFrac: horizontal ? 0.18 : 0.42

    readonly property int lit: DashInstruments.litCells(value, cells)
    readonly property var colors: DashInstruments.barColors(scheme, nominal, reversed, cells)
    readonly property real pitch: (horizontal ? width : height) / Math.max(1, cells)
    readonly property real gap: Math.max(1, pitch * gapFrac)
    readonly property real halo: Math.min(3, gap * 0.3)

    // The colour cell `i` shows now.
    function cellColor(i) {
        return i < lit ? colors.lit[i] : colors.unlit[i]
    }

    Repeater {
        model: bar.cells

        Item {
            readonly property bool on: index < bar.lit
            readonly property color shade: on ? bar.colors.lit[index] : bar.colors.unlit[index]
            x: bar.horizontal ? index * bar.pitch : 0
            y: bar.horizontal ? 0 : bar.height - (index + 1) * bar.pitch
            width: bar.horizontal ? bar.pitch - bar.gap : bar.width
            height: bar.horizontal ? bar.height : bar.pitch - bar.gap

            Rectangle {
                visible: parent.on && bar.glow && bar.halo >= 0.75
                anchors.fill: parent
                anchors.margins: -bar.halo
                radius: 1.5 + bar.halo
                color: parent.shade
                opacity: 0.22
            }

            Rectangle {
                anchors.fill: parent
                radius: 1.5
                color: parent.shade
            }
        }
    }
}
