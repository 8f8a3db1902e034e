// Ride Modes: the rider picks a mode and rides in it (its limits go to every
// controller of the vehicle), edits what each mode does, and sets the PIN
// that guards leaving the legal mode.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.vehicle 1.0

Item {
    id: page
    objectName: "simpleModes"

    signal done()

    property var modes: []
    property string now: ""
    property int chosen: 0
    property string status: ""
    property bool askPin: false
    property string pendingMode: ""

    readonly property bool imperial: RuxoIf.imperialUnits
    readonly property real unitFactor: imperial ? 1.609344 : 1.0
    readonly property string unitSuffix: imperial ? " mph" : " km/h"
    readonly property var chosenMode: modes.length > 0 ? modes[Math.min(chosen, modes.length - 1)] : null

    // The simple shell's theme (with its night colours) when the application
    // has it; the application palette otherwise, so the page also stands on
    // its own.
    readonly property var theme: {
        try {
            return Qt.createQmlObject("import QtQml\nimport Morvek.ruxo.simpletheme 1.0\n"
                                      + "QtObject { readonly property var theme: SimpleTheme }",
                                      page, "simpleThemeProbe").theme
        } catch (e) {
            return null
        }
    }
    function color(name) {
        return theme ? theme.color(name) : Utility.getAppHexColor(name)
    }
    function modeColor(mode) {
        if (theme)
            return theme.modeColor(mode)
        if (mode.legal)
            return "#6b7686"
        var lower = mode.name.toLowerCase()
        if (lower.indexOf("eco") >= 0)
            return "#2f8f5b"
        if (lower.indexOf("sport") >= 0)
            return "#d5533a"
        return "#c4870f"
    }

    function load() {
        modes = Vehicle.rideModes()
        now = Vehicle.rideModeNow()
        if (chosen < 0 || chosen >= modes.length)
            chosen = 0
        editor.fill()
    }

    function summary(mode) {
        var parts = [qsTr("drive %1\u00a0%").arg(Math.round(mode.drive * 100))]
        parts.push(mode.topKmh > 0
                   ? qsTr("up to %1").arg(Math.round(mode.topKmh / unitFactor) + unitSuffix)
                   : qsTr("no extra speed limit"))
        if (mode.powerW > 0)
            parts.push(qsTr("%1 W").arg(mode.powerW))
        return parts.join(", ")
    }

    function ride(name, pin) {
        var result = Vehicle.applyRideMode(name, pin)
        if (result === "pin") {
            pendingMode = name
            askPin = true
            status = qsTr("Leaving the legal mode needs its PIN")
        } else {
            askPin = false
            status = result === "" ? qsTr("Riding in %1").arg(name) : result
        }
        load()
    }

    Component.onCompleted: load()

    Rectangle {
        anchors.fill: parent
        color: page.color("darkBackground")
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: page.width - 32
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: qsTr("Ride Modes")
                    font.pixelSize: 22
                    font.bold: true
                    color: page.color("lightText")
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "doneButton"
                    text: qsTr("Done")
                    flat: true
                    onClicked: page.done()
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: page.modes
                    delegate: Rectangle {
                        objectName: "modeCard"
                        required property var modelData
                        required property int index
                        width: Math.max(140, (page.width - 48) / 3 - 8)
                        height: 86
                        radius: 10
                        // A legal mode turned off reads dimmed: the page's own
                        // ground with its mode colour as a rim, and text in
                        // the page's colour, which keeps it readable.
                        readonly property bool dimmed: modelData.legal && !modelData.enabled
                        readonly property color textColor: dimmed ? page.color("lightText") : "white"
                        color: dimmed ? page.color("normalBackground") : page.modeColor(modelData)
                        border.width: index === page.chosen ? 3 : dimmed ? 2 : 0
                        border.color: index === page.chosen ? page.color("lightText") : page.modeColor(modelData)

                        Column {
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 4
                            Text {
                                width: parent.width
                                text: modelData.name + (modelData.name === page.now ? "  ●" : "")
                                textFormat: Text.PlainText
                                color: parent.parent.textColor
                                font.pixelSize: 18
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: page.summary(modelData)
                                textFormat: Text.PlainText
                                color: parent.parent.textColor
                                font.pixelSize: 12
                                wrapMode: Text.WordWrap
                            }
                        }
                        TapHandler {
                            onTapped: page.chosen = index
                            onDoubleTapped: {
                                page.chosen = index
                                page.ride(modelData.name, "")
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "rideButton"
                Layout.fillWidth: true
                text: qsTr("Ride in %1").arg(page.chosenMode ? page.chosenMode.name : "")
                enabled: page.chosenMode !== null && !(page.chosenMode.legal && !page.chosenMode.enabled)
                         && !Vehicle.vehicleBusy
                onClicked: page.ride(page.chosenMode.name, "")
            }

            RowLayout {
                objectName: "pinRow"
                visible: page.askPin
                Layout.fillWidth: true
                TextField {
                    id: pinField
                    objectName: "pinField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("PIN")
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhDigitsOnly
                }
                Button {
                    objectName: "unlockButton"
                    text: qsTr("Unlock")
                    enabled: !Vehicle.vehicleBusy
                    onClicked: {
                        var pin = pinField.text
                        pinField.text = ""
                        page.ride(page.pendingMode, pin)
                    }
                }
            }

            Label {
                objectName: "statusLine"
                Layout.fillWidth: true
                visible: text !== ""
                text: page.status
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: page.color("normalText")
            }

            GroupBox {
                id: editor
                objectName: "modeEditor"
                Layout.fillWidth: true
                title: qsTr("What %1 does").arg(page.chosenMode ? page.chosenMode.name : "")
                visible: page.chosenMode !== null

                property string response: "linear"

                // The editor shows the chosen mode's values.
                function fill() {
                    var m = page.chosenMode
                    if (!m)
                        return
                    driveSlider.value = m.drive
                    regenSlider.value = m.regen
                    batterySlider.value = m.battery
                    topSpin.value = Math.round(m.topKmh / page.unitFactor)
                    powerSpin.value = m.powerW
                    response = m.response
                    legalBox.checked = m.enabled
                }

                Connections {
                    target: page
                    function onChosenChanged() { editor.fill() }
                }

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6

                    Label { text: qsTr("Drive: %1\u00a0% of each motor's own").arg(Math.round(driveSlider.value * 100)) }
                    Slider { id: driveSlider; objectName: "driveSlider"; Layout.fillWidth: true; from: 0.1; to: 1; stepSize: 0.05 }
                    Label { text: qsTr("Braking: %1\u00a0% of the motors' braking current").arg(Math.round(regenSlider.value * 100)) }
                    Slider { id: regenSlider; objectName: "regenSlider"; Layout.fillWidth: true; from: 0; to: 1; stepSize: 0.05 }
                    Label { text: qsTr("Battery current: %1\u00a0% of each controller's own").arg(Math.round(batterySlider.value * 100)) }
                    Slider { id: batterySlider; objectName: "batterySlider"; Layout.fillWidth: true; from: 0.1; to: 1; stepSize: 0.05 }

                    RowLayout {
                        Label { text: qsTr("Top speed"); Layout.fillWidth: true }
                        SpinBox {
                            id: topSpin
                            objectName: "topSpin"
                            from: 0
                            to: 200
                            editable: true
                            textFromValue: function(value) { return value + page.unitSuffix }
                            valueFromText: function(text) { return parseInt(text) }
                        }
                    }
                    RowLayout {
                        Label { text: qsTr("Power"); Layout.fillWidth: true }
                        SpinBox {
                            id: powerSpin
                            objectName: "powerSpin"
                            from: 0
                            to: 20000
                            stepSize: 50
                            editable: true
                            textFromValue: function(value) { return value + " W" }
                            valueFromText: function(text) { return parseInt(text) }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        text: qsTr("0 leaves the controllers' own limit. A mode only ever lowers a limit, never lifts one. Power is the whole vehicle's, shared between its motors.")
                    }

                    Label { text: qsTr("Throttle response") }
                    RowLayout {
                        Repeater {
                            model: [["smooth", qsTr("Smooth")], ["linear", qsTr("Linear")], ["sharp", qsTr("Sharp")]]
                            delegate: Button {
                                required property var modelData
                                text: modelData[1]
                                checkable: true
                                checked: editor.response === modelData[0]
                                onClicked: editor.response = modelData[0]
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        text: qsTr("Smooth gives little at the start of the twist, for slow riding and loose ground; sharp gives a lot early.")
                    }

                    CheckBox {
                        id: legalBox
                        objectName: "legalBox"
                        visible: page.chosenMode !== null && page.chosenMode.legal
                        text: qsTr("Use this legal mode: start in it at every power-up")
                    }
                    Label {
                        visible: legalBox.visible
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        text: qsTr("While it is on, the other modes are sent without storing them, so the controllers start in this one. Where pedelecs are limited to 25 km/h, that is its top speed. It stops switching by accident in this application, not someone with the full interface's settings.")
                    }

                    Button {
                        objectName: "saveButton"
                        Layout.fillWidth: true
                        text: qsTr("Save %1").arg(page.chosenMode ? page.chosenMode.name : "")
                        onClicked: {
                            var m = Object.assign({}, page.chosenMode)
                            m.drive = driveSlider.value
                            m.regen = regenSlider.value
                            m.battery = batterySlider.value
                            m.topKmh = topSpin.value * page.unitFactor
                            m.powerW = powerSpin.value
                            m.response = editor.response
                            if (m.legal)
                                m.enabled = legalBox.checked
                            var list = page.modes.slice()
                            list[page.chosen] = m
                            var result = Vehicle.saveRideModes(list)
                            page.status = result === "" ? qsTr("Saved; ride in it to send it to the controllers") : result
                            page.load()
                        }
                    }
                }
            }

            GroupBox {
                id: pinGroup
                objectName: "pinGroup"
                Layout.fillWidth: true
                title: qsTr("PIN to leave the legal mode")

                property bool pinSet: Vehicle.rideModePinSet()

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: pinGroup.pinSet ? qsTr("A PIN is set.") : qsTr("No PIN: anyone with this app can leave it.")
                    }
                    TextField {
                        id: currentPin
                        objectName: "currentPinField"
                        visible: pinGroup.pinSet
                        Layout.fillWidth: true
                        placeholderText: qsTr("Current PIN")
                        echoMode: TextInput.Password
                        inputMethodHints: Qt.ImhDigitsOnly
                    }
                    TextField {
                        id: newPin
                        objectName: "newPinField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("New PIN (empty: none)")
                        echoMode: TextInput.Password
                        inputMethodHints: Qt.ImhDigitsOnly
                    }
                    Button {
                        objectName: "setPinButton"
                        text: qsTr("Set")
                        onClicked: {
                            var removing = newPin.text === ""
                            var result = Vehicle.setRideModePin(currentPin.text, newPin.text)
                            page.status = result !== "" ? result : (removing ? qsTr("PIN removed") : qsTr("PIN set"))
                            currentPin.text = ""
                            newPin.text = ""
                            pinGroup.pinSet = Vehicle.rideModePinSet()
                            page.load()
                        }
                    }
                }
            }
        }
    }
}
