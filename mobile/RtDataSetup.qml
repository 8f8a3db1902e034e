// The speed dashboard, the page the realtime tab opens on: a large speed
// gauge with a battery gauge and an incline indicator, six small gauges
// whose contents the user chooses, and odometer, trip and up-time figures.
// The figures come from SpeedDash; the page only places them. It takes the
// session's newest setup and IMU values while `updateData` is true.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.speeddash 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: rtSetup
    objectName: "rtDataSetup"

    property var dialogParent: Overlay.overlay
    property bool updateData: false
    property bool isHorizontal: width > height
    // The speed gauge's size, from the room the page has: the figures at the
    // bottom keep their height and the gauges share the rest. Across, a row
    // of small gauges needs 2.9 small sizes (1.6 large ones), the speed
    // gauge with the battery gauge 1.5; down, a row of small gauges needs
    // 1.25 small sizes (they stand a tenth higher or lower than the row).
    readonly property real pageMargin: 5
    readonly property real rowHeightFactor: 1.25
    readonly property real gaugeRoomDown: height - 2 * pageMargin - figures.implicitHeight
                                          - figures.Layout.topMargin - figures.Layout.bottomMargin
    property real gaugeSize: Math.max(0, isHorizontal
                                      ? Math.min((width - 2 * pageMargin) / 3.15, height - 2 * pageMargin,
                                                 gaugeRoomDown / (2 * rowHeightFactor * 0.55))
                                      : Math.min((width - 2 * pageMargin) / 1.6,
                                                 gaugeRoomDown / (1 + 2 * rowHeightFactor * 0.55)))
    property real gaugeSize2: gaugeSize * 0.55
    readonly property int odometerValue: dash.odometerMetres
    readonly property real efficiency_lpf: dash.efficiencyLpf
    property Commands mCommands: RuxoIf.commands()
    readonly property string themeUrl: "qrc" + Utility.getThemePath()

    // Takes the session's newest records itself while the page listens.
    SpeedDash {
        id: dash
        objectName: "speedDash"
        session: RuxoIf
        live: rtSetup.updateData
    }

    Component.onCompleted: {
        mCommands.emitEmptySetupValues()
        if (RuxoIf.preferences.speedDashUseGps())
            RuxoIf.speedSources.startSpeedGps()
    }

    Rectangle {
        anchors.fill: parent
        color: Utility.getAppHexColor("darkBackground")
    }

    // One small gauge of a slot: what it shows comes from the dashboard,
    // each figure bound on its own, so a record re-reads only what moved.
    component SlotGauge: CustomGauge {
        id: slotGauge
        property int slot: 0
        property color slotColor: Utility.getAppHexColor("tertiary2")
        readonly property QtObject shown: dash.slotGauges[slot]
        readonly property string kind: shown.kind
        property real throttleStartValue: shown.throttleStart

        objectName: "slotGauge" + slot
        width: rtSetup.gaugeSize2
        minimumValue: shown.min
        maximumValue: shown.max
        labelStep: shown.step
        value: shown.value
        tickmarkScale: shown.tickScale
        tickmarkSuffix: shown.suffix
        unitText: shown.unit
        typeText: shown.name
        // Warm and hot (SpeedDashSlot::alarm) in orange and red.
        nibColor: shown.alarm === 2 ? "red" : shown.alarm === 1 ? Utility.getAppHexColor("orange") : slotColor
    }

    // A row of three small gauges: the middle one a little larger and
    // higher, the outer two turned outwards.
    component GaugeRow: Item {
        id: gaugeRow
        property alias leftSlot: leftHolder.data
        property alias middleSlot: middleHolder.data
        property alias rightSlot: rightHolder.data
        property bool mirrored: false
        implicitHeight: rtSetup.gaugeSize2 * rtSetup.rowHeightFactor

        Item {
            id: leftHolder
            width: rtSetup.gaugeSize2
            height: width
            x: gaugeRow.width / 2 - 0.95 * rtSetup.gaugeSize2 - width / 2
            y: (gaugeRow.height - height) / 2 + (gaugeRow.mirrored ? -0.1 : 0.1) * rtSetup.gaugeSize2
        }
        Item {
            id: rightHolder
            width: rtSetup.gaugeSize2
            height: width
            x: gaugeRow.width / 2 + 0.95 * rtSetup.gaugeSize2 - width / 2
            y: leftHolder.y
        }
        Item {
            id: middleHolder
            z: 1
            width: rtSetup.gaugeSize2 * 1.05
            height: width
            x: (gaugeRow.width - width) / 2
            y: (gaugeRow.height - height) / 2 + (gaugeRow.mirrored ? 0.1 : -0.1) * rtSetup.gaugeSize2
        }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: rtSetup.pageMargin
        columns: rtSetup.isHorizontal ? 2 : 1
        rowSpacing: 0
        columnSpacing: 0

        GaugeRow {
            id: topRow
            Layout.fillWidth: true
            Layout.preferredWidth: 1.6 * rtSetup.gaugeSize
            Layout.preferredHeight: implicitHeight
            Layout.row: 0
            Layout.column: rtSetup.isHorizontal ? 1 : 0
            leftSlot: SlotGauge { slot: 0; slotColor: Utility.getAppHexColor("tertiary1"); minAngle: -210; maxAngle: 15 }
            middleSlot: SlotGauge { slot: 1; width: rtSetup.gaugeSize2 * 1.05; slotColor: Utility.getAppHexColor("tertiary2") }
            rightSlot: SlotGauge { slot: 2; slotColor: Utility.getAppHexColor("tertiary3"); minAngle: 210; maxAngle: -15 }
        }

        // The speed gauge with the battery gauge and the incline beside it.
        Item {
            id: speedRow
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1.5 * rtSetup.gaugeSize
            Layout.preferredHeight: rtSetup.gaugeSize
            Layout.minimumHeight: rtSetup.gaugeSize
            Layout.row: rtSetup.isHorizontal ? 0 : 1
            Layout.column: 0
            Layout.rowSpan: rtSetup.isHorizontal ? 3 : 1

            CustomGauge {
                id: speedGauge
                objectName: "speedGauge"
                width: rtSetup.gaugeSize
                anchors.verticalCenter: parent.verticalCenter
                x: Math.max(0, (parent.width - width - batteryGauge.width) / 2)
                minimumValue: dash.speedMin
                maximumValue: dash.speedMax
                labelStep: dash.speedStep
                minAngle: -225
                maxAngle: 45
                value: dash.speed
                unitText: dash.speedUnit
                typeText: dash.speedLabel !== "" ? dash.speedLabel : "Speed"

                // Faintly in the dial's open side, between the two ends of
                // the scale: no label is drawn there, whatever the scale
                // (below the figure it hid the labels around the bottom).
                Image {
                    objectName: "dashIcon"
                    readonly property real gapAngle: (speedGauge.maxAngle + speedGauge.minAngle + 360) / 2
                    readonly property real distance: 0.62 * speedGauge.outerRadius
                    width: parent.width * 0.15
                    height: width
                    x: speedGauge.centerX + distance * Math.sin(gapAngle * Math.PI / 180) - width / 2
                    y: speedGauge.centerY - distance * Math.cos(gapAngle * Math.PI / 180) - height / 2
                    opacity: 0.4
                    source: rtSetup.themeUrl + "icons/brindlow-96.png"
                    sourceSize: Qt.size(96, 96)
                }

                RoundButton {
                    id: settingsButton
                    objectName: "dashSettingsButton"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    width: parent.width * 0.18
                    height: width
                    icon.source: rtSetup.themeUrl + "icons/Settings-96.png"
                    icon.color: "transparent"
                    onClicked: settingsDialog.openDialog()

                    // The style draws the raised face and its shadow through a
                    // layer with shaders, which the software renderer cannot
                    // show: there the layer draws nothing, face included, yet
                    // its pictures (about 1 MB for this small button) are made
                    // and kept. There the button makes no layer and shows no
                    // face, as it looked; with a GPU it is raised as the style
                    // draws it. (Transparent makes the style leave the layer out.)
                    readonly property bool raisedDrawn: GraphicsInfo.api !== GraphicsInfo.Software
                    Material.background: raisedDrawn ? undefined : "transparent"
                    Component.onCompleted: background.visible = Qt.binding(() => raisedDrawn)
                }
            }

            CustomGauge {
                id: batteryGauge
                objectName: "batteryGauge"
                width: rtSetup.gaugeSize2
                anchors.left: speedGauge.right
                anchors.leftMargin: -0.15 * rtSetup.gaugeSize2
                y: speedGauge.y - 0.05 * rtSetup.gaugeSize2
                minimumValue: 0
                maximumValue: 100
                minAngle: -225
                maxAngle: 45
                labelStep: 20
                centerTextVisible: false
                value: dash.batteryLevel
                nibColor: value > 50 ? "green" : value > 20 ? Utility.getAppHexColor("orange") : "red"
                colorFadeMs: 1000

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: batteryBig.top
                    text: "BATTERY"
                    color: Utility.getAppHexColor("lightText")
                    font.pixelSize: Math.max(1, rtSetup.gaugeSize2 * 0.07)
                }
                Text {
                    id: batteryBig
                    objectName: "batteryBigText"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: batteryCaption.text !== "" ? -batteryCaption.width / 2 : 0
                    text: dash.batteryBig
                    color: Utility.getAppHexColor("lightText")
                    font.pixelSize: Math.max(1, rtSetup.gaugeSize2 * 0.16)
                    font.bold: true
                }
                Text {
                    id: batteryCaption
                    objectName: "batteryCaptionText"
                    anchors.left: batteryBig.right
                    anchors.leftMargin: 2
                    anchors.verticalCenter: batteryBig.verticalCenter
                    text: dash.batteryCaption
                    color: Utility.getAppHexColor("lightText")
                    font.pixelSize: Math.max(1, rtSetup.gaugeSize2 * 0.06)
                }
                Text {
                    objectName: "batterySmallText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: batteryBig.bottom
                    text: dash.batterySmall
                    color: Utility.getAppHexColor("lightText")
                    font.pixelSize: Math.max(1, rtSetup.gaugeSize2 * 0.08)
                }
            }

            // Incline: the grade and a line pair tilted by it.
            Item {
                id: incline
                width: rtSetup.gaugeSize2
                height: rtSetup.gaugeSize2 * 0.5
                anchors.top: batteryGauge.bottom
                anchors.horizontalCenter: batteryGauge.horizontalCenter
                // Whole percent, changed only when the shown figure changes;
                // not animated, so a ride does not keep the screen redrawing.
                property real grade: dash.grade

                Text {
                    objectName: "gradeText"
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: -parent.height * 0.25
                    text: incline.grade.toFixed(0) + " %"
                    color: Utility.getAppHexColor("lightText")
                    font.pixelSize: Math.max(1, rtSetup.gaugeSize2 * 0.12)
                }
                Item {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: parent.height * 0.2
                    width: parent.width * 0.6
                    height: 8
                    rotation: -Math.atan(incline.grade / 100) * 180 / 3.14
                    Rectangle { width: parent.width; height: 2; color: Utility.getAppHexColor("lightText") }
                    Rectangle { y: 6; width: parent.width; height: 2; color: Utility.getAppHexColor("lightAccent") }
                }
            }
        }

        GaugeRow {
            id: bottomRow
            mirrored: true
            Layout.fillWidth: true
            Layout.preferredWidth: 1.6 * rtSetup.gaugeSize
            Layout.preferredHeight: implicitHeight
            Layout.row: rtSetup.isHorizontal ? 1 : 2
            Layout.column: rtSetup.isHorizontal ? 1 : 0
            leftSlot: SlotGauge {
                slot: 3; minAngle: -195; maxAngle: 30
                colorFadeMs: 1000
            }
            middleSlot: SlotGauge {
                slot: 4; width: rtSetup.gaugeSize2 * 1.05; minAngle: -127; maxAngle: 127
                colorFadeMs: 100
                Text {
                    objectName: "averageConsumptionText"
                    visible: parent.kind === "consumption"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // One line, low enough to stay clear of the figure's unit.
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: parent.height * 0.1
                    horizontalAlignment: Text.AlignHCenter
                    text: dash.averageConsumption + " AVG"
                    color: Utility.getAppHexColor("lightText")
                    font.pixelSize: Math.max(1, rtSetup.gaugeSize2 * 0.08)
                }
            }
            rightSlot: SlotGauge {
                slot: 5; minAngle: 195; maxAngle: -30
                colorFadeMs: 1000
            }
        }

        // Odometer, trip and up-time: their height is kept; the gauges get
        // what is left.
        ColumnLayout {
            id: figures
            objectName: "dashFigures"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            Layout.minimumHeight: implicitHeight
            Layout.row: rtSetup.isHorizontal ? 2 : 3
            Layout.column: rtSetup.isHorizontal ? 1 : 0
            Layout.margins: 5
            spacing: 2

            // Placed by thirds of the row, over the figures below: a row
            // layout left them printed over each other at the left edge on
            // a narrow phone.
            Item {
                id: figureLabels
                objectName: "dashFigureLabels"
                Layout.fillWidth: true
                implicitHeight: Math.ceil(labelMetrics.height)
                FontMetrics {
                    id: labelMetrics
                }
                Repeater {
                    model: ["ODOMETER", "TRIP", "UP-TIME"]
                    Text {
                        required property string modelData
                        required property int index
                        objectName: "dashFigureLabel"
                        x: index * figureLabels.width / 3
                        width: figureLabels.width / 3
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: modelData
                        color: Utility.getAppHexColor("disabledText")
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: figureRow.implicitHeight + 10
                color: Utility.getAppHexColor("darkBackground")
                border.color: Utility.getAppHexColor("lightestBackground")
                radius: 5

                RowLayout {
                    id: figureRow
                    anchors.fill: parent
                    anchors.margins: 5
                    // The model names the figures, not their texts: a model
                    // that changed with each figure would make the three
                    // texts anew each time.
                    Repeater {
                        model: ["odometerText", "tripText", "uptimeText"]
                        Text {
                            required property string modelData
                            objectName: modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            horizontalAlignment: Text.AlignHCenter
                            text: dash[modelData]
                            // The theme's text colour: white would vanish on the light theme.
                            color: Utility.getAppHexColor("lightText")
                            style: Text.Outline
                            styleColor: Utility.isDarkMode() ? "#40FFFFFF" : "#20000000"
                            font.family: "Exan"
                            // From the page, not the gauges: the gauges are sized from this row.
                            font.pixelSize: Math.max(12, Math.min(24, 0.04 * Math.min(rtSetup.width, rtSetup.height)))
                        }
                    }
                }
            }
        }
    }

    // The settings, built when first opened and kept. Named by file: naming
    // the type would compile it, and the types it uses, with the page.
    Loader {
        id: settingsDialog
        objectName: "dashSettingsLoader"

        function openDialog() {
            if (!item)
                setSource("RtDataSetupSettings.qml", { dash: dash })
            item.openDialog()
        }

        onLoaded: item.dialogParent = Qt.binding(() => rtSetup.dialogParent)
    }
}
