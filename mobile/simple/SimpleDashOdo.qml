// The dashboard's odometers with the battery: the trip (held, it starts a
// new one), the total doubling as the fault light, the battery temperature
// and ride mode, and the charge.
import QtQuick

import Morvek.ruxo.simpletheme 1.0
import Morvek.ruxo.dashlabel 1.0
import Morvek.ruxo.dashglide 1.0

Item {
    id: odo

    property var dash: null
    property string kind: "odo"
    property int piece: -1

    implicitHeight: Math.max(left.implicitHeight, middle.implicitHeight, right.implicitHeight)

    Column {
        id: left
        spacing: 2
        DashGlide on opacity { to: odo.dash.att.odometers.opacity }

        Item {
            width: trip.width
            height: trip.height
            SimpleOdometer {
                id: trip
                objectName: "dashTripOdometer"
                number: odo.dash.ride.tripKm * odo.dash.unitFactor
                decimals: 1
                cellSize: 30
                textColor: odo.dash.mainColor
            }
            // Held, it starts a new trip.
            MouseArea {
                anchors.fill: parent
                onPressAndHold: odo.dash.resetTrip()
            }
        }
        DashLabel {
            text: odo.dash.imperial ? "TRIP MI" : "TRIP KM"
            color: odo.dash.labelColor
            font.pixelSize: 11
            font.letterSpacing: 2
        }
        Item {
            width: total.width
            height: total.height
            SimpleOdometer {
                id: total
                objectName: "dashTotalOdometer"
                visible: !faultPanel.visible
                number: odo.dash.ride.totalKm * odo.dash.unitFactor
                decimals: 1
                cellSize: 24
                textColor: odo.dash.mainColor
            }
            Rectangle {
                id: faultPanel
                objectName: "dashFaultPanel"
                visible: odo.dash.ride.fault !== "" && odo.dash.faultFlash
                width: Math.max(total.width, faultText.implicitWidth + 12)
                height: total.height
                radius: 4
                color: odo.dash.faultPurple
                DashLabel {
                    id: faultText
                    objectName: "dashFaultText"
                    anchors.centerIn: parent
                    text: odo.dash.ride.fault
                    color: "white"
                    font.pixelSize: 15
                    font.bold: true
                }
            }
        }
        DashLabel {
            text: odo.dash.imperial ? "TOTAL MI" : "TOTAL KM"
            color: odo.dash.labelColor
            font.pixelSize: 11
            font.letterSpacing: 2
        }
    }

    Column {
        id: middle
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        DashGlide on opacity { to: odo.dash.att.battery.opacity }

        DashLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "BAT TEMP"
            color: odo.dash.labelColor
            font.pixelSize: 11
            font.letterSpacing: 2
        }
        DashLabel {
            objectName: "dashBatTemp"
            anchors.horizontalCenter: parent.horizontalCenter
            text: odo.dash.battTempKnown ? Math.round(odo.dash.battTemp) + "°C" : "--"
            color: odo.dash.mainColor
            font.pixelSize: 20
            font.bold: true
        }
        Rectangle {
            objectName: "dashModeFrame"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: odo.dash.modeNow.name !== undefined && odo.dash.modeNow.name !== ""
            width: modeText.implicitWidth + 16
            height: modeText.implicitHeight + 8
            color: "transparent"
            border.width: 2
            border.color: SimpleTheme.modeColor(odo.dash.modeNow)
            radius: 3
            DashLabel {
                id: modeText
                anchors.centerIn: parent
                text: odo.dash.modeNow.name !== undefined ? String(odo.dash.modeNow.name).toUpperCase() : ""
                color: SimpleTheme.modeColor(odo.dash.modeNow)
                font.pixelSize: 13
                font.bold: true
                font.letterSpacing: 2
            }
        }
    }

    Column {
        id: right
        anchors.right: parent.right
        spacing: 4
        width: Math.min(140, odo.width / 3)
        DashGlide on opacity { to: odo.dash.att.battery.opacity }

        Row {
            spacing: 4
            // A battery symbol: a body and its terminal.
            Rectangle {
                width: 22
                height: 12
                color: "transparent"
                border.width: 1.5
                border.color: odo.dash.mainColor
                radius: 2
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                width: 3
                height: 6
                color: odo.dash.mainColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        SimpleGaugeBar {
            width: parent.width
            height: 12
            horizontal: true
            cells: 10
            scheme: odo.dash.tempScheme
            nominal: 1
            reversed: odo.dash.goodReversed
            value: odo.dash.ride.battPct / 100
        }
        DashLabel {
            text: Math.round(odo.dash.ride.battPct) + "%"
            color: odo.dash.mainColor
            font.pixelSize: 26
            font.bold: true
        }
        DashLabel {
            text: "BATTERY"
            color: odo.dash.labelColor
            font.pixelSize: 11
            font.letterSpacing: 2
        }
    }
}
