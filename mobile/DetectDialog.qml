// The frame the detection dialogs share: a modal dialog with the page's
// input boxes and buttons (the content), a read-only result text and an
// "Apply & Close" button, a confirmation dialog before anything spins, the
// connection check and the help text of the page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: frame

    // Outside a window there is no overlay: null, not undefined.
    property Item dialogParent: ApplicationWindow.overlay ?? null
    property real dialogMaxHeight: dialogParent ? dialogParent.height : 0
    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mMcConf: RuxoIf.mcConfig()
    property ConfigParams mInfoConf: RuxoIf.infoConfig()

    property string title: ""
    // The information entry whose description is the help text.
    property string helpName: ""
    property string resultText: ""
    default property alias content: inputs.data

    readonly property alias dialog: dialog
    readonly property alias confirmDialog: confirmDialog

    // "Apply & Close" was pressed; the page checks, applies and closes.
    signal applyRequested()

    function openDialog() {
        dialog.open()
    }

    function close() {
        dialog.close()
    }

    // False, with the dialog that says why, when detection cannot run.
    function canDetect() {
        if (!RuxoIf.isPortConnected()) {
            RuxoIf.emitMessageDialog(qsTr("Connection Error"),
                                     qsTr("The RUXO is not connected. Please connect it to run detection."),
                                     false, false)
            return false
        }
        // A controller in limited mode would never answer the request.
        if (RuxoIf.limitedMode) {
            RuxoIf.emitMessageDialog(qsTr("Firmware Update Required"),
                                     qsTr("The firmware of this RUXO must be updated before detection can run."),
                                     false, false)
            return false
        }
        return true
    }

    function showHelp() {
        RuxoIf.emitMessageDialog(mInfoConf.getLongName(helpName), mInfoConf.getDescription(helpName), true, true)
    }

    // Asks before `action` runs; `richText` shows `text` as rich text.
    property var pendingAction: null
    function confirm(title, text, richText, action) {
        confirmDialog.title = title
        confirmText.textFormat = richText ? Text.RichText : Text.PlainText
        confirmText.text = text
        pendingAction = action
        confirmDialog.open()
    }

    function error(title, text) {
        RuxoIf.emitMessageDialog(title, text, false, false)
    }

    Dialog {
        id: dialog
        objectName: frame.objectName + "Dialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Close
        title: frame.title
        parent: frame.dialogParent
        width: parent ? parent.width - 20 : 300
        height: Math.min(implicitHeight, frame.dialogMaxHeight - 40)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        // Drawn plainly: the style's raised background is lost on renderers
        // without effects, leaving the boxes over the page.
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }

        ScrollView {
            id: scroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 4

                ColumnLayout {
                    id: inputs
                    Layout.fillWidth: true
                }

                TextArea {
                    objectName: frame.objectName + "Result"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 120
                    readOnly: true
                    wrapMode: TextEdit.WordWrap
                    textFormat: TextEdit.PlainText
                    font.family: "DejaVu Sans Mono"
                    color: Utility.getAppHexColor("lightText")
                    text: frame.resultText
                }

                Button {
                    objectName: frame.objectName + "Apply"
                    Layout.fillWidth: true
                    text: qsTr("Apply && Close")
                    onClicked: frame.applyRequested()
                }
            }
        }
    }

    Dialog {
        id: confirmDialog
        objectName: frame.objectName + "Confirm"
        modal: true
        focus: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: frame.dialogParent
        width: parent ? Math.min(parent.width - 20, 500) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }

        Text {
            id: confirmText
            width: confirmDialog.availableWidth
            wrapMode: Text.WordWrap
            color: Utility.getAppHexColor("lightText")
        }

        onAccepted: {
            const action = frame.pendingAction
            frame.pendingAction = null
            if (action)
                action()
        }
        onRejected: frame.pendingAction = null
    }
}
