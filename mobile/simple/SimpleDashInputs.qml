// The dashboard's throttle and regen inputs.
import QtQuick

Column {
    id: inputs

    property var dash: null
    property string kind: "inputs"
    property int piece: -1

    spacing: 4

    Item {
        width: inputs.width
        height: 30
        opacity: inputs.dash.att.throttle.opacity
        Behavior on opacity { NumberAnimation { duration: 350 } }
        Text {
            id: throttleLabel
            text: "THROTTLE " + Math.round(inputs.dash.throttle * 100) + "%"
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
            value: inputs.dash.throttle
        }
    }

    Item {
        width: inputs.width
        height: 30
        opacity: inputs.dash.att.regen.opacity
        Behavior on opacity { NumberAnimation { duration: 350 } }
        Text {
            objectName: "regenText"
            text: "REGEN " + Math.round(inputs.dash.regenA) + " A · " + inputs.dash.regenKw.toFixed(1) + " kW"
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
            value: inputs.dash.regenIn
        }
    }
}
