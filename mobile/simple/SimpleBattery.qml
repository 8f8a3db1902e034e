// Battery Safety: what protects the pack (a BMS, and whether the motor's
// current goes through it; a fuse or breaker and its rating), judged against
// what the controllers can draw together. The page can lower the
// controllers' battery current to a total that suits the protection.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.vehicle 1.0
import Morvek.ruxo.batteryjudge 1.0
import Morvek.ruxo.simpletheme 1.0

SimpleToolPage {
    id: page
    objectName: "simpleBattery"
    title: qsTr("Battery Safety")

    signal done()

    // The shell holds its navigation while a blocking call runs.
    property bool busy: false
    property bool reading: true
    // The sum of the controllers' battery current limits, and how many were read.
    property real drawA: 0
    property int count: 0
    property string status: ""

    readonly property var bmsKinds: ["unknown", "yes", "bypassed", "no"]
    readonly property var fuseKinds: ["unknown", "fuse", "breaker", "none"]
    readonly property var answers: ({
        bms: bmsKinds[bmsChoice.currentIndex],
        bmsA: bmsRating.value,
        fuse: fuseKinds[fuseChoice.currentIndex],
        fuseA: fuseRating.value
    })
    readonly property var verdict: BatteryJudge.judge(answers, drawA)

    doneEnabled: !busy
    onDoneClicked: done()

    function readControllers() {
        var sum = 0
        var read = 0
        if (RuxoIf.portConnected) {
            busy = true
            var list = Vehicle.controllersOnBus()
            busy = false
            for (var i = 0; i < list.length; i++) {
                // Judged without them then; the rider learns why.
                if (list[i].error !== undefined) {
                    status = list[i].error
                    continue
                }
                sum += list[i].batteryMax
                read++
            }
        }
        drawA = sum
        count = read
        reading = false
    }

    function lower() {
        var total = verdict.suggestA
        busy = true
        var result = Vehicle.setBatteryCurrentTotal(total)
        busy = false
        status = result === "" ? qsTr("Battery current set") : result
        readControllers()
    }

    // After the first frame, so the page shows while the controllers are read.
    Timer {
        interval: 0
        running: true
        onTriggered: page.readControllers()
    }

    Label {
        objectName: "drawLine"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: page.textColor
        text: page.reading ? qsTr("Reading the controllers…")
                           : page.drawA <= 0 ? qsTr("Not connected: the answers are judged on their own.")
                           : page.count === 1 ? qsTr("The controller can draw %1 A from the battery.")
                                                .arg(Math.round(page.drawA))
                           : qsTr("The %1 controllers can draw %2 A from the battery together.")
                             .arg(page.count).arg(Math.round(page.drawA))
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: page.textColor
        opacity: 0.85
        text: qsTr("If the vehicle can run on one of several packs alone, answer for the smallest.")
    }

    // A rating in whole amperes. The field holds the number only (the unit
    // stands beside it), so selecting it and typing works as anywhere, and
    // what is typed counts at once.
    component AmpsBox: SpinBox {
        id: amps
        from: 0
        to: 500
        editable: true
        Connections {
            target: amps.contentItem
            function onTextEdited() {
                const typed = parseInt(amps.contentItem.text)
                if (!isNaN(typed) && typed >= amps.from && typed <= amps.to)
                    amps.value = typed
            }
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 8

        Label { text: qsTr("BMS"); color: page.textColor }
        ComboBox {
            id: bmsChoice
            objectName: "bmsChoice"
            Layout.fillWidth: true
            model: [qsTr("Don't know"), qsTr("Yes, the motor's current goes through it"),
                    qsTr("Yes, but bypassed for the motor"), qsTr("No BMS")]
        }

        Label { text: qsTr("BMS rating"); color: page.textColor }
        RowLayout {
            AmpsBox {
                id: bmsRating
                objectName: "bmsRating"
                enabled: bmsChoice.currentIndex === 1
            }
            Label { text: "A"; color: page.textColor }
        }

        Label { text: qsTr("Fuse"); color: page.textColor }
        ComboBox {
            id: fuseChoice
            objectName: "fuseChoice"
            Layout.fillWidth: true
            model: [qsTr("Don't know"), qsTr("A fuse"), qsTr("A breaker"), qsTr("None")]
        }

        Label { text: qsTr("Its rating"); color: page.textColor }
        RowLayout {
            AmpsBox {
                id: fuseRating
                objectName: "fuseRating"
                enabled: fuseChoice.currentIndex === 1 || fuseChoice.currentIndex === 2
            }
            Label { text: "A"; color: page.textColor }
        }
    }

    Label {
        objectName: "verdictLine"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 18
        font.bold: true
        color: page.verdict.level === "unsafe" ? "#e0533a" : page.textColor
        text: page.verdict.level === "unsafe" ? qsTr("Unsafe to ride as it is")
                                              : page.verdict.level === "check" ? qsTr("Worth a look")
                                                                               : qsTr("Looks right")
    }

    Repeater {
        objectName: "points"
        model: page.verdict.points
        delegate: Label {
            objectName: "point"
            required property var modelData
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: page.textColor
            text: (modelData.level === "ok" ? "✓ " : modelData.level === "unsafe" ? "✗ " : "• ") + modelData.what
        }
    }

    Button {
        objectName: "lowerButton"
        visible: page.verdict.suggestA > 0 && page.verdict.suggestA < page.drawA
        enabled: !page.busy
        text: qsTr("Set the controllers to %1 A together").arg(page.verdict.suggestA)
        onClicked: page.lower()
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
