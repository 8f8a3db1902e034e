// The introduction a first start shows: four pages of text, two of which
// the user must accept before going on. Finishing records it in the session;
// refusing it quits the application.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.configparams 1.0

Item {
    id: wizard
    objectName: "setupWizardIntro"

    property var dialogParent: null
    property int notchLeft: 0
    property int notchRight: 0
    // The tabs, pages and buttons are built once this is true (the window
    // sets it once it has shown its first frame). A first start opens the
    // introduction with that frame, where its fade-in begins fully
    // transparent: the frame shows only the window, with or without them
    // built, and comes sooner without.
    property bool contentWanted: false
    property ConfigParams mInfoConf: RuxoIf.infoConfig()

    // Tab title, text parameter and whether the page needs the user's yes.
    readonly property var pages: [
        { title: qsTr("Intro"), param: "wizard_startup_intro", accept: false },
        { title: qsTr("Usage"), param: "wizard_startup_usage", accept: true },
        { title: qsTr("Warranty"), param: "wizard_startup_warranty", accept: true },
        { title: qsTr("Conclusion"), param: "wizard_startup_conclusion", accept: false }
    ]
    readonly property int lastPage: pages.length - 1
    property int currentPage: 0
    // The pages whose terms the user accepted, a bit each; a page's box
    // keeps its answer when the user goes back and forth.
    property int acceptedPages: 0
    readonly property bool mayGoOn: !pages[currentPage].accept || (acceptedPages & (1 << currentPage)) !== 0
    // A page is built when first shown and kept from then on (its box keeps
    // the user's answer): a first start draws only the first page's text.
    property int furthestPage: 0
    onCurrentPageChanged: furthestPage = Math.max(furthestPage, currentPage)

    function openDialog() {
        dialog.open()
    }

    onContentWantedChanged: {
        if (contentWanted && contentSlot.source.toString() === "")
            contentSlot.setSource("IntroContent.qml", { wizard: wizard, popup: dialog })
    }

    function setAccepted(page, accepted) {
        acceptedPages = accepted ? acceptedPages | (1 << page) : acceptedPages & ~(1 << page)
    }

    Popup {
        id: dialog
        objectName: "introDialog"
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        parent: wizard.dialogParent !== null ? wizard.dialogParent : Overlay.overlay
        x: 5 + wizard.notchLeft
        y: 5
        width: parent ? parent.width - 10 - wizard.notchLeft - wizard.notchRight : 300
        height: parent ? parent.height - 10 : 300
        padding: 0
        // The shade fades in with the introduction (as the style's own
        // does): opened with the window's first frame, it would otherwise
        // be drawn whole over the window in that frame, a blend of every
        // pixel before anything of the introduction shows.
        Overlay.modal: Rectangle {
            objectName: "introShade"
            color: "#AA000000"
            Behavior on opacity {
                NumberAnimation { duration: 150 }
            }
        }
        background: Rectangle {
            color: dialog.Material.dialogColor
            radius: 2
        }

        // Named by file: its types are loaded when it is built, not with
        // the window's first frame.
        contentItem: Loader {
            id: contentSlot
        }
    }
}
