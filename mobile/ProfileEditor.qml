// The dialog that edits one limit profile. It keeps the profile's values
// itself and takes a box's value only when the user changes that box, so a
// profile opens with the values it holds and refreshing the boxes never
// writes a rounded or clamped value back.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: editor

    property Item dialogParent: null
    property alias title: dialog.title
    readonly property alias opened: dialog.opened

    property ConfigParams mMcConf: RuxoIf.mcConfig()
    readonly property bool imperial: RuxoIf.imperialUnits

    // The profile being edited; speeds in m/s, the reverse one negative.
    property string profileName: ""
    property real current: 1.0
    property real currentBrake: 1.0
    property real speedMax: 0.0
    property real speedMin: 0.0
    property real powerMax: noPowerLimit
    property real powerMin: -noPowerLimit

    // What switching the power limit on offers, and the value of no limit.
    readonly property real firstPowerLimit: 5000
    readonly property real noPowerLimit: 1500000

    signal closed(bool ok)

    function openDialog() {
        refresh()
        dialog.open()
    }

    function close(ok) {
        dialog.close()
        closed(ok)
    }

    function updateFromMcConfTemp(profile) {
        profileName = profile.name
        current = profile.current_max_scale
        currentBrake = profile.current_min_scale
        speedMax = profile.erpm_or_speed_max
        speedMin = profile.erpm_or_speed_min
        powerMax = profile.watt_max
        powerMin = profile.watt_min
        refresh()
    }

    // The limits of the running motor configuration, under the same name.
    function readCurrentConfig() {
        updateFromMcConfTemp(RuxoIf.limitProfiles.fromMotorConfig(getMcConfTemp()))
    }

    function getMcConfTemp() {
        let profile = RuxoIf.limitProfiles.createMcconfTemp()
        profile.name = profileName
        profile.current_max_scale = current
        profile.current_min_scale = currentBrake
        profile.erpm_or_speed_max = speedMax
        profile.erpm_or_speed_min = speedMin
        profile.duty_min = mMcConf.getParamDouble("l_min_duty")
        profile.duty_max = mMcConf.getParamDouble("l_max_duty")
        profile.watt_max = powerMax
        profile.watt_min = powerMin
        return profile
    }

    function refresh() {
        nameField.text = profileName
        accelBox.realValue = current * 100
        brakeBox.realValue = currentBrake * 100
        powerCheck.checked = RuxoIf.limitProfiles.hasPowerLimit(getMcConfTemp())
        powerMaxBox.realValue = powerMax * mMcConf.getParamEditorScale("l_watt_max")
        powerMinBox.realValue = powerMin * mMcConf.getParamEditorScale("l_watt_min")
        refreshSpeeds()
    }

    function refreshSpeeds() {
        forwardBox.realValue = RuxoIf.limitProfiles.speedShown(speedMax, imperial)
        reverseBox.realValue = RuxoIf.limitProfiles.speedShown(-speedMin, imperial)
    }

    onImperialChanged: refreshSpeeds()

    component BoxLabel: Text {
        color: Utility.getAppHexColor("lightText")
    }

    // A power box with the decimals, range, step and suffix of its parameter.
    component PowerBox: DoubleSpinBox {
        property string paramName: ""
        readonly property real editorScale: editor.mMcConf.getParamEditorScale(paramName)
        Layout.fillWidth: true
        decimals: editor.mMcConf.getParamDecimalsDouble(paramName)
        realFrom: editor.mMcConf.getParamMinDouble(paramName) * editorScale
        realTo: editor.mMcConf.getParamMaxDouble(paramName) * editorScale
        realStepSize: editor.mMcConf.getParamStepDouble(paramName)
        suffix: editor.mMcConf.getParamSuffix(paramName)
    }

    Dialog {
        id: dialog
        objectName: "profileDialog"
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: editor.dialogParent !== null ? editor.dialogParent : editor
        width: parent ? Math.min(parent.width - 20, 500) : 300
        height: parent ? Math.min(implicitHeight, parent.height - 20) : implicitHeight
        contentHeight: form.implicitHeight
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        // Plain, without the style's shadow layer, which the software
        // renderer leaves out together with the background.
        background: Rectangle {
            color: dialog.Material.dialogColor
            radius: 2
        }

        ScrollView {
            id: scroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                id: form
                width: scroll.availableWidth

                GroupBox {
                    Layout.fillWidth: true
                    title: qsTr("Profile Name")

                    TextField {
                        id: nameField
                        objectName: "nameField"
                        width: parent.width
                        onTextEdited: editor.profileName = text
                    }
                }

                GroupBox {
                    Layout.fillWidth: true
                    title: qsTr("Speed Limit")

                    GridLayout {
                        anchors.fill: parent
                        columns: 2

                        BoxLabel { text: qsTr("Forward: ") }
                        DoubleSpinBox {
                            id: forwardBox
                            objectName: "forwardBox"
                            Layout.fillWidth: true
                            decimals: 1
                            realFrom: 0
                            realTo: 400
                            suffix: editor.imperial ? " mph" : " km/h"
                            onValueModified: editor.speedMax = RuxoIf.limitProfiles.speedFromShown(value / factor,
                                                                                                    editor.imperial)
                        }

                        BoxLabel { text: qsTr("Reverse: ") }
                        DoubleSpinBox {
                            id: reverseBox
                            objectName: "reverseBox"
                            Layout.fillWidth: true
                            decimals: 1
                            realFrom: 0
                            realTo: 400
                            suffix: editor.imperial ? " mph" : " km/h"
                            onValueModified: editor.speedMin = -RuxoIf.limitProfiles.speedFromShown(value / factor,
                                                                                                     editor.imperial)
                        }
                    }
                }

                GroupBox {
                    Layout.fillWidth: true
                    title: qsTr("Motor Current Scale")

                    GridLayout {
                        anchors.fill: parent
                        columns: 2

                        BoxLabel { text: qsTr("Accel: ") }
                        DoubleSpinBox {
                            id: accelBox
                            objectName: "accelBox"
                            Layout.fillWidth: true
                            decimals: 0
                            realFrom: 0
                            realTo: 100
                            realStepSize: 5
                            suffix: " %"
                            onValueModified: editor.current = value / 100
                        }

                        BoxLabel { text: qsTr("Brake: ") }
                        DoubleSpinBox {
                            id: brakeBox
                            objectName: "brakeBox"
                            Layout.fillWidth: true
                            decimals: 0
                            realFrom: 0
                            realTo: 100
                            realStepSize: 5
                            suffix: " %"
                            onValueModified: editor.currentBrake = value / 100
                        }
                    }
                }

                CheckBox {
                    id: powerCheck
                    objectName: "powerCheck"
                    text: qsTr("Enable Power Limit")
                    // The user's toggles only: filling the dialog sets the
                    // box from the profile and must keep its values.
                    onToggled: {
                        editor.powerMax = checked ? editor.firstPowerLimit : editor.noPowerLimit
                        editor.powerMin = checked ? -editor.firstPowerLimit : -editor.noPowerLimit
                        editor.refresh()
                    }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    visible: powerCheck.checked

                    BoxLabel { text: qsTr("Output: ") }
                    PowerBox {
                        id: powerMaxBox
                        objectName: "powerMaxBox"
                        paramName: "l_watt_max"
                        onValueModified: editor.powerMax = value / factor / editorScale
                    }

                    BoxLabel { text: qsTr("Regen: ") }
                    PowerBox {
                        id: powerMinBox
                        objectName: "powerMinBox"
                        paramName: "l_watt_min"
                        onValueModified: editor.powerMin = value / factor / editorScale
                    }
                }

                RowLayout {
                    Layout.fillWidth: true

                    Button {
                        objectName: "cancelButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 100
                        text: qsTr("Cancel")
                        onClicked: editor.close(false)
                    }

                    Button {
                        objectName: "okButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 100
                        text: qsTr("Ok")
                        onClicked: editor.close(true)
                    }

                    Button {
                        Layout.preferredWidth: 50
                        text: "..."
                        onClicked: editorMenu.open()

                        Menu {
                            id: editorMenu
                            y: -height

                            MenuItem {
                                objectName: "readCurrentItem"
                                text: qsTr("Read current configuration")
                                onTriggered: editor.readCurrentConfig()
                            }
                        }
                    }
                }
            }
        }
    }
}
