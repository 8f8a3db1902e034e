// The "Profiles" page: the stored limit profiles as cards in list order, and
// the tools that add one, edit, delete or remove them all. Every change is
// stored in the settings at once.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: page
    objectName: "profilesPage"

    property bool isHorizontal: width > height
    property Item dialogParent: null
    readonly property Item popupParent: dialogParent !== null ? dialogParent : page
    // The cards shown, in list order.
    property var cards: []
    property int pendingDelete: -1

    function reloadProfiles() {
        for (let i = 0; i < cards.length; i++)
            cards[i].destroy()
        filler.parent = null
        const profiles = RuxoIf.limitProfiles.getProfiles()
        let made = []
        for (let i = 0; i < profiles.length; i++) {
            made.push(cardComponent.createObject(cardGrid, {
                index: i,
                name: profiles[i].name,
                dialogParent: page.popupParent
            }))
        }
        filler.parent = cardGrid
        cards = made
    }

    function addProfile() {
        let profile = RuxoIf.limitProfiles.createMcconfTemp()
        profile.name = qsTr("New profile")
        addEditor.updateFromMcConfTemp(profile)
        addEditor.readCurrentConfig()
        addEditor.openDialog()
    }

    function editProfile(index) {
        editEditor.editIndex = index
        editEditor.updateFromMcConfTemp(RuxoIf.limitProfiles.getProfile(index))
        editEditor.openDialog()
    }

    function askDelete(index) {
        pendingDelete = index
        deleteDialog.open()
    }

    Component.onCompleted: reloadProfiles()

    Connections {
        target: RuxoIf
        function onProfilesUpdated() {
            page.reloadProfiles()
        }
    }

    Component {
        id: cardComponent

        ProfileDisplay {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            onEditRequested: index => page.editProfile(index)
            onDeleteRequested: index => page.askDelete(index)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // With no profile yet, how to make one.
        Text {
            objectName: "noProfilesText"
            Layout.fillWidth: true
            Layout.margins: 20
            visible: page.cards.length === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Utility.getAppHexColor("lightText")
            text: qsTr("No profiles yet. A profile is a set of speed, current and power limits you can switch "
                       + "to in one tap. Tap \"Add Profile\" below to make one from the limits of the "
                       + "connected controller.")
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            GridLayout {
                id: cardGrid
                objectName: "cardGrid"
                width: scroll.availableWidth - 20
                x: 10
                y: 10
                columns: page.isHorizontal ? 2 : 1
                columnSpacing: 10
                rowSpacing: 10

                Item {
                    id: filler
                    Layout.fillHeight: true
                    Layout.columnSpan: cardGrid.columns
                    implicitHeight: 10
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 5
            Layout.rightMargin: 5
            spacing: 5

            Button {
                objectName: "addProfileButton"
                Layout.fillWidth: true
                text: qsTr("Add Profile")
                onClicked: page.addProfile()
            }

            Button {
                Layout.preferredWidth: 50
                text: "..."
                onClicked: pageMenu.open()

                FitMenu {
                    id: pageMenu
                    y: -height

                    MenuItem {
                        objectName: "removeAllItem"
                        text: qsTr("Remove All Profiles")
                        onTriggered: removeAllDialog.open()
                    }
                }
            }
        }
    }

    ProfileEditor {
        id: addEditor
        objectName: "addEditor"
        dialogParent: page.popupParent
        title: qsTr("Add Profile")
        onClosed: ok => {
            if (ok) {
                RuxoIf.limitProfiles.addProfile(addEditor.getMcConfTemp())
                RuxoIf.storeSettings()
            }
        }
    }

    ProfileEditor {
        id: editEditor
        objectName: "editEditor"
        property int editIndex: -1
        dialogParent: page.popupParent
        title: qsTr("Edit Profile")
        onClosed: ok => {
            if (ok) {
                RuxoIf.limitProfiles.updateProfile(editIndex, editEditor.getMcConfTemp())
                RuxoIf.storeSettings()
            }
        }
    }

    component ConfirmDialog: Dialog {
        property alias text: question.text
        modal: true
        parent: page.popupParent
        // Bound, and centred by anchors, so it follows a resize while open.
        width: Math.min(parent.width - 20, 500)
        anchors.centerIn: parent
        standardButtons: Dialog.Ok | Dialog.Cancel
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: parent.width

            Text {
                id: question
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        title: qsTr("Remove profile")
        text: qsTr("This is going to delete this profile. Are you sure?")
        onAccepted: {
            RuxoIf.limitProfiles.deleteProfile(page.pendingDelete)
            RuxoIf.storeSettings()
        }
    }

    ConfirmDialog {
        id: removeAllDialog
        objectName: "removeAllDialog"
        title: qsTr("Remove all profiles")
        text: qsTr("This is going to remove all your profiles. Are you sure?")
        onAccepted: {
            RuxoIf.limitProfiles.clearProfiles()
            RuxoIf.storeSettings()
        }
    }
}
