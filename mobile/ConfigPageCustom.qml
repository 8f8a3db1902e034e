// The custom configuration page: edits the first configuration the
// controller describes itself. It shows the group "General" (or the first
// group when the description has none of that name) and is rebuilt whenever
// the session has read the controller's custom configurations.
import QtQuick
import QtQuick.Controls

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.ruxointerface 1.0

ConfigPage {
    id: page
    objectName: "configPageCustom"

    property Commands mCommands: RuxoIf.commands()
    readonly property int confInd: 0

    params: RuxoIf.customConfig(confInd)
    groupSelectable: false
    valueRoot: "CustomConfiguration"
    defaultFileName: "custom_config.xml"
    savedText: qsTr("Custom Config Saved")
    saveFailedText: qsTr("Save Failed")
    loadedText: qsTr("Custom Config Loaded")
    loadFailedText: qsTr("Load Failed")

    // Reads custom configuration 0 of the session again: the objects are
    // new with every connection.
    function reloadConfig() {
        params = RuxoIf.customConfig(confInd)
        reloadGroups()
    }

    onWriteRequested: {
        if (params)
            mCommands.customConfigSet(confInd, params)
    }
    onReadRequested: mCommands.customConfigGet(confInd, false)
    onReadDefaultRequested: mCommands.customConfigGet(confInd, true)

    Connections {
        target: RuxoIf
        function onCustomConfigLoadDone() {
            page.reloadConfig()
        }
    }
}
