// The motor set-up wizard: the vehicle's usage, a motor size, the battery,
// gearing and wheel, then a detection of every motor on the bus that keeps
// the battery cut-offs out of its way, and the motor directions.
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
    objectName: "setupWizardFoc"

    property ConfigParams mMcConf: RuxoIf.mcConfig()
    property Commands mCommands: RuxoIf.commands()
    property var canDevs: []
    property Item dialogParent: ApplicationWindow.overlay
    property bool isHorizontal: dialog.width > dialog.height
    readonly property string themeUrl: "qrc" + Utility.getThemePath()
    readonly property int configTimeoutMs: 4000

    readonly property alias stack: pages
    readonly property alias usageList: usageList
    readonly property alias motorList: motorList
    readonly property alias maxPowerLossBox: maxPowerLossBox
    readonly property alias openloopErpmBox: openloopErpmBox
    readonly property alias sensorlessBox: sensorlessBox
    readonly property alias motorPolesBox: motorPolesBox
    readonly property alias currentInMinBox: currentInMinBox
    readonly property alias currentInMaxBox: currentInMaxBox
    readonly property alias batteryCurrentCheck: batteryCurrentCheck
    readonly property alias directDriveCheck: directDriveCheck
    readonly property alias motorPulleyBox: motorPulleyBox
    readonly property alias wheelPulleyBox: wheelPulleyBox
    readonly property alias detectCanCheck: detectCanCheck
    readonly property alias directionSetup: directions
    readonly property alias dialog: dialog

    signal dialogClosed()

    function openDialog() {
        pages.currentIndex = 0
        dialog.open()
        openTimer.start()
    }

    function closeDialog() {
        pages.currentIndex = 0
        dialog.close()
        dialogClosed()
    }

    // ---- Working configuration --------------------------------------------

    function setParam(name, value) {
        if (mMcConf.isParamDouble(name))
            mMcConf.updateParamDouble(name, value, null)
        else if (mMcConf.isParamEnum(name))
            mMcConf.updateParamEnum(name, value, null)
        else if (mMcConf.isParamBool(name))
            mMcConf.updateParamBool(name, value, null)
        else
            mMcConf.updateParamInt(name, value, null)
    }

    function readMotorConfig() {
        mCommands.getMcconf()
        if (Utility.waitSignal(mMcConf, "2updated()", configTimeoutMs))
            return true
        RuxoIf.emitMessageDialog(qsTr("Read Motor Configuration"), qsTr("Could not read motor configuration."),
                                 false, false)
        return false
    }

    function usage() {
        return usageModel.get(Math.max(usageList.currentIndex, 0))
    }

    function motor() {
        return motorModel.get(Math.max(motorList.currentIndex, 0))
    }

    function applyUsage() {
        const u = usage()
        setParam("l_duty_start", u.duty_start)
        setParam("m_fault_stop_time_ms", u.fault_stop_ms)
        setParam("bms.limit_mode", u.bms_limit_mode)
    }

    function applyMotorPreset() {
        const m = motor()
        maxPowerLossBox.realValue = m.maxLosses
        openloopErpmBox.realValue = m.openloopErpm
        sensorlessBox.realValue = m.sensorlessErpm
        motorPolesBox.realValue = Math.min(Math.max(m.poles, motorPolesBox.realFrom), motorPolesBox.realTo)
    }

    function fillBatteryBoxes() {
        if (batteryCurrentCheck.checked)
            return
        currentInMinBox.realValue = mMcConf.getParamDouble("l_in_current_min")
        currentInMaxBox.realValue = mMcConf.getParamDouble("l_in_current_max")
    }

    function gearRatio() {
        return directDriveCheck.checked ? 1 : wheelPulleyBox.value / motorPulleyBox.value
    }

    // The cell count a bus voltage suggests; a voltage of 0 (no reading)
    // leaves `cells` as it is.
    function cellsFor(vin, cells) {
        if (!(vin > 0))
            return cells
        if (vin > 39.0 && vin < 51.0)
            return 12
        return Math.ceil(vin / 4.2)
    }

    function batterySettingsText() {
        return qsTr("Detection keeps this controller's battery current limits, %1 A and %2 A regen, and writes "
                    + "them to every controller it detects over CAN. Check them against the data sheets of "
                    + "your battery and BMS, and remember that they are per controller: divide the pack's "
                    + "limit by the number of controllers. To change them, tick the box on the battery page.")
                .arg(currentInMaxBox.realValue.toFixed(1)).arg(currentInMinBox.realValue.toFixed(1))
    }

    // ---- Steps ------------------------------------------------------------

    // While the detection runs it can be cancelled from the busy dialog:
    // the motors are told to stop and the result says it was cancelled.
    property bool detecting: false
    property bool stopAsked: false
    function cancelDetection() {
        stopAsked = true
        Utility.cancelDetectAllFoc(RuxoIf)
    }

    // Runs `step` on the next turn, once the busy dialog is shown.
    property var pendingStep: null
    function later(step) {
        busyDialog.open()
        pendingStep = step
        stepTimer.start()
    }

    function opening() {
        canDevs = Utility.scanCanRuxoOnly(RuxoIf)
        if (!Utility.isConnectedToHwRuxo(RuxoIf) && canDevs.length > 0)
            mCommands.setSendCan(true, canDevs[0])
        busyDialog.close()
        if (!readMotorConfig()) {
            closeDialog()
            return
        }
        applyUsage()
        fillBatteryBoxes()
        defaultsDialog.open()
    }

    function restoreDefaults() {
        Utility.restoreConfAllKeepingCan(RuxoIf)
        canDevs = Utility.scanCanRuxoOnly(RuxoIf)
        busyDialog.close()
        if (!readMotorConfig()) {
            closeDialog()
            return
        }
        applyUsage()
        fillBatteryBoxes()
    }

    function toBattery() {
        pages.currentIndex = 2
        const v = Utility.getMcValuesBlocking(RuxoIf)
        setParam("si_battery_cells", cellsFor(v.v_in, mMcConf.getParamInt("si_battery_cells")))
        busyDialog.close()
    }

    function next() {
        switch (pages.currentIndex) {
        case 0:
            pages.currentIndex = 1
            break
        case 1:
            motorSelectionDialog.open()
            break
        case 2:
            if (batteryCurrentCheck.checked)
                pages.currentIndex = 3
            else
                batterySettingsDialog.open()
            break
        case 3:
            if (RuxoIf.isPortConnected())
                detectDialog.open()
            else
                RuxoIf.emitMessageDialog(qsTr("Detect Motors"),
                                         qsTr("Not connected to the RUXO. Please connect in order to run detection."),
                                         false, false)
            break
        case 4:
            closeDialog()
            break
        }
    }

    function previous() {
        if (pages.currentIndex === 0)
            closeDialog()
        else
            pages.currentIndex--
    }

    // The ids of the controllers the detection reached.
    function detectedIds(detectCan) {
        if (detectCan)
            return canDevs
        return mCommands.getSendCan() ? [mCommands.getCanSendId()] : []
    }

    // Returns the report shown, or "" when nothing is shown.
    function runDetection() {
        const detectCan = detectCanCheck.checked
        // The presets again, into the target's configuration just read.
        applyUsage()
        setParam("si_motor_poles", motorPolesBox.realValue)
        setParam("si_gear_ratio", gearRatio())
        if (!motorWrite.writeMotor()) {
            busyDialog.close()
            RuxoIf.emitMessageDialog(qsTr("Write Motor Configuration"), qsTr("Could not write motor configuration."),
                                     false, false)
            return ""
        }
        Utility.setMcParamsFromCurrentConfigAllCan(RuxoIf, canDevs, ["m_motor_temp_sens_type", "m_ntc_motor_beta"])
        stopAsked = false
        detecting = true
        const res = Utility.detectAllFocKeepingCutoffs(RuxoIf, canDevs, detectCan, maxPowerLossBox.realValue,
                                                       currentInMinBox.realValue, currentInMaxBox.realValue,
                                                       openloopErpmBox.realValue, sensorlessBox.realValue,
                                                       usage().batt_cut_cautious)
        detecting = false
        if (res === "") {
            busyDialog.close()
            return ""
        }
        const success = res.startsWith("Success!")
        if (success) {
            Utility.setMcParamsFromCurrentConfigAllCan(RuxoIf, canDevs, ["l_duty_start"])
            // What only the detected motors get.
            let names = []
            if (mMcConf.getParamBool("foc_temp_comp")) {
                setParam("foc_openloop_rpm", mMcConf.getParamDouble("foc_openloop_rpm") / 2)
                names.push("foc_openloop_rpm")
            }
            if (mMcConf.getParamEnumNames("foc_sensor_mode").length >= 5 && mMcConf.getParamEnum("foc_sensor_mode") === 0
                    && usage().hfi_start && motor().hfi_start) {
                setParam("foc_sensor_mode", 4)
                names.push("foc_sensor_mode")
            }
            if (names.length > 0)
                Utility.setMcParamsFromCurrentConfigAllCan(RuxoIf, detectedIds(detectCan), names)
        }
        busyDialog.close()
        if (success)
            pages.currentIndex = 4
        resultText.text = res
        resultDialog.open()
        return res
    }

    ConfirmedConfigWrite {
        id: motorWrite
        commands: wizard.mCommands
    }

    Timer {
        id: openTimer
        interval: 100
        onTriggered: wizard.later(wizard.opening)
    }

    Timer {
        id: stepTimer
        interval: 0
        onTriggered: {
            const step = wizard.pendingStep
            wizard.pendingStep = null
            if (step)
                step()
        }
    }

    Timer {
        id: directionsTimer
        interval: 0
        onTriggered: directions.setCanDevs(wizard.canDevs)
    }

    Connections {
        target: wizard.mMcConf
        function onUpdated() {
            wizard.fillBatteryBoxes()
        }
    }

    Component.onCompleted: {
        motorPolesBox.realFrom = Math.max(2, mMcConf.getParamMinInt("si_motor_poles"))
        motorPolesBox.realTo = Math.min(512, mMcConf.getParamMaxInt("si_motor_poles"))
        applyMotorPreset()
    }

    // ---- Presets ----------------------------------------------------------

    ListModel {
        id: usageModel
        ListElement { name: "Generic"; duty_start: 1.0; hfi_start: false; fault_stop_ms: 500; bms_limit_mode: 3; batt_cut_cautious: true }
        ListElement { name: "E-Skate"; duty_start: 0.85; hfi_start: true; fault_stop_ms: 50; bms_limit_mode: 3; batt_cut_cautious: true }
        ListElement { name: "Balance"; duty_start: 1.0; hfi_start: false; fault_stop_ms: 50; bms_limit_mode: 0; batt_cut_cautious: false }
        ListElement { name: "Propeller"; duty_start: 1.0; hfi_start: false; fault_stop_ms: 500; bms_limit_mode: 3; batt_cut_cautious: true }
    }

    ListModel {
        id: motorModel
        ListElement { name: "Mini Outrunner (~75 g)"; maxLosses: 20; openloopErpm: 1400; sensorlessErpm: 4000; hfi_start: false; poles: 14 }
        ListElement { name: "Small Outrunner (~200 g)"; maxLosses: 50; openloopErpm: 1400; sensorlessErpm: 4000; hfi_start: false; poles: 14 }
        ListElement { name: "Medium Outrunner (~750 g)"; maxLosses: 120; openloopErpm: 700; sensorlessErpm: 4000; hfi_start: true; poles: 14 }
        ListElement { name: "Large Outrunner (~2000 g)"; maxLosses: 400; openloopErpm: 700; sensorlessErpm: 4000; hfi_start: false; poles: 14 }
        ListElement { name: "Small Inrunner (~200 g)"; maxLosses: 50; openloopErpm: 1400; sensorlessErpm: 4000; hfi_start: false; poles: 2 }
        ListElement { name: "Medium Inrunner (~750 g)"; maxLosses: 140; openloopErpm: 1400; sensorlessErpm: 4000; hfi_start: false; poles: 4 }
        ListElement { name: "Large Inrunner (~2000 g)"; maxLosses: 400; openloopErpm: 1000; sensorlessErpm: 4000; hfi_start: false; poles: 4 }
        ListElement { name: "E-Bike DD hub motor (~6 kg)"; maxLosses: 150; openloopErpm: 300; sensorlessErpm: 2000; hfi_start: false; poles: 46 }
        ListElement { name: "Sur-Ron Light Bee motor (~7 kg)"; maxLosses: 400; openloopErpm: 1000; sensorlessErpm: 5000; hfi_start: false; poles: 10 }
        ListElement { name: "EDF Inrunner Small (~200 g)"; maxLosses: 110; openloopErpm: 1400; sensorlessErpm: 4000; hfi_start: false; poles: 6 }
    }

    // A preset page's override editors. Beside the preset list, in a low
    // window, they scroll in the page's height; under it they take what they
    // need.
    component OverrideGroup: ScrollView {
        id: overrideScroll
        default property alias editors: group.contentData
        property alias label: group.label
        Layout.fillWidth: true
        Layout.fillHeight: wizard.isHorizontal
        Layout.preferredWidth: 1
        contentWidth: availableWidth
        clip: true

        GroupBox {
            id: group
            width: overrideScroll.availableWidth
        }
    }

    component PresetList: ListView {
        id: presetList
        clip: true
        spacing: 4
        currentIndex: 0
        delegate: Component {
            Rectangle {
                id: presetRow
                required property int index
                required property string name
                readonly property bool chosen: presetList.currentIndex === index
                width: presetList.width
                height: 56
                radius: 5
                color: chosen ? Utility.getAppHexColor("lightAccent") : Utility.getAppHexColor("darkBackground")

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 6
                    Image {
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        fillMode: Image.PreserveAspectFit
                        opacity: presetRow.chosen ? 1.0 : 0.5
                        source: wizard.themeUrl + "icons/Controller-96.png"
                    }
                    Text {
                        Layout.fillWidth: true
                        color: Utility.getAppHexColor("lightText")
                        wrapMode: Text.WordWrap
                        text: presetRow.name
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: presetList.currentIndex = presetRow.index
                }
            }
        }
    }

    // ---- The dialog -------------------------------------------------------

    Dialog {
        id: dialog
        objectName: "setupWizardFocDialog"
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: wizard.dialogParent
        width: parent ? parent.width : 400
        height: parent ? parent.height : 800
        padding: 8
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }
        // Over the tab bar and the footer, darker as behind every dialog: the
        // style's own veil is light in the dark theme.
        Overlay.modal: Rectangle { color: "#AA000000" }

        // The page names above the pages, the current one marked; not a
        // tab bar, which would let a tap or a scroll switch pages.
        header: RowLayout {
            objectName: "setupWizardFocTabs"
            spacing: 0
            // Leaves the wizard from any page; the motors are not driven
            // between steps, and a running step has its own Cancel.
            ToolButton {
                objectName: "wizardClose"
                Layout.preferredHeight: 44
                Layout.preferredWidth: 44
                enabled: !busyDialog.visible
                text: "\u2715"
                font.pixelSize: 18
                Accessible.name: qsTr("Close the wizard")
                onClicked: wizard.closeDialog()
            }
            Repeater {
                model: [qsTr("Usage"), qsTr("Motor"), qsTr("Battery"), qsTr("Setup"), qsTr("Direction")]
                Label {
                    required property int index
                    required property string modelData
                    readonly property bool current: index === pages.currentIndex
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

        StackLayout {
            id: pages
            anchors.fill: parent
            enabled: !busyDialog.visible

            // Usage
            GridLayout {
                columns: wizard.isHorizontal ? 2 : 1
                PresetList {
                    id: usageList
                    objectName: "usageList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Side by side in landscape, the list and the group
                    // share the width (a list has no width of its own).
                    Layout.preferredWidth: 1
                    model: usageModel
                    onCurrentIndexChanged: wizard.applyUsage()
                }
                OverrideGroup {
                    label: CheckBox {
                        id: usageOverride
                        text: qsTr("Override (Advanced)")
                    }
                    ParamList {
                        id: usageParams
                        width: parent.width
                        enabled: usageOverride.checked
                        Component.onCompleted: {
                            addEditorMc("bms.limit_mode")
                            addEditorMc("l_duty_start")
                            addEditorMc("m_fault_stop_time_ms")
                        }
                    }
                }
            }

            // Motor
            GridLayout {
                columns: wizard.isHorizontal ? 2 : 1
                PresetList {
                    id: motorList
                    objectName: "motorList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Side by side in landscape, the list and the group
                    // share the width (a list has no width of its own).
                    Layout.preferredWidth: 1
                    model: motorModel
                    onCurrentIndexChanged: wizard.applyMotorPreset()
                }
                OverrideGroup {
                    label: CheckBox {
                        id: motorOverride
                        objectName: "wizardMotorOverride"
                        text: qsTr("Override (Advanced)")
                        onToggled: {
                            if (!checked)
                                wizard.applyMotorPreset()
                        }
                    }
                    ColumnLayout {
                        width: parent.width
                        Text {
                            visible: !motorOverride.checked
                            font.family: "DejaVu Sans Mono"
                            color: Utility.getAppHexColor("lightText")
                            text: maxPowerLossBox.prefix + maxPowerLossBox.realValue.toFixed(1) + maxPowerLossBox.suffix + "\n"
                                  + openloopErpmBox.prefix + openloopErpmBox.realValue.toFixed(0) + "\n"
                                  + sensorlessBox.prefix + sensorlessBox.realValue.toFixed(0) + "\n"
                                  + motorPolesBox.prefix + motorPolesBox.realValue.toFixed(0)
                        }
                        DoubleSpinBox {
                            id: maxPowerLossBox
                            Layout.fillWidth: true
                            visible: motorOverride.checked
                            prefix: "Max Power Loss : "
                            suffix: " W"
                            decimals: 1
                            realFrom: 0
                            realTo: 5000
                            realValue: 10
                        }
                        DoubleSpinBox {
                            id: openloopErpmBox
                            Layout.fillWidth: true
                            visible: motorOverride.checked
                            prefix: "Openloop ERPM  : "
                            decimals: 0
                            realFrom: 0
                            realTo: 50000
                            realValue: 500
                        }
                        DoubleSpinBox {
                            id: sensorlessBox
                            Layout.fillWidth: true
                            visible: motorOverride.checked
                            prefix: "Sensorless ERPM: "
                            decimals: 0
                            realFrom: 0
                            realTo: 50000
                            realValue: 1500
                        }
                        DoubleSpinBox {
                            id: motorPolesBox
                            Layout.fillWidth: true
                            visible: motorOverride.checked
                            prefix: "Motor Poles    : "
                            decimals: 0
                            realFrom: 2
                            realTo: 512
                            realStepSize: 2
                            realValue: 2
                            onRealValueChanged: wizard.setParam("si_motor_poles", realValue)
                        }
                    }
                }
            }

            // Battery
            ScrollView {
                id: batteryScroll
                contentWidth: availableWidth
                clip: true
            ColumnLayout {
                width: batteryScroll.availableWidth
                ParamList {
                    Layout.fillWidth: true
                    Component.onCompleted: {
                        addEditorMc("si_battery_type")
                        addEditorMc("si_battery_cells")
                        addEditorMc("si_battery_ah")
                    }
                }
                GroupBox {
                    Layout.fillWidth: true
                    label: CheckBox {
                        id: batteryCurrentCheck
                        width: batteryScroll.availableWidth - 24
                        text: qsTr("Change battery current limits (0 = firmware defaults)")
                        onToggled: wizard.fillBatteryBoxes()
                        contentItem: Text {
                            leftPadding: batteryCurrentCheck.indicator.width + batteryCurrentCheck.spacing
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.WordWrap
                            color: Utility.getAppHexColor("lightText")
                            text: batteryCurrentCheck.text
                        }
                    }
                    ColumnLayout {
                        width: parent.width
                        DoubleSpinBox {
                            id: currentInMinBox
                            Layout.fillWidth: true
                            enabled: batteryCurrentCheck.checked
                            prefix: "Battery Current Regen: "
                            suffix: " A"
                            decimals: 1
                            realFrom: -9999
                            realTo: 0
                            realStepSize: 5
                            realValue: 0
                        }
                        DoubleSpinBox {
                            id: currentInMaxBox
                            Layout.fillWidth: true
                            enabled: batteryCurrentCheck.checked
                            prefix: "Battery Current Max: "
                            suffix: " A"
                            decimals: 1
                            realFrom: 0
                            realTo: 9999
                            realStepSize: 5
                            realValue: 0
                        }
                    }
                }
            }
            }

            // Setup
            ScrollView {
                id: setupScroll
                contentWidth: availableWidth
                clip: true
            ColumnLayout {
                width: setupScroll.availableWidth
                GroupBox {
                    Layout.fillWidth: true
                    title: qsTr("Gear Ratio")
                    ColumnLayout {
                        width: parent.width
                        CheckBox {
                            id: directDriveCheck
                            text: qsTr("Direct Drive")
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                color: Utility.getAppHexColor("lightText")
                                text: qsTr("Motor Pulley")
                            }
                            SpinBox {
                                id: motorPulleyBox
                                Layout.fillWidth: true
                                editable: true
                                from: 1
                                to: 999
                                value: directDriveCheck.checked ? 1 : motorPulleyValue
                                enabled: !directDriveCheck.checked
                                property int motorPulleyValue: 13
                                onValueModified: motorPulleyValue = value
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                color: Utility.getAppHexColor("lightText")
                                text: qsTr("Wheel Pulley")
                            }
                            SpinBox {
                                id: wheelPulleyBox
                                Layout.fillWidth: true
                                editable: true
                                from: 1
                                to: 999
                                value: directDriveCheck.checked ? 1 : wheelPulleyValue
                                enabled: !directDriveCheck.checked
                                property int wheelPulleyValue: 36
                                onValueModified: wheelPulleyValue = value
                            }
                        }
                    }
                }
                ParamList {
                    Layout.fillWidth: true
                    Component.onCompleted: {
                        addEditorMc("si_wheel_diameter")
                        addSeparator("\u2193 Only change if needed \u2193")
                        addEditorMc("si_motor_poles")
                        addEditorMc("m_motor_temp_sens_type")
                        addEditorMc("m_ntc_motor_beta")
                    }
                }
            }
            }

            // Direction
            DirectionSetup {
                id: directions
                dialogParent: wizard.dialogParent
            }
        }

        footer: RowLayout {
            Button {
                objectName: "wizardPrevious"
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                enabled: !busyDialog.visible
                text: pages.currentIndex === 0 ? qsTr("Cancel") : qsTr("Previous")
                onClicked: wizard.previous()
            }
            Button {
                objectName: "wizardNext"
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                enabled: !busyDialog.visible
                text: pages.currentIndex === 3 ? qsTr("Run Detection")
                                               : pages.currentIndex === 4 ? qsTr("Finish") : qsTr("Next")
                onClicked: wizard.next()
            }
        }
    }

    // ---- Questions, busy and result ----------------------------------------

    component Question: Dialog {
        id: question
        // Laid out only while shown: a wrapped text in a hidden popup loops
        // on its height when the window is resized.
        property string message: ""
        readonly property alias text: questionText.text
        modal: true
        parent: wizard.dialogParent
        width: parent ? Math.min(parent.width - 20, 500) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }
        Text {
            id: questionText
            width: question.availableWidth
            text: question.visible ? question.message : ""
            wrapMode: Text.WordWrap
            color: Utility.getAppHexColor("lightText")
        }
    }

    Question {
        id: defaultsDialog
        objectName: "wizardDefaultsDialog"
        title: qsTr("Load Default Parameters")
        standardButtons: Dialog.Yes | Dialog.No
        message: qsTr("Would you like to restore this RUXO, and all RUXOs on the CAN-bus (if any), to their default "
                   + "settings before proceeding?")
        onAccepted: wizard.later(wizard.restoreDefaults)
    }

    Question {
        id: motorSelectionDialog
        objectName: "wizardMotorSelectionDialog"
        title: qsTr("Motor Selection")
        standardButtons: Dialog.Yes | Dialog.Cancel
        message: qsTr("Warning: This selection determines the recommended max current for your motor based on heat "
                   + "dissipation. Selecting a motor here that is significantly larger than your motor is likely "
                   + "to destroy your motor during detection. It is important to choose a motor size similar to "
                   + "the motor you are using. Are you sure that your motor selection is within range?")
        onAccepted: wizard.later(wizard.toBattery)
    }

    Question {
        id: batterySettingsDialog
        objectName: "wizardBatterySettingsDialog"
        title: qsTr("Battery Settings")
        standardButtons: Dialog.Ok | Dialog.Cancel
        message: wizard.batterySettingsText()
        onAccepted: pages.currentIndex = 3
    }

    Dialog {
        id: detectDialog
        objectName: "wizardDetectDialog"
        title: qsTr("Detect FOC Parameters")
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        parent: wizard.dialogParent
        width: parent ? Math.min(parent.width - 20, 500) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }
        ColumnLayout {
            width: detectDialog.availableWidth
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("WARNING: This is going to spin up all motors. Make sure that nothing is in the way.")
            }
            CheckBox {
                id: detectCanCheck
                text: qsTr("Detect all motors over CAN Bus")
                checked: true
            }
        }
        onAccepted: wizard.later(wizard.runDetection)
    }

    Dialog {
        id: resultDialog
        objectName: "wizardResultDialog"
        title: qsTr("Detection Result")
        modal: true
        standardButtons: Dialog.Ok
        parent: wizard.dialogParent
        width: parent ? parent.width - 20 : 300
        height: parent ? Math.min(implicitHeight, parent.height - 40) : 400
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }
        ScrollView {
            id: resultScroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth
            // Long lines wrap inside the dialog instead of running off its edge.
            Text {
                id: resultText
                objectName: "wizardResultText"
                width: resultScroll.availableWidth
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.family: "DejaVu Sans Mono"
                color: Utility.getAppHexColor("lightText")
            }
        }
        onClosed: {
            if (pages.currentIndex === 4)
                directionsTimer.start()
        }
    }

    Dialog {
        id: busyDialog
        objectName: "wizardBusy"
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("Processing...")
        parent: wizard.dialogParent
        width: parent ? Math.min(parent.width - 40, 400) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle { color: Utility.getAppHexColor("normalBackground") }
        ColumnLayout {
            width: busyDialog.availableWidth
            spacing: 10
            ProgressBar {
                Layout.fillWidth: true
                indeterminate: true
            }
            Text {
                objectName: "wizardBusyText"
                Layout.fillWidth: true
                visible: wizard.detecting
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: wizard.stopAsked ? qsTr("Stopping the motors and putting the battery cut-offs back…")
                                       : qsTr("Detecting the motors: they may spin. Cancel stops them.")
            }
            Button {
                objectName: "wizardBusyCancel"
                Layout.alignment: Qt.AlignRight
                visible: wizard.detecting
                enabled: !wizard.stopAsked
                text: qsTr("Cancel")
                onClicked: wizard.cancelDetection()
            }
        }
    }
}
