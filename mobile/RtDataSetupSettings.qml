// The speed dashboard's settings: the odometer, the speed source, what the
// battery gauge shows and which figure each small gauge shows. Made when
// first opened (its combo boxes and their lists cost the page at every
// start otherwise).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.speeddash 1.0
import Morvek.ruxo.utility 1.0

Dialog {
    id: settingsDialog
    objectName: "dashSettingsDialog"

    // The dashboard whose odometer and small gauges it sets.
    required property SpeedDash dash
    property var dialogParent: null

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    standardButtons: Dialog.Ok | Dialog.Cancel
    parent: dialogParent
    width: parent ? parent.width - 20 : 300
    height: parent ? Math.min(implicitHeight, parent.height - 60) : 400
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    Overlay.modal: Rectangle { color: "#AA000000" }

    readonly property real unitFactor: RuxoIf.imperialUnits ? 0.621371192 : 1

    function openDialog() {
        odometerBox.realValue = dash.odometerInUnit()
        negativeBox.checked = RuxoIf.preferences.speedGaugeUseNegativeValues()
        gpsBox.checked = RuxoIf.preferences.speedDashUseGps()
        gpsScaledBox.checked = RuxoIf.preferences.speedDashGpsScaled()
        freewheelBox.checked = RuxoIf.preferences.speedDashFreewheel()
        batteryShows.currentIndex = Math.max(0, ["range", "voltage", "percent"].indexOf(RuxoIf.preferences.speedDashBatteryShows()))
        const kinds = dash.slotKinds()
        for (let i = 0; i < pickers.count; i++)
            pickers.itemAt(i).pick(kinds[i])
        open()
    }

    onAccepted: {
        RuxoIf.preferences.setSpeedGaugeUseNegativeValues(negativeBox.checked)
        RuxoIf.preferences.setSpeedDashUseGps(gpsBox.checked)
        RuxoIf.preferences.setSpeedDashGpsScaled(gpsScaledBox.checked)
        RuxoIf.preferences.setSpeedDashFreewheel(freewheelBox.checked)
        RuxoIf.preferences.setSpeedDashBatteryShows(["range", "voltage", "percent"][batteryShows.currentIndex])
        if (gpsBox.checked)
            RuxoIf.speedSources.startSpeedGps()
        else
            RuxoIf.speedSources.stopSpeedGps()
        const chosen = []
        for (let i = 0; i < pickers.count; i++)
            chosen.push(pickers.itemAt(i).key)
        RuxoIf.preferences.setSpeedDashGauges(chosen)
        RuxoIf.commands().emitEmptySetupValues()
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: parent.width

            GroupBox {
                title: qsTr("Update Odometer")
                Layout.fillWidth: true
                RowLayout {
                    anchors.fill: parent
                    DoubleSpinBox {
                        id: odometerBox
                        objectName: "odometerBox"
                        Layout.fillWidth: true
                        decimals: 2
                        realFrom: 0
                        realTo: dash.odometerMaxInUnit()
                        suffix: RuxoIf.imperialUnits ? " mi" : " km"
                    }
                    Button {
                        objectName: "setOdometerButton"
                        text: qsTr("Set")
                        onClicked: dash.setOdometer(odometerBox.realValue)
                    }
                }
            }

            GroupBox {
                title: qsTr("Settings")
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    CheckBox { id: negativeBox; text: qsTr("Use Negative Speed") }
                    CheckBox {
                        id: gpsBox
                        text: qsTr("Speed and Trip from Phone GPS")
                        visible: RuxoIf.preferences.gpsAvailable()
                    }
                    CheckBox {
                        id: gpsScaledBox
                        text: qsTr("Smooth with Motor Speed, Scaled to GPS")
                        visible: gpsBox.visible
                        enabled: gpsBox.checked
                    }
                    CheckBox {
                        id: freewheelBox
                        Layout.leftMargin: 20
                        text: qsTr("Motor Freewheels (Geared Hub or Mid Drive)")
                        visible: gpsBox.visible
                        enabled: gpsBox.checked && gpsScaledBox.checked
                    }
                    RowLayout {
                        Text {
                            text: qsTr("Battery gauge shows")
                            color: Utility.getAppHexColor("lightText")
                        }
                        ComboBox {
                            id: batteryShows
                            Layout.fillWidth: true
                            model: [qsTr("Range"), qsTr("Voltage"), qsTr("Percent")]
                        }
                    }
                }
            }

            GroupBox {
                title: qsTr("Small Gauges")
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    Repeater {
                        id: pickers
                        model: [qsTr("Top left"), qsTr("Top middle"), qsTr("Top right"), qsTr("Bottom left"),
                            qsTr("Bottom middle"), qsTr("Bottom right")]
                        RowLayout {
                            required property string modelData
                            required property int index
                            readonly property string key: dash.kinds()[picker.currentIndex]
                            function pick(k) { picker.currentIndex = Math.max(0, dash.kinds().indexOf(k)) }
                            Layout.fillWidth: true
                            Text {
                                Layout.preferredWidth: 110
                                text: modelData
                                color: Utility.getAppHexColor("lightText")
                            }
                            ComboBox {
                                id: picker
                                objectName: "smallGaugePicker" + index
                                Layout.fillWidth: true
                                model: dash.kindLabels()
                            }
                        }
                    }
                }
            }
        }
    }
}
