// The introduction a first start shows: four pages of text, two of which
// the user must accept before going on. Finishing records it in the session;
// refusing it quits the application.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: wizard
    objectName: "setupWizardIntro"

    property var dialogParent: null
    property int notchLeft: 0
    property int notchRight: 0
    property ConfigParams mInfoConf: RuxoIf.infoConfig()

    // Tab title, text parameter and whether the page needs the user's yes.
    readonly property var pages: [
        { title: qsTr("Intro"), param: "wizard_startup_intro", accept: false },
        { title: qsTr("Usage"), param: "wizard_startup_usage", accept: true },
        { title: qsTr("Warranty"), param: "wizard_startup_warranty", accept: true },
        { title: qsTr("Conclusion"), param: "wizard_startup_conclusion", accept: false }
    ]
    readonly property int lastPage: pages.length - 1
    // A page is built when first shown and kept from then on (its box keeps
    // the user's answer): a first start draws only the first page's text.
    property int furthestPage: 0

    function openDialog() {
        dialog.open()
        updateButtons()
    }

    function updateButtons() {
        const page = stack.currentIndex
        furthestPage = Math.max(furthestPage, page)
        const box = stack.children[page].item.acceptBox
        nextButton.enabled = !wizard.pages[page].accept || box.checked
        prevButton.text = page === 0 ? qsTr("Cancel") : qsTr("Previous")
        nextButton.text = page === lastPage ? qsTr("Finish") : qsTr("Next")
    }

    // One page: its text and, where the terms need the user's yes, the box.
    component IntroPage: ScrollView {
        id: pageScroll
        property int index: 0
        readonly property Item acceptBox: acceptBoxSlot.item
        objectName: "introPage" + index
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: pageScroll.availableWidth

            // Our own texts from the info parameter set.
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.RichText
                color: Utility.getAppHexColor("lightText")
                linkColor: "lightblue"
                text: wizard.mInfoConf.getDescription(wizard.pages[pageScroll.index].param)
                onLinkActivated: link => Qt.openUrlExternally(link)
            }

            // Only a page that asks for the user's yes has the box: a hidden
            // box is built all the same, and its check mark is the first
            // picture a first start would decode (loading every image
            // format's plugin to find the reader).
            Loader {
                id: acceptBoxSlot
                Layout.fillWidth: true
                active: wizard.pages[pageScroll.index].accept
                sourceComponent: CheckBox {
                    objectName: "acceptBox" + pageScroll.index
                    text: qsTr("Yes, I understand and accept")
                    onToggled: wizard.updateButtons()
                }
            }
        }
    }

    component IntroSlot: Loader {
        id: slot
        property int index: 0
        active: index <= wizard.furthestPage
        sourceComponent: Component {
            IntroPage { index: slot.index }
        }
    }

    Dialog {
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
        padding: 10
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            color: dialog.Material.dialogColor
            radius: 2
        }

        header: TabBar {
            id: tabBar
            objectName: "introTabBar"
            currentIndex: stack.currentIndex
            enabled: false

            Repeater {
                model: wizard.pages.length

                TabButton {
                    required property int index
                    width: Math.max(implicitWidth, dialog.width / 4)
                    text: wizard.pages[index].title
                }
            }
        }

        StackLayout {
            id: stack
            objectName: "introStack"
            anchors.fill: parent

            IntroSlot { index: 0 }
            IntroSlot { index: 1 }
            IntroSlot { index: 2 }
            IntroSlot { index: 3 }
        }

        footer: RowLayout {
            spacing: 0

            Button {
                id: prevButton
                objectName: "introPrevButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 500
                flat: true
                text: qsTr("Cancel")
                onClicked: {
                    if (stack.currentIndex === 0)
                        cancelDialogSlot.built().open()
                    else
                        stack.currentIndex--
                    wizard.updateButtons()
                }
            }

            Button {
                id: nextButton
                objectName: "introNextButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 500
                flat: true
                text: qsTr("Next")
                onClicked: {
                    if (stack.currentIndex === wizard.lastPage) {
                        RuxoIf.preferences.setIntroDone(true)
                        dialog.close()
                    } else {
                        stack.currentIndex++
                    }
                    wizard.updateButtons()
                }
            }
        }
    }

    // Built when the user first cancels, not with the first page.
    DialogSlot {
        id: cancelDialogSlot

        sourceComponent: Component {
            Dialog {
                id: cancelDialog
                objectName: "introCancelDialog"
                modal: true
                focus: true
                closePolicy: Popup.NoAutoClose
                standardButtons: Dialog.Ok | Dialog.Close
                parent: dialog.parent
                width: parent ? parent.width - 20 : 300
                height: parent ? Math.min(contentHeight + topPadding + bottomPadding + implicitHeaderHeight
                                          + implicitFooterHeight, parent.height - 40) : 200
                contentHeight: cancelLabel.implicitHeight
                x: parent ? (parent.width - width) / 2 : 0
                y: parent ? (parent.height - height) / 2 : 0
                Overlay.modal: Rectangle { color: "#AA000000" }
                background: Rectangle {
                    color: cancelDialog.Material.dialogColor
                    radius: 2
                }

                onOpened: console.log("intro cancel dialog: size " + width + "x" + height + ", content "
                                      + contentWidth + "x" + contentHeight + ", label height "
                                      + cancelLabel.height + ", lines " + cancelLabel.lineCount)
                onRejected: Qt.quit()

                Label {
                    id: cancelLabel
                    width: cancelDialog.availableWidth
                    wrapMode: Text.WordWrap
                    color: Utility.getAppHexColor("lightText")
                    text: qsTr("You must finish the introduction in order to use Brindlow Tool.")
                }
            }
        }
    }
}
