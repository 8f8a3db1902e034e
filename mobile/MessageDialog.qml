// The window's message: a title and a text the session or a page sends, as
// rich text only when the sender says so, Markdown when a plain text starts
// with "#", otherwise as it stands (markup from a controller or a file is
// never interpreted).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

import Morvek.ruxo.utility 1.0

Item {
    id: root

    property Item dialogParent: null
    property int notchLeft: 0
    property int notchRight: 0
    property int notchTop: 0
    property int notchBot: 0
    readonly property alias dialog: messageDialog

    function show(title, msg, richText) {
        if (!richText && msg.trim().startsWith("#")) {
            messageText.textFormat = Text.MarkdownText
            messageText.text = msg
        } else if (richText) {
            messageText.textFormat = Text.RichText
            messageText.text = "<style>a:link { color: lightblue; }</style>" + msg
        } else {
            messageText.textFormat = Text.PlainText
            messageText.text = msg
        }
        messageDialog.title = title
        messageScroll.ScrollBar.vertical.position = 0
        messageDialog.open()
    }

    Dialog {
        id: messageDialog
        objectName: "messageDialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Ok
        parent: root.dialogParent
        width: parent.width - 20 - root.notchLeft - root.notchRight
        // On whole pixels: an edge across a pixel row is drawn as a faint
        // line of its own above and below the dialog.
        height: Math.min(Math.ceil(implicitHeight), parent.height - 40 - root.notchTop - root.notchBot)
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2 + root.notchTop / 2)
        Overlay.modal: Rectangle { color: "#AA000000" }
        // Plain: the style's shadow layer left small marks at the top and
        // bottom edges.
        background: Rectangle {
            color: messageDialog.Material.dialogColor
            radius: 2
        }

        ScrollView {
            id: messageScroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            Text {
                id: messageText
                objectName: "messageText"
                width: messageScroll.availableWidth
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                linkColor: Utility.getAppHexColor("lightAccent")
                onLinkActivated: link => Qt.openUrlExternally(link)
            }
        }
    }
}
