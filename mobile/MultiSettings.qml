// Edits a chosen set of motor parameters once, in the session's motor
// configuration, and writes each page of them to every motor controller on
// the CAN bus. Opening it scans the bus; with a board that is no motor
// controller it talks to the first controller found from then on.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: multi
    objectName: "multiSettings"

    property var dialogParent: null
    property int notchLeft: 0
    property int notchRight: 0
    // The motor controllers the last scan found.
    property var canDevs: []
    property ConfigParams mMcConf: RuxoIf.mcConfig()

    // The parameters of each page; "::sep::" entries are headings.
    readonly property var pages: [
        { title: qsTr("General"), write: qsTr("Write General to All"),
          names: ["foc_sensor_mode", "l_duty_start", "m_motor_temp_sens_type", "m_ntc_motor_beta"] },
        { title: qsTr("Limits"), write: qsTr("Write Limits to All"),
          names: ["::sep::Current", "l_current_max", "l_current_min", "l_in_current_max", "l_in_current_min",
                  "l_abs_current_max", "::sep::ERPM", "l_min_erpm", "l_max_erpm", "::sep::Voltage",
                  "l_battery_cut_start", "l_battery_cut_end", "::sep::Temperature", "l_temp_fet_start",
                  "l_temp_fet_end", "l_temp_motor_start", "l_temp_motor_end", "l_temp_accel_dec",
                  "::sep::Wattage", "l_watt_max", "l_watt_min"] },
        { title: qsTr("FOC"), write: qsTr("Write FOC to All"),
          names: ["foc_f_zv", "foc_openloop_rpm", "foc_motor_r", "foc_motor_l", "foc_motor_flux_linkage",
                  "foc_current_kp", "foc_current_ki"] },
        { title: qsTr("BMS"), write: qsTr("Write BMS to All"),
          names: ["bms.t_limit_start", "bms.t_limit_end", "bms.soc_limit_start", "bms.soc_limit_end"] }
    ]

    function openDialog() {
        if (!RuxoIf.isPortConnected()) {
            RuxoIf.emitMessageDialog(qsTr("Multi Setup"), qsTr("You are not connected. Please connect first."),
                                     false, false)
            return
        }
        openTimer.start()
    }

    // Fills each page's list with editors for the parameters the loaded
    // motor configuration has.
    function buildEditors() {
        for (let i = 0; i < pages.length; i++) {
            const list = swipe.itemAt(i).list
            list.clear()
            const names = pages[i].names
            for (let j = 0; j < names.length; j++) {
                if (names[j].startsWith("::sep::"))
                    list.addSeparator(names[j].substring(7))
                else if (mMcConf.hasParam(names[j]))
                    list.addEditorMc(names[j])
            }
        }
    }

    // Current-loop gains for a bandwidth of one over the sample time.
    function calcKpKi(tsMicroseconds) {
        const bandwidth = 1.0 / (tsMicroseconds * 1e-6)
        mMcConf.updateParamDouble("foc_current_kp", mMcConf.getParamDouble("foc_motor_l") * bandwidth)
        mMcConf.updateParamDouble("foc_current_ki", mMcConf.getParamDouble("foc_motor_r") * bandwidth)
    }

    function writePage(index) {
        busy.show(qsTr("Writing Parameters..."))
        writeTimer.names = swipe.itemAt(index).list.list.getParamNames()
        writeTimer.start()
    }

    // The editors are built when the dialog opens, and again when the
    // configuration changes while it is open; a change while it is closed
    // waits for the next opening.
    property bool editorsStale: true

    Connections {
        target: RuxoIf

        function onConfigurationChanged() {
            multi.editorsStale = true
            if (dialog.visible)
                multi.refreshEditors()
        }
    }

    function refreshEditors() {
        if (!editorsStale)
            return
        editorsStale = false
        buildEditors()
    }

    // The blocking work starts once the dialog and the busy dialog are drawn.
    Timer {
        id: openTimer
        interval: 0
        onTriggered: {
            multi.refreshEditors()
            dialog.open()
            busy.show(qsTr("Scanning CAN-bus..."))
            multi.canDevs = Utility.scanCanRuxoOnly(RuxoIf)
            if (!Utility.isConnectedToHwRuxo(RuxoIf) && multi.canDevs.length > 0)
                RuxoIf.commands().setSendCan(true, multi.canDevs[0])
            busy.close()
        }
    }

    Timer {
        id: writeTimer
        property var names: []
        interval: 0
        onTriggered: {
            Utility.setMcParamsFromCurrentConfigAllCan(RuxoIf, multi.canDevs, names)
            busy.close()
        }
    }

    // One page: the parameter list, the gains calculator on the FOC page,
    // and the write and close buttons.
    component MultiPage: ColumnLayout {
        id: page
        property int index: 0
        property alias list: paramList
        objectName: "multiPage" + index

        ParamListScroll {
            id: paramList
            objectName: "multiParamList"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.fillWidth: true
            visible: page.index === 2

            Text {
                text: qsTr("Ts: ")
                color: Utility.getAppHexColor("lightText")
            }

            DoubleSpinBox {
                id: tsBox
                objectName: "tsBox"
                Layout.fillWidth: true
                decimals: 1
                realFrom: 0
                realTo: 1000000
                realValue: 1000
                realStepSize: 100
                suffix: qsTr(" µS")
            }

            Button {
                objectName: "calcKpKiButton"
                text: qsTr("Calculate Kp&&Ki")
                onClicked: multi.calcKpKi(tsBox.realValue)
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "writeButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 500
                text: multi.pages[page.index].write
                onClicked: multi.writePage(page.index)
            }

            Button {
                objectName: "closeButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 500
                text: qsTr("Close")
                onClicked: dialog.close()
            }
        }
    }

    Dialog {
        id: dialog
        objectName: "multiSettingsDialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        parent: multi.dialogParent !== null ? multi.dialogParent : Overlay.overlay
        width: parent ? parent.width - 40 - multi.notchLeft - multi.notchRight : 300
        height: parent ? parent.height - 40 : 300
        x: 20 + (multi.notchLeft + multi.notchRight) / 2
        y: 10
        padding: 10
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            color: dialog.Material.dialogColor
            radius: 2
        }

        ColumnLayout {
            anchors.fill: parent
            enabled: !busy.visible

            TabBar {
                id: tabBar
                objectName: "multiTabBar"
                Layout.fillWidth: true
                currentIndex: swipe.currentIndex

                Repeater {
                    model: multi.pages.length

                    TabButton {
                        required property int index
                        width: Math.max(implicitWidth, dialog.availableWidth / 4)
                        text: multi.pages[index].title
                    }
                }
            }

            SwipeView {
                id: swipe
                objectName: "multiSwipe"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: tabBar.currentIndex
                clip: true

                contentItem: ListView {
                    model: swipe.contentModel
                    interactive: swipe.interactive
                    currentIndex: swipe.currentIndex
                    spacing: swipe.spacing
                    orientation: swipe.orientation
                    snapMode: ListView.SnapOneItem
                    boundsBehavior: Flickable.StopAtBounds
                    highlightRangeMode: ListView.StrictlyEnforceRange
                    preferredHighlightBegin: 0
                    preferredHighlightEnd: 0
                    highlightMoveDuration: 250
                    maximumFlickVelocity: 8 * width
                }

                MultiPage { index: 0 }
                MultiPage { index: 1 }
                MultiPage { index: 2 }
                MultiPage { index: 3 }
            }
        }
    }

    Dialog {
        id: busy
        objectName: "multiBusyDialog"
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("Communicating...")
        parent: dialog.parent
        width: parent ? parent.width - 20 - multi.notchLeft - multi.notchRight : 300
        x: 10 + (multi.notchLeft + multi.notchRight) / 2
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            color: busy.Material.dialogColor
            radius: 2
        }

        function show(reason) {
            title = reason
            open()
        }

        ProgressBar {
            anchors.fill: parent
            indeterminate: true
        }
    }
}
