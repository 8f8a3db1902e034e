// Learns the pulse range of a servo-style throttle from live readings and
// writes it into the app configuration.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.inputmapping 1.0

InputMapTool {
    id: ppmMap
    objectName: "ppmMap"

    mapping: PpmMapping {
        appConfig: ppmMap.mAppConf
    }
    helpParam: "app_ppm_mapping_help"
    appliedText: qsTr("Start, End and Center Pulselengths Applied")

    onPollDue: mCommands.getDecodedPpm()

    // Readings count only while the tool shows: other pages ask for the
    // same readings.
    Connections {
        target: ppmMap.mCommands

        function onDecodedPpmReceived(value, last_len) {
            if (ppmMap.visible)
                ppmMap.mapping.take(value, last_len)
        }
    }

    ProgressBar {
        Layout.fillWidth: true
        from: -1
        to: 1
        value: ppmMap.mapping.valueNow
    }
}
