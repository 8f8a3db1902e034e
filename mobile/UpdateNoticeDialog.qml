// The update notice's dialog: what the notice tells, with the releases page
// to open for a newer build.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

import Morvek.ruxo.utility 1.0

Item {
    id: root

    // The UpdateNotice: what to tell, and where.
    property Item notice: null
    readonly property alias dialog: dialog

    Dialog {
        id: dialog
        objectName: "updateNoticeDialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        title: root.notice.whatsNew ? qsTr("What's new in Brindlow Tool") : qsTr("A newer Brindlow Tool")
        standardButtons: root.notice.whatsNew ? Dialog.Ok : (Dialog.Open | Dialog.Close)
        parent: root.notice.dialogParent !== null ? root.notice.dialogParent : Overlay.overlay
        width: parent ? parent.width - 20 : 300
        height: parent ? parent.height - 20 : 300
        x: 10
        y: 10
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            color: dialog.Material.dialogColor
            radius: 2
        }

        onAccepted: {
            if (!root.notice.whatsNew)
                Qt.openUrlExternally(root.notice.pageUrl)
        }

        ScrollView {
            id: scroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            Text {
                objectName: "updateNoticeText"
                width: scroll.availableWidth
                wrapMode: Text.WordWrap
                textFormat: Text.RichText
                color: Utility.getAppHexColor("lightText")
                linkColor: Utility.getAppHexColor("lightAccent")
                text: root.notice.noticeText()
                onLinkActivated: link => Qt.openUrlExternally(link)
            }
        }
    }
}
