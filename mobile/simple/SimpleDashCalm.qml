// Calm mode's attention objects, one per part of the dashboard: each part
// rests dim and lights while it matters.
import QtQuick

QtObject {
    id: calm

    property var dash: null
    readonly property bool on: dash !== null && dash.calm
    readonly property real ghost: dash !== null ? dash.calmGhost : 0.2
    readonly property bool alarm: dash !== null && dash.alarmed

    function share(value, full) {
        return value / Math.max(1e-6, full)
    }

    property SimpleAttention phase: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; alarm: calm.alarm
        value: calm.dash ? calm.share(calm.dash.ride.phaseA, calm.dash.ride.phaseAMax) : 0
        nominal: calm.dash ? calm.dash.ride.phaseNom : 1
    }
    property SimpleAttention power: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; alarm: calm.alarm
        value: calm.dash ? calm.share(calm.dash.ride.powerKw, calm.dash.ride.powerKwMax) : 0
        nominal: calm.dash ? calm.dash.ride.powerNom : 1
    }
    property SimpleAttention speed: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; alarm: calm.alarm
        value: calm.dash ? calm.share(calm.dash.ride.speedKmh, calm.dash.ride.speedKmhMax) : 0
        nominal: calm.dash ? calm.dash.ride.speedNom : 1
    }
    property SimpleAttention rpm: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; alarm: calm.alarm
        value: calm.dash ? calm.share(calm.dash.ride.rpm, calm.dash.ride.rpmMax) : 0
        nominal: calm.dash ? calm.dash.ride.rpmNom : 1
    }
    property SimpleAttention batt: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; alarm: calm.alarm
        value: calm.dash ? calm.share(calm.dash.ride.battA, calm.dash.ride.battAMax) : 0
        nominal: calm.dash ? calm.dash.ride.battNom : 1
    }
    property SimpleAttention motorTemp: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; fastPerS: 0.02
        value: calm.dash ? calm.share(calm.dash.ride.engineTemp, calm.dash.ride.engineTempMax) : 0
    }
    property SimpleAttention ctrlTemp: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; fastPerS: 0.02
        value: calm.dash ? calm.share(calm.dash.ride.ctrlTemp, calm.dash.ride.ctrlTempMax) : 0
    }
    property SimpleAttention throttle: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; high: 0.05
        value: calm.dash ? calm.dash.throttle : 0
    }
    property SimpleAttention regen: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; high: 0.05
        value: calm.dash ? Math.max(calm.dash.regenIn, calm.dash.ride.regenA > 1 ? 1 : 0) : 0
    }
    property SimpleAttention cruise: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; high: 0.5
        value: calm.dash && calm.dash.cruiseOn ? 1 : 0
        alarm: calm.dash !== null && calm.dash.cruiseChanged
    }
    property SimpleAttention battery: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; high: 2
        value: calm.dash ? calm.dash.ride.battPct / 100 : 0
        alarm: calm.dash !== null && (calm.dash.ride.battPct < 20 || calm.dash.alarmed)
    }
    property SimpleAttention efficiency: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; high: 2; fastPerS: 0.25
        value: calm.dash ? calm.dash.ride.efficiency : 0
    }
    property SimpleAttention odometers: SimpleAttention {
        enabled: calm.on; ghost: calm.ghost; high: 2; fastPerS: 1e9
        value: 0
        alarm: calm.alarm
    }

    // The attention a widget of this kind follows; null: it rests.
    function forKind(kind) {
        switch (kind) {
        case "power": return power
        case "speed": return speed
        case "phase": return phase
        case "battery": return batt
        case "ctrltemp": return ctrlTemp
        case "motortemp": return motorTemp
        case "rpm": return rpm
        }
        return null
    }
}
