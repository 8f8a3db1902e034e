// Asks before the interface a controller brings along is loaded: yes loads
// it (and with the box ticked stops asking), cancel drops the link.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: root

    property Item dialogParent: null
    readonly property alias dialog: loadQmlDialog

    signal loadWanted()

    Dialog {
        id: loadQmlDialog
        objectName: "loadQmlDialog"
        title: "Load Custom User Interface"
        modal: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Yes | Dialog.Cancel
        parent: root.dialogParent
        width: parent.width - 20
        x: 10
        y: (parent.height - height) / 2
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: loadQmlDialog.availableWidth

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: "The hardware you are connecting to contains code that will alter the " +
                      "user interface of Brindlow Tool. This code has not been verified by the " +
                      "authors of Brindlow Tool and could contain bugs and security problems. \n\n" +
                      "Do you want to load this custom user interface?"
            }

            CheckBox {
                id: loadQmlAlways
                objectName: "loadQmlAlways"
                text: "Load without asking"
            }
        }

        onAccepted: {
            RuxoIf.preferences.setAskQmlLoad(!loadQmlAlways.checked)
            root.loadWanted()
        }
        onRejected: RuxoIf.disconnectPort()
    }
}
