// The motor page of the realtime tab: current, duty, ERPM and power gauges
// over a text panel of the motor values. It sends no requests; it listens
// to the values replies while `updateData` is true.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0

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

    // The ranges the gauges fall back to when the configuration gives no
    // usable scale (for example a flux linkage of 0).
    readonly property real defaultCurrentMax: 100
    readonly property real defaultErpmMax: 100
    readonly property real defaultPowerMax: 10000

    FontMetrics {
        id: lineMetrics
        font.family: "DejaVu Sans Mono"
    }

    // A positive, finite range or the gauge's default.
    function usableRange(r, fallback) {
        return isFinite(r) && r > 0 ? r : fallback
    }

    function setScale(gauge, r) {
        gauge.minimumValue = -r
        gauge.maximumValue = r
    }

    // Rescales only when the needed range outgrew the shown one or shrank
    // below `shrinkTenths` tenths of it, so the scale does not jump with
    // every reading. (Tenths keep 0.6 x 100 exactly 60.)
    function rescale(gauge, r, shrinkTenths) {
        if (r > gauge.maximumValue || r * 10 < shrinkTenths * gauge.maximumValue)
            setScale(gauge, r)
    }

    function updateCurrentScale() {
        var m = usableRange(Math.ceil(mMcConf.getParamDouble("l_current_max") / 5) * 5, defaultCurrentMax)
        rescale(currentGauge, m, 7)
        currentGauge.labelStep = Math.ceil(m / 20) * 5
    }

    function takeValues(values) {
        currentGauge.value = values.current_motor
        dutyGauge.value = values.duty_now * 100

        var flux = mMcConf.getParamDouble("foc_motor_flux_linkage")
        var rpmMax = values.v_in * 60 / (Math.sqrt(3) * 2 * Math.PI * flux)
        var r = usableRange(Math.ceil(rpmMax / 5000) * 5000 / 1000, defaultErpmMax)
        rescale(erpmGauge, r, 6)
        erpmGauge.value = values.rpm / 1000

        var p = Math.min(values.v_in * Math.min(mMcConf.getParamDouble("l_in_current_max"),
                                                mMcConf.getParamDouble("l_current_max")),
                         mMcConf.getParamDouble("l_watt_max"))
        var pMax = usableRange(Math.ceil(p / 1000) * 1000, defaultPowerMax)
        rescale(powerGauge, pMax, 6)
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

    Component.onCompleted: {
        var m = usableRange(mMcConf.getParamDouble("l_current_max"), defaultCurrentMax)
        setScale(currentGauge, m)
        mCommands.emitEmptyValues()
    }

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
                    minimumValue: -100
                    maximumValue: 100
                    labelStep: maximumValue > 60 ? 20 : 10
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
                    minimumValue: -100
                    maximumValue: 100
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
                    minimumValue: -10000
                    maximumValue: 10000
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
                    text: RuxoIf.getConnectedPortName()
                }

                Text {
                    id: valText2
                    objectName: "rtText2"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    color: Utility.getAppHexColor("lightText")
                    font.family: "DejaVu Sans Mono"
                    text: ""
                }
            }
        }
    }

    Connections {
        target: rtData.mMcConf

        function onUpdated() {
            rtData.updateCurrentScale()
        }
    }

    Connections {
        target: rtData.mCommands
        enabled: rtData.updateData

        function onValuesReceived(values, mask) {
            rtData.takeValues(values)
        }
    }
}
