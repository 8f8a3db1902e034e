// Tells the user of a newer Brindlow Tool, or after an update what changed
// since the build that ran before. The checks start a few seconds after the
// window opens, when the user allows them and a screen shows the answer.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: notice
    objectName: "updateNotice"

    property var dialogParent: null
    property string release: ""
    property string pageUrl: ""
    property string changes: ""
    property bool whatsNew: false

    readonly property bool screenShowsAnswers: Qt.platform.pluginName !== "offscreen"
                                               && Qt.platform.pluginName !== "minimal"

    // The release name comes from the network: shown as text, not markup.
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                   .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
    }

    function noticeText() {
        if (whatsNew)
            return qsTr("What changed since the build that ran here before:") + changes
        return escaped(release) + qsTr(" is out. Its download is on the releases page.")
                + (changes !== "" ? qsTr(" What changed since this build:") + changes : "")
    }

    function showAvailable(newRelease, newPageUrl, changesHtml) {
        release = newRelease
        pageUrl = newPageUrl
        changes = changesHtml
        whatsNew = false
        noticeDialog.built().open()
    }

    function showWhatsNew(changesHtml) {
        release = ""
        pageUrl = ""
        changes = changesHtml
        whatsNew = true
        noticeDialog.built().open()
    }

    Timer {
        id: checkTimer
        objectName: "updateCheckTimer"
        interval: 4000
        running: notice.screenShowsAnswers && RuxoIf.preferences.appUpdateCheck()
        onTriggered: {
            RuxoIf.releases.checkWhatsNew()
            RuxoIf.releases.checkAppUpdate(false)
        }
    }

    Connections {
        target: RuxoIf

        function onAppUpdateAvailable(release, pageUrl, changesHtml) {
            notice.showAvailable(release, pageUrl, changesHtml)
        }

        function onAppWhatsNew(changesHtml) {
            notice.showWhatsNew(changesHtml)
        }
    }

    // Built when there is something to tell.
    Loader {
        id: noticeDialog
        active: false
        function built() {
            active = true
            return item
        }
        sourceComponent: Component {
            Dialog {
                id: dialog
                objectName: "updateNoticeDialog"
                modal: true
                focus: true
                closePolicy: Popup.CloseOnEscape
                title: notice.whatsNew ? qsTr("What's new in Brindlow Tool") : qsTr("A newer Brindlow Tool")
                standardButtons: notice.whatsNew ? Dialog.Ok : (Dialog.Open | Dialog.Close)
                parent: notice.dialogParent !== null ? notice.dialogParent : Overlay.overlay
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
                    if (!notice.whatsNew)
                        Qt.openUrlExternally(notice.pageUrl)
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
                        text: notice.noticeText()
                        onLinkActivated: link => Qt.openUrlExternally(link)
                    }
                }
            }
        }
    }
}
