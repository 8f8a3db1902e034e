// Throttle Check: the rider leaves the throttle released, turns it slowly all
// the way and lets go; the check judges what the controller read and
// proposes the range outside which the firmware holds the throttle off, so
// that a broken wire stops the motor instead of running it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.vehicle 1.0
import Morvek.ruxo.controllerhealth 1.0
import Morvek.ruxo.throttlecheck 1.0
import Morvek.ruxo.simpletheme 1.0

SimpleToolPage {
    id: page
    objectName: "simpleThrottle"
    title: qsTr("Throttle Check")

    signal done()

    property bool busy: false
    property bool reading: true
    // {id, name} of every controller, and the one whose throttle is checked.
    property var choices: []
    property int chosen: -1
    property string status: ""

    readonly property var result: check.result
    readonly property bool checked: result.phase === "done"
    readonly property int chosenId: chosen >= 0 && chosen < choices.length ? choices[chosen].id : -1

    doneEnabled: !busy
    onDoneClicked: done()

    function fixed(value) {
        return Number(value || 0).toFixed(2)
    }

    // Every controller of the vehicle, and which one runs the throttle app:
    // the first whose guard is in any state but "off".
    function findControllers() {
        busy = true
        var list = Vehicle.controllersOnBus()
        var found = []
        var pick = -1
        for (var i = 0; i < list.length; i++) {
            if (list[i].error !== undefined) {
                status = list[i].error
                continue
            }
            var id = list[i].id
            var guard = ControllerHealth.throttleStatusOf(id)
            if (pick < 0 && guard.known && guard.state !== "off")
                pick = found.length
            found.push({ id: id, name: id < 0 ? qsTr("This controller") : qsTr("CAN %1").arg(id) })
        }
        busy = false
        choices = found
        chosen = found.length === 0 ? -1 : Math.max(pick, 0)
        reading = false
    }

    // Another controller: what was found on the last one is not its.
    function choose(index) {
        if (index === chosen)
            return
        chosen = index
        status = ""
        check.forget()
    }

    function startOrStop() {
        status = ""
        busy = true
        if (check.running)
            check.stop()
        else
            check.start(chosenId)
        busy = false
    }

    function write() {
        busy = true
        var result = check.apply()
        busy = false
        status = result === "" ? qsTr("Throttle range written") : result
    }

    ThrottleCheck {
        id: check
        objectName: "throttleCheck"
        Component.onCompleted: setRuxo(RuxoIf)
        // A sweep can also end by itself, for example when the link goes.
        onUpdated: {
            if (error !== "")
                page.status = error
        }
    }

    // Another link is another vehicle: its controllers are read afresh (the
    // check itself forgets the last link's sweep).
    Connections {
        target: RuxoIf
        function onPortConnectedChanged() {
            page.status = ""
            page.choices = []
            page.chosen = -1
            if (RuxoIf.portConnected) {
                page.reading = true
                rereadLater.start()
            }
        }
    }
    Timer {
        id: rereadLater
        interval: 0
        onTriggered: page.findControllers()
    }

    // The check is stopped when the page goes, so the throttle gets its
    // control type back.
    Component.onDestruction: check.stop()

    Timer {
        interval: 0
        running: true
        onTriggered: page.findControllers()
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: SimpleTheme.color("orange")
        text: qsTr("Keep the wheels off the ground or the motor unpowered: the check only reads the throttle, but a "
                   + "controller set to drive will still drive.")
    }

    Label {
        Layout.fillWidth: true
        visible: page.reading
        color: page.textColor
        text: qsTr("Reading the controllers…")
    }

    RowLayout {
        Layout.fillWidth: true
        visible: page.choices.length > 1
        Label { text: qsTr("Throttle on"); color: page.textColor }
        ComboBox {
            objectName: "throttleTarget"
            Layout.fillWidth: true
            enabled: !check.running && !page.busy
            model: page.choices.map((c) => c.name)
            currentIndex: page.chosen
            onActivated: (index) => page.choose(index)
        }
    }

    CheckBox {
        objectName: "redundantBox"
        Layout.fillWidth: true
        visible: check.redundantAvailable
        checked: check.redundant
        text: qsTr("This throttle has two sensors (ADC1 and ADC2)")
        onToggled: check.redundant = checked
        // Wrapped, not cut, on a narrow phone.
        contentItem: Text {
            leftPadding: parent.indicator.width + parent.spacing
            text: parent.text
            font: parent.font
            color: page.textColor
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
        }
    }

    Label {
        Layout.fillWidth: true
        visible: check.redundant
        wrapMode: Text.WordWrap
        color: page.textColor
        opacity: 0.85
        text: qsTr("Both sensors are checked and mapped together, and Brindlow holds the motor off whenever they "
                   + "disagree. ADC2 is then not a brake.")
    }

    Label {
        objectName: "stepLine"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 18
        color: page.textColor
        text: !check.running && !page.checked ? qsTr("Press Start, then leave the throttle released for two seconds.")
            : page.result.phase === "rest" ? qsTr("Leave the throttle released…")
            : page.result.phase === "wait" && check.stalled
              ? qsTr("The throttle has not moved yet. Turn it slowly all the way; if it is turned and this stays, "
                     + "check its plug, or choose the controller it is wired to.")
            : page.result.phase === "wait" ? qsTr("Now turn it slowly all the way, over about three seconds.")
            : page.result.phase === "twist" ? qsTr("Keep going to the end, then let it go.")
            : page.result.ok ? qsTr("The throttle is good.") : qsTr("The throttle needs a look.")
    }

    RowLayout {
        Layout.fillWidth: true
        visible: check.running
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 3.3
            value: check.volts
        }
        Label {
            color: page.textColor
            text: qsTr("%1 V").arg(page.fixed(check.volts))
        }
    }

    Repeater {
        model: page.result.checks || []
        delegate: Label {
            objectName: "checkLine"
            required property var modelData
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: page.textColor
            text: (modelData.ok ? "✓ " : "✗ ") + modelData.what
        }
    }

    Label {
        objectName: "rangeText"
        Layout.fillWidth: true
        visible: page.checked
        wrapMode: Text.WordWrap
        color: page.textColor
        opacity: 0.85
        text: {
            if (!page.checked)
                return ""
            var r = page.result
            var t = qsTr("Released it reads %1 V, full %2 V. Brindlow will map %3 to %4 V, and hold the motor off "
                         + "below %5 or above %6 V, where a broken wire puts the signal. Writing this range is what "
                         + "turns the wiring guard on; the stock range leaves it off.")
                    .arg(page.fixed(r.rest)).arg(page.fixed(r.full)).arg(page.fixed(r.start))
                    .arg(page.fixed(r.end)).arg(page.fixed(r.min)).arg(page.fixed(r.max))
            if (r.second !== undefined && r.second.phase === "done")
                t += " " + qsTr("The second sensor (ADC2) reads %1 V released and %2 V full, mapped %3 to %4 V, so "
                                + "both read the same for the same twist.")
                           .arg(page.fixed(r.second.rest)).arg(page.fixed(r.second.full))
                           .arg(page.fixed(r.second.start)).arg(page.fixed(r.second.end))
            if (r.highCaught === false)
                t += " " + qsTr("Full throttle is close to the most the controller can read, so a broken ground wire "
                                + "would look like full throttle. A throttle on a 5 V supply needs a divider to fix "
                                + "that.")
            return t
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "startButton"
            enabled: page.choices.length > 0 && !page.busy
            text: check.running ? qsTr("Stop") : page.checked ? qsTr("Again") : qsTr("Start")
            onClicked: page.startOrStop()
        }
        Button {
            objectName: "writeButton"
            visible: page.checked && !check.running
            enabled: !page.busy
            text: page.result.ok ? qsTr("Write") : qsTr("Write Anyway")
            onClicked: page.write()
        }
    }

    Label {
        objectName: "statusLine"
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: page.textColor
        text: page.status
    }
}
