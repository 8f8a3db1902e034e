// Calm mode for one part of the dashboard: the part stays dim until its
// value matters (high, past its nominal point, changing fast, or an alarm),
// then lights with a double flash and stays lit for `holdMs` after the last
// reason.
import QtQuick

QtObject {
    id: attention

    property bool enabled: true
    // The part's value as a share 0..1 of full scale.
    property real value: 0
    property real high: 0.75
    property real nominal: 1.0
    property real fastPerS: 0.35
    property bool alarm: false
    property int holdMs: 1000
    property real ghost: 0.3
    property real rampFrom: 0.6
    property int flashMs: 90

    property bool lit: false
    property bool flashing: false
    property int flashStep: 0
    property real lastValue: -1
    property real lastMs: -1
    property real litUntil: 0

    readonly property real ramp: {
        const top = Math.min(high, nominal)
        const start = top * rampFrom
        if (top <= start)
            return 0
        return Math.max(0, Math.min(1, (value - start) / (top - start)))
    }
    readonly property real opacity: {
        if (!enabled)
            return 1
        if (flashing)
            return flashStep % 2 === 0 ? ghost : 1
        if (lit)
            return 1
        return ghost + (1 - ghost) * ramp * 0.7
    }

    function reasons(v, nowMs) {
        if (v >= high || v > nominal || alarm)
            return true
        if (lastMs >= 0 && nowMs > lastMs)
            return Math.abs(v - lastValue) / ((nowMs - lastMs) / 1000) > fastPerS
        return false
    }

    function sample(v, nowMs) {
        if (reasons(v, nowMs))
            litUntil = nowMs + holdMs
        lastValue = v
        lastMs = nowMs
        const wasLit = lit
        lit = nowMs < litUntil
        if (lit && !wasLit && enabled) {
            flashStep = 0
            flashing = true
            flashTimer.restart()
        }
    }

    // A far-future time fails the speed test: only level and alarm keep the
    // part lit once the hold has run out.
    function tick(nowMs) {
        lit = nowMs < litUntil || reasons(lastValue, nowMs + 1e9)
    }

    // One step of the double flash: dim, bright, dim, bright.
    function flashOn() {
        flashStep += 1
        if (flashStep >= 4) {
            flashing = false
            flashTimer.stop()
        }
    }

    onValueChanged: sample(value, Date.now())
    onAlarmChanged: sample(value, Date.now())

    property Timer flashTimer: Timer {
        interval: attention.flashMs
        repeat: true
        onTriggered: attention.flashOn()
    }

    property Timer holdTimer: Timer {
        interval: 100
        repeat: true
        running: attention.enabled && attention.lit
        onTriggered: attention.tick(Date.now())
    }
}
