// The dashboard's five vertical gauges, tapering from the speed in the
// middle: phase amps, power, speed, motor RPM and battery amps, each purple
// past what the vehicle sustains.
import QtQuick

import Morvek.ruxo.dashlabel 1.0
import Morvek.ruxo.dashglide 1.0

Item {
    id: gauges

    property var dash: null
    property string kind: "gauges"
    property int piece: -1

    readonly property var shares: [0.5, 0.78, 1.0, 0.78, 0.5]
    readonly property real unitWidth: (width - 4 * 14) / 3.56
    // What each column shows; its figures are read by name from the dash, so
    // a reply touches a column only where its own figures moved.
    readonly property var columns: [
        { unit: "A", name: "PHASE", value: "phaseA", full: "phaseAMax", decimals: 0, nominal: "phaseNom", part: "phase" },
        { unit: "KW", name: "POWER", value: "powerKw", full: "powerKwMax", decimals: 1, nominal: "powerNom", part: "power" },
        { unit: "KMH", name: "SPEED", value: "speedKmh", full: "speedKmhMax", decimals: 1, nominal: "speedNom", part: "speed" },
        { unit: "RPM", name: "MOTOR", value: "rpm", full: "rpmMax", decimals: 0, nominal: "rpmNom", part: "rpm" },
        { unit: "A", name: "BATT", value: "battA", full: "battAMax", decimals: 1, nominal: "battNom", part: "batt" }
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
                // Speed in the rider's units.
                readonly property real factor: g.part === "speed" ? gauges.dash.unitFactor : 1
                readonly property real value: gauges.dash.ride[g.value] * factor
                readonly property real full: gauges.dash.ride[g.full] * factor
                width: gauges.unitWidth * gauges.shares[index]
                height: gauges.height
                spacing: 2
                DashGlide on opacity { to: gauges.dash.att[g.part].opacity }

                DashLabel {
                    id: unitText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: column.g.part === "speed" && gauges.dash.imperial ? "MPH" : column.g.unit
                    color: gauges.dash.mainColor
                    font.pixelSize: 17
                    font.bold: true
                }
                DashLabel {
                    id: nameText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: column.g.name
                    color: gauges.dash.labelColor
                    font.pixelSize: 11
                }
                DashLabel {
                    id: figureText
                    objectName: "gaugeFigure"
                    width: parent.width
                    height: figureFit.height
                    horizontalAlignment: Text.AlignHCenter
                    text: Number(column.value).toFixed(column.g.decimals)
                    color: gauges.dash.mainColor
                    font.pixelSize: figureFit.fontInfo.pixelSize
                    font.bold: true
                }
                // Narrow columns shrink the figure rather than cut it. The
                // size that fits is searched on the figure's shape, its
                // digits as zeros (the font's digits are all as wide), so
                // only a digit more or less or another width searches again,
                // not every new value: the search lays the text out several
                // times.
                Text {
                    id: figureFit
                    objectName: "gaugeFigureFit"
                    visible: false
                    width: parent.width
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    text: figureText.text.replace(/[0-9]/g, "0")
                    font.pixelSize: 26
                    font.bold: true
                }
                DashLabel {
                    id: fullText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Number(column.full).toFixed(column.g.decimals)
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
                    nominal: gauges.dash.ride[column.g.nominal]
                    value: column.value / Math.max(1e-6, column.full)
                }
            }
        }
    }
}
