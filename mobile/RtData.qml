// The motor page of the realtime tab: current, duty, ERPM and power gauges
// over a text panel of the motor values. It sends no requests; it takes the
// session's newest values while `updateData` is true, so a page swiped away
// keeps its last figures.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.gaugescales 1.0

Item {
    id: rtData
    objectName: "rtData"

    property bool updateData: false
    property bool isHorizontal: width > height
    property int gaugeSize: Math.max(0, Math.min(width / 2 - 10,
                                                 (height - 10 * lineMetrics.height) / (isHorizontal ? 1 : 2)
                                                 - (isHorizontal ? 30 : 20)))
    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mMcConf: RuxoIf.mcConfig()

    FontMetrics {
        id: lineMetrics
        font.family: "DejaVu Sans Mono"
    }

    GaugeScales {
        id: scales
        motorConfig: rtData.mMcConf
    }

    function takeValues(values) {
        scales.fitToVoltage(values.v_in)
        currentGauge.value = values.current_motor
        dutyGauge.value = values.duty_now * 100
        erpmGauge.value = values.rpm / 1000
        powerGauge.value = values.current_in * values.v_in

        valText1.text = "Battery    : " + values.v_in.toFixed(2) + " V\n"
                + "I Battery  : " + values.current_in.toFixed(2) + " A\n"
                + "Temp MOS   : " + values.temp_mos.toFixed(2) + " \u00B0C\n"
                + "Temp Motor : " + values.temp_motor.toFixed(2) + " \u00B0C\n"
                + "Ah Draw    : " + (values.amp_hours * 1000).toFixed(1) + " mAh"
        valText2.text = "Ah Charge  : " + (values.amp_hours_charged * 1000).toFixed(1) + " mAh\n"
                + "Wh Draw    : " + values.watt_hours.toFixed(2) + " Wh\n"
                + "Wh Charge  : " + values.watt_hours_charged.toFixed(2) + " Wh\n"
                + "ABS Tacho  : " + values.tachometer_abs + " Counts\n"
                + "Fault      : " + values.fault_str
    }

    Component.onCompleted: mCommands.emitEmptyValues()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            GridLayout {
                anchors.centerIn: parent
                columns: rtData.isHorizontal ? 4 : 2
                columnSpacing: 0
                rowSpacing: 0

                CustomGauge {
                    id: currentGauge
                    objectName: "currentGauge"
                    Layout.preferredWidth: rtData.gaugeSize
                    Layout.preferredHeight: rtData.gaugeSize
                    width: rtData.gaugeSize
                    minimumValue: -scales.currentRange
                    maximumValue: scales.currentRange
                    labelStep: scales.currentLabelStep
                    unitText: "A"
                    typeText: "Current"
                }

                CustomGauge {
                    id: dutyGauge
                    objectName: "dutyGauge"
                    Layout.preferredWidth: rtData.gaugeSize
                    Layout.preferredHeight: rtData.gaugeSize
                    width: rtData.gaugeSize
                    minimumValue: -100
                    maximumValue: 100
                    labelStep: 20
                    unitText: "%"
                    typeText: "Duty"
                }

                CustomGauge {
                    id: erpmGauge
                    objectName: "erpmGauge"
                    Layout.preferredWidth: rtData.gaugeSize
                    Layout.preferredHeight: rtData.gaugeSize
                    width: rtData.gaugeSize
                    minimumValue: -scales.erpmRange
                    maximumValue: scales.erpmRange
                    labelStep: 20
                    unitText: "x1000"
                    typeText: "ERPM"
                }

                CustomGauge {
                    id: powerGauge
                    objectName: "powerGauge"
                    Layout.preferredWidth: rtData.gaugeSize
                    Layout.preferredHeight: rtData.gaugeSize
                    width: rtData.gaugeSize
                    minimumValue: -scales.powerRange
                    maximumValue: scales.powerRange
                    labelStep: 2000
                    tickmarkScale: 0.001
                    tickmarkSuffix: "k"
                    unitText: "W"
                    typeText: "Power"
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: lineMetrics.height * (rtData.isHorizontal ? 5 : 10) + 20
            color: Utility.getAppHexColor("darkBackground")

            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 2
                color: Utility.getAppHexColor("lightAccent")
            }

            GridLayout {
                anchors.fill: parent
                anchors.margins: 10
                anchors.topMargin: 12
                columns: rtData.isHorizontal ? 2 : 1
                rowSpacing: 0

                Text {
                    id: valText1
                    objectName: "rtText1"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    color: Utility.getAppHexColor("lightText")
                    font.family: "DejaVu Sans Mono"
                    textFormat: Text.PlainText
                    text: RuxoIf.portName
                }

                Text {
                    id: valText2
                    objectName: "rtText2"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    color: Utility.getAppHexColor("lightText")
                    font.family: "DejaVu Sans Mono"
                    textFormat: Text.PlainText
                    text: ""
                }
            }
        }
    }

    Connections {
        target: RuxoIf.latest
        enabled: rtData.updateData

        function onValuesChanged() {
            rtData.takeValues(RuxoIf.latest.values)
        }
    }
}
