// The dashboard's efficiency strip: the energy use against the rider's
// best, a target or the motor's own efficiency; a tap switches between them.
import QtQuick

import Morvek.ruxo.dashlabel 1.0
import Morvek.ruxo.dashglide 1.0

Column {
    id: eff

    property var dash: null
    property string kind: "eff"
    property int piece: -1

    spacing: 4
    DashGlide on opacity { to: dash.att.efficiency.opacity }

    Row {
        spacing: 8
        DashLabel {
            text: "EFFICIENCY"
            color: eff.dash.mainColor
            font.pixelSize: 13
            font.bold: true
            font.letterSpacing: 3
        }
        DashLabel {
            objectName: "effLabel"
            text: "· " + eff.dash.effLabel
            color: eff.dash.labelColor
            font.pixelSize: 13
        }
        DashLabel {
            objectName: "effUse"
            text: (eff.dash.ride.whKm > 0 ? (eff.dash.ride.whKm / eff.dash.unitFactor).toFixed(1) : "--") + " " + eff.dash.useUnit
            color: eff.dash.mainColor
            font.pixelSize: 13
            font.bold: true
        }
    }

    Item {
        width: eff.width
        height: 18
        SimpleGaugeBar {
            anchors.fill: parent
            horizontal: true
            cells: 40
            scheme: eff.dash.tempScheme
            nominal: 1
            reversed: eff.dash.goodReversed
            value: 1
        }
        Rectangle {
            objectName: "effMarker"
            x: eff.dash.ride.efficiency * parent.width - 1
            width: 2
            height: parent.height + 4
            y: -2
            color: "white"
        }
    }

    Item {
        width: eff.width
        height: 14
        Repeater {
            model: [0, 0.5, 1]
            DashLabel {
                x: Math.max(0, Math.min(eff.width - width, modelData * eff.width - width / 2))
                text: Math.round(modelData * 100) + "%"
                color: eff.dash.labelColor
                font.pixelSize: 10
            }
        }
    }

    TapHandler {
        onTapped: eff.dash.nextEffMode()
    }
}
