// The "Inputs" page: the controller's throttle and brake (ADC app), PPM
// input, kill switch and status, hall sensors and encoder, and the CAN
// input-output nodes, all live, with the buttons that record and write the
// input ranges. Every value comes from the native HwInputs model; this page
// only formats it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.hwinputs 1.0 as Native

Item {
    id: page
    objectName: "hwInputsPage"

    // The main window sets it while the tab is current.
    property bool updateData: true
    property bool isHorizontal: width > height
    property Item dialogParent: null
    property alias model: inputs
    property var adc: inputs.adc
    property var ppm: inputs.ppm
    property var safety: inputs.safety
    property var hall: inputs.hall
    property var enc: inputs.encoder
    property var nodes: inputs.nodes
    // The last answer of a "Set" button.
    property string result: ""

    readonly property color textColor: Utility.getAppHexColor("lightText")
    readonly property color warnColor: Utility.getAppHexColor("orange")
    readonly property color accentColor: Utility.getAppHexColor("lightAccent")

    Native.HwInputs {
        id: inputs
        objectName: "hwInputsModel"
        active: page.updateData && page.visible
        Component.onCompleted: setRuxo(RuxoIf)
    }

    function f(v, d) {
        return Number(v === undefined ? 0 : v).toFixed(d)
    }

    function recText(r, unit, d) {
        if (!r || !r.have)
            return qsTr("Recorded: nothing yet")
        return qsTr("Recorded: ") + f(r.min, d) + " / rest " + f(r.rest, d) + " / " + f(r.max, d) + " " + unit
    }

    function orDash(s) {
        return s === undefined || s === "" ? "-" : s
    }

    // The writes wait for the controller's acknowledgement: run them after
    // the click, not inside it.
    function setLater(apply, done) {
        Qt.callLater(() => {
            const e = apply()
            page.result = e === "" ? done : e
        })
    }

    function guardText() {
        const g = inputs.guard
        if (g.known)
            return "Guard " + g.state + ", fault " + g.fault + ", seen "
                    + (g.seen ? f(g.seenMin, 2) + "-" + f(g.seenMax, 2) : "-") + " V"
        return g.reply !== undefined ? qsTr("No throttle_status on this firmware") : ""
    }

    function hallText() {
        if (!hall.reading)
            return qsTr("Not reading")
        if (hall.error !== "")
            return hall.error
        if (hall.known)
            return "State " + hall.state + " (" + hall.bitsText + ")"
                    + (hall.table && hall.angle >= 0 ? ", " + f(hall.angle, 0) + " deg" : "")
        return qsTr("Waiting...")
    }

    function killText() {
        if (!safety.known)
            return "Kill switch: - (" + orDash(safety.killMode) + ")"
        const kill = safety.kill ? (safety.killEnabled ? "KILL ACTIVE" : "KILL ACTIVE, set by a script") : "run"
        return "Kill switch: " + kill + " (" + orDash(safety.killMode) + ")   timeout: "
                + (safety.timeout ? "yes" : "no")
    }

    function nodePinText(pin) {
        return pin.pin + "  " + pin["function"] + "  " + (pin.reading !== "" ? pin.reading + "  " : "")
                + f(pin.volts, 2) + " V"
    }

    // A filled strip: from the left by frac, or from the middle by |frac| of
    // half the width when dual.
    component Bar: Rectangle {
        property real frac: 0
        property bool dual: false
        readonly property real clamped: Math.max(dual ? -1 : 0, Math.min(1, frac))
        Layout.fillWidth: true
        height: 10
        radius: 2
        color: Utility.getAppHexColor("darkBackground")

        Rectangle {
            height: parent.height
            radius: 2
            color: page.accentColor
            width: parent.dual ? Math.abs(parent.clamped) * parent.width / 2 : parent.clamped * parent.width
            x: !parent.dual ? 0 : parent.clamped >= 0 ? parent.width / 2 : parent.width / 2 - width
        }
    }

    component SectionTitle: Text {
        Layout.fillWidth: true
        Layout.topMargin: 10
        color: page.textColor
        font.bold: true
        font.pointSize: 14
        wrapMode: Text.WordWrap
    }

    component Line: Text {
        Layout.fillWidth: true
        color: page.textColor
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
    }

    component SmallLine: Line {
        font.pointSize: 10
    }

    component BigLine: Line {
        font.pointSize: 16
        font.family: "DejaVu Sans Mono"
    }

    component Warning: Line {
        color: page.warnColor
        visible: text !== ""
    }

    Flickable {
        id: flick
        objectName: "inputsFlick"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            x: 10
            y: 10
            width: flick.width - 20
            spacing: 4

            // ----- Throttle and brake -----------------------------------
            SectionTitle {
                text: qsTr("Throttle and brake (ADC app)")
            }
            SmallLine {
                text: "App: " + page.orDash(page.adc.app) + "    Control: " + page.orDash(page.adc.ctrlType)
            }
            BigLine {
                objectName: "adc1Value"
                text: "ADC1  " + (page.adc.known ? page.f(page.adc.ch1.volts, 3) + " V   "
                                                   + page.f(page.adc.ch1.percent, 1) + "\u00a0%" : "- V")
            }
            Bar {
                objectName: "adc1Bar"
                dual: page.adc.center
                frac: page.adc.known ? page.adc.ch1.percent / 100 : 0
            }
            SmallLine {
                objectName: "adc1Set"
                text: "Set: " + page.f(page.adc.ch1.start, 2)
                      + (page.adc.center ? " / " + page.f(page.adc.ch1.center, 2) : "")
                      + " / " + page.f(page.adc.ch1.end, 2) + " V   allowed " + page.f(page.adc.ch1.min, 2)
                      + "-" + page.f(page.adc.ch1.max, 2) + " V"
            }
            SmallLine {
                objectName: "adc1Rec"
                text: page.recText(page.adc.ch1.rec, "V", 2)
            }
            BigLine {
                objectName: "adc2Value"
                text: "ADC2  " + (page.adc.known ? page.f(page.adc.ch2.volts, 3) + " V   "
                                                   + page.f(page.adc.ch2.percent, 1) + "\u00a0%" : "- V")
            }
            Bar {
                objectName: "adc2Bar"
                frac: page.adc.known ? page.adc.ch2.percent / 100 : 0
            }
            SmallLine {
                text: "Set: " + page.f(page.adc.ch2.start, 2) + " / " + page.f(page.adc.ch2.end, 2) + " V"
            }
            SmallLine {
                text: page.recText(page.adc.ch2.rec, "V", 2)
            }
            Warning {
                objectName: "adcNote"
                text: page.adc.note
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6

                Button {
                    objectName: "recordAgainButton"
                    text: qsTr("Record again")
                    onClicked: inputs.resetRecording()
                }
                Button {
                    objectName: "setAdc1Button"
                    text: qsTr("Set ADC1")
                    onClicked: page.setLater(() => inputs.applyAdc1(), qsTr("ADC1 range written."))
                }
                Button {
                    objectName: "setAdc2Button"
                    text: qsTr("Set ADC2")
                    onClicked: page.setLater(() => inputs.applyAdc2(), qsTr("ADC2 range written."))
                }
                Button {
                    objectName: "guardButton"
                    text: qsTr("Guard")
                    onClicked: inputs.readGuard()
                }
            }
            SmallLine {
                objectName: "guardLine"
                text: page.guardText()
                visible: text !== ""
            }
            Warning {
                objectName: "resultLine"
                text: page.result
            }

            // ----- PPM ---------------------------------------------------
            SectionTitle {
                text: qsTr("PPM input")
            }
            BigLine {
                objectName: "ppmValue"
                text: page.ppm.known ? page.f(page.ppm.ms, 3) + " ms   " + page.f(page.ppm.percent, 1) + "\u00a0%"
                                     : "- ms"
            }
            Bar {
                dual: true
                frac: page.ppm.known ? page.ppm.decoded : 0
            }
            SmallLine {
                text: "Set: " + page.f(page.ppm.start, 3) + " / " + page.f(page.ppm.center, 3) + " / "
                      + page.f(page.ppm.end, 3) + " ms"
            }
            SmallLine {
                text: page.recText(page.ppm.rec, "ms", 3)
            }
            Warning {
                objectName: "ppmNote"
                text: page.ppm.note
            }
            Button {
                objectName: "setPpmButton"
                text: qsTr("Set PPM")
                onClicked: page.setLater(() => inputs.applyPpm(), qsTr("PPM range written."))
            }

            // ----- Kill switch and status --------------------------------
            SectionTitle {
                text: qsTr("Kill switch and status")
            }
            Line {
                objectName: "killLabel"
                font.bold: page.safety.known && page.safety.kill
                text: page.killText()
            }
            SmallLine {
                objectName: "faultLine"
                visible: page.safety.known
                text: "Fault: " + page.orDash(page.safety.fault) + "   ERPM " + page.f(page.safety.rpm, 0)
                      + "   tacho " + page.safety.tacho
            }

            // ----- Hall sensors ------------------------------------------
            SectionTitle {
                text: qsTr("Hall sensors")
            }
            CheckBox {
                objectName: "hallCheck"
                text: qsTr("Read halls (REPL, bench only)")
                checked: inputs.hallReading
                onToggled: inputs.hallReading = checked
            }
            Row {
                spacing: 8
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        width: 44
                        height: 30
                        radius: 4
                        border.color: page.accentColor
                        color: page.hall.known && page.hall.bits[index] === 1 ? page.accentColor : "transparent"
                        Text {
                            anchors.centerIn: parent
                            text: "H" + (index + 1)
                            color: page.textColor
                        }
                    }
                }
            }
            Line {
                objectName: "hallState"
                text: page.hallText()
            }
            SmallLine {
                text: qsTr("Turn the wheel slowly by hand. ") + (page.hall.recent ? page.hall.recent.join(" > ") : "")
            }
            SmallLine {
                objectName: "hallVerdict"
                text: page.hall.verdict ? page.hall.verdict.join("\n") : ""
                visible: text !== ""
            }
            Button {
                objectName: "hallStartOver"
                text: qsTr("Start over")
                onClicked: inputs.resetHall()
            }

            // ----- Encoder -----------------------------------------------
            SectionTitle {
                text: qsTr("Encoder")
            }
            CheckBox {
                objectName: "encoderCheck"
                text: qsTr("Stream the encoder angle")
                checked: inputs.encoderReading
                onToggled: inputs.encoderReading = checked
            }
            SmallLine {
                objectName: "encoderLine"
                text: (page.enc.known ? page.f(page.enc.deg, 1) + " deg" : "-") + "   " + page.orDash(page.enc.sensorMode)
            }

            // ----- CAN input-output nodes --------------------------------
            SectionTitle {
                text: qsTr("CAN IO nodes (Nalbec IO)")
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: idField
                    objectName: "nodeIdsField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("CAN IDs, e.g. 12 13")
                    text: inputs.nodeIds
                    inputMethodHints: Qt.ImhPreferNumbers
                    onEditingFinished: inputs.nodeIds = text
                }
                Button {
                    objectName: "findNodesButton"
                    text: qsTr("Find")
                    enabled: !inputs.findingNodes && RuxoIf.portConnected
                    onClicked: Qt.callLater(() => inputs.findNodes())
                }
            }
            Repeater {
                objectName: "nodeRepeater"
                model: page.nodes

                ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2

                    Line {
                        objectName: "nodeTitle"
                        font.bold: true
                        text: "CAN " + modelData.canId + "  node " + modelData.nodeText
                              + (modelData.heard ? "" : "  - not heard")
                    }
                    Repeater {
                        model: modelData.pins
                        SmallLine {
                            required property var modelData
                            objectName: "nodePin"
                            color: modelData.fault ? page.warnColor : page.textColor
                            text: page.nodePinText(modelData)
                        }
                    }
                    SmallLine {
                        objectName: "nodeStatus"
                        visible: modelData.haveStatus
                        text: "brake " + modelData.brake + ", kill " + modelData.kill + ", switches "
                              + modelData.switches
                    }
                    Warning {
                        text: modelData.problems.join("\n")
                    }
                }
            }
        }
    }
}
