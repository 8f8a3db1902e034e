// The app configuration page: edits the session's app configuration, with a
// note on the tab of the PPM input mode that CPPM moved to a package, and
// the throttle mapping and remote pairing tools.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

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
    readSet: "app"

    toolActions: [
        Action {
            text: qsTr("PPM Mapping...")
            onTriggered: ppmDialog.open()
        },
        Action {
            text: qsTr("ADC Mapping...")
            onTriggered: adcDialog.open()
        },
        Action {
            text: qsTr("Pair NRF...")
            onTriggered: nrfDialog.open()
        }
    ]

    // A dialog holding one tool, built when the dialog first opens. Named
    // by file: naming its type would compile it with the page.
    component ToolDialog: Dialog {
        id: toolDialog
        property url toolFile
        property string toolName: ""
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Close
        parent: page.popupParent
        width: parent.width - 20
        x: 10
        y: Math.max((parent.height - height) / 2, 10)
        Overlay.modal: Rectangle { color: "#AA000000" }

        Loader {
            anchors.left: parent.left
            anchors.right: parent.right
            active: toolDialog.visible || status === Loader.Ready
            source: toolDialog.toolFile
            onLoaded: item.objectName = toolDialog.toolName
        }
    }

    ToolDialog {
        id: ppmDialog
        objectName: "ppmMappingDialog"
        title: qsTr("PPM Mapping")
        toolFile: "PpmMap.qml"
        toolName: "appPpmMap"
    }

    ToolDialog {
        id: adcDialog
        objectName: "adcMappingDialog"
        title: qsTr("ADC Mapping")
        toolFile: "AdcMap.qml"
        toolName: "appAdcMap"
    }

    ToolDialog {
        id: nrfDialog
        objectName: "nrfPairingDialog"
        title: qsTr("NRF Pairing")
        toolFile: "NrfPair.qml"
        toolName: "appNrfPair"
    }
}
