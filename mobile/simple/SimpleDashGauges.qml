// The dashboard's five vertical gauges, tapering from the speed in the
// middle: phase amps, power, speed, motor RPM and battery amps, each purple
// past what the vehicle sustains.
import QtQuick

Item {
    id: gauges

    property var dash: null
    property string kind: "gauges"
    property int piece: -1

    readonly property var shares: [0.5, 0.78, 1.0, 0.78, 0.5]
    readonly property real unitWidth: (width - 4 * 14) / 3.56
    readonly property var columns: [
        { unit: "A", name: "PHASE", value: dash.phaseA, full: dash.phaseAMax, decimals: 0, nominal: dash.phaseNom, part: "phase" },
        { unit: "KW", name: "POWER", value: dash.powerKw, full: dash.powerKwMax, decimals: 1, nominal: dash.powerNom, part: "power" },
        { unit: dash.imperial ? "MPH" : "KMH", name: "SPEED", value: dash.speedKmh * dash.unitFactor,
          full: dash.speedKmhMax * dash.unitFactor, decimals: 1, nominal: dash.speedNom, part: "speed" },
        { unit: "RPM", name: "MOTOR", value: dash.rpm, full: dash.rpmMax, decimals: 0, nominal: dash.rpmNom, part: "rpm" },
        { unit: "A", name: "BATT", value: dash.battA, full: dash.battAMax, decimals: 1, nominal: dash.battNom, part: "batt" }
    ]

    implicitHeight: 300

    Row {
        anchors.fill: parent
        spacing: 14

        Repeater {
            model: 5

            Column {
                id: column
                objectName: "gauge_" + gauges.columns[index].name
                readonly property var g: gauges.columns[index]
                width: gauges.unitWidth * gauges.shares[index]
                height: gauges.height
                spacing: 2
                opacity: gauges.dash.att[g.part].opacity
                SimpleDashFade on opacity {}

                Text {
                    id: unitText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: column.g.unit
                    color: gauges.dash.mainColor
                    font.pixelSize: 17
                    font.bold: true
                }
                Text {
                    id: nameText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: column.g.name
                    color: gauges.dash.labelColor
                    font.pixelSize: 11
                }
                Text {
                    id: figureText
                    objectName: "gaugeFigure"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    // Narrow columns shrink the figure rather than cut it.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    text: Number(column.g.value).toFixed(column.g.decimals)
                    color: gauges.dash.mainColor
                    font.pixelSize: 26
                    font.bold: true
                }
                Text {
                    id: fullText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Number(column.g.full).toFixed(column.g.decimals)
                    color: gauges.dash.labelColor
                    opacity: 0.8
                    font.pixelSize: 12
                }
                SimpleGaugeBar {
                    objectName: "gaugeBar"
                    width: parent.width
                    height: Math.max(0, column.height - unitText.height - nameText.height - figureText.height
                                        - fullText.height - 4 * column.spacing)
                    cells: 26
                    scheme: gauges.dash.gaugeScheme
                    nominal: column.g.nominal
                    value: column.g.value / Math.max(1e-6, column.g.full)
                }
            }
        }
    }
}
