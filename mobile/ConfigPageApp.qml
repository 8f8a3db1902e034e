// The app configuration page: edits the session's app configuration, with a
// note on the tab of the PPM input mode that CPPM moved to a package.
import QtQuick
import QtQuick.Controls

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.ruxointerface 1.0

ConfigPage {
    id: page
    objectName: "configPageApp"

    property Commands mCommands: RuxoIf.commands()

    params: RuxoIf.appConfig()
    valueRoot: "APPConfiguration"
    defaultFileName: "app_config.xml"
    savedText: qsTr("Appconf Saved")
    saveFailedText: qsTr("Appconf Save Failed")
    loadedText: qsTr("Appconf Loaded")
    loadFailedText: qsTr("Appconf Load Failed")
    noteParam: "app_ppm_conf.input_mode"
    noteText: mCommands.cppmMovedNote()

    onWriteRequested: mCommands.setAppConf()
    onReadRequested: mCommands.getAppConf()
    onReadDefaultRequested: mCommands.getAppConfDefault()

    // The mapping and pairing tools come with their own pages; their entries
    // are shown in their place until then.
    toolActions: [
        Action { text: qsTr("PPM Mapping..."); enabled: false },
        Action { text: qsTr("ADC Mapping..."); enabled: false },
        Action { text: qsTr("Pair NRF..."); enabled: false }
    ]
}
