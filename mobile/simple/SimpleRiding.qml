// Riding: the rider's settings for the whole vehicle, each written to every
// controller as its own: a speed limit, how hard each controller drives,
// traction control between the controllers, gesture cruise control, where
// the dashboards take their speed from, the ride modes, and (where the
// platform has one) the floating speedometer.
//
// Everything shown comes from three reads of the vehicle (`refresh`), made
// when the page opens and after every write; they block while they visit
// the controllers.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.simpletheme 1.0
import Morvek.ruxo.vehicle 1.0


Rectangle {
    id: page
    objectName: "simpleRiding"

    signal done()
    signal speedoRequested()

    // Summaries of the vehicle's controllers, or [{error}].
    property var controllers: []
    property var traction: ({})
    property var cruise: ({})
    property string status: ""
    readonly property bool imperial: RuxoIf.imperialUnits
    // km/h per unit shown.
    readonly property real unit: imperial ? 1.609344 : 1.0
    readonly property string unitSuffix: imperial ? " mph" : " km/h"

    // Given by the shell.
    property bool speedoAvailable: false
    property bool speedoOn: false
    property var speedoPrefs: null

    // The shell keeps the page while a vehicle-wide operation runs.
    readonly property bool busy: Vehicle.vehicleBusy

    // The wheel-speed difference at which a spinning wheel's current is cut
    // to nothing: gentle lets more slip through before it acts.
    readonly property var tractionLevels: [
        { name: "Off", text: qsTr("Off"), kmh: 0 },
        { name: "Gentle", text: qsTr("Gentle"), kmh: 8 },
        { name: "Firm", text: qsTr("Firm"), kmh: 3 }
    ]
    // The error of a list without controllers (no link, none found, a
    // failed read); a controller that did not answer has an entry of its own.
    readonly property var listError: controllers.length > 0 && controllers[0].id === undefined
                                     ? controllers[0].error : ""
    // Every controller of the vehicle, those that did not answer among them.
    readonly property var vehicleControllers: listError === "" ? controllers : []

    color: SimpleTheme.color("darkBackground")

    function refresh() {
        const linked = RuxoIf.portConnected
        controllers = linked ? Vehicle.controllersOnBus() : []
        traction = linked && controllers.length > 1 ? Vehicle.tractionStatus() : ({})
        cruise = linked ? Vehicle.cruiseStatus() : ({})
    }

    function nameOf(id) {
        return id < 0 ? qsTr("This controller") : qsTr("CAN %1").arg(id)
    }

    function limitText(c) {
        if (c.unheard)
            return qsTr("did not answer")
        const kmh = Vehicle.erpmToKmh(c.maxErpm, c.polePairs, c.gear, c.wheel)
        return kmh > 0 ? (kmh / unit).toFixed(0) + unitSuffix : qsTr("no wheel size set")
    }

    // The level the vehicle is on: -1 for none (no master, or set otherwise).
    function tractionLevel() {
        const masters = traction.masters || []
        if (masters.length === 0)
            return -1
        if (!masters[0].on)
            return 0
        for (let i = 1; i < tractionLevels.length; ++i) {
            if (Math.abs(traction.kmh - tractionLevels[i].kmh) <= 0.5)
                return i
        }
        return -1
    }

    function tractionText() {
        const masters = traction.masters || []
        let text
        if (traction.error !== undefined)
            text = traction.error
        else if (masters.length > 0 && masters[0].on)
            text = qsTr("On: a wheel turning %1 faster than the slowest has its current cut to nothing.")
                   .arg((traction.kmh / unit).toFixed(1) + unitSuffix)
        else
            text = qsTr("Off.")
        if (traction.why !== undefined && traction.why !== "")
            text += " " + traction.why + "."
        return text
    }

    function cruiseText() {
        if (cruise.error !== undefined)
            return cruise.error
        if (!cruise.available)
            return cruise.why ? cruise.why : qsTr("Not connected to a controller")
        return cruise.on ? qsTr("On: anything past %1\u00a0% on the throttle or the brake ends it.")
                           .arg(Math.round(cruise.exit * 100))
                         : qsTr("Off.")
    }

    // Shows a write's result and reads the vehicle again once the button's
    // handler has returned: the rows it stands in are made anew.
    function written(result, doneText) {
        status = result !== "" ? result : doneText
        shownFor.restart()
        Qt.callLater(refresh)
    }

    function setSpeedLimit(kmh) {
        written(Vehicle.setSpeedLimit(kmh),
                kmh > 0 ? qsTr("Speed limit set on every controller") : qsTr("Speed limit taken off"))
    }

    function setDrive(id, share) {
        written(Vehicle.setDrive(id, share), qsTr("Drive strength written"))
    }

    function setTraction(index) {
        written(Vehicle.setTractionControl(tractionLevels[index].kmh),
                index === 0 ? qsTr("Traction control off") : qsTr("Traction control set"))
    }

    function setCruise(on, exitLevel) {
        written(Vehicle.setCruise(on, exitLevel), on ? qsTr("Cruise control on") : qsTr("Cruise control off"))
    }

    Component.onCompleted: refresh()

    // A lost link leaves nothing of the vehicle to show.
    Connections {
        target: RuxoIf
        function onPortConnectedChanged() {
            if (!RuxoIf.portConnected) {
                page.controllers = []
                page.traction = ({})
                page.cruise = ({})
            }
        }
    }

    component Explanation: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        opacity: 0.85
        font.pixelSize: 13
        color: SimpleTheme.color("lightText")
    }

    component Line: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: SimpleTheme.color("lightText")
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: page.width - 32
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: qsTr("Riding")
                    font.pixelSize: 22
                    font.bold: true
                    color: SimpleTheme.color("lightText")
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "ridingDoneButton"
                    text: qsTr("Done")
                    flat: true
                    enabled: !page.busy
                    onClicked: page.done()
                }
            }

            // ----- Floating speedometer (where the platform has one) ---------

            ColumnLayout {
                objectName: "speedoPart"
                visible: page.speedoAvailable
                Layout.fillWidth: true
                spacing: 8

                Button {
                    objectName: "speedoButton"
                    Layout.fillWidth: true
                    highlighted: page.speedoOn
                    text: page.speedoOn ? qsTr("Speedo over other apps: on") : qsTr("Speedo over other apps")
                    onClicked: page.speedoRequested()
                }
                Explanation {
                    readonly property string style: page.speedoPrefs ? page.speedoPrefs.style : "pill"
                    text: style === "corners"
                          ? qsTr("A short bar round each corner of the screen, each one figure, the middle left clear. It takes no touches; turn it off here.")
                          : style === "edge"
                            ? qsTr("A bar down the edge of the screen that fills with power (or speed) and shows the battery at the top, for the corner of your eye. It takes no touches; turn it off here.")
                            : qsTr("A slim strip with speed, power and battery that stays up while you use a map or another app.")
                }
                SpeedoChoices {
                    prefs: page.speedoPrefs
                    visible: page.speedoPrefs !== null
                    Layout.fillWidth: true
                }
            }

            // ----- Ride modes ---------------------------------------------------

            Button {
                objectName: "rideModesButton"
                Layout.fillWidth: true
                enabled: !page.busy
                text: {
                    page.controllers // re-read after every refresh
                    const now = Vehicle.rideModeNow()
                    return now !== "" ? qsTr("Ride Modes (in %1)").arg(now) : qsTr("Ride Modes")
                }
                onClicked: modesLoader.active = true
            }

            Line {
                objectName: "controllerError"
                visible: page.listError !== ""
                text: page.listError
                color: SimpleTheme.color("red")
            }

            // ----- Speed limit ------------------------------------------------

            GroupBox {
                objectName: "speedLimitGroup"
                Layout.fillWidth: true
                title: qsTr("Speed limit")

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    Repeater {
                        model: page.vehicleControllers
                        delegate: Line {
                            objectName: "speedLimitLine"
                            required property var modelData
                            text: page.nameOf(modelData.id) + ": " + page.limitText(modelData)
                            color: modelData.unheard ? SimpleTheme.color("red") : SimpleTheme.color("lightText")
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        SimpleNumberBox {
                            id: limitField
                            objectName: "speedLimitField"
                            Layout.fillWidth: true
                            decimals: 0
                            realFrom: 1
                            realTo: 200
                            realValue: 25
                            suffix: page.unitSuffix
                        }
                        Button {
                            objectName: "speedLimitSet"
                            text: qsTr("Set")
                            enabled: !page.busy
                            onClicked: page.setSpeedLimit(limitField.realValue * page.unit)
                        }
                        Button {
                            objectName: "speedLimitOff"
                            text: qsTr("Take Off")
                            enabled: !page.busy
                            onClicked: page.setSpeedLimit(0)
                        }
                    }
                    Explanation {
                        text: qsTr("Turned into each controller's own top motor speed from its pole pairs, gear and wheel. Taken off, each goes back to the limit it had before.")
                    }
                }
            }

            // ----- Drive ----------------------------------------------------

            GroupBox {
                objectName: "driveGroup"
                Layout.fillWidth: true
                title: qsTr("Drive")

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    Repeater {
                        model: page.vehicleControllers
                        delegate: RowLayout {
                            id: driveRow
                            objectName: "driveRow"
                            required property var modelData
                            // The rider's own share, before a ride mode scales it.
                            readonly property real share: modelData.driveShare !== undefined
                                                          ? modelData.driveShare : modelData.currentScale || 0
                            Layout.fillWidth: true
                            Label {
                                text: page.nameOf(driveRow.modelData.id)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: SimpleTheme.color("lightText")
                                Layout.preferredWidth: 130
                            }
                            // Its share is not known, and cannot be written.
                            Label {
                                objectName: "driveUnheard"
                                visible: driveRow.modelData.unheard === true
                                Layout.fillWidth: true
                                Layout.preferredHeight: driveSlider.implicitHeight
                                verticalAlignment: Text.AlignVCenter
                                text: qsTr("did not answer")
                                color: SimpleTheme.color("red")
                            }
                            Slider {
                                id: driveSlider
                                objectName: "driveSlider"
                                visible: driveRow.modelData.unheard !== true
                                Layout.fillWidth: true
                                from: 0
                                to: 1
                                stepSize: 0.05
                                value: driveRow.share
                            }
                            Label {
                                visible: driveSlider.visible
                                text: Math.round(driveSlider.value * 100) + "\u00a0%"
                                color: SimpleTheme.color("lightText")
                                Layout.preferredWidth: 48
                            }
                            Button {
                                objectName: "driveWrite"
                                visible: driveSlider.visible
                                text: qsTr("Write")
                                enabled: Math.abs(driveSlider.value - driveRow.share) > 0.001 && !page.busy
                                onClicked: page.setDrive(driveRow.modelData.id, driveSlider.value)
                            }
                        }
                    }
                    Explanation {
                        text: qsTr("How much of its motor current each controller may use: 0\u00a0% leaves that motor out.")
                    }
                }
            }

            // ----- Traction control -------------------------------------------

            GroupBox {
                objectName: "tractionGroup"
                visible: page.controllers.length > 1
                Layout.fillWidth: true
                title: qsTr("Traction control")

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    Line {
                        objectName: "tractionText"
                        text: page.tractionText()
                    }
                    RowLayout {
                        spacing: 8
                        Repeater {
                            model: page.tractionLevels
                            delegate: Button {
                                id: levelButton
                                required property var modelData
                                required property int index
                                objectName: "traction" + modelData.name
                                text: modelData.text
                                checked: page.tractionLevel() === index
                                enabled: (index === 0 || page.traction.comparable === true) && !page.busy
                                onClicked: page.setTraction(index)
                                background: Rectangle {
                                    implicitWidth: 88
                                    implicitHeight: 40
                                    radius: 4
                                    color: levelButton.checked ? SimpleTheme.color("darkAccent") : "transparent"
                                    border.width: 1
                                    border.color: SimpleTheme.color("lightBackground")
                                    opacity: levelButton.enabled ? 1 : 0.5
                                }
                            }
                        }
                    }
                    Explanation {
                        text: qsTr("When one wheel spins faster than the others -- on gravel, wet or a lifted front -- its motor is eased off until it grips again. Gentle lets more slip through; firm acts sooner. To share the push between motors, set each one's drive above.")
                    }
                }
            }

            // ----- Cruise control ---------------------------------------------

            GroupBox {
                objectName: "cruiseGroup"
                Layout.fillWidth: true
                title: qsTr("Cruise control")

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    Line {
                        objectName: "cruiseText"
                        text: page.cruiseText()
                    }
                    // Two rows of two on a phone, one row where it fits.
                    GridLayout {
                        id: cruiseRow
                        objectName: "cruiseRow"
                        Layout.fillWidth: true
                        columns: width >= 440 ? 4 : 2
                        columnSpacing: 8
                        readonly property bool available: page.cruise.available === true
                        readonly property bool statusOn: page.cruise.on === true
                        readonly property real statusExit: page.cruise.exit !== undefined ? page.cruise.exit : 0.15
                        enabled: available

                        // Back to what the controllers hold after every read.
                        Connections {
                            target: page
                            function onCruiseChanged() {
                                cruiseOn.checked = cruiseRow.statusOn
                                cruiseExit.value = Math.round(cruiseRow.statusExit * 100)
                            }
                        }

                        CheckBox {
                            id: cruiseOn
                            objectName: "cruiseOn"
                            text: qsTr("On")
                            checked: cruiseRow.statusOn
                        }
                        Label {
                            text: qsTr("Ends past")
                            color: SimpleTheme.color("lightText")
                        }
                        SpinBox {
                            id: cruiseExit
                            objectName: "cruiseExit"
                            from: 5
                            to: 50
                            stepSize: 5
                            value: Math.round(cruiseRow.statusExit * 100)
                            textFromValue: function (value) { return value + " %" }
                            valueFromText: function (text) { return parseInt(text) }
                        }
                        Button {
                            objectName: "cruiseWrite"
                            text: qsTr("Write")
                            enabled: cruiseRow.available && !page.busy
                                     && (cruiseOn.checked !== cruiseRow.statusOn
                                         || Math.abs(cruiseExit.value / 100 - cruiseRow.statusExit) > 0.001)
                            onClicked: page.setCruise(cruiseOn.checked, cruiseExit.value / 100)
                        }
                    }
                    Explanation {
                        text: qsTr("To start it: with the throttle held, squeeze the brake lever fully three times quickly. When you let it go the last time, the speed of that moment is held and you can let the throttle go. Opening the throttle or touching the brake past the threshold ends it at once, and so do slowing right down, a fault or a sudden jolt; then let the throttle back before it drives again. The brake always wins over the throttle. Some places class an e-bike with cruise control differently: check before you ride with it.")
                    }
                }
            }

            // ----- Speed shown -------------------------------------------------

            GroupBox {
                objectName: "speedShownGroup"
                Layout.fillWidth: true
                title: qsTr("Speed shown")

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6
                    CheckBox {
                        objectName: "speedFromGps"
                        text: qsTr("From GPS")
                        checked: RuxoIf.preferences.speedDashUseGps()
                        onToggled: RuxoIf.preferences.setSpeedDashUseGps(checked)
                    }
                    CheckBox {
                        objectName: "speedFreewheel"
                        text: qsTr("The motor freewheels (a geared hub)")
                        checked: RuxoIf.preferences.speedDashFreewheel()
                        onToggled: {
                            RuxoIf.preferences.setSpeedDashFreewheel(checked)
                            // Whether an idle motor stands still changes
                            // whether the wheels can be compared.
                            if (page.controllers.length > 1 && RuxoIf.portConnected)
                                page.traction = Vehicle.tractionStatus()
                        }
                    }
                    Explanation {
                        text: qsTr("A hub's own speed sensor, with the Hub Motor Speed Sensor package, comes first whenever it reports.")
                    }
                }
            }

        }
    }

    // A write's result, over the page where the rider is looking rather
    // than on its last line: shown for a while, or until tapped.
    Timer {
        id: shownFor
        objectName: "statusShownFor"
        interval: 6000
    }
    Rectangle {
        objectName: "ridingToast"
        z: 5
        visible: page.status !== "" && shownFor.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(page.width - 32, toastText.implicitWidth + 32)
        height: toastText.implicitHeight + 24
        radius: 8
        color: SimpleTheme.color("darkAccent")
        border.width: 1
        border.color: SimpleTheme.color("lightText")
        Label {
            id: toastText
            objectName: "ridingStatus"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 64)
            text: page.status
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: SimpleTheme.color("lightText")
            font.bold: true
        }
        MouseArea {
            anchors.fill: parent
            onClicked: shownFor.stop()
        }
    }

    // One choice of the floating speedometer, written straight into its settings.
    component Choice: ComboBox {
        id: choice
        objectName: "speedoChoice"
        property var prefs: null
        property string key: ""
        property var choices: []
        Layout.fillWidth: true
        model: choices.map(c => c[1])
        // An unknown stored value shows the first choice.
        currentIndex: {
            const stored = prefs ? prefs[key] : ""
            const i = choices.findIndex(c => c[0] === stored)
            return i >= 0 ? i : 0
        }
        onActivated: index => {
            if (prefs)
                prefs[key] = choices[index][0]
        }
    }
    component ChoiceLabel: Label {
        color: SimpleTheme.color("lightText")
    }

    // The floating speedometer's look, written straight into its settings.
    component SpeedoChoices: GridLayout {
        id: grid
        columns: 2
        rowSpacing: 4
        columnSpacing: 8

        property var prefs: null
        readonly property string style: prefs ? prefs.style : "pill"
        readonly property var corners: [["power", qsTr("Power")], ["speed", qsTr("Speed")],
                                        ["battery", qsTr("Battery")], ["temp", qsTr("Controller temperature")],
                                        ["none", qsTr("Nothing")]]

        ChoiceLabel { text: qsTr("Style") }
        Choice {
            prefs: grid.prefs
            key: "style"
            choices: [["pill", qsTr("Pill: speed, power, battery")], ["edge", qsTr("Edge bar")],
                      ["corners", qsTr("Corners")]]
        }
        ChoiceLabel { text: qsTr("Fills by"); visible: grid.style === "edge" }
        Choice {
            visible: grid.style === "edge"
            prefs: grid.prefs
            key: "fillBy"
            choices: [["power", qsTr("Power")], ["speed", qsTr("Speed")]]
        }
        ChoiceLabel { text: qsTr("Edge"); visible: grid.style === "edge" }
        Choice {
            visible: grid.style === "edge"
            prefs: grid.prefs
            key: "edgeSide"
            choices: [["right", qsTr("Right")], ["left", qsTr("Left")]]
        }
        ChoiceLabel { text: qsTr("Top left"); visible: grid.style === "corners" }
        Choice { visible: grid.style === "corners"; prefs: grid.prefs; key: "cornerTL"; choices: grid.corners }
        ChoiceLabel { text: qsTr("Top right"); visible: grid.style === "corners" }
        Choice { visible: grid.style === "corners"; prefs: grid.prefs; key: "cornerTR"; choices: grid.corners }
        ChoiceLabel { text: qsTr("Bottom left"); visible: grid.style === "corners" }
        Choice { visible: grid.style === "corners"; prefs: grid.prefs; key: "cornerBL"; choices: grid.corners }
        ChoiceLabel { text: qsTr("Bottom right"); visible: grid.style === "corners" }
        Choice { visible: grid.style === "corners"; prefs: grid.prefs; key: "cornerBR"; choices: grid.corners }
        ChoiceLabel { text: qsTr("Temperature"); visible: grid.style === "corners" }
        Choice {
            visible: grid.style === "corners"
            prefs: grid.prefs
            key: "tempSource"
            choices: [["combined", qsTr("Hotter of controller and motor")], ["controller", qsTr("Controller")],
                      ["motor", qsTr("Motor")]]
        }
        ChoiceLabel {
            text: qsTr("Width (dp)")
            visible: grid.style === "edge" || grid.style === "corners"
        }
        SpinBox {
            visible: grid.style === "edge" || grid.style === "corners"
            from: 2
            to: 24
            value: grid.prefs ? grid.prefs.edgeWidth : 8
            onValueModified: {
                if (grid.prefs)
                    grid.prefs.edgeWidth = value
            }
        }
    }

    // The ride modes open over the whole page.
    Loader {
        id: modesLoader
        objectName: "ridingModesLoader"
        anchors.fill: parent
        z: 10
        active: false
        sourceComponent: Component {
            SimpleModes {
                // Closed once its own handler has returned.
                onDone: Qt.callLater(() => {
                    modesLoader.active = false
                    page.refresh()
                })
            }
        }
    }
}
