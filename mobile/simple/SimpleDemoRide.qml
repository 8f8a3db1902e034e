// A made-up ride of one minute that feeds a dashboard with no controller
// connected: a pull, a cruise, braking, a hill, a stop, a short fault and a
// roll-off. Its figures come from `DashInstruments.demoAt`.
import QtQuick

import Morvek.ruxo.dashinstruments 1.0

Item {
    id: demo

    readonly property real loopS: 60
    property bool running: false
    // Seconds into the loop; kept while stopped.
    property real t: 0

    signal values(var v)
    signal inputs(real throttle, real regen)

    function at(time) {
        return DashInstruments.demoAt(time)
    }

    // One step of 100 ms, counted in tenths so the loop does not drift.
    function step() {
        t = (Math.round(t * 10) + 1) % Math.round(loopS * 10) / 10
        const v = at(t)
        inputs(v.throttle, v.regen)
        values(v)
    }

    Timer {
        interval: 100
        repeat: true
        running: demo.running
        onTriggered: demo.step()
    }
}
