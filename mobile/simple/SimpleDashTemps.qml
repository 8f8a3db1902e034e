// The dashboard's temperatures: motor and controller against their caps.
import QtQuick

import Morvek.ruxo.dashlabel 1.0
import Morvek.ruxo.dashglide 1.0

Row {
    id: temps

    property var dash: null
    property string kind: "temps"
    property int piece: -1

    spacing: 16

    Repeater {
        model: [
            { name: "ENGINE TEMP", key: "engineTemp", cap: "engineTempMax", part: "motorTemp" },
            { name: "CONTROLLER TEMP", key: "ctrlTemp", cap: "ctrlTempMax", part: "ctrlTemp" }
        ]

        Column {
            width: (temps.width - temps.spacing) / 2
            spacing: 4
            DashGlide on opacity { to: temps.dash.att[modelData.part].opacity }

            DashLabel {
                width: parent.width
                text: modelData.name
                color: temps.dash.mainColor
                font.pixelSize: 15
                font.bold: true
                font.letterSpacing: 2
                elide: Text.ElideRight
            }
            SimpleGaugeBar {
                width: parent.width
                height: 18
                horizontal: true
                cells: 20
                scheme: temps.dash.tempScheme
                nominal: temps.dash.night ? 0.85 : 1
                value: temps.dash.ride[modelData.key] / Math.max(1e-6, temps.dash.ride[modelData.cap])
            }
            // The temperature, with its cap beside it.
            Item {
                width: parent.width
                height: figure.implicitHeight
                DashLabel {
                    id: figure
                    text: Math.round(temps.dash.ride[modelData.key]) + "°C"
                    color: temps.dash.mainColor
                    font.pixelSize: 30
                    font.bold: true
                }
                DashLabel {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    text: Math.round(temps.dash.ride[modelData.cap]) + "°C"
                    color: temps.dash.labelColor
                    font.pixelSize: 12
                }
            }
        }
    }
}
