// Tells the user of a newer Brindlow Tool, or after an update what changed
// since the build that ran before. The checks start a few seconds after the
// window opens, when the user allows them and a screen shows the answer.
import QtQuick
import QtQuick.Controls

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

    // Built when there is something to tell (named by file: its QML is
    // compiled only then).
    Loader {
        id: noticeDialog
        function built() {
            if (!item)
                setSource("UpdateNoticeDialog.qml", { notice: notice })
            return item.dialog
        }
    }
}
