// What opens over the riding dashboard while it is arranged: the kind
// picker, the chooser of other looks and the camera settings.
import QtQuick

Item {
    id: overlays

    property var dash: null

    Loader {
        objectName: "pickerLoader"
        anchors.fill: parent
        active: overlays.dash.picking
        sourceComponent: SimpleDashPicker {
            adding: overlays.dash.pickAdding
            index: overlays.dash.pickIndex
            layout: overlays.dash.layout
            kinds: overlays.dash.allKinds
            textColor: overlays.dash.mainColor
            lineColor: overlays.dash.labelColor
            onPicked: kind => overlays.dash.pick(kind)
            onCancelled: overlays.dash.picking = false
        }
    }

    Loader {
        objectName: "chooserLoader"
        anchors.fill: parent
        active: overlays.dash.choosing
        sourceComponent: SimpleDashChooser {
            candidates: overlays.dash.looks()
            dashWidth: overlays.dash.width
            dashHeight: overlays.dash.height
            live: overlays.dash.autoDemo || overlays.dash.forceDemo
            textColor: overlays.dash.mainColor
            lineColor: overlays.dash.labelColor
            onChosen: lay => {
                overlays.dash.storeLayout(lay)
                overlays.dash.choosing = false
            }
            onCancelled: overlays.dash.choosing = false
        }
    }

    Loader {
        objectName: "cameraSettingsLoader"
        anchors.fill: parent
        active: overlays.dash.cameraSettingsOpen && !overlays.dash.preview
        sourceComponent: SimpleCameraSettings {
            owner: overlays.dash
            onClosed: overlays.dash.cameraSettingsOpen = false
        }
    }
}
