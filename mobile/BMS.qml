// The battery-management tab: a bar per cell voltage and per temperature
// sensor, the pack figures as text, and a menu of battery commands. It
// listens whenever it exists; the main window asks for the values while
// the tab is in view.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.rttexts 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: bms
    objectName: "bmsPage"

    property bool isHorizontal: width > height
    property Commands mCommands: RuxoIf.commands()
    property var mVal: null
    property bool mValSet: false
    // The main window's safe-area margins, when it has them.
    readonly property int padLeft: typeof notchLeft !== "undefined" ? notchLeft : 0
    readonly property int padRight: typeof notchRight !== "undefined" ? notchRight : 0
    readonly property int padBot: typeof notchBot !== "undefined" ? notchBot : 0

    readonly property real charW: charMetrics.advanceWidth("A")
    readonly property real charH: charMetrics.height

    FontMetrics {
        id: charMetrics
        font.family: "DejaVu Sans Mono"
    }

    GridLayout {
        anchors.fill: parent
        columns: bms.isHorizontal ? 2 : 1
        rowSpacing: 0
        columnSpacing: 0

        // Pack figures and the menu button; on the left when horizontal.
        Rectangle {
            id: textPanel
            objectName: "bmsTextPanel"
            Layout.fillWidth: true
            Layout.preferredWidth: bms.isHorizontal ? bms.width / 2 : bms.width
            Layout.preferredHeight: bms.isHorizontal ? bms.height : bms.height / 3
            Layout.row: bms.isHorizontal ? 0 : 1
            Layout.column: 0
            color: Utility.getAppHexColor("darkBackground")

            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 2
                color: Utility.getAppHexColor("lightAccent")
            }

            Text {
                id: valText
                objectName: "bmsText"
                anchors.left: parent.left
                anchors.right: menuButton.left
                anchors.top: parent.top
                anchors.margins: 10
                height: bms.charH * 13 + 20
                color: Utility.getAppHexColor("lightText")
                font.family: "DejaVu Sans Mono"
                textFormat: Text.PlainText
                fontSizeMode: Text.Fit
                minimumPointSize: 5
                text: "No Data"
            }

            Button {
                id: menuButton
                objectName: "bmsMenuButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 5
                text: "..."
                onClicked: menu.open()
            }
        }

        // Bars: cells, temperatures and an empty page. Half the width beside
        // the panel: without a width of its own the layout gives the panel
        // all of it.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: bms.isHorizontal ? bms.width / 2 : bms.width
            Layout.row: 0
            Layout.column: bms.isHorizontal ? 1 : 0

            Rectangle {
                id: indicatorStrip
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                width: 16
                color: Utility.getAppHexColor("lightestBackground")

                PageIndicator {
                    anchors.centerIn: parent
                    count: barsView.count
                    currentIndex: barsView.currentIndex
                    rotation: 90
                }
            }

            SwipeView {
                id: barsView
                objectName: "bmsBars"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: indicatorStrip.left
                orientation: Qt.Vertical
                clip: true

                Canvas {
                    id: cellCanvas
                    objectName: "cellCanvas"

                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        var cw = bms.charW
                        var ch = bms.charH
                        var left = 4.5 * cw
                        var right = width - 8 * cw
                        var axisH = 1.2 * ch
                        var barsH = height - axisH
                        var scale = Math.max(1, right - left)
                        ctx.font = ch * 0.8 + "px 'DejaVu Sans Mono'"
                        ctx.fillStyle = Utility.getAppHexColor("lightText")
                        ctx.strokeStyle = Utility.getAppHexColor("lightAccent")
                        ctx.lineWidth = 1.2
                        for (var i = 0; i <= 6; i++) {
                            var x = left + i * scale / 6
                            ctx.beginPath()
                            ctx.moveTo(x, 0)
                            ctx.lineTo(x, barsH)
                            ctx.stroke()
                            ctx.fillText((3.0 + i * 0.2).toFixed(1), x - 1.5 * cw, height - 0.2 * ch)
                        }
                        ctx.fillText("V", 0.5 * cw, height - 0.2 * ch)
                        if (!bms.mValSet)
                            return
                        var cells = bms.mVal.v_cells
                        var n = cells.length
                        for (var c = 0; c < n; c++) {
                            var band = barsH / n
                            var y = c * band + 0.2 * band
                            var h = 0.6 * band
                            var len = Math.min(Math.max((cells[c] - 3.0) / 1.2 * scale, 1.2), scale)
                            var balancing = c < bms.mVal.is_balancing.length && bms.mVal.is_balancing[c]
                            ctx.fillStyle = balancing ? Utility.getAppHexColor("orange") : Qt.rgba(0, 0.9, 0, 1)
                            ctx.fillRect(left, y, len, h)
                            ctx.fillStyle = Utility.getAppHexColor("lightText")
                            ctx.fillText("C" + (c + 1), 0.5 * cw, y + h / 2 + 0.3 * ch)
                            ctx.fillText(cells[c].toFixed(3) + " V", right + 0.5 * cw, y + h / 2 + 0.3 * ch)
                        }
                    }
                }

                Canvas {
                    id: tempCanvas
                    objectName: "tempCanvas"

                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        if (!bms.mValSet)
                            return
                        var cw = bms.charW
                        var ch = bms.charH
                        var left = 8.5 * cw
                        var right = width - 8 * cw
                        var scale = Math.max(1, right - left)
                        var temps = bms.mVal.temps
                        var n = temps.length
                        ctx.font = ch * 0.8 + "px 'DejaVu Sans Mono'"
                        for (var i = 0; i < n; i++) {
                            var band = height / n
                            var y = i * band + 0.15 * band
                            var h = 0.7 * band
                            var len = Math.min(Math.max((temps[i] + 10) / 70 * scale, 0), scale)
                            ctx.fillStyle = "blue"
                            ctx.fillRect(left, y, len, h)
                            ctx.fillStyle = Utility.getAppHexColor("lightText")
                            ctx.fillText(RtTexts.bmsTemperatureName(i, bms.mVal.data_version), 0.5 * cw,
                                         y + h / 2 + 0.3 * ch)
                            ctx.fillText(RtTexts.bmsTemperature(temps[i]), left + len + 0.5 * cw, y + h / 2 + 0.3 * ch)
                        }
                    }
                }

                Item {
                }
            }
        }
    }

    FitMenu {
        id: menu
        objectName: "bmsMenu"
        width: bms.width
        y: bms.height - height
        leftPadding: bms.padLeft
        rightPadding: bms.padRight
        bottomPadding: bms.padBot

        MenuItem { text: qsTr("Balance On"); onTriggered: bms.mCommands.bmsForceBalance(true) }
        MenuItem { text: qsTr("Balance Off"); onTriggered: bms.mCommands.bmsForceBalance(false) }
        MenuItem { text: qsTr("Reset Ah Counter"); onTriggered: bms.mCommands.bmsResetCounters(true, false) }
        MenuItem { text: qsTr("Reset Wh Counter"); onTriggered: bms.mCommands.bmsResetCounters(false, true) }
        MenuItem { text: qsTr("Allow Charging"); onTriggered: bms.mCommands.bmsSetChargeAllowed(true) }
        MenuItem { text: qsTr("Disable Charging"); onTriggered: bms.mCommands.bmsSetChargeAllowed(false) }
        MenuItem { text: qsTr("Zero Current Offset"); onTriggered: bms.mCommands.bmsZeroCurrentOffset() }
    }

    Connections {
        target: bms.mCommands

        function onBmsValuesRx(val) {
            bms.mVal = val
            bms.mValSet = true
            valText.text = RtTexts.bms(val)
            cellCanvas.requestPaint()
            tempCanvas.requestPaint()
        }
    }
}
