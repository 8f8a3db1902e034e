// The dashboard's throttle and regen inputs, side by side.
import QtQuick

import Morvek.ruxo.dashlabel 1.0
import Morvek.ruxo.dashglide 1.0

Row {
    id: inputs

    property var dash: null
    property string kind: "inputs"
    property int piece: -1

    spacing: 14

    Repeater {
        model: 2

        Item {
            readonly property bool regen: index === 1
            width: (inputs.width - inputs.spacing) / 2
            height: 32
            DashGlide on opacity { to: regen ? inputs.dash.att.regen.opacity : inputs.dash.att.throttle.opacity }

            DashLabel {
                objectName: parent.regen ? "regenText" : "throttleText"
                width: parent.width
                elide: Text.ElideRight
                text: parent.regen ? "REGEN " + Math.round(inputs.dash.ride.regenA) + " A · "
                                     + inputs.dash.ride.regenKw.toFixed(1) + " kW"
                                   : "THROTTLE " + Math.round(inputs.dash.throttle * 100) + "%"
                color: inputs.dash.labelColor
                font.pixelSize: 11
                font.letterSpacing: 1
            }
            SimpleGaugeBar {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 11
                horizontal: true
                cells: 22
                nominal: 1
                scheme: inputs.dash.gaugeScheme
                value: parent.regen ? inputs.dash.regenIn : inputs.dash.throttle
            }
        }
    }
}
