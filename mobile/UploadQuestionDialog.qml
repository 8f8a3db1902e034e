// A running upload's question: yes goes on, anything else stops it.
import QtQuick
import QtQuick.Controls

import Morvek.ruxo.uploadquestion 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: root

    property Item dialogParent: null
    readonly property alias dialog: uploadQuestionDialog

    function ask(title, text) {
        uploadQuestionDialog.title = title
        uploadQuestionText.text = text
        uploadQuestionDialog.answered = false
        uploadQuestionDialog.open()
    }

    Dialog {
        id: uploadQuestionDialog
        objectName: "uploadQuestionDialog"
        property bool answered: false
        modal: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Yes | Dialog.No
        parent: root.dialogParent
        width: Math.min(parent.width - 20, 500)
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        Overlay.modal: Rectangle { color: "#AA000000" }

        Text {
            id: uploadQuestionText
            objectName: "uploadQuestionText"
            width: uploadQuestionDialog.availableWidth
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Utility.getAppHexColor("lightText")
        }

        onAccepted: {
            answered = true
            UploadQuestion.answer(true)
        }
        onClosed: {
            if (!answered)
                UploadQuestion.answer(false)
        }
    }
}
