// Detect the Motor: motor detection one step at a time, said in words: what
// each step does, what it measured, how that compares with the vehicle
// profile's motor part, and the control settings worked out from it,
// formula and all. Nothing is written until the rider asks, and then only to
// the controller chosen.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.vehicle 1.0
import Morvek.ruxo.motordetect 1.0
import Morvek.ruxo.simpletheme 1.0


SimpleToolPage {
    id: page
    objectName: "simpleDetect"
    title: qsTr("Detect the Motor")

    signal done()

    // Given by the set-up page: the motor part's figures and the profile's
    // set-up steps.
    property var part: ({})
    property var steps: []

    property bool busy: false
    property bool reading: true
    property var targets: []
    property int chosen: 0
    // The step the controller is measuring; empty while none is.
    readonly property string running: detect.step
    property var results: ({})
    property var derived: ({})
    property var errors: ({})
    // What became of each step's last press, shown under its button.
    property var stepStatus: ({})
    property bool written: false

    readonly property var chosenTarget: chosen >= 0 && chosen < targets.length ? targets[chosen] : null
    readonly property bool idle: running === "" && !busy && !reading
    // A step starts only on an open link (the targets are the vehicle's).
    readonly property bool canMeasure: idle && RuxoIf.portConnected && targets.length > 0
    // Why no step can run, for a page whose buttons are all off.
    readonly property string blocked: reading ? ""
                                    : !RuxoIf.portConnected ? qsTr("Not connected to a controller")
                                    : targets.length === 0
                                      ? qsTr("No motor controller was found on this vehicle, so there is nothing to measure.")
                                      : ""
    readonly property real heatW: heat.currentIndex >= 0 && heat.currentIndex < heatChoices.length
                                  ? heatChoices[heat.currentIndex].w : 0
    readonly property var heatChoices: {
        var list = []
        if (part && part.maxLossW > 0)
            list.push({ name: qsTr("The motor part's figure"), w: part.maxLossW })
        return list.concat([
            { name: qsTr("Mini outrunner (~75 g)"), w: 20 },
            { name: qsTr("Small outrunner or inrunner (~200 g)"), w: 50 },
            { name: qsTr("Medium outrunner (~750 g)"), w: 120 },
            { name: qsTr("Medium inrunner (~750 g)"), w: 140 },
            { name: qsTr("E-bike hub motor (~6 kg)"), w: 150 },
            { name: qsTr("Large motor (~2 kg and up)"), w: 400 }
        ])
    }
    // The flux linkage the part implies: its own figure, or its rated kV.
    readonly property real kvFlux: part && part.kvRpmPerV > 0 ? detect.fluxFromKv(part.kvRpmPerV, part.polePairs || 0) : 0
    readonly property real expectedFlux: part && part.fluxLinkageWb > 0 ? part.fluxLinkageWb : kvFlux

    doneEnabled: !busy
    onDoneClicked: {
        detect.cancel()
        done()
    }

    // Set, not bound: the rider may change it.
    onPartChanged: takeRatedVolts()
    Component.onCompleted: takeRatedVolts()
    // The heat sets the current the figures are worked out for.
    onHeatWChanged: applyHeat()

    function takeRatedVolts() {
        ratedVolts.realValue = part && part.ratedVolts > 0 ? part.ratedVolts
                             : part && part.cells > 0 ? part.cells * 4.2 : 0
    }

    function fmt(value, scale, decimals, unit) {
        return value > 0 ? (value * scale).toFixed(decimals) + " " + unit : "—"
    }

    function refresh() {
        results = detect.results()
        derived = detect.derived()
    }

    function applyHeat() {
        detect.maxPowerLoss = heatW
        refresh()
    }

    function chooseTarget(index) {
        chosen = index
        // At once, so "Write to" writes where the measurements were made.
        if (chosenTarget)
            detect.setTarget(chosenTarget.id)
        refresh()
    }

    function setStatus(step, text) {
        var s = Object.assign({}, stepStatus)
        s[step] = text
        stepStatus = s
    }

    function cancelStep(step) {
        detect.cancel()
        setStatus(step, qsTr("Cancelled; the controller was told to stop."))
    }

    function readTargets() {
        if (RuxoIf.portConnected) {
            busy = true
            targets = Vehicle.vehicleControllerList()
            busy = false
        } else {
            targets = [{ id: -1, name: qsTr("This controller") }]
        }
        reading = false
        chooseTarget(0)
    }

    function startStep(step) {
        if (!chosenTarget)
            return
        setStatus(step, "")
        detect.setTarget(chosenTarget.id)
        var started = step === "rl" ? detect.measureRL()
                    : step === "flux" ? detect.measureFlux()
                    : step === "halls" ? detect.measureHalls()
                    : detect.measureFluxUnderControl(ratedVolts.realValue)
        if (started)
            return
        if (step === "fluxControl" || RuxoIf.portConnected)
            setStatus(step, qsTr("That step cannot start yet"))
        else
            setStatus(step, qsTr("Not connected to a controller"))
    }

    function write() {
        busy = true
        var error = detect.write()
        busy = false
        refresh()
        setStatus("write", error === "" ? qsTr("Written") : error)
        written = error === ""
    }

    // The comparison of a measurement with the motor part, when there is one.
    function comparison(what, measured, expected, tolerance) {
        return measured > 0 ? detect.compare(what, measured, expected > 0 ? expected : 0, tolerance).text : ""
    }
    function fluxComparison() {
        var measured = results.fluxLinkage || 0
        var text = comparison(qsTr("Flux linkage"), measured, expectedFlux, 0.15)
        if (text !== "" && !(part && part.fluxLinkageWb > 0) && kvFlux > 0)
            text = text.replace(qsTr("the motor part's figure"),
                                qsTr("%1 kV rated, %2 mWb").arg(part.kvRpmPerV).arg((kvFlux * 1000).toFixed(3)))
        return text
    }
    function stepLine(step, text) {
        return errors[step] ? errors[step] : text
    }

    MotorDetect {
        id: detect
        objectName: "motorDetect"
        Component.onCompleted: setRuxo(RuxoIf)
        targetName: page.chosenTarget ? page.chosenTarget.name : ""
        onStepDone: (step, ok, error) => {
            var e = Object.assign({}, page.errors)
            e[step] = ok ? "" : error
            page.errors = e
            page.refresh()
        }
    }

    Timer {
        interval: 0
        running: true
        onTriggered: {
            page.applyHeat()
            page.readTargets()
        }
    }

    // ----- Target, heat and the profile's steps ------------------------------

    Label {
        Layout.fillWidth: true
        visible: page.reading
        color: page.textColor
        text: qsTr("Looking for the controllers…")
    }

    Label {
        objectName: "detectBlocked"
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.WordWrap
        font.bold: true
        color: page.textColor
        text: page.blocked
    }

    ComboBox {
        objectName: "detectTarget"
        Layout.fillWidth: true
        // No empty choice: without a controller the line above says why.
        visible: page.targets.length > 0
        enabled: page.idle
        model: page.targets.map((t) => t.name)
        currentIndex: page.chosen
        onActivated: (index) => page.chooseTarget(index)
        // Hardware names come from the controllers: shown as plain text.
        contentItem: Text {
            leftPadding: 12
            text: parent.displayText
            textFormat: Text.PlainText
            font: parent.font
            color: page.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: ListView.view ? ListView.view.width : 0
            highlighted: index === page.chosen
            contentItem: Text {
                text: modelData
                textFormat: Text.PlainText
                font: parent.font
                color: page.textColor
                elide: Text.ElideRight
            }
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: page.textColor
        text: qsTr("How much heat the motor may take sets its current, as the wizard does:")
    }

    ComboBox {
        id: heat
        objectName: "heatChoice"
        Layout.fillWidth: true
        enabled: page.running === ""
        model: page.heatChoices.map((h) => h.name + " — " + h.w + " W")
    }

    Label {
        Layout.fillWidth: true
        visible: page.steps.length > 0
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: page.textColor
        text: qsTr("First:") + "\n" + page.steps.map((s) => "• " + s).join("\n")
    }

    // ----- 1. Resistance and inductance ---------------------------------------

    SimpleDetectGroup {
        objectName: "groupRl"
        title: qsTr("1. Resistance and inductance")
        explanation: qsTr("A small current is sent through the windings with the motor standing still; how fast it "
                          + "rises and how far gives the resistance and the inductance.")
        result: page.stepLine("rl", qsTr("R %1, L %2").arg(page.fmt(page.results.r, 1000, 1, "mΩ"))
                                                      .arg(page.fmt(page.results.l, 1e6, 1, "µH")))
        notes: [page.comparison(qsTr("Resistance"), page.results.r || 0, page.part ? page.part.resistanceOhm : 0, 0.25),
                page.comparison(qsTr("Inductance"), page.results.l || 0, page.part ? page.part.inductanceH : 0, 0.25)]
        buttonText: page.running === "rl" ? qsTr("Measuring…") : qsTr("Measure")
        buttonEnabled: page.canMeasure
        cancelVisible: page.running === "rl"
        status: page.stepStatus.rl || ""
        onClicked: page.startStep("rl")
        onCancelClicked: page.cancelStep("rl")
    }

    // ----- 2. Flux linkage -----------------------------------------------------

    SimpleDetectGroup {
        objectName: "groupFlux"
        title: qsTr("2. Flux linkage")
        explanation: qsTr("The motor is spun up three times at %1 A without its sensors and the voltage it makes is "
                          + "read; the middle reading is kept. The wheel spins by itself. On a small fast motor the "
                          + "spin stops at 12000 ERPM with little voltage to read.")
                     .arg(Number(page.derived.fluxCurrent !== undefined ? page.derived.fluxCurrent
                                                                        : detect.fluxCurrent).toFixed(1))
        result: {
            var runs = page.results.fluxRuns || []
            var text = qsTr("λ %1").arg(page.fmt(page.results.fluxLinkage, 1000, 3, "mWb"))
            if (runs.length > 1)
                text += qsTr(", the middle of %1").arg(runs.map((r) => (r * 1000).toFixed(3)).join(", ") + " mWb")
            return page.stepLine("flux", text)
        }
        notes: [page.results.fluxScattered
                ? qsTr("The spins disagree by %1%: the figure is rough. Check it against the motor's rated kV "
                       + "before trusting it.").arg(Math.round((page.results.fluxSpread || 0) * 100)) : "",
                page.fluxComparison()]
        buttonText: page.running === "flux" ? qsTr("Spinning…") : qsTr("Spin and Measure")
        buttonEnabled: page.canMeasure && page.results.r > 0
        cancelVisible: page.running === "flux"
        status: page.stepStatus.flux || ""
        onClicked: page.startStep("flux")
        onCancelClicked: page.cancelStep("flux")
    }

    // ----- 3. Hall sensors -----------------------------------------------------

    SimpleDetectGroup {
        objectName: "groupHalls"
        title: qsTr("3. Hall sensors")
        explanation: qsTr("The motor is turned slowly at %1 A and the hall sensors are read at each position, which "
                          + "gives the table the controller needs to run the motor on its sensors.")
                     .arg(Number(detect.hallCurrent).toFixed(1))
        result: page.stepLine("halls", page.results.hallOk ? qsTr("Table %1").arg((page.results.hallTable || []).join(", "))
                                                           : "—")
        buttonText: page.running === "halls" ? qsTr("Turning…") : qsTr("Find the Halls")
        buttonEnabled: page.canMeasure
        cancelVisible: page.running === "halls"
        status: page.stepStatus.halls || ""
        onClicked: page.startStep("halls")
        onCancelClicked: page.cancelStep("halls")
    }

    // ----- 4. The control settings ---------------------------------------------

    SimpleDetectGroup {
        objectName: "groupControl"
        title: qsTr("4. The control settings")
        explanation: qsTr("The current loop and the observer are set from the measurements; nothing is written "
                          + "until you ask.")
        result: {
            var d = page.derived
            if (d.kp === undefined)
                return qsTr("Worked out once R, L and λ are measured.")
            var lines = [qsTr("Current loop bandwidth %1 rad/s (a %2 µs time constant)")
                         .arg(Number(d.bandwidth).toFixed(0)).arg(detect.timeConstantUs),
                         qsTr("KP = L × bandwidth = %3").arg(Number(d.kp).toFixed(4)),
                         qsTr("KI = R × bandwidth = %4").arg(Number(d.ki).toFixed(2))]
            if (d.observerGain !== undefined)
                lines.push(qsTr("Observer gain = 0.001 / λ² = %1").arg(Number(d.observerGain).toFixed(2)))
            if (d.currentKept !== undefined)
                lines.push(qsTr("Kept your %1 A limit; the motor could take %2 A at %3 W")
                           .arg(Math.round(d.currentKept)).arg(Math.round(d.currentMax)).arg(page.heatW))
            else if (d.currentMax !== undefined)
                lines.push(qsTr("Motor current = √(%1 W ÷ R ÷ 1.5) = %2 A, written as the motor's current limits, "
                                + "as the wizard does, unless yours are lower")
                           .arg(page.heatW).arg(Number(d.currentMax).toFixed(1)))
            return lines.join("\n")
        }
        buttonText: page.chosenTarget ? qsTr("Write to %1").arg(page.chosenTarget.name) : qsTr("Write")
        buttonEnabled: page.derived.kp !== undefined && page.derived.observerGain !== undefined
                       && page.running === "" && !page.busy && page.chosenTarget !== null
                       && RuxoIf.portConnected
        buttonObjectName: "writeButton"
        status: page.stepStatus.write || ""
        onClicked: page.write()
    }

    // ----- 5. Refine the flux linkage ------------------------------------------

    SimpleDetectGroup {
        objectName: "groupRefine"
        title: qsTr("5. Refine the flux linkage")
        explanation: qsTr("With the settings written, the controller runs the motor by itself at a few speeds and "
                          + "the flux linkage is worked out from what it needs at each; the figure at no speed is "
                          + "kept. Give the motor's rated voltage, so the speeds stay within it.")
        result: {
            var points = page.results.fluxControlPoints || []
            var text = page.results.fluxControl > 0
                    ? qsTr("λ %1 mWb at no speed, from %2").arg((page.results.fluxControl * 1000).toFixed(3))
                      .arg(points.map((p) => qsTr("%1 mWb at %2 ERPM").arg((p.fluxLinkage * 1000).toFixed(3))
                                                                       .arg(Math.round(p.erpm))).join("; "))
                    : "—"
            return page.stepLine("fluxControl", text)
        }
        notes: [page.results.fluxControl > 0 && !page.errors.fluxControl
                ? qsTr("This is the motor's flux linkage as closely as it can be measured. A slightly higher one can "
                       + "hold the lowest speeds steadier: keep whichever runs better.") : ""]
        buttonText: page.running === "fluxControl" ? qsTr("Running…") : qsTr("Run and Measure")
        buttonEnabled: page.running === "" && !page.busy && page.written && ratedVolts.realValue > 0
                       && RuxoIf.portConnected
        cancelVisible: page.running === "fluxControl"
        status: page.stepStatus.fluxControl || ""
        onClicked: page.startStep("fluxControl")
        onCancelClicked: page.cancelStep("fluxControl")

        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Rated voltage"); color: page.textColor }
            SimpleNumberBox {
                id: ratedVolts
                objectName: "ratedVolts"
                decimals: 1
                realFrom: 0
                realTo: 200
                realStepSize: 1
                suffix: " V"
            }
        }
    }
}
