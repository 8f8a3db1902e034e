// The riding dashboard: temperatures with their caps, five segmented gauges
// that turn purple past what the vehicle sustains, throttle and regen,
// efficiency, odometers with the battery and the ride mode, and one-figure
// widgets with rolling graphs, arranged on the rider's own layout per screen
// shape. Calm mode keeps it dim until a part matters. With no controller
// connected it plays a demo ride. The shell polls while it shows; the page
// only listens. A demo or a preview keeps nothing: no trip, no learnt best.
import QtQuick
import QtQuick.Controls
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.camerafeed 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.dashinstruments 1.0
import Morvek.ruxo.hub 1.0
import Morvek.ruxo.simpletheme 1.0
import Morvek.ruxo.sparkline 1.0
import Morvek.ruxo.simpletrip 1.0

import "DashLayout.js" as DashLayout

Rectangle {
    id: page
    objectName: "simpleDash"

    signal done()

    property Commands mCommands: RuxoIf.commands()
    // A preview draws `layoutOverride`, keeps nothing and shows no controls.
    property bool preview: false
    property var layoutOverride: null
    property bool forceDemo: false
    property bool autoDemo: true
    // Where the demo ride starts in its loop (previews start in step).
    property real demoStartS: 0
    property bool connected: RuxoIf.isPortConnected()
    readonly property bool inDemo: forceDemo || (autoDemo && !connected)
    // The trip and the learnt best belong to live rides only.
    readonly property bool keeps: !preview && !inDemo
    property bool imperial: RuxoIf.preferences.useImperialUnits()
    readonly property real unitFactor: imperial ? 0.621371192 : 1.0
    readonly property string speedUnit: imperial ? "mph" : "km/h"
    readonly property string distUnit: imperial ? "mi" : "km"
    readonly property string useUnit: imperial ? "Wh/mi" : "Wh/km"

    // ----- Live figures (the initial values read before data arrives) ------
    property real engineTemp: 87
    property real engineTempMax: 120
    property real ctrlTemp: 71
    property real ctrlTempMax: 100
    property real phaseA: 742
    property real phaseAMax: 1000
    property real powerKw: 12.6
    property real powerKwMax: 20
    property real speedKmh: 65.8
    property real speedKmhMax: 120
    property real rpm: 8420
    property real rpmMax: 12000
    property real battA: 68.3
    property real battAMax: 100
    property real phaseNom: 0.75
    property real powerNom: 0.75
    property real battNom: 0.75
    property real speedNom: 0.86
    property real rpmNom: 0.86
    property real erpmPerDuty: -1
    property real kmhPerErpm: -1
    property real efficiency: 0.72
    property real tripKm: 243.7
    property real totalKm: 12457.3
    property real battTemp: 34
    property bool battTempKnown: false
    property real battPct: 82
    property string fault: ""
    property bool faultFlash: false
    property real throttle: 0
    property real regenIn: 0
    property real regenA: 0
    property real regenKw: 0
    property bool cruiseOn: false
    property real cruiseKmh: 0
    property bool cruiseChanged: false
    property real packWh: 0
    property real ctrlStartC: 85
    property real motorStartC: 85
    property bool motorSensor: true
    property real packV: 0
    property real whKm: -1
    property int whKmSamples: 0
    property real rideTopKmh: 0
    property real rideKm: 0
    property real rideWh: 0
    property real rideS: 0
    property real pastNomS: 0
    property real pastNomRunS: 0
    property real pastNomLongestS: 0
    property real lastSampleMs: -1
    property var modeNow: ({ name: "", legal: false })
    // The page's own trip start while it keeps nothing.
    property real ownStartM: -1

    // ----- Histories ---------------------------------------------------------
    readonly property int histSpan: 240
    // Kept natively: a sample a reply goes in without copying the rest.
    readonly property SampleHistory powerHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory speedHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory phaseHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory battHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory ctrlTempHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory motorTempHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory rpmHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory voltsHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory whKmHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory rangeHist: SampleHistory { span: page.histSpan }
    readonly property SampleHistory headroomHist: SampleHistory { span: page.histSpan }
    // The last minute's headroom as [ms, degrees], oldest first; only its
    // first and last entries count. Changed in place: nothing binds to it.
    property var headroomLog: []

    readonly property real rangeNow: DashInstruments.rangeKm(battPct, packWh, rideWh, rideKm, whKm)
    // The part nearest its cutback (the motor only with a sensor) and how
    // far it is from it.
    readonly property bool headroomMotor: motorSensor && motorStartC - engineTemp < ctrlStartC - ctrlTemp
    readonly property real headroomDeg: headroomMotor ? motorStartC - engineTemp : ctrlStartC - ctrlTemp
    readonly property string headroomPart: headroomMotor ? "motor" : "ctrl"
    // From the headroom log, once a sample.
    property real cutbackMin: -1

    // ----- Colours -----------------------------------------------------------
    readonly property bool night: SimpleTheme.night
    readonly property color mainColor: night ? "#ff3222" : "#ffa31a"
    readonly property color labelColor: night ? "#ff3222" : "#d9cfc0"
    readonly property color faultPurple: "#8a1fb0"
    readonly property string gaugeScheme: night ? "red" : "load"
    readonly property string tempScheme: night ? "red" : "temp"
    readonly property bool goodReversed: !night

    // ----- Kinds and layout --------------------------------------------------
    // Widget kinds in cycling order; one row per kind.
    readonly property var widgetKinds: [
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
    readonly property var sectionKinds: [
        { kind: "temps", title: "TEMPERATURES" },
        { kind: "gauges", title: "GAUGES" },
        { kind: "inputs", title: "THROTTLE AND REGEN" },
        { kind: "eff", title: "EFFICIENCY" },
        { kind: "odo", title: "ODOMETERS AND BATTERY" }
    ]
    readonly property var allKinds: sectionKinds.concat(widgetKinds)
    readonly property var kinds: allKinds.map(k => k.kind)
    readonly property var titles: {
        const out = {}
        for (const k of allKinds)
            out[k.kind] = k.title
        return out
    }
    readonly property var looksTitles: ({ "classic": "CLASSIC", "graphs": "GRAPHS", "minimal": "MINIMAL",
                                          "wide gauges": "WIDE GAUGES", "readouts": "READOUTS",
                                          "graph wall": "GRAPH WALL" })

    readonly property string shape: DashLayout.shapeOf(width, height)
    readonly property var layout: {
        if (preview && layoutOverride)
            return layoutOverride
        const saved = DashLayout.parse(savedText(), shape, kinds)
        return saved !== null ? saved : DashLayout.defaults(shape, defaultWidgets(6))
    }

    property bool editing: false
    property bool barAtTop: false
    property string hint: ""
    // The kind picker: closed, adding, or changing piece `pickIndex`.
    property bool picking: false
    property bool pickAdding: true
    property int pickIndex: -1
    property bool choosing: false
    readonly property bool editAllowed: !(connected && !forceDemo && speedKmh > 3)

    color: "black"

    // The n-th default widget: the rider's choice where it names a widget
    // kind, else the kinds in their order.
    function defaultWidgets(count) {
        const chosen = String(dashSettings.widgetChoice).split(",")
        const known = widgetKinds.map(k => k.kind)
        const out = []
        for (let n = 0; n < count; ++n) {
            const c = n < chosen.length ? chosen[n].trim() : ""
            out.push(known.indexOf(c) >= 0 ? c : known[n % known.length])
        }
        return out
    }

    // The looks of the current shape, the rider's own first when it differs.
    function looks() {
        const out = []
        const own = DashLayout.parse(savedText(), shape, kinds)
        const classic = DashLayout.defaults(shape, defaultWidgets(6))
        if (own !== null && !DashLayout.samePieces(own, classic))
            out.push({ name: "yours", title: "YOURS", layout: own })
        for (const c of DashLayout.candidates(shape, defaultWidgets(12))) {
            if (DashLayout.valid(c.layout, shape, kinds))
                out.push({ name: c.name, title: looksTitles[c.name], layout: c.layout })
        }
        return out
    }

    // The stored layout text of the current shape.
    function savedText() {
        switch (shape) {
        case "landscape": return dashSettings.layoutLandscape
        case "desk": return dashSettings.layoutDesk
        case "large": return dashSettings.layoutLarge
        }
        return dashSettings.layoutPortrait
    }

    function storeText(text) {
        if (preview)
            return
        switch (shape) {
        case "landscape": dashSettings.layoutLandscape = text; break
        case "desk": dashSettings.layoutDesk = text; break
        case "large": dashSettings.layoutLarge = text; break
        default: dashSettings.layoutPortrait = text
        }
    }

    function storeLayout(lay) {
        if (lay !== null)
            storeText(JSON.stringify(lay))
    }

    // Back to the shape's default: an empty text.
    function resetLayout() {
        storeText("")
    }

    // A tap on a widget: the next widget kind that fits its cells.
    function cycleWidget(i) {
        if (preview || editing)
            return
        const known = widgetKinds.map(k => k.kind)
        const at = known.indexOf(layout.pieces[i].kind)
        for (let step = 1; step < known.length; ++step) {
            const next = DashLayout.withKind(layout, i, known[(at + step) % known.length])
            if (next !== null) {
                storeLayout(next)
                return
            }
        }
    }

    function refreshMode() {
        const vehicle = findVehicle()
        if (!vehicle) {
            modeNow = { name: "", legal: false }
            return
        }
        const name = vehicle.rideModeNow()
        const modes = vehicle.rideModes()
        for (let i = 0; i < modes.length; ++i) {
            if (modes[i].name === name) {
                modeNow = modes[i]
                return
            }
        }
        modeNow = { name: name, legal: false }
    }

    function findVehicle() {
        try {
            const probe = Qt.createQmlObject(
                "import QtQml; import Morvek.ruxo.vehicle 1.0; QtObject { readonly property var found: Vehicle }",
                page, "vehicleLookup")
            const found = probe.found
            probe.destroy()
            return found
        } catch (e) {
            return null
        }
    }

    // One set of values in the form of SETUP_VALUES.
    function showValues(v) {
        const n = Math.max(v.num_ruxos, 1)
        engineTemp = v.temp_motor
        ctrlTemp = v.temp_mos
        phaseA = Math.abs(v.current_motor)
        powerKw = v.current_in * v.v_in / 1000
        const shown = RuxoIf.speedSources.dashSpeed(v.speed, v.current_motor / n)
        speedKmh = Math.abs(shown.speed * 3.6)
        applyScales(v, n)
        rpm = Math.abs(v.rpm)
        battA = Math.abs(v.current_in)
        battPct = Math.round(v.battery_level * 100)

        if (keeps) {
            const tripM = SimpleTrip.update(v)
            totalKm = SimpleTrip.totalM / 1000
            tripKm = (RuxoIf.preferences.speedDashUseGps() ? RuxoIf.speedSources.gpsDistance() : tripM) / 1000
        } else {
            const total = SimpleTrip.totalFrom(v)
            if (ownStartM < 0 || total < ownStartM)
                ownStartM = total
            totalKm = total / 1000
            tripKm = (total - ownStartM) / 1000
        }

        fault = v.fault_str === "FAULT_CODE_NONE" ? "" : String(v.fault_str).replace("FAULT_CODE_", "")

        const powerW = v.current_in * v.v_in
        addSample(powerW, speedKmh, DashInstruments.monotonicMs())
        phaseHist.push(phaseA)
        battHist.push(v.current_in)
        ctrlTempHist.push(ctrlTemp)
        motorTempHist.push(engineTemp)
        rpmHist.push(rpm)
        packV = v.v_in
        voltsHist.push(packV)
        if (whKm > 0)
            whKmHist.push(whKm)
        updateEfficiency(powerW, speedKmh, v.current_motor, v.rpm, DashInstruments.fluxLinkage())

        regenA = v.current_in < 0 ? -v.current_in : 0
        regenKw = regenA * v.v_in / 1000
    }

    function applyScales(v, n) {
        const s = DashInstruments.scales({
            phaseAMax: phaseAMax, battAMax: battAMax, powerKwMax: powerKwMax, rpmMax: rpmMax,
            speedKmhMax: speedKmhMax, ctrlStartC: ctrlStartC, motorStartC: motorStartC,
            erpmPerDuty: erpmPerDuty, kmhPerErpm: kmhPerErpm
        }, n, v.v_in, v.duty_now, v.rpm, speedKmh, dashSettings.ratings)
        phaseAMax = s.phaseAMax
        battAMax = s.battAMax
        powerKwMax = s.powerKwMax
        rpmMax = s.rpmMax
        speedKmhMax = s.speedKmhMax
        ctrlStartC = s.ctrlStartC
        motorStartC = s.motorStartC
        motorSensor = s.motorSensor
        packWh = s.packWh
        erpmPerDuty = s.erpmPerDuty
        kmhPerErpm = s.kmhPerErpm
        phaseNom = s.phaseNom
        powerNom = s.powerNom
        battNom = s.battNom
        rpmNom = s.rpmNom
        speedNom = s.speedNom
    }

    // One ride sample; `nowMs` on a monotonic clock.
    function addSample(powerW, kmh, nowMs) {
        const dt = lastSampleMs < 0 ? 0 : Math.max(0, Math.min(2, (nowMs - lastSampleMs) / 1000))
        lastSampleMs = nowMs
        powerHist.push(powerW / 1000)
        speedHist.push(kmh)
        rideTopKmh = Math.max(rideTopKmh, kmh)
        if (kmh > 1) {
            rideS += dt
            rideKm += kmh * dt / 3600
        }
        rideWh += powerW * dt / 3600
        const past = phaseA / Math.max(1e-6, phaseAMax) > phaseNom
                || powerKw / Math.max(1e-6, powerKwMax) > powerNom
                || battA / Math.max(1e-6, battAMax) > battNom
        if (past) {
            pastNomS += dt
            pastNomRunS += dt
            pastNomLongestS = Math.max(pastNomLongestS, pastNomRunS)
        } else {
            pastNomRunS = 0
        }
        const range = rangeNow
        if (range >= 0)
            rangeHist.push(range)
        const log = headroomLog
        let expired = 0
        while (expired < log.length && log[expired][0] < nowMs - 60000)
            ++expired
        if (expired > 0)
            log.splice(0, expired)
        log.push([nowMs, headroomDeg])
        cutbackMin = DashInstruments.minutesToCutback(log.length < 2 ? log : [log[0], log[log.length - 1]])
        headroomHist.push(headroomDeg)
    }

    function updateEfficiency(powerW, kmh, motorA, erpm, flux) {
        if (kmh > 8 && powerW > 0) {
            const reading = powerW / kmh
            whKm = whKm > 0 ? whKm + 0.1 * (reading - whKm) : reading
            whKmSamples = kmh > 15 ? whKmSamples + 1 : 0
            const best = dashSettings.effBestWhKm
            if (whKmSamples > 30 && keeps && (best <= 0 || whKm < best))
                dashSettings.effBestWhKm = whKm
        } else {
            whKmSamples = 0
        }
        if (dashSettings.effMode === "motor") {
            efficiency = DashInstruments.motorEfficiency(powerW, motorA, erpm, flux)
        } else if (whKm > 0) {
            const reference = dashSettings.effMode === "target" ? dashSettings.effTargetWhKm : dashSettings.effBestWhKm
            efficiency = DashInstruments.referenceEfficiency(reference, whKm)
        } else {
            efficiency = 0
        }
    }

    function nextEffMode() {
        if (preview)
            return
        const modes = ["best", "target", "motor"]
        dashSettings.effMode = modes[(modes.indexOf(dashSettings.effMode) + 1) % modes.length]
    }

    readonly property string effLabel: {
        if (dashSettings.effMode === "motor")
            return "MOTOR"
        if (dashSettings.effMode === "target")
            return "VS " + Number(dashSettings.effTargetWhKm / unitFactor).toFixed(0) + " " + useUnit
        return dashSettings.effBestWhKm > 0 ? "VS BEST " + Number(dashSettings.effBestWhKm / unitFactor).toFixed(1)
                                            : "VS BEST"
    }

    function resetTrip() {
        if (keeps)
            SimpleTrip.reset()
        else
            ownStartM = -1
        tripKm = 0
    }

    function clock(seconds) {
        const s = Math.max(0, Math.floor(seconds))
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }

    // The figure a widget of this kind shows at its top right.
    function figureOf(kind) {
        switch (kind) {
        case "power": return powerKw.toFixed(1) + " kW"
        case "speed": return (speedKmh * unitFactor).toFixed(0)
        case "phase": return phaseA.toFixed(0) + " A"
        case "battery": return (battHist.count > 0 ? battHist.latest : battA).toFixed(1) + " A"
        case "ctrltemp": return ctrlTemp.toFixed(0) + " °C"
        case "motortemp": return engineTemp.toFixed(0) + " °C"
        case "rpm": return rpm.toFixed(0)
        case "volts": return packV.toFixed(1) + " V"
        case "whkm": return whKm > 0 ? (whKm / unitFactor).toFixed(1) : "--"
        case "range": return rangeNow >= 0 ? (rangeNow * unitFactor).toFixed(0) : "--"
        case "headroom": return headroomDeg.toFixed(0) + " °C " + headroomPart
        case "pastnom": return clock(pastNomS)
        }
        return ""
    }

    function holdEditMark() {
        if (editAllowed)
            editing = true
        else
            showHint("stop to arrange the dash")
    }

    function tapEditMark() {
        showHint(editAllowed ? "hold to arrange the dash" : "stop to arrange the dash")
    }

    function showHint(text) {
        hint = text
        hintTimer.restart()
    }

    function openPicker(adding, index) {
        pickAdding = adding
        pickIndex = index
        picking = true
    }

    function pick(kind) {
        const next = pickAdding ? DashLayout.added(layout, kind) : DashLayout.withKind(layout, pickIndex, kind)
        picking = false
        storeLayout(next)
    }

    onEditingChanged: {
        picking = false
        choosing = false
    }
    onEditAllowedChanged: {
        if (!editAllowed)
            editing = false
    }
    onVisibleChanged: {
        if (visible && !preview)
            refreshMode()
    }
    onCruiseOnChanged: {
        cruiseChanged = true
        cruiseTimer.restart()
    }
    onFaultChanged: {
        if (fault === "")
            faultFlash = false
    }

    Component.onCompleted: {
        if (!preview)
            refreshMode()
        refreshMainLinkKey()
        demo.t = demoStartS
    }

    Settings {
        id: dashSettings
        objectName: "dashSettings"
        category: "simpleDash"
        property string effMode: "best"
        property real effTargetWhKm: 15
        property real effBestWhKm: -1
        property bool art: true
        property string ratings: ""
        property string widgetChoice: "power,speed,phase,battery,trip,ctrltemp"
        property string layoutPortrait: ""
        property string layoutLandscape: ""
        property string layoutDesk: ""
        property string layoutLarge: ""
        property bool calm: true
        property real calmGhost: 0.2
        property string cameraVia: "local"
        property string cameraHost: ""
        property string cameraHubName: ""
        property string cameraSize: "qvga"
        property bool cameraBackground: false
        property bool cameraMirror: true
    }

    // ----- Rear camera -------------------------------------------------------
    // The camera settings (changed by the camera panel) and the one feed. It
    // fetches while a camera piece or the camera background is on the shown
    // dashboard and the application is in front (hidden or suspended stops
    // it, mere loss of focus does not); it rides the page's own link when
    // that link is the camera board.
    property alias cameraVia: dashSettings.cameraVia
    property alias cameraHost: dashSettings.cameraHost
    property alias cameraHubName: dashSettings.cameraHubName
    property alias cameraSize: dashSettings.cameraSize
    property alias cameraBackground: dashSettings.cameraBackground
    property alias cameraMirror: dashSettings.cameraMirror
    property bool cameraSettingsOpen: false
    readonly property bool cameraInLayout: layout.pieces.some(p => p.kind === "camera")
    readonly property bool cameraBackgroundOn: dashSettings.cameraBackground && !preview
    readonly property bool inFront: Qt.application.state !== Qt.ApplicationHidden
                                    && Qt.application.state !== Qt.ApplicationSuspended
    // The main link's key, empty while not connected.
    property string mainLinkKey: ""

    function refreshMainLinkKey() {
        mainLinkKey = connected ? Hub.mainLinkKey() : ""
    }
    // Shared only with a main link whose key names the camera's board.
    function refreshCameraShare() {
        cameraFeed.shared = mainLinkKey !== "" && mainLinkKey === cameraFeed.shareKey
    }

    onConnectedChanged: refreshMainLinkKey()
    onMainLinkKeyChanged: refreshCameraShare()

    property CameraFeed cameraFeed: CameraFeed {
        objectName: "dashCameraFeed"
        via: page.cameraVia
        host: page.cameraHost
        hubName: page.cameraHubName
        size: page.cameraSize
        active: (page.cameraInLayout || page.cameraBackgroundOn) && page.visible && !page.preview && page.inFront
        onConfigChanged: page.refreshCameraShare()
        onOutgoing: payload => page.mCommands.sendCameraPacket(payload)
    }

    Connections {
        target: page.mCommands
        enabled: page.cameraFeed.shared
        function onCameraRx(packet) {
            page.cameraFeed.takePacket(packet)
        }
    }

    Connections {
        target: page.mCommands
        enabled: page.visible && !page.forceDemo && !page.preview
        function onValuesSetupReceived(values, mask) {
            page.showValues(values)
        }
        function onDecodedAdcReceived(value, voltage, value2, voltage2) {
            page.throttle = value
            page.regenIn = value2
        }
        function onAdcCruiseReceived(reported, flags, setSpeed, lastExit) {
            page.cruiseOn = reported && (flags & 2) !== 0
            page.cruiseKmh = setSpeed * 3.6
        }
        function onBmsValuesRx(val) {
            page.battTemp = val.temp_cells_highest
            page.battTempKnown = true
        }
    }

    Connections {
        target: RuxoIf
        function onPortConnectedChanged() {
            page.connected = RuxoIf.isPortConnected()
        }
        function onUseImperialUnitsChanged() {
            page.imperial = RuxoIf.preferences.useImperialUnits()
        }
    }

    SimpleDemoRide {
        id: demo
        objectName: "dashDemo"
        running: page.inDemo && page.visible
        onValues: v => page.showValues(v)
        onInputs: (t, r) => {
            page.throttle = t
            page.regenIn = r
        }
    }

    Timer {
        id: hintTimer
        interval: 2500
        onTriggered: page.hint = ""
    }

    Timer {
        id: cruiseTimer
        interval: 1500
        onTriggered: page.cruiseChanged = false
    }

    Timer {
        objectName: "faultTimer"
        interval: 500
        repeat: true
        running: page.fault !== ""
        onTriggered: page.faultFlash = !page.faultFlash
    }

    // ----- Calm mode: one attention object per part ---------------------------
    readonly property bool calm: dashSettings.calm
    readonly property bool alarmed: fault !== ""
    readonly property real calmGhost: dashSettings.calmGhost
    readonly property real widgetRest: calm ? dashSettings.calmGhost : 1

    SimpleDashCalm {
        id: calmParts
        dash: page
    }
    property alias att: calmParts

    // ----- Drawing -----------------------------------------------------------

    SimpleCamera {
        objectName: "dashCameraBackground"
        visible: page.cameraBackgroundOn
        anchors.fill: parent
        feed: page.cameraFeed
        fill: true
        mirror: page.cameraMirror
        pictureOpacity: 0.55
        footLabel: true
        textColor: page.mainColor
        labelColor: page.labelColor
    }

    SimpleHudBackdrop {
        anchors.fill: parent
        background: page.color
        lineColor: page.labelColor
        strength: dashSettings.art && !page.cameraBackgroundOn ? 1 : 0
    }

    Item {
        id: body
        objectName: "dashBody"
        anchors.fill: parent
        anchors.margins: 14
        anchors.topMargin: 14 + (page.editing && page.barAtTop ? 64 : (page.preview ? 0 : 26))
        anchors.bottomMargin: 14 + (page.editing && !page.barAtTop ? 64 : 0)

        SimpleDashGrid {
            id: dashGrid
            objectName: "dashGrid"
            anchors.fill: parent
            layout: page.layout
            gap: 12
            framed: page.shape === "large"
            lineColor: page.labelColor
            accent: page.night ? "#ff3222" : "#ffa31a"
            refused: page.faultPurple
            titles: page.titles
            editing: page.editing
            components: ({ "temps": tempsSection, "gauges": gaugesSection, "inputs": inputsSection,
                           "eff": effSection, "odo": odoSection })
            widgetComponent: widget
            onEdited: lay => page.storeLayout(lay)
            onKindAsked: index => page.openPicker(false, index)
        }
    }

    Component { id: tempsSection; SimpleDashTemps { dash: page } }
    Component { id: gaugesSection; SimpleDashGauges { dash: page } }
    Component { id: inputsSection; SimpleDashInputs { dash: page } }
    Component { id: effSection; SimpleDashEff { dash: page } }
    Component { id: odoSection; SimpleDashOdo { dash: page } }
    Component { id: widget; SimpleDashWidget { dash: page } }

    Text {
        objectName: "demoTag"
        visible: page.inDemo && !page.editing && !page.preview
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        text: "DEMO RIDE"
        color: page.labelColor
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 3
    }

    Rectangle {
        objectName: "cruiseBox"
        visible: page.cruiseOn || page.cruiseChanged
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
        width: cruiseText.implicitWidth + 20
        height: 30
        color: "black"
        border.width: 2
        border.color: page.mainColor
        opacity: calmParts.cruise.opacity
        Text {
            id: cruiseText
            anchors.centerIn: parent
            text: page.cruiseOn ? "CC " + (page.cruiseKmh * page.unitFactor).toFixed(0) + " " + page.speedUnit : "OFF"
            color: page.mainColor
            font.pixelSize: 15
            font.bold: true
        }
    }

    // ----- Controls (none in a preview) -----------------------------------------

    Text {
        objectName: "dashBack"
        visible: !page.preview
        x: 12
        y: 4
        text: "\u2039"
        color: page.mainColor
        opacity: 0.6
        font.pixelSize: 26
        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            onClicked: page.editing ? page.editing = false : page.done()
        }
    }

    Text {
        objectName: "dashArt"
        id: artSwitch
        visible: !page.preview
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 6
        text: "\u2B21"
        color: page.labelColor
        opacity: dashSettings.art ? 0.6 : 0.25
        font.pixelSize: 20
        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            onClicked: dashSettings.art = !dashSettings.art
        }
    }

    Text {
        objectName: "dashEditMark"
        visible: !page.preview
        anchors.right: artSwitch.left
        anchors.rightMargin: 40
        y: 6
        text: "\u25A6"
        color: page.labelColor
        opacity: 0.35
        font.pixelSize: 20
        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            pressAndHoldInterval: 700
            onPressAndHold: page.holdEditMark()
            onClicked: page.tapEditMark()
        }
    }

    Text {
        objectName: "dashHint"
        visible: page.hint !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 64
        text: page.hint
        color: page.mainColor
        font.pixelSize: 15
        font.bold: true
        style: Text.Outline
        styleColor: "black"
    }

    Loader {
        objectName: "editBarLoader"
        active: page.editing
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.barAtTop ? 10 : parent.height - height - 10
        sourceComponent: Rectangle {
            objectName: "dashEditBar"
            width: barRow.implicitWidth + 16
            height: 48
            color: Qt.rgba(0, 0, 0, 0.85)
            border.width: 1
            border.color: page.mainColor

            Row {
                id: barRow
                anchors.centerIn: parent
                spacing: 4
                Repeater {
                    model: [
                        { name: "ADD", act: () => page.openPicker(true, -1) },
                        { name: "LOOKS", act: () => page.choosing = true },
                        { name: "RESET", act: () => page.resetLayout() },
                        { name: "CAMERA", act: () => page.cameraSettingsOpen = true },
                        { name: "DONE", act: () => page.editing = false },
                        { name: "\u21C5", act: () => page.barAtTop = !page.barAtTop }
                    ]
                    Button {
                        objectName: "editBar_" + modelData.name
                        flat: true
                        text: modelData.name
                        onClicked: modelData.act()
                    }
                }
            }
        }
    }

    Loader {
        objectName: "pickerLoader"
        anchors.fill: parent
        active: page.picking
        sourceComponent: SimpleDashPicker {
            adding: page.pickAdding
            index: page.pickIndex
            layout: page.layout
            kinds: page.allKinds
            textColor: page.mainColor
            lineColor: page.labelColor
            onPicked: kind => page.pick(kind)
            onCancelled: page.picking = false
        }
    }

    Loader {
        objectName: "chooserLoader"
        anchors.fill: parent
        active: page.choosing
        sourceComponent: SimpleDashChooser {
            candidates: page.looks()
            dashWidth: page.width
            dashHeight: page.height
            live: page.autoDemo || page.forceDemo
            textColor: page.mainColor
            lineColor: page.labelColor
            onChosen: lay => {
                page.storeLayout(lay)
                page.choosing = false
            }
            onCancelled: page.choosing = false
        }
    }

    Loader {
        objectName: "cameraSettingsLoader"
        anchors.fill: parent
        active: page.cameraSettingsOpen && !page.preview
        sourceComponent: SimpleCameraSettings {
            owner: page
            onClosed: page.cameraSettingsOpen = false
        }
    }
}
