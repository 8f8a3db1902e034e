// The big-speed page of the realtime tab, for reading at a glance while
// riding: the speed from the session's chosen source, and battery, trip and
// up-time tiles. It takes the session's newest setup values while
// `updateData` is true.
import QtQuick
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: rtSpeed
    objectName: "rtDataSpeed"

    property bool updateData: false
    property bool isHorizontal: width > height
    property Commands mCommands: RuxoIf.commands()

    readonly property real mphPerKmh: 0.621371192

    readonly property real unitFactor: RuxoIf.imperialUnits ? mphPerKmh : 1

    function uptimeText(ms) {
        var s = Math.floor(ms / 1000)
        var pad = function (n) { return (n < 10 ? "0" : "") + n }
        return pad(Math.floor(s / 3600) % 24) + ":" + pad(Math.floor(s / 60) % 60) + ":" + pad(s % 60)
    }

    function takeSetupValues(values) {
        var f = unitFactor
        var shown = RuxoIf.speedSources.dashSpeed(values.speed, values.current_motor / Math.max(values.num_ruxos, 1))
        var speed = Math.round(shown.speed * 3.6 * f)
        if (!RuxoIf.preferences.speedGaugeUseNegativeValues())
            speed = Math.abs(speed)
        speedText.text = speed.toString()
        sourceText.text = shown.label

        batteryTile.figure = (values.battery_level * 100).toFixed(0) + "%  " + values.v_in.toFixed(1) + " V"
        var d = RuxoIf.preferences.speedDashUseGps() ? RuxoIf.speedSources.gpsDistance() : values.tachometer_abs
        tripTile.figure = (d * f / 1000).toFixed(1) + (RuxoIf.imperialUnits ? " mi" : " km")
        uptimeTile.figure = uptimeText(values.uptime_ms)
    }

    Component.onCompleted: mCommands.emitEmptySetupValues()

    Rectangle {
        anchors.fill: parent
        color: Utility.getAppHexColor("darkBackground")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 5

        Text {
            id: sourceText
            objectName: "speedSourceText"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: "Speed"
            font.capitalization: Font.AllUppercase
            font.pixelSize: Math.max(0.03 * rtSpeed.height, 12)
            color: Utility.getAppHexColor("disabledText")
        }

        Text {
            id: speedText
            objectName: "speedText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "0"
            font.family: "Roboto"
            font.bold: true
            font.pixelSize: Math.max(20, Math.min(rtSpeed.width / 2, 0.45 * rtSpeed.height))
            fontSizeMode: Text.Fit
            minimumPixelSize: 20
            color: Utility.getAppHexColor("lightText")
        }

        Text {
            id: unitLabel
            objectName: "speedUnitText"
            Layout.alignment: Qt.AlignHCenter
            text: RuxoIf.imperialUnits ? "mph" : "km/h"
            font.pixelSize: Math.max(0.05 * rtSpeed.height, 16)
            color: Utility.getAppHexColor("lightText")
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Tile {
                id: batteryTile
                objectName: "batteryTile"
                caption: qsTr("Battery")
            }

            Tile {
                id: tripTile
                objectName: "tripTile"
                caption: qsTr("Trip")
            }

            Tile {
                id: uptimeTile
                objectName: "uptimeTile"
                caption: qsTr("Up-time")
            }
        }
    }

    component Tile: Rectangle {
        id: tile
        property string caption: ""
        property string figure: "-"

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: tileColumn.implicitHeight + 16
        radius: 8
        color: Utility.getAppHexColor("normalBackground")

        ColumnLayout {
            id: tileColumn
            anchors.fill: parent
            anchors.margins: 8
            spacing: 2

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: tile.caption
                font.pixelSize: Math.max(0.022 * rtSpeed.height, 11)
                color: Utility.getAppHexColor("disabledText")
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: tile.figure
                font.bold: true
                font.pixelSize: Math.max(0.035 * rtSpeed.height, 14)
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                color: Utility.getAppHexColor("lightText")
            }
        }
    }

    Connections {
        target: RuxoIf.latest
        enabled: rtSpeed.updateData

        function onSetupValuesChanged() {
            rtSpeed.takeSetupValues(RuxoIf.latest.setupValues)
        }
    }
}
