// Learns the voltage ranges of one or two analogue throttle inputs from live
// readings and writes them into the app configuration.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.inputmapping 1.0

InputMapTool {
    id: adcMap
    objectName: "adcMap"

    mapping: AdcMapping {
        appConfig: adcMap.mAppConf
    }
    helpParam: "app_adc_mapping_help"
    appliedText: qsTr("Start, End and Center ADC Voltages Applied")

    onPollDue: mCommands.getDecodedAdc()

    // Readings count only while the tool shows: other pages ask for the
    // same readings.
    Connections {
        target: adcMap.mCommands

        function onDecodedAdcReceived(value, voltage, value2, voltage2) {
            if (adcMap.visible)
                adcMap.mapping.take(value, voltage, value2, voltage2)
        }
    }

    ProgressBar {
        Layout.fillWidth: true
        from: 0
        to: 1
        value: adcMap.mapping.valueNow
    }

    ProgressBar {
        Layout.fillWidth: true
        from: 0
        to: 1
        value: adcMap.mapping.valueNow2
    }
}
