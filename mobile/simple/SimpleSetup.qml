// Set Up by Vehicle: the rider picks a vehicle from the profiles that come
// with the package archive (or were saved here), or builds one from the parts
// libraries, picks a pack, reads every setting the profile would write and
// why, and writes them to every controller of the vehicle at once. The page
// also opens the set-up tools and, after a first ride, checks pole pairs and
// wheel size against GPS.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.codeloader 1.0
import Morvek.ruxo.vehicle 1.0
import Morvek.ruxo.vehicleprofiles 1.0
import Morvek.ruxo.vehiclespeedcheck 1.0
import Morvek.ruxo.simpletheme 1.0


SimpleToolPage {
    id: page
    objectName: "simpleSetup"
    title: qsTr("Set Up by Vehicle")

    signal done()

    property bool busy: false
    // {name, json, obj} per vehicle; the texts of the parts libraries.
    property var profiles: []
    property var partsLibs: []
    property bool downloading: false
    property bool downloadFailed: false
    // An archive is on the device, even when it brought no vehicle.
    property bool archivePresent: false
    property var plan: []
    property string status: ""
    property var found: [{ id: -1, name: qsTr("This controller") }]
    // Every controller of the vehicle, those that fell silent among them:
    // a pack shared among them is divided as the write divides it.
    property int vehicleSize: 1
    // A profile that lists fewer than two controllers has nothing to tell
    // apart (one that does not resolve says so in its plan).
    readonly property bool alike: current() === null || listedControllers().length < 2
                                  || VehicleProfiles.profileControllersAlike(current().json, partsLibs)
    readonly property bool kit: partsLibs.length > 0 && vehicleList.currentIndex === profiles.length
    property bool checking: false
    property var check: ({ samples: 0, needed: 10, ready: false })
    // Why the GPS check could not start, or had to stop; empty when it can run.
    property string checkBlocked: ""
    readonly property string checkNeedsLink: qsTr("Not connected: the check needs the controller's speed. Connect, then start again.")
    // The build fields bump this so that bindings on current() follow them.
    property int kitRevision: 0
    property Commands mCommands: RuxoIf.commands()
    readonly property string yours: " " + qsTr("(yours)")

    doneEnabled: !busy
    onDoneClicked: done()

    // Vehicle, pack and part names come from packages: shown as plain text.
    component PlainDelegate: ItemDelegate {
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        text: String(modelData)
        contentItem: Text {
            text: parent.text
            textFormat: Text.PlainText
            color: SimpleTheme.color("lightText")
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    Settings {
        id: dashSettings
        category: "simpleDash"
        property string ratings: ""
    }

    CodeLoader {
        id: loader
        onFailed: (title, why) => RuxoIf.emitMessageDialog(title, why, false, false)
    }

    // ----- Vehicles -------------------------------------------------------

    // Asks each controller on the bus, which takes seconds where some are
    // slow or silent: the page shows meanwhile and says what it waits for.
    property bool finding: false

    function findControllers() {
        var list = []
        if (RuxoIf.portConnected) {
            busy = true
            finding = true
            list = Vehicle.vehicleControllerList()
            finding = false
            busy = false
        }
        found = list.length > 0 ? list : [{ id: -1, name: qsTr("This controller") }]
        vehicleSize = Math.max(Vehicle.controllerCount(), found.length)
        remakePlan()
    }

    // The packages of the archive, then the saved profiles.
    function reloadVehicles() {
        var packages = VehicleProfiles.archiveProfiles()
        var saved = VehicleProfiles.userProfiles()
        for (var i = 0; i < saved.length; i++)
            packages.push(saved[i])
        archivePresent = loader.packageArchivePresent()
        loadProfiles(packages)
    }

    function loadProfiles(packages) {
        var vehicles = []
        var libs = []
        for (var i = 0; i < packages.length; i++) {
            var text = packages[i].profile
            if (!text)
                continue
            var obj
            try {
                obj = JSON.parse(text)
            } catch (e) {
                continue
            }
            if (obj === null || typeof obj !== "object" || Array.isArray(obj))
                continue
            if (obj.kind === "parts") {
                libs.push(text)
                continue
            }
            var name = packages[i].path ? String(obj.vehicle || packages[i].name) + yours : packages[i].name
            vehicles.push({ name: name, json: text, obj: obj })
        }
        partsLibs = libs
        profiles = vehicles
        vehicleList.currentIndex = vehicles.length + libs.length > 0 ? 0 : -1
        packList.currentIndex = 0
        remakePlan()
    }

    function vehicleNames() {
        var names = profiles.map(p => p.name)
        if (partsLibs.length > 0)
            names.push(qsTr("Build your own"))
        return names
    }

    // The chosen vehicle, or the own build; null without either.
    function current() {
        void kitRevision
        if (kit) {
            var obj = kitProfile()
            return { name: obj.vehicle, json: JSON.stringify(obj), obj: obj }
        }
        var i = vehicleList.currentIndex
        return i >= 0 && i < profiles.length ? profiles[i] : null
    }

    function packsOf(vehicle) {
        if (!vehicle || !vehicle.obj.battery || !Array.isArray(vehicle.obj.battery.packs))
            return []
        return vehicle.obj.battery.packs
    }

    // ----- The own build --------------------------------------------------

    function libraryParts(kind) {
        var list = []
        for (var i = 0; i < partsLibs.length; i++) {
            var lib = JSON.parse(partsLibs[i])
            var parts = Array.isArray(lib.parts) ? lib.parts : []
            for (var j = 0; j < parts.length; j++) {
                if (parts[j] && parts[j].kind === kind && parts[j].id !== undefined)
                    list.push(parts[j])
            }
        }
        return list
    }

    function partLabel(part) {
        return String(part.name || part.id)
    }

    function chosenPart(kind, combo) {
        var list = libraryParts(kind)
        return combo.currentIndex >= 0 && combo.currentIndex < list.length ? list[combo.currentIndex] : null
    }

    function kitProfile() {
        var motor = chosenPart("motor", kitMotor)
        var wheel = chosenPart("wheel", kitWheel)
        var batteryPart = chosenPart("battery", kitBattery)
        var name = kitName.text.trim()
        var obj = {
            profile: 1,
            vehicle: name !== "" ? name : qsTr("Your own build"),
            fits: { firmware: "Brindlow" },
            parts: {}
        }
        if (motor)
            obj.parts.motor = motor.id
        if (wheel)
            obj.parts.wheel = wheel.id
        var battery = {}
        if (batteryPart) {
            obj.parts.battery = batteryPart.id
            var own = batteryPart.battery || {}
            if (!Array.isArray(own.packs) || own.packs.length === 0) {
                battery.packs = [{ name: qsTr("Your"), ah: kitCapacity.realValue }]
                battery.packsSource = "the rider"
            }
        } else {
            var cells = kitCells.value
            battery.cells = cells
            battery.cellsSource = "the rider"
            battery.packs = [{ name: "Your", ah: kitCapacity.realValue }]
            battery.packsSource = "the rider"
            battery.cutStartV = Math.round(cells * 3.4 * 10) / 10
            battery.cutEndV = Math.round(cells * 3.0 * 10) / 10
            battery.cutSource = "3.4 and 3.0 V a cell, the usual cautious Li-ion cutoff"
        }
        if (kitCurrent.realValue > 0) {
            battery.packCurrentA = kitCurrent.realValue
            battery.packCurrentASource = "the rider"
        }
        obj.battery = battery
        if (motor && motor.motor && motor.motor.freewheel === true)
            obj.speed = { source: "gps-freewheel", why: "the motor freewheels" }
        return obj
    }

    function buildEdited() {
        kitRevision++
        status = ""
        remakePlan()
    }

    // Another vehicle or pack: the last result was about the one before.
    function choiceMade() {
        status = ""
        remakePlan()
    }

    // The motor part of the chosen vehicle with the profile's own motor
    // figures laid over it, for the detection page.
    function motorPart() {
        var vehicle = current()
        if (!vehicle)
            return {}
        var part = {}
        var id = vehicle.obj.parts ? vehicle.obj.parts.motor : undefined
        if (id !== undefined) {
            var motors = libraryParts("motor")
            for (var i = 0; i < motors.length; i++) {
                if (motors[i].id === id) {
                    part = Object.assign({}, motors[i].motor || {})
                    break
                }
            }
        }
        return Object.assign(part, vehicle.obj.motor || {})
    }

    // ----- The plan and the write -----------------------------------------

    function packIndex() {
        return kit ? 0 : Math.max(packList.currentIndex, 0)
    }

    function listedControllers() {
        var vehicle = current()
        return vehicle && Array.isArray(vehicle.obj.controllers) ? vehicle.obj.controllers : []
    }

    function remakePlan() {
        var vehicle = current()
        if (!vehicle) {
            plan = []
            return
        }
        plan = VehicleProfiles.profileSettings(vehicle.json, packIndex(), partsLibs,
                                               alike ? -1 : Math.max(planFor.currentIndex, 0), vehicleSize)
    }

    function shortest(value) {
        return String(Number(Number(value).toPrecision(12)))
    }

    function settingWords(entry) {
        var words = {
            "si_battery_cells": [qsTr("Cells in series"), ""],
            "si_battery_ah": [qsTr("Capacity"), " Ah"],
            "l_battery_cut_start": [qsTr("Battery cutoff starts at"), " V"],
            "l_battery_cut_end": [qsTr("Battery cutoff ends at"), " V"],
            "l_in_current_max": [qsTr("Battery current, at most"), " A"],
            "si_motor_poles": [qsTr("Motor poles"), ""],
            "si_gear_ratio": [qsTr("Gear ratio"), " : 1"],
            "si_wheel_diameter": [qsTr("Wheel diameter"), " m"]
        }
        // The rider reads words; the controller's own names stay inside.
        var w = words[entry.name]
        if (w === undefined)
            return entry.name + " = " + shortest(entry.value)
        return w[0] + " " + shortest(entry.value) + w[1]
    }

    function assignment() {
        if (alike)
            return []
        var ids = []
        for (var i = 0; i < assignRows.count; i++) {
            var row = assignRows.itemAt(i)
            var choice = row ? row.choice : 0
            ids.push(found[choice >= 0 && choice < found.length ? choice : 0].id)
        }
        return ids
    }

    function write() {
        var vehicle = current()
        if (!vehicle)
            return
        busy = true
        var result = VehicleProfiles.applyProfile(vehicle.json, packIndex(), partsLibs, assignment())
        busy = false
        if (result !== "") {
            status = result
            return
        }
        status = qsTr("Written to every controller")
        dashSettings.ratings = JSON.stringify(VehicleProfiles.profileRatings(vehicle.json, partsLibs, vehicleSize))
    }

    function saveKit() {
        var vehicle = current()
        const why = VehicleProfiles.saveUserProfile(vehicle.json)
        if (why !== "") {
            RuxoIf.emitStatusMessage(why, false)
            return
        }
        var path = VehicleProfiles.userProfilePath(vehicle.json)
        var savedName = String(vehicle.obj.vehicle) + yours
        reloadVehicles()
        for (var i = 0; i < profiles.length; i++) {
            if (profiles[i].name === savedName) {
                vehicleList.currentIndex = i
                break
            }
        }
        remakePlan()
        status = qsTr("Saved as %1").arg(path)
    }

    function download() {
        downloading = true
        downloadFailed = false
        downloadTimer.start()
    }

    Timer {
        id: downloadTimer
        interval: 50
        onTriggered: {
            // The download belongs to the package archive's loader.
            var ok = typeof loader.downloadPackageArchive === "function" && loader.downloadPackageArchive()
            reloadVehicles()
            downloading = false
            // An archive that came without vehicles is said as such, not as
            // a failed download.
            downloadFailed = !ok
        }
    }

    // ----- The GPS check --------------------------------------------------

    function startOrStopCheck() {
        if (checking) {
            checking = false
            RuxoIf.speedSources.stopSpeedGps()
            return
        }
        checkBlocked = ""
        if (!RuxoIf.portConnected) {
            checkBlocked = checkNeedsLink
            return
        }
        RuxoIf.speedSources.startSpeedGps()
        checking = true
        VehicleSpeedCheck.speedCheckReset()
        check = VehicleSpeedCheck.speedCheckResult()
        gpsCheckGone()
    }

    // A check that cannot go on stops and says why, instead of counting
    // readings that cannot come. The GPS may refuse later (a permission
    // asked), and the link may go.
    function gpsCheckGone() {
        if (!checking)
            return
        var problem = RuxoIf.speedSources.gpsProblem
        if (problem !== "")
            checkBlocked = qsTr("%1: the check needs the device's GPS position.").arg(problem)
        else if (!RuxoIf.portConnected)
            checkBlocked = checkNeedsLink
        else
            return
        checking = false
        RuxoIf.speedSources.stopSpeedGps()
    }

    function writeCheck() {
        busy = true
        var result = VehicleSpeedCheck.speedCheckApply(check.polePairs, check.diameter)
        busy = false
        if (result !== "") {
            status = result
            return
        }
        status = qsTr("Pole pairs and wheel written to every controller")
        checking = false
        RuxoIf.speedSources.stopSpeedGps()
        check = VehicleSpeedCheck.speedCheckResult()
    }

    Timer {
        id: checkPoll
        interval: 200
        repeat: true
        running: page.checking
        onTriggered: {
            if (RuxoIf.canTmpOverrideActive())
                return
            var t = RuxoIf.liveController()
            if (t < -1)
                return
            if (t >= 0)
                RuxoIf.canTmpOverride(true, t)
            mCommands.getValuesSetup()
            if (t >= 0)
                RuxoIf.canTmpOverrideEnd()
        }
    }

    Connections {
        target: RuxoIf.speedSources
        function onGpsProblemChanged() {
            page.gpsCheckGone()
        }
    }
    Connections {
        target: RuxoIf
        function onPortConnectedChanged() {
            page.gpsCheckGone()
        }
    }

    Connections {
        target: page.mCommands
        function onValuesSetupReceived(values, mask) {
            if (!page.checking)
                return
            VehicleSpeedCheck.speedCheckAdd(values.speed, values.current_motor / Math.max(values.num_ruxos, 1))
            page.check = VehicleSpeedCheck.speedCheckResult()
        }
    }

    Component.onCompleted: {
        loader.setRuxo(RuxoIf)
        reloadVehicles()
        // Once the page is on show: made in the middle of the window's
        // page change, it would keep the content blank until the bus had
        // answered.
        Qt.callLater(findControllers)
    }
    Component.onDestruction: {
        if (checking)
            RuxoIf.speedSources.stopSpeedGps()
    }

    // ----- Layout ---------------------------------------------------------

    Label {
        objectName: "findingText"
        visible: page.finding
        text: qsTr("Looking for the vehicle's controllers…")
        color: page.textColor
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    Label {
        objectName: "downloadText"
        visible: page.profiles.length + page.partsLibs.length === 0
        text: page.downloading ? qsTr("Downloading the vehicle profiles...")
            : page.downloadFailed ? qsTr("The download did not work. Check the phone's connection, or update the archive from the Packages page in Advanced.")
            : page.archivePresent ? qsTr("The package archive on this device holds no vehicle profiles, and no parts to build a vehicle from. Downloading it again may bring them.")
            : qsTr("No vehicle profiles here yet: they come with the package archive, which has not been downloaded.")
        color: page.textColor
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Button {
        objectName: "downloadButton"
        visible: page.profiles.length + page.partsLibs.length === 0
        enabled: !page.downloading && !page.busy
        text: qsTr("Download Vehicle Profiles")
        Layout.fillWidth: true
        onClicked: page.download()
    }

    ComboBox {
        id: vehicleList
        objectName: "vehicleList"
        delegate: PlainDelegate {}
        visible: page.profiles.length + page.partsLibs.length > 0
        model: page.vehicleNames()
        Layout.fillWidth: true
        onActivated: {
            packList.currentIndex = 0
            page.kitRevision++
            page.choiceMade()
        }
    }

    ComboBox {
        id: packList
        objectName: "packList"
        delegate: PlainDelegate {}
        readonly property var packs: page.packsOf(page.current())
        visible: !page.kit && packs.length > 0
        model: packs.map(p => String(p.name || "") + " (" + page.shortest(p.ah || 0) + " Ah)")
        Layout.fillWidth: true
        onActivated: page.choiceMade()
    }

    GridLayout {
        objectName: "kitFields"
        visible: page.kit
        columns: 2
        Layout.fillWidth: true

        Label { text: qsTr("Name"); color: page.textColor }
        TextField {
            id: kitName
            objectName: "kitName"
            placeholderText: qsTr("Your own build")
            Layout.fillWidth: true
            onTextEdited: page.buildEdited()
        }
        Label { text: qsTr("Motor"); color: page.textColor }
        ComboBox {
            id: kitMotor
            objectName: "kitMotor"
            delegate: PlainDelegate {}
            model: page.libraryParts("motor").map(page.partLabel).concat([qsTr("Not listed")])
            Layout.fillWidth: true
            onActivated: page.buildEdited()
        }
        Label { text: qsTr("Wheel"); color: page.textColor }
        ComboBox {
            id: kitWheel
            objectName: "kitWheel"
            delegate: PlainDelegate {}
            model: page.libraryParts("wheel").map(page.partLabel).concat([qsTr("Not listed")])
            Layout.fillWidth: true
            onActivated: page.buildEdited()
        }
        Label { text: qsTr("Battery"); color: page.textColor }
        ComboBox {
            id: kitBattery
            objectName: "kitBattery"
            delegate: PlainDelegate {}
            model: page.libraryParts("battery").map(page.partLabel).concat([qsTr("My own pack")])
            Layout.fillWidth: true
            onActivated: page.buildEdited()
        }
        Label {
            visible: kitCells.visible
            text: qsTr("Cells in series")
            color: page.textColor
        }
        SpinBox {
            id: kitCells
            objectName: "kitCells"
            visible: page.kit && page.chosenPart("battery", kitBattery) === null
            from: 3
            to: 30
            value: 14
            editable: true
            onValueModified: page.buildEdited()
        }
        Label {
            visible: kitCapacity.visible
            text: qsTr("Capacity")
            color: page.textColor
        }
        SimpleNumberBox {
            id: kitCapacity
            objectName: "kitCapacity"
            readonly property var part: page.kit ? page.chosenPart("battery", kitBattery) : null
            visible: !(part && part.battery && Array.isArray(part.battery.packs) && part.battery.packs.length > 0)
            decimals: 1
            realFrom: 1
            realTo: 200
            realValue: 20
            suffix: " Ah"
            onRealValueChanged: page.buildEdited()
        }
        Label { text: qsTr("Pack current (0 if not known)"); color: page.textColor }
        SimpleNumberBox {
            id: kitCurrent
            objectName: "kitCurrent"
            decimals: 0
            realFrom: 0
            realTo: 500
            realValue: 0
            suffix: " A"
            onRealValueChanged: page.buildEdited()
        }
    }

    // Which controller is which, when the profile's controllers differ.
    ColumnLayout {
        objectName: "assignment"
        visible: !page.alike
        Layout.fillWidth: true

        Repeater {
            id: assignRows
            model: page.alike ? [] : page.listedControllers()
            RowLayout {
                objectName: "assignRow"
                property alias choice: assignChoice.currentIndex
                Layout.fillWidth: true
                Label {
                    text: modelData && modelData.role ? String(modelData.role) : qsTr("Controller %1").arg(index + 1)
                    textFormat: Text.PlainText
                    color: page.textColor
                    Layout.preferredWidth: 120
                }
                ComboBox {
                    id: assignChoice
                    objectName: "assignChoice"
                    delegate: PlainDelegate {}
                    model: page.found.map(c => c.name)
                    currentIndex: Math.min(index, page.found.length - 1)
                    Layout.fillWidth: true
                }
            }
        }
        ComboBox {
            id: planFor
            objectName: "planFor"
            delegate: PlainDelegate {}
            model: page.alike ? [] : page.listedControllers().map(
                (c, i) => qsTr("Settings for %1").arg(c && c.role ? String(c.role) : qsTr("controller %1").arg(i + 1)))
            Layout.fillWidth: true
            onActivated: page.remakePlan()
        }
    }

    // Steps the profile asks for before detection.
    ColumnLayout {
        objectName: "setupSteps"
        readonly property var steps: page.current() && Array.isArray(page.current().obj.setup) ? page.current().obj.setup : []
        visible: steps.length > 0
        Layout.fillWidth: true
        Label {
            text: qsTr("Before detecting the motors:")
            color: page.textColor
            font.bold: true
        }
        Repeater {
            model: parent.steps
            Label {
                objectName: "setupStep"
                text: "• " + String(modelData)
                textFormat: Text.PlainText
                color: page.textColor
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        objectName: "plan"
        // An empty plan takes no room between the buttons around it.
        visible: page.plan.length > 0
        spacing: 6
        Layout.fillWidth: true
        Repeater {
            model: page.plan
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    objectName: "planEntry"
                    text: modelData.error !== undefined ? String(modelData.error) : page.settingWords(modelData)
                    textFormat: Text.PlainText
                    font.bold: true
                    color: page.textColor
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "planWhy"
                    visible: text !== ""
                    text: modelData.why !== undefined ? String(modelData.why) : ""
                    textFormat: Text.PlainText
                    color: page.textColor
                    opacity: 0.7
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    Label {
        objectName: "statusText"
        visible: text !== ""
        text: page.status
        textFormat: Text.PlainText
        color: page.textColor
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    Button {
        objectName: "saveButton"
        visible: page.kit
        enabled: !page.busy
        text: qsTr("Save as a Profile")
        Layout.fillWidth: true
        onClicked: page.saveKit()
    }
    Button {
        objectName: "detectButton"
        enabled: !page.busy
        text: qsTr("Detect the Motors")
        Layout.fillWidth: true
        onClicked: tool.open("SimpleDetect.qml")
    }
    Button {
        objectName: "throttleButton"
        enabled: !page.busy
        text: qsTr("Check the Throttle")
        Layout.fillWidth: true
        onClicked: tool.open("SimpleThrottle.qml")
    }
    Button {
        objectName: "batteryButton"
        enabled: !page.busy
        text: qsTr("Battery Safety")
        Layout.fillWidth: true
        onClicked: tool.open("SimpleBattery.qml")
    }
    Button {
        objectName: "writeButton"
        enabled: !page.busy && page.plan.length > 0 && page.plan[0].error === undefined
        text: qsTr("Write to the Controllers")
        Layout.fillWidth: true
        onClicked: page.write()
    }

    Label {
        text: qsTr("Later, after a first ride")
        color: page.textColor
        font.pixelSize: 18
        font.bold: true
        Layout.topMargin: 12
    }
    GroupBox {
        objectName: "gpsCheck"
        title: qsTr("Check Against GPS")
        Layout.fillWidth: true
        ColumnLayout {
            anchors.fill: parent
            Label {
                objectName: "checkText"
                // A check that cannot run says which of GPS and controller
                // is missing, and offers Start again, not Stop.
                text: page.check.ready ? String(page.check.why)
                    : page.checking
                    ? qsTr("%1 of %2 readings. Ride on the flat at a steady throttle, above 11 km/h, with the sky in view.")
                          .arg(page.check.samples).arg(page.check.needed)
                    : page.checkBlocked !== "" ? page.checkBlocked
                    : qsTr("The controller works out its speed from the pole pairs, the gear and the wheel. Riding with GPS on shows whether they are right, and measures the wheel.")
                textFormat: Text.PlainText
                color: page.textColor
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            RowLayout {
                Button {
                    objectName: "checkButton"
                    enabled: !page.busy
                    text: page.checking ? qsTr("Stop") : qsTr("Start")
                    onClicked: page.startOrStopCheck()
                }
                Button {
                    objectName: "checkWrite"
                    visible: page.check.ready === true
                    enabled: !page.busy
                    text: page.check.confirmed ? qsTr("Write") : qsTr("Write Anyway")
                    onClicked: page.writeCheck()
                }
            }
        }
    }

    // A set-up tool over the whole page.
    Loader {
        id: tool
        objectName: "toolLoader"
        parent: page
        anchors.fill: parent
        active: false
        z: 10

        function open(file) {
            var vehicle = page.current()
            var detection = {
                part: page.motorPart(),
                steps: vehicle && Array.isArray(vehicle.obj.setup) ? vehicle.obj.setup : []
            }
            active = true
            setSource(file, file === "SimpleDetect.qml" ? detection : {})
        }
        onLoaded: item.done.connect(() => { tool.active = false; tool.source = "" })
    }
}
