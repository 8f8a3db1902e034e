// The application's preferences: one check box each, read from the session
// whenever the dialog opens and written back when it closes. The theme takes
// effect at once in the store but needs a restart to show.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: settings
    objectName: "settings"

    property var dialogParent: null
    // The theme chosen when the dialog opened: a change asks for a restart.
    property bool mLastDarkMode: true
    // Screen lock and rotation have no effect on this platform.
    readonly property bool screenChoices: false

    function openDialog() {
        mLastDarkMode = Utility.darkModeChosen()
        readBoxes()
        dialog.open()
    }

    function readBoxes() {
        imperialBox.checked = RuxoIf.preferences.useImperialUnits()
        negativeSpeedBox.checked = RuxoIf.preferences.speedGaugeUseNegativeValues()
        screenOnBox.checked = RuxoIf.preferences.keepScreenOn()
        rotationBox.checked = RuxoIf.preferences.getAllowScreenRotation()
        qmlUiBox.checked = RuxoIf.preferences.getLoadQmlUiOnConnect()
        askQmlBox.checked = RuxoIf.preferences.askQmlLoad()
        reconnectCanBox.checked = RuxoIf.preferences.reconnectLastCan()
        scanCanBox.checked = RuxoIf.preferences.scanCanOnConnect()
        fwUpdateBox.checked = RuxoIf.preferences.showFwUpdateAvailable()
        edgeBox.checked = RuxoIf.preferences.updateChannel() === "edge"
        appUpdateBox.checked = RuxoIf.preferences.appUpdateCheck()
        darkBox.checked = Utility.darkModeChosen()
    }

    function writeBoxes() {
        RuxoIf.preferences.setUseImperialUnits(imperialBox.checked)
        RuxoIf.preferences.setSpeedGaugeUseNegativeValues(negativeSpeedBox.checked)
        RuxoIf.preferences.setKeepScreenOn(screenOnBox.checked)
        RuxoIf.preferences.setAllowScreenRotation(rotationBox.checked)
        RuxoIf.preferences.setLoadQmlUiOnConnect(qmlUiBox.checked)
        RuxoIf.preferences.setAskQmlLoad(askQmlBox.checked)
        RuxoIf.preferences.setReconnectLastCan(reconnectCanBox.checked)
        RuxoIf.preferences.setScanCanOnConnect(scanCanBox.checked)
        RuxoIf.preferences.setShowFwUpdateAvailable(fwUpdateBox.checked)
        RuxoIf.preferences.setUpdateChannel(edgeBox.checked ? "edge" : "stable")
        RuxoIf.preferences.setAppUpdateCheck(appUpdateBox.checked)
        RuxoIf.storeSettings()
        Utility.keepScreenOn(RuxoIf.preferences.keepScreenOn())
        if (RuxoIf.preferences.useWakeLock())
            RuxoIf.preferences.setWakeLock(RuxoIf.isPortConnected())
        if (Utility.darkModeChosen() !== mLastDarkMode)
            themeDialog.open()
        // Pages that show setup values redraw in the units now chosen.
        RuxoIf.commands().emitEmptySetupValues()
    }

    // Its label wraps: elided, the longer ones lost their ends on a phone.
    component PrefBox: CheckBox {
        id: prefBox
        Layout.fillWidth: true
        contentItem: Text {
            objectName: "prefBoxLabel"
            leftPadding: prefBox.indicator && !prefBox.mirrored ? prefBox.indicator.width + prefBox.spacing : 0
            rightPadding: prefBox.indicator && prefBox.mirrored ? prefBox.indicator.width + prefBox.spacing : 0
            text: prefBox.text
            font: prefBox.font
            color: prefBox.enabled ? prefBox.Material.foreground : prefBox.Material.hintTextColor
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
        }
    }

    Dialog {
        id: dialog
        objectName: "settingsDialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Brindlow Tool Settings")
        standardButtons: Dialog.Close
        parent: settings.dialogParent !== null ? settings.dialogParent : Overlay.overlay
        width: parent ? parent.width - 20 : 300
        height: parent ? Math.min(implicitHeight, parent.height - 20) : implicitHeight
        x: 10
        y: parent ? Math.max(10, Math.round((parent.height - height) / 2)) : 10
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            color: dialog.Material.dialogColor
            radius: 2
        }

        onClosed: settings.writeBoxes()

        ScrollView {
            id: scroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 0

                PrefBox {
                    id: imperialBox
                    objectName: "useImperialUnitsBox"
                    text: qsTr("Use Imperial Units")
                }
                PrefBox {
                    id: negativeSpeedBox
                    objectName: "speedGaugeUseNegativeValuesBox"
                    text: qsTr("Use Negative Speed")
                }
                PrefBox {
                    id: screenOnBox
                    objectName: "keepScreenOnBox"
                    text: qsTr("Keep Screen On")
                    visible: settings.screenChoices
                }
                PrefBox {
                    id: rotationBox
                    objectName: "allowScreenRotationBox"
                    text: qsTr("Allow Screen Rotation")
                    visible: settings.screenChoices
                }
                PrefBox {
                    id: qmlUiBox
                    objectName: "loadQmlUiOnConnectBox"
                    text: qsTr("Load QML UI on Connect")
                }
                PrefBox {
                    id: askQmlBox
                    objectName: "askQmlLoadBox"
                    text: qsTr("Ask before loading QML UI")
                }
                PrefBox {
                    id: reconnectCanBox
                    objectName: "reconnectLastCanBox"
                    text: qsTr("Reconnect CAN on connect")
                }
                PrefBox {
                    id: scanCanBox
                    objectName: "scanCanOnConnectBox"
                    text: qsTr("Scan CAN on connect")
                }
                PrefBox {
                    id: fwUpdateBox
                    objectName: "showFwUpdateAvailableBox"
                    text: qsTr("Show firmware update message")
                }
                PrefBox {
                    id: edgeBox
                    objectName: "updateChannelBox"
                    text: qsTr("Download edge builds (nightly, less tested)")
                }
                PrefBox {
                    id: appUpdateBox
                    objectName: "appUpdateCheckBox"
                    text: qsTr("Tell me when a newer Brindlow Tool is out")
                }
                PrefBox {
                    id: darkBox
                    objectName: "darkModeBox"
                    text: qsTr("Use Dark Mode")
                    onToggled: Utility.chooseDarkMode(checked)
                }
            }
        }
    }

    Dialog {
        id: themeDialog
        objectName: "themeChangedDialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Theme Changed")
        standardButtons: Dialog.Yes | Dialog.No
        parent: dialog.parent
        width: parent ? parent.width - 20 : 300
        // A fixed height: one sized from its wrapped text loops.
        height: parent ? Math.min(240, parent.height - 20) : 240
        x: 10
        y: parent ? Math.max(10, Math.round((parent.height - height) / 2)) : 10
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            color: themeDialog.Material.dialogColor
            radius: 2
        }

        onAccepted: Qt.quit()

        ScrollView {
            id: themeScroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            Label {
                width: themeScroll.availableWidth
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("The theme has been changed. This requires restarting Brindlow Tool to take effect. ")
                      + qsTr("Do you want to close Brindlow Tool now?")
            }
        }
    }
}
