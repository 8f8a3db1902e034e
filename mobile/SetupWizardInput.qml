// The input wizard: sets up the throttle input of one controller, the
// connected one or one behind it on the CAN bus. It resets the input
// settings of every motor controller, chooses the input type, maps the
// throttle's range and writes the control settings. The forwarding chosen
// on the first page stays set until the wizard closes, which puts back the
// forwarding it found.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.confirmedwrite 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: wizard

    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mAppConf: RuxoIf.appConfig()
    property var dialogParent: ApplicationWindow.overlay
    property bool isHorizontal: width > height
    // The forwarding found when the wizard opened.
    property bool mSendCanAtStart: false
    property int mCanIdAtStart: 0
    // The motor controllers of the wizard's own scan.
    property var canDevs: []
    property bool busy: false
    // The apptype of each input type, in list order.
    readonly property var apptypes: [4, 3, 5, 6]

    readonly property alias page: swipe.currentIndex
    readonly property alias dialog: dialog
    readonly property int apptype: apptypes[typeList.currentIndex]

    function openDialog() {
        openTimer.start()
    }

    function setBusy(on) {
        busy = on
        if (on && !scanBar.visible)
            busyDialog.open()
        else
            busyDialog.close()
        // Keys go to the wizard again (Escape among them).
        if (!on && dialog.opened)
            dialog.forceActiveFocus()
    }

    // Runs a long step once the busy indication has been drawn.
    function runBusy(step) {
        setBusy(true)
        stepTimer.step = step
        stepTimer.start()
    }

    function open() {
        controllerModel.clear()
        swipe.currentIndex = 0
        typeList.currentIndex = 0
        mSendCanAtStart = mCommands.getSendCan()
        mCanIdAtStart = mCommands.getCanSendId()
        canDevs = []
        dialog.open()
        runBusy(function () {
            // The reset on "Type" uses this scan, made on this link.
            canDevs = Utility.scanCanRuxoOnly(RuxoIf)
            if (mSendCanAtStart) {
                controllerModel.append({ name: "This RUXO (CAN FWD)", canId: mCanIdAtStart, isCan: true })
            } else {
                controllerModel.append({ name: "This RUXO", canId: mAppConf.getParamInt("controller_id"),
                                         isCan: false })
                for (var i = 0; i < canDevs.length; i++)
                    controllerModel.append({ name: "RUXO on CAN-bus", canId: canDevs[i], isCan: true })
            }
            controllerList.currentIndex = 0
        })
    }

    // Leaves the wizard from any page (its ✕; Escape closes the dialog
    // itself) while no step runs.
    function leave() {
        if (!busy)
            dialog.close()
    }

    // Puts the forwarding back and closes; `finish` writes the app
    // configuration to the configured controller first.
    function close(finish) {
        if (finish) {
            runBusy(function () {
                const confirmed = appWrite.writeApp()
                reportUnconfirmed(confirmed)
                shut()
            })
            return
        }
        shut()
    }

    // Set while the wizard closes itself: any other close is a leave.
    property bool shutting: false

    function shut() {
        shutting = true
        mCommands.setSendCan(mSendCanAtStart, mCanIdAtStart)
        dialog.close()
    }

    // The dialog closed. Left midway (✕ or Escape), the forwarding goes
    // back as well; once the controllers' input settings were reset they
    // stay so, and the status line says that no input is set up until the
    // wizard is run to its end.
    function closed() {
        // Left while a mapping page came up: nothing is left to reset.
        resetTimer.stop()
        if (!shutting) {
            if (page === 1 || page === 2)
                RuxoIf.emitStatusMessage(qsTr("Input wizard left: the input settings were reset, and no input "
                                              + "is set up until the wizard is run to its end."), false)
            mCommands.setSendCan(mSendCanAtStart, mCanIdAtStart)
        }
        shutting = false
    }

    function reportUnconfirmed(confirmed) {
        if (!confirmed)
            RuxoIf.emitMessageDialog(qsTr("Input Setup Wizard"),
                                     qsTr("The controller did not confirm the app configuration."), false, false)
    }

    // The throttle does nothing while it is mapped.
    function throttleOff() {
        mAppConf.updateParamEnum("app_ppm_conf.ctrl_type", 0)
        mAppConf.updateParamEnum("app_adc_conf.ctrl_type", 0)
    }

    function next() {
        if (page === 3) {
            close(true)
            return
        }
        const ppmShown = ppmMap.visible
        const adcShown = adcMap.visible
        swipe.currentIndex = page + 1
        if (page === 1)
            enterType()
        else if (page === 2)
            enterMapping()
        else if (page === 3)
            enterSetup(ppmShown, adcShown)
    }

    function enterType() {
        const row = controllerModel.get(controllerList.currentIndex)
        mCommands.setSendCan(row.isCan, row.canId)
        runBusy(function () {
            const ok = Utility.resetInputCan(RuxoIf, canDevs)
            setBusy(false)
            if (!ok) {
                RuxoIf.emitMessageDialog(qsTr("Input Setup Wizard"),
                                         qsTr("Could not reset the input settings of every controller."), false,
                                         false)
                close(false)
            }
        })
    }

    function enterMapping() {
        ppmMap.visible = false
        adcMap.visible = false
        pairingGroup.visible = false
        mappingEditors.clear()
        throttleOff()
        mAppConf.updateParamEnum("app_to_use", apptype)
        mAppConf.updateParamBool("app_ppm_conf.multi_esc", true)
        mAppConf.updateParamBool("app_adc_conf.multi_esc", true)
        mAppConf.updateParamBool("app_chuk_conf.multi_esc", true)
        mCommands.setAppConf()
        if (apptype === 4) {
            ppmMap.visible = true
        } else if (apptype === 3) {
            pairingGroup.visible = true
            next()
            pairingDialog.open()
            return
        } else if (apptype === 5) {
            adcMap.visible = true
            mappingEditors.addEditorApp("app_adc_conf.voltage_inverted")
            mappingEditors.addEditorApp("app_adc_conf.voltage2_inverted")
            mappingEditors.addSpacer()
        } else {
            next()
            return
        }
        resetTimer.restart()
    }

    // The learned range is stored when it is valid, then the throttle made
    // live, in one confirmed write.
    function enterSetup(ppmShown, adcShown) {
        runBusy(function () {
            if (ppmShown && ppmMap.isValid())
                ppmMap.mapping.store()
            if (adcShown && adcMap.isValid())
                adcMap.mapping.store()
            setupEditors.clear()
            mAppConf.updateParamEnum("app_ppm_conf.ctrl_type", 3)
            mAppConf.updateParamEnum("app_adc_conf.ctrl_type", 1)
            appWrite.writeApp()
            setBusy(false)
            addSetupEditors()
        })
    }

    function addSetupEditors() {
        const names = apptype === 4 ? ["::General", "app_ppm_conf.ctrl_type", "app_ppm_conf.median_filter",
                                       "app_ppm_conf.safe_start", "app_ppm_conf.ramp_time_pos",
                                       "app_ppm_conf.ramp_time_neg", "app_ppm_conf.pid_max_erpm",
                                       "app_ppm_conf.max_erpm_for_dir", "app_ppm_conf.smart_rev_max_duty",
                                       "app_ppm_conf.smart_rev_ramp_time", "::Multiple RUXOs over CAN-bus",
                                       "app_ppm_conf.tc", "app_ppm_conf.tc_max_diff"]
                    : apptype === 5 ? ["::General", "app_adc_conf.ctrl_type", "app_adc_conf.use_filter",
                                       "app_adc_conf.safe_start", "app_adc_conf.cc_button_inverted",
                                       "app_adc_conf.rev_button_inverted", "app_adc_conf.ramp_time_pos",
                                       "app_adc_conf.ramp_time_neg", "::Multiple RUXOs over CAN-bus",
                                       "app_adc_conf.tc", "app_adc_conf.tc_max_diff"]
                    : ["::General", "app_chuk_conf.ctrl_type", "app_chuk_conf.ramp_time_pos",
                       "app_chuk_conf.ramp_time_neg", "app_chuk_conf.stick_erpm_per_s_in_cc",
                       "app_chuk_conf.hyst", "app_chuk_conf.use_smart_rev", "app_chuk_conf.smart_rev_max_duty",
                       "app_chuk_conf.smart_rev_ramp_time", "::Multiple RUXOs over CAN-bus",
                       "app_chuk_conf.tc", "app_chuk_conf.tc_max_diff"]
        for (var i = 0; i < names.length; i++) {
            if (names[i].startsWith("::"))
                setupEditors.addSeparator(names[i].substring(2))
            else
                setupEditors.addEditorApp(names[i])
        }
        setupEditors.addSpacer()
    }

    function previous() {
        if (page === 0) {
            close(false)
            return
        }
        swipe.currentIndex = page - 1
        if (page === 2 && !ppmMap.visible && !adcMap.visible)
            swipe.currentIndex = 1
        if (page === 2) {
            throttleOff()
            mCommands.setAppConf()
        }
    }

    ConfirmedConfigWrite {
        id: appWrite
        commands: wizard.mCommands
    }

    Timer {
        id: openTimer
        interval: 0
        onTriggered: wizard.open()
    }

    Timer {
        id: stepTimer
        objectName: "inputWizardStepTimer"
        property var step: null
        interval: 0
        onTriggered: {
            const s = step
            step = null
            if (s)
                s()
            if (wizard.busy)
                wizard.setBusy(false)
        }
    }

    // Forgets what the throttle did while the page came up.
    Timer {
        id: resetTimer
        objectName: "inputWizardResetTimer"
        interval: 1500
        onTriggered: {
            ppmMap.reset()
            adcMap.reset()
        }
    }

    ListModel {
        id: controllerModel
    }

    component PageTitle: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Utility.getAppHexColor("lightText")
        font.bold: true
        font.pointSize: 14
    }

    component Highlight: Rectangle {
        color: Utility.getAppHexColor("lightAccent")
        opacity: 0.3
        radius: 5
    }

    Dialog {
        id: dialog
        objectName: "inputWizardDialog"
        modal: true
        focus: true
        // Taps outside do not close it; Escape leaves it as its ✕ does,
        // though not while a step runs.
        closePolicy: wizard.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
        parent: wizard.dialogParent
        width: parent ? parent.width - 10 : 300
        height: parent ? parent.height - 10 : 300
        x: 5
        y: 5
        padding: 10
        Overlay.modal: Rectangle { color: "#AA000000" }

        // The page names above the pages, the current one marked; not a
        // tab bar, which would let a tap or a scroll switch pages.
        header: RowLayout {
            objectName: "inputWizardTabs"
            spacing: 0
            ToolButton {
                objectName: "inputWizardClose"
                Layout.preferredHeight: 44
                Layout.preferredWidth: 44
                enabled: !wizard.busy
                text: "\u2715"
                font.pixelSize: 18
                Accessible.name: qsTr("Close the wizard")
                onClicked: wizard.leave()
            }
            Repeater {
                model: [qsTr("Connection"), qsTr("Type"), qsTr("Mapping"), qsTr("Setup")]
                Label {
                    required property int index
                    required property string modelData
                    readonly property bool current: index === swipe.currentIndex
                    // Each as wide as its name where the row allows, so
                    // the longest is not cut while a short one has room.
                    Layout.fillWidth: true
                    Layout.preferredWidth: implicitWidth
                    Layout.preferredHeight: 44
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font.capitalization: Font.AllUppercase
                    color: current ? Utility.getAppHexColor("lightAccent") : Utility.getAppHexColor("disabledText")
                    text: modelData
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        visible: parent.current
                        color: Utility.getAppHexColor("lightAccent")
                    }
                }
            }
        }

        // However it is closed, what a midway close needs is done.
        onClosed: wizard.closed()

        SwipeView {
            id: swipe
            objectName: "inputWizardPages"
            anchors.fill: parent
            interactive: false
            clip: true
            enabled: !wizard.busy

            // 0: which controller
            ColumnLayout {
                PageTitle { text: qsTr("Which RUXO is the input connected to?") }

                ListView {
                    id: controllerList
                    objectName: "inputWizardControllers"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: controllerModel
                    highlight: Highlight {}

                    delegate: ItemDelegate {
                        required property string name
                        required property int canId
                        required property bool isCan
                        required property int index
                        width: controllerList.width
                        height: 64

                        contentItem: RowLayout {
                            Image {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                fillMode: Image.PreserveAspectFit
                                source: "qrc" + Utility.getThemePath()
                                        + (isCan ? "icons/can_off.png" : "icons/Connected-96.png")
                            }
                            Text {
                                Layout.fillWidth: true
                                color: Utility.getAppHexColor("lightText")
                                text: name + "\n" + qsTr("ID: ") + canId
                            }
                        }
                        onClicked: controllerList.currentIndex = index
                    }
                }

                ProgressBar {
                    id: scanBar
                    objectName: "inputWizardScanBar"
                    Layout.fillWidth: true
                    visible: wizard.page === 0
                    from: 0
                    to: 100
                    value: 100
                    indeterminate: wizard.busy
                }
            }

            // 1: input type
            ColumnLayout {
                PageTitle { text: qsTr("Select Input Type") }

                ListView {
                    id: typeList
                    objectName: "inputWizardTypes"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    highlight: Highlight {}
                    model: [qsTr("PPM input, such as conventional RC receivers."), qsTr("NRF controller."),
                            qsTr("ADC input, such as conventional ebike throttles."),
                            qsTr("Wireless nyko kama nunchuk.") + "<br><b><font color=\"#FF0000\">"
                            + qsTr("Warning:") + "</font></b>" + qsTr(" will disable UART")]

                    delegate: ItemDelegate {
                        required property string modelData
                        required property int index
                        width: typeList.width
                        height: 64

                        contentItem: Text {
                            color: Utility.getAppHexColor("lightText")
                            wrapMode: Text.WordWrap
                            textFormat: index === 3 ? Text.RichText : Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                            text: modelData
                        }
                        onClicked: typeList.currentIndex = index
                    }
                }
            }

            // 2: mapping
            ScrollView {
                contentWidth: availableWidth
                clip: true

                ColumnLayout {
                    width: parent.width

                    PageTitle { text: qsTr("Move the throttle(s) from min to max, then leave it in the center.") }

                    ParamList {
                        id: mappingEditors
                        Layout.fillWidth: true
                    }

                    PpmMap {
                        id: ppmMap
                        objectName: "inputWizardPpmMap"
                        Layout.fillWidth: true
                        visible: false
                    }

                    AdcMap {
                        id: adcMap
                        objectName: "inputWizardAdcMap"
                        Layout.fillWidth: true
                        visible: false
                    }
                }
            }

            // 3: control settings
            ColumnLayout {
                GroupBox {
                    id: pairingGroup
                    objectName: "inputWizardPairingGroup"
                    Layout.fillWidth: true
                    title: qsTr("NRF Pairing")
                    visible: false

                    NrfPair {
                        id: nrfPair
                        objectName: "inputWizardNrfPair"
                        width: parent.width
                    }
                }

                ParamListScroll {
                    id: setupEditors
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }

                Button {
                    Layout.fillWidth: true
                    text: qsTr("Write Configuration")
                    onClicked: wizard.runBusy(function () { wizard.reportUnconfirmed(appWrite.writeApp()) })
                }
            }
        }

        footer: RowLayout {
            Button {
                objectName: "inputWizardPrevious"
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                Layout.margins: 5
                flat: true
                enabled: !wizard.busy
                text: wizard.page === 0 ? qsTr("Cancel") : qsTr("Previous")
                onClicked: wizard.previous()
            }
            Button {
                objectName: "inputWizardNext"
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                Layout.margins: 5
                flat: true
                enabled: !wizard.busy
                text: wizard.page === 3 ? qsTr("Finish") : qsTr("Next")
                // After the press has been drawn.
                onClicked: Qt.callLater(wizard.next)
            }
        }
    }

    Dialog {
        id: busyDialog
        objectName: "inputWizardBusy"
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("Communicating...")
        parent: wizard.dialogParent
        width: parent ? Math.min(parent.width - 40, 400) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }

        ProgressBar {
            width: busyDialog.availableWidth
            indeterminate: true
        }
    }

    Dialog {
        id: pairingDialog
        objectName: "inputWizardPairingDialog"
        modal: true
        title: qsTr("NRF Pairing")
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: wizard.dialogParent
        width: parent ? Math.min(parent.width - 40, 500) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("You have chosen NRF input, which requires pairing. To start the pairing process, "
                           + "click ok and then switch on your remote. This will put the RUXO in pairing mode for "
                           + "10 seconds. You can restart the pairing process with the START button in the NRF "
                           + "Pairing box if needed.")
            }
        }

        onAccepted: nrfPair.startPairing()
    }
}
