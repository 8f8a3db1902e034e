// Home: what a rider checks before and while riding (speed, battery, power,
// trip, faults), the ride mode in force, the night theme with its dimmer,
// and the ways to every other page and to the full interface. The shell
// polls the setup values while Home shows; Home only listens.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.healthverdict 1.0
import Morvek.ruxo.simpletheme 1.0
import Morvek.ruxo.simpletrip 1.0

Rectangle {
    id: home
    objectName: "simpleHome"

    property Commands mCommands: RuxoIf.commands()
    // "85%  48.2V" for the boot screen; empty until the first values.
    property string packLine: ""
    // The ride mode in force; an empty name hides the chip.
    property var modeNow: ({ name: "", legal: false })
    readonly property string portName: RuxoIf.portName
    readonly property bool linkUp: RuxoIf.portConnected
    property int packagePages: RuxoIf.deviceContent.qmlAppCount()
    // The package button's words, which the shell's sidebar shares.
    readonly property string packagesText: packagePages === 1 ? qsTr("Package page")
                                                               : qsTr("Package pages (%1)").arg(packagePages)
    // The object that keeps the ride modes (`rideModes()`, `rideModeNow()`);
    // null hides the chip.
    property var vehicle: null
    // The pages the shell can open; the buttons of the others are disabled.
    property var openablePages: []
    // The shell's sidebar shows the tag, the way to every page and Advanced:
    // Home does not repeat them.
    property bool sidebarShown: false

    // The figures shown.
    property string speedText: "0"
    property string sourceLabel: ""
    readonly property string unitLine: (RuxoIf.imperialUnits ? "mph" : "km/h")
                                       + (sourceLabel !== "" && sourceLabel !== "Speed" ? " · " + sourceLabel : "")
    property string batteryText: "-"
    property string powerText: "-"
    property real tripKm: 0

    signal advancedRequested()
    signal setupRequested()
    signal ridingRequested()
    signal healthRequested()
    signal ridesRequested()
    signal packagesRequested()
    signal connectRequested()
    signal dashRequested()
    signal dynoRequested()

    color: SimpleTheme.color("darkBackground")

    function canOpen(name) {
        return openablePages.indexOf(name) >= 0
    }

    function refreshMode() {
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

    function unitFactor() {
        return RuxoIf.imperialUnits ? 0.621371192 : 1.0
    }

    // Shows one set of setup values. The trip shown is the one `SimpleTrip`
    // holds; only live values move it (see `takeLive`).
    function showValues(values) {
        const factor = unitFactor()
        const shown = RuxoIf.speedSources.dashSpeed(values.speed, values.current_motor / Math.max(values.num_ruxos, 1))
        speedText = Math.round(Math.abs(shown.speed * 3.6 * factor)).toString()
        sourceLabel = shown.label

        batteryText = Math.round(values.battery_level * 100) + "%"
        powerText = (values.current_in * values.v_in / 1000).toFixed(1) + " kW"

        const tripM = RuxoIf.preferences.speedDashUseGps() ? RuxoIf.speedSources.gpsDistance() : Math.max(0, SimpleTrip.totalM - SimpleTrip.startM)
        tripKm = tripM * factor / 1000

        packLine = Math.round(values.battery_level * 100) + "%  " + values.v_in.toFixed(1) + "V"
    }

    // Values the controller sent: they move the trip, then show.
    function takeLive(values) {
        SimpleTrip.update(values)
        showValues(values)
    }

    function resetTrip() {
        SimpleTrip.reset()
        tripKm = 0
    }

    Component.onCompleted: refreshMode()

    Connections {
        target: home.mCommands
        enabled: home.visible
        function onValuesSetupReceived(values, mask) {
            home.takeLive(values)
        }
    }

    // A closed link takes the board's pages with it, and the figures it
    // brought are no longer the vehicle's: they read as before any link.
    onLinkUpChanged: {
        packagePages = RuxoIf.deviceContent.qmlAppCount()
        if (!linkUp) {
            speedText = "0"
            batteryText = "-"
            powerText = "-"
        }
    }

    Connections {
        target: RuxoIf
        function onQmlLoadDone() {
            home.packagePages = RuxoIf.deviceContent.qmlAppCount()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        // The link, the tag and the mode on the left; the night switch,
        // Connect and Advanced on the right, or below them on a phone. At
        // night the dimmer sits between them, or under them on a phone: a
        // line of its own in a landscape window left no room for the speed.
        GridLayout {
            id: header
            objectName: "homeHeader"
            readonly property bool oneRow: home.width >= 640
            Layout.fillWidth: true
            columns: oneRow ? 3 : 1
            columnSpacing: 8
            rowSpacing: 0

            RowLayout {
                Layout.row: 0
                Layout.column: 0
                Layout.fillWidth: true
                spacing: 8

                Text {
                    objectName: "homePortName"
                    Layout.fillWidth: true
                    text: home.linkUp ? home.portName : qsTr("Not connected")
                    textFormat: Text.PlainText
                    color: SimpleTheme.color("lightText")
                    font.pixelSize: 17
                    elide: Text.ElideRight
                }

                Text {
                    visible: !home.sidebarShown
                    text: "PREVIEW"
                    color: SimpleTheme.color("orange")
                    font.pixelSize: 11
                    font.bold: true
                    font.letterSpacing: 2
                }

                Rectangle {
                    objectName: "modeChip"
                    visible: home.modeNow.name !== undefined && home.modeNow.name !== ""
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: chipText.implicitWidth + 24
                    radius: 14
                    color: SimpleTheme.modeColor(home.modeNow)

                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: home.modeNow.name !== undefined ? home.modeNow.name : ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 14
                        font.bold: true
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: home.ridingRequested()
                    }
                }
            }

            RowLayout {
                objectName: "dimRow"
                Layout.row: header.oneRow ? 0 : 2
                Layout.column: header.oneRow ? 1 : 0
                Layout.fillWidth: !header.oneRow
                Layout.preferredWidth: header.oneRow ? 200 : -1
                visible: SimpleTheme.night
                spacing: 8

                Text {
                    text: qsTr("Dim")
                    color: SimpleTheme.color("lightText")
                    font.pixelSize: 15
                }

                Slider {
                    objectName: "dimSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 0.85
                    value: SimpleTheme.dim
                    onMoved: SimpleTheme.dim = value
                }
            }

            RowLayout {
                Layout.row: header.oneRow ? 0 : 1
                Layout.column: header.oneRow ? 2 : 0
                Layout.alignment: Qt.AlignRight
                spacing: 8

                Button {
                    objectName: "nightButton"
                    flat: true
                    // A sun turns the night theme off, a moon turns it on.
                    text: SimpleTheme.night ? "\u2600" : "\u263E"
                    font.pixelSize: 18
                    onClicked: SimpleTheme.night = !SimpleTheme.night
                }

                Button {
                    objectName: "homeConnectButton"
                    visible: !home.linkUp
                    highlighted: true
                    text: qsTr("Connect")
                    onClicked: home.connectRequested()
                }

                Button {
                    objectName: "homeAdvancedButton"
                    visible: !home.sidebarShown
                    flat: true
                    text: qsTr("Advanced")
                    onClicked: home.advancedRequested()
                }
            }
        }

        Item {
            id: speedArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Column {
                anchors.centerIn: parent
                spacing: 0

                Text {
                    objectName: "homeSpeed"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: home.speedText
                    color: SimpleTheme.color("lightText")
                    font.bold: true
                    // The figure and its unit fit the room left between the
                    // header and the tiles (a line is about 1.2 sizes high).
                    font.pixelSize: Math.max(1, Math.min(home.width / 2.4, home.height * 0.3,
                                                         (speedArea.height - unitText.height) / 1.2))
                }

                Text {
                    id: unitText
                    objectName: "homeUnitLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: home.unitLine
                    textFormat: Text.PlainText
                    color: SimpleTheme.color("normalText")
                    font.pixelSize: 20
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SimpleFigure {
                objectName: "batteryTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Battery")
                value: home.batteryText
            }

            SimpleFigure {
                objectName: "powerTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Power")
                value: home.powerText
            }

            // The trip, in the look of a figure tile; holding it resets it.
            Rectangle {
                objectName: "tripTile"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: tripColumn.implicitHeight + 16
                radius: 8
                color: SimpleTheme.color("normalBackground")

                Column {
                    id: tripColumn
                    anchors.centerIn: parent
                    spacing: 2

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Trip")
                        color: SimpleTheme.color("lightText")
                        font.pixelSize: 17
                    }

                    SimpleOdometer {
                        objectName: "tripOdometer"
                        anchors.horizontalCenter: parent.horizontalCenter
                        number: home.tripKm
                        decimals: 1
                        cellSize: 26
                        suffix: RuxoIf.imperialUnits ? "mi" : "km"
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onPressAndHold: home.resetTrip()
                }
            }
        }

        // A fault, "No faults" or why neither is known: HealthVerdict
        // decides, from the values and the last health round.
        SimpleFigure {
            objectName: "healthTile"
            Layout.fillWidth: true
            label: qsTr("Health")
            value: HealthVerdict.text
            warn: HealthVerdict.warn
        }

        GridLayout {
            objectName: "homeNav"
            visible: !home.sidebarShown
            Layout.fillWidth: true
            columns: 4
            columnSpacing: 8
            rowSpacing: 4

            component NavButton: Button {
                property string pageName
                // Drawn in the interface's own colours, day and night.
                background: Rectangle {
                    implicitHeight: 40
                    radius: 4
                    color: SimpleTheme.color("lightBackground")
                    opacity: parent.enabled ? 1 : 0.5
                }
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                // A page this build does not have yet is not offered at all.
                visible: home.canOpen(pageName)
                enabled: visible
            }

            NavButton { objectName: "homeSetupButton"; pageName: "setup"; text: qsTr("Set Up"); onClicked: home.setupRequested() }
            NavButton { objectName: "homeRidingButton"; pageName: "riding"; text: qsTr("Riding"); onClicked: home.ridingRequested() }
            NavButton { objectName: "homeHealthButton"; pageName: "health"; text: qsTr("Health"); onClicked: home.healthRequested() }
            NavButton { objectName: "homeRidesButton"; pageName: "rides"; text: qsTr("Rides"); onClicked: home.ridesRequested() }
            NavButton { objectName: "homeDashButton"; pageName: "dash"; text: qsTr("Dash"); Layout.columnSpan: 2; onClicked: home.dashRequested() }
            NavButton { objectName: "homeDynoButton"; pageName: "dyno"; text: qsTr("Dyno"); Layout.columnSpan: 2; onClicked: home.dynoRequested() }
            NavButton {
                objectName: "homePackagesButton"
                pageName: "packages"
                visible: home.packagePages > 0
                Layout.columnSpan: 4
                text: home.packagesText
                onClicked: home.packagesRequested()
            }
        }
    }
}
