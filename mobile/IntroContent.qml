// What the introduction shows: the tabs across the top, the page of each
// (its text and, where the terms need the user's yes, a box) and the two
// buttons at the bottom. The page shown and the answers are the
// introduction's (SetupWizardIntro.qml), which built this.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

ColumnLayout {
    id: content

    required property SetupWizardIntro wizard
    required property Popup popup

    spacing: 0

    TabBar {
        id: tabBar
        objectName: "introTabBar"
        Layout.fillWidth: true
        currentIndex: content.wizard.currentPage
        enabled: false

        // What the titles need side by side: each tab is as wide as its
        // title and an equal share of the room left, so every title shows
        // whole wherever the four fit (tabs of a quarter each cut the
        // longest at a phone's width while a short one had room).
        readonly property real titlesWidth: {
            let sum = 0
            for (let i = 0; i < count; ++i) {
                const tab = itemAt(i)
                if (tab)
                    sum += tab.implicitWidth
            }
            return sum
        }
        // The room for the tabs between the spacings.
        readonly property real room: availableWidth - Math.max(0, count - 1) * spacing
        // Its own width is the column's: what it asks for is what the
        // titles need, not the tabs it lays out.
        contentWidth: titlesWidth

        Repeater {
            model: content.wizard.pages.length

            TabButton {
                required property int index
                width: tabBar.titlesWidth <= tabBar.room
                       ? implicitWidth + (tabBar.room - tabBar.titlesWidth) / tabBar.count
                       : tabBar.room * implicitWidth / Math.max(1, tabBar.titlesWidth)
                text: content.wizard.pages[index].title
            }
        }
    }

    StackLayout {
        objectName: "introStack"
        Layout.fillWidth: true
        Layout.fillHeight: true
        // The introduction's padding, around its pages only: the tabs and
        // the buttons reach its edges.
        Layout.margins: 10
        currentIndex: content.wizard.currentPage

        IntroSlot { index: 0 }
        IntroSlot { index: 1 }
        IntroSlot { index: 2 }
        IntroSlot { index: 3 }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 0

        Button {
            objectName: "introPrevButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 500
            flat: true
            text: content.wizard.currentPage === 0 ? qsTr("Cancel") : qsTr("Previous")
            onClicked: {
                if (content.wizard.currentPage === 0)
                    cancelDialogSlot.built().open()
                else
                    content.wizard.currentPage--
            }
        }

        Button {
            objectName: "introNextButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 500
            flat: true
            enabled: content.wizard.mayGoOn
            text: content.wizard.currentPage === content.wizard.lastPage ? qsTr("Finish") : qsTr("Next")
            onClicked: {
                if (content.wizard.currentPage === content.wizard.lastPage) {
                    RuxoIf.preferences.setIntroDone(true)
                    content.popup.close()
                } else {
                    content.wizard.currentPage++
                }
            }
        }
    }

    // One page: its text and, where the terms need the user's yes, the box.
    component IntroPage: ScrollView {
        id: pageScroll
        property int index: 0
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
                text: content.wizard.mInfoConf.getDescription(content.wizard.pages[pageScroll.index].param)
                onLinkActivated: link => Qt.openUrlExternally(link)
            }

            // Only a page that asks for the user's yes has the box: a hidden
            // box is built all the same, and its check mark is the first
            // picture a first start would decode (loading every image
            // format's plugin to find the reader).
            Loader {
                Layout.fillWidth: true
                active: content.wizard.pages[pageScroll.index].accept
                sourceComponent: CheckBox {
                    objectName: "acceptBox" + pageScroll.index
                    text: qsTr("Yes, I understand and accept")
                    onToggled: content.wizard.setAccepted(pageScroll.index, checked)
                }
            }
        }
    }

    component IntroSlot: Loader {
        id: slot
        property int index: 0
        active: index <= content.wizard.furthestPage
        sourceComponent: Component {
            IntroPage { index: slot.index }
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
                parent: content.popup.parent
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
