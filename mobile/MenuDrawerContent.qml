// The menu drawer's entries: the logo, connect or disconnect, then at the
// bottom settings, the simple interface, about, the changelog, the licence
// and the privacy policy. They scroll where the window is too low for all
// of them (landscape). A file of its own: the window makes it once its
// first frame is shown, and its controls' types are loaded only then.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

ScrollView {
    id: menu
    objectName: "menuDrawerScroll"

    property bool connected: false
    property bool horizontal: false
    // The drawer's size, which sizes the logo.
    property real drawerWidth: 0
    property real drawerHeight: 0
    // The widest entry with the scroll view's own padding.
    readonly property real neededWidth: drawerColumn.widestButton + leftPadding + rightPadding

    // Each entry closes the drawer.
    signal closeWanted()
    signal connectWanted()
    signal settingsWanted()

    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        id: drawerColumn
        width: menu.availableWidth
        readonly property real widestButton: {
            let widest = 0
            for (let i = 0; i < children.length; i++) {
                if (children[i].text !== undefined) // the buttons
                    widest = Math.max(widest, children[i].implicitWidth)
            }
            return widest
        }
        // The buttons below the spacer stay at the bottom when all fits.
        height: Math.max(implicitHeight, menu.availableHeight)
        spacing: 0

        Image {
            objectName: "menuDrawerLogo"
            Layout.alignment: Qt.AlignHCenter
            // Smaller in landscape, where height is short, and the entries
            // come first.
            Layout.preferredWidth: menu.horizontal ? Math.min(0.6 * menu.drawerWidth, 0.3 * menu.drawerHeight)
                                                   : 0.8 * Math.min(menu.drawerWidth, menu.drawerHeight)
            Layout.preferredHeight: Layout.preferredWidth
            fillMode: Image.PreserveAspectFit
            mipmap: true
            // The same address as the start page's and the connect
            // screen's logo: one picture serves all three.
            source: "image://pam" + Utility.getThemePath().slice(1) + "logo"
        }

        Button {
            objectName: "connectButton"
            Layout.fillWidth: true
            flat: true
            text: menu.connected ? qsTr("Disconnect") : qsTr("Connect")
            onClicked: {
                if (menu.connected)
                    RuxoIf.disconnectPort()
                else
                    menu.connectWanted()
                menu.closeWanted()
            }
        }

        Item { Layout.fillHeight: true }

        Button {
            objectName: "settingsButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("Settings")
            onClicked: {
                menu.closeWanted()
                menu.settingsWanted()
            }
        }

        Button {
            objectName: "simpleUiButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("Simple interface (preview)")
            onClicked: {
                menu.closeWanted()
                QmlUi.switchUi(true)
            }
        }

        Button {
            Layout.fillWidth: true
            flat: true
            text: qsTr("About")
            onClicked: RuxoIf.emitMessageDialog(qsTr("About"), Utility.aboutText(), true, true)
        }

        Button {
            Layout.fillWidth: true
            flat: true
            text: qsTr("Changelog")
            onClicked: RuxoIf.emitMessageDialog(qsTr("Brindlow Tool Changelog"), Utility.ruxoToolChangeLog(), true, false)
        }

        Button {
            Layout.fillWidth: true
            flat: true
            text: qsTr("License")
            onClicked: {
                const info = RuxoIf.infoConfig()
                RuxoIf.emitMessageDialog(info.getLongName("gpl_text"), info.getDescription("gpl_text"), true, true)
            }
        }

        Button {
            objectName: "privacyButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("Privacy Policy")
            onClicked: Qt.openUrlExternally("https://brindlow.org/privacy")
        }
    }
}
