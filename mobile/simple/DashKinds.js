// The kinds of piece a dashboard layout holds, with their titles: the five
// sections, then the one-figure widgets in the order a tap cycles them.
.pragma library

var widgets = [
    { kind: "power", title: "POWER" },
    { kind: "speed", title: "SPEED" },
    { kind: "phase", title: "PHASE AMPS" },
    { kind: "battery", title: "BATTERY AMPS" },
    { kind: "ctrltemp", title: "CONTROLLER TEMP" },
    { kind: "motortemp", title: "MOTOR TEMP" },
    { kind: "trip", title: "THIS RIDE" },
    { kind: "rpm", title: "MOTOR RPM" },
    { kind: "volts", title: "PACK VOLTAGE" },
    { kind: "whkm", title: "ENERGY USE" },
    { kind: "range", title: "RANGE LEFT" },
    { kind: "headroom", title: "THERMAL HEADROOM" },
    { kind: "pastnom", title: "PAST NOMINAL" },
    { kind: "camera", title: "REAR CAMERA" }
]

var sections = [
    { kind: "temps", title: "TEMPERATURES" },
    { kind: "gauges", title: "GAUGES" },
    { kind: "inputs", title: "THROTTLE AND REGEN" },
    { kind: "eff", title: "EFFICIENCY" },
    { kind: "odo", title: "ODOMETERS AND BATTERY" }
]

var all = sections.concat(widgets)
var widgetNames = widgets.map(k => k.kind)
var names = all.map(k => k.kind)

var titles = (function () {
    const out = {}
    for (const k of all)
        out[k.kind] = k.title
    return out
})()

// The built-in looks' titles.
var looksTitles = {
    "classic": "CLASSIC", "graphs": "GRAPHS", "minimal": "MINIMAL",
    "wide gauges": "WIDE GAUGES", "readouts": "READOUTS", "graph wall": "GRAPH WALL"
}
