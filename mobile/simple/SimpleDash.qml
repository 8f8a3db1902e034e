// The riding dashboard: temperatures with their caps, five segmented gauges
// that turn purple past what the vehicle sustains, throttle and regen,
// efficiency, odometers with the battery and the ride mode, and one-figure
// widgets with rolling graphs, arranged on the rider's own layout per screen
// shape. Calm mode keeps it dim until a part matters. With no controller
// connected it plays a demo ride. The shell polls while it shows; the page
// only listens; its figures and their arithmetic live in `ride`. A demo or a
// preview keeps nothing: no trip, no learnt best.
import QtQuick
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.camerafeed 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.dashride 1.0
import Morvek.ruxo.hub 1.0
import Morvek.ruxo.simpletheme 1.0
import Morvek.ruxo.simpletrip 1.0
import Morvek.ruxo.vehicle 1.0

import "DashKinds.js" as DashKinds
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
    readonly property bool connected: RuxoIf.portConnected
    readonly property bool inDemo: forceDemo || (autoDemo && !connected)
    // The controller has sent values since the link came up; until then
    // the figures shown are an example (or the demo's last), marked so and
    // never taken for riding.
    property bool heard: false
    readonly property bool example: !inDemo && !heard && !preview
    // The trip and the learnt best belong to live rides only.
    readonly property bool keeps: !preview && !inDemo
    readonly property bool imperial: RuxoIf.imperialUnits
    readonly property real unitFactor: imperial ? 0.621371192 : 1.0
    readonly property string speedUnit: imperial ? "mph" : "km/h"
    readonly property string distUnit: imperial ? "mi" : "km"
    readonly property string useUnit: imperial ? "Wh/mi" : "Wh/km"

    // The figures, their scales, this ride's sums and the graphs' histories.
    readonly property DashRide ride: DashRide {
        session: RuxoIf
        effMode: dashSettings.effMode
        effTargetWhKm: dashSettings.effTargetWhKm
        bestWhKm: dashSettings.effBestWhKm
        learnsBest: page.keeps
        ratings: dashSettings.ratings
        onBestLearnt: whKm => dashSettings.effBestWhKm = whKm
    }
    // What the page shows beside the ride's figures (example values first).
    property real throttle: 0
    property real regenIn: 0
    property bool cruiseOn: false
    property real cruiseKmh: 0
    property bool cruiseChanged: false
    property real battTemp: 34
    property bool battTempKnown: false
    property bool faultFlash: false
    property var modeNow: ({ name: "", legal: false })

    // ----- Colours -----------------------------------------------------------
    readonly property bool night: SimpleTheme.night
    readonly property color mainColor: night ? "#ff3222" : "#ffa31a"
    readonly property color labelColor: night ? "#ff3222" : "#d9cfc0"
    readonly property color faultPurple: "#8a1fb0"
    readonly property string gaugeScheme: night ? "red" : "load"
    readonly property string tempScheme: night ? "red" : "temp"
    readonly property bool goodReversed: !night

    // ----- Kinds and layout --------------------------------------------------
    readonly property var allKinds: DashKinds.all
    readonly property var kinds: DashKinds.names
    readonly property var titles: DashKinds.titles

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
    readonly property bool editAllowed: !(connected && !forceDemo && heard && ride.speedKmh > 3)

    color: "black"

    // The n-th default widget: the rider's choice where it names a widget
    // kind, else the kinds in their order.
    function defaultWidgets(count) {
        const chosen = String(dashSettings.widgetChoice).split(",")
        const known = DashKinds.widgetNames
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
                out.push({ name: c.name, title: DashKinds.looksTitles[c.name], layout: c.layout })
        }
        return out
    }

    // The setting that holds the current shape's layout text.
    readonly property string layoutKey: "layout" + shape.charAt(0).toUpperCase() + shape.slice(1)

    function savedText() {
        return dashSettings[layoutKey]
    }

    function storeText(text) {
        if (!preview)
            dashSettings[layoutKey] = text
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
        const known = DashKinds.widgetNames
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
        const name = Vehicle.rideModeNow()
        const found = Vehicle.rideModes().find(m => m.name === name)
        modeNow = found !== undefined ? found : { name: name, legal: false }
    }

    // One set of values in the form of SETUP_VALUES.
    function showValues(v) {
        ride.take(v, keeps ? SimpleTrip.update(v) : -1)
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
        ride.resetTrip()
    }

    function clock(seconds) {
        const s = Math.max(0, Math.floor(seconds))
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }

    // The figure a widget of this kind shows at its top right.
    function figureOf(kind) {
        const r = ride
        switch (kind) {
        case "power": return r.powerKw.toFixed(1) + " kW"
        case "speed": return (r.speedKmh * unitFactor).toFixed(0)
        case "phase": return r.phaseA.toFixed(0) + " A"
        case "battery": return (r.battHist.count > 0 ? r.battHist.latest : r.battA).toFixed(1) + " A"
        case "ctrltemp": return r.ctrlTemp.toFixed(0) + " °C"
        case "motortemp": return r.engineTemp.toFixed(0) + " °C"
        case "rpm": return r.rpm.toFixed(0)
        case "volts": return r.packV.toFixed(1) + " V"
        case "whkm": return r.whKm > 0 ? (r.whKm / unitFactor).toFixed(1) : "--"
        case "range": return r.rangeKm >= 0 ? (r.rangeKm * unitFactor).toFixed(0) : "--"
        case "headroom": return r.headroomDeg.toFixed(0) + " °C " + r.headroomPart
        case "pastnom": return clock(r.pastNomS)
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

    Component.onCompleted: {
        if (!preview)
            refreshMode()
        refreshMainLinkKey()
        demo.t = demoStartS
    }

    property alias art: dashSettings.art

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
    // Room at the foot for what the background camera says (its age, that
    // it stopped, why there is no picture), kept while the camera is the
    // background so the pieces never move when it starts or stops.
    readonly property int cameraFoot: cameraBackgroundOn ? 24 : 0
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

    onConnectedChanged: {
        heard = false
        refreshMainLinkKey()
    }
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
            page.heard = true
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
        running: page.ride.fault !== ""
        onTriggered: page.faultFlash = !page.faultFlash
        // When the fault clears the odometer stays.
        onRunningChanged: if (!running) page.faultFlash = false
    }

    // ----- Calm mode: one attention object per part ---------------------------
    readonly property bool calm: dashSettings.calm
    readonly property bool alarmed: ride.fault !== ""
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
        anchors.bottomMargin: 14 + (page.editing && !page.barAtTop ? 64 : page.cameraFoot)
        opacity: page.example ? 0.45 : 1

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
            scrim: page.cameraBackgroundOn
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

    SimpleDashControls {
        anchors.fill: parent
        dash: page
    }

    SimpleDashOverlays {
        anchors.fill: parent
        dash: page
    }
}
