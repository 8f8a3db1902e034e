// One chart panel of the Logs page's analysis view: a header with the
// fields' names and values at the cursor, and a chart of their envelopes
// over the window on screen. It repaints only near the visible part of the
// page, or while an export draws everything.
import QtQuick

import Morvek.ruxo.utility 1.0
import Morvek.ruxo.loganalysis 1.0

Item {
    id: panelItem

    property Item chartView: null
    property var panel: ({ title: "", fields: [] })
    property Flickable scroller: null
    // Where the panel sits in the scroller's content: its own place, or
    // that of the loader it is made in.
    property real placeY: y
    readonly property alias chart: chartCanvas
    // Whether the chart is within 120 px of what the page shows.
    readonly property bool nearView: {
        if (!scroller)
            return true
        const top = placeY - scroller.contentY
        return top + height > -120 && top < scroller.height + 120
    }

    height: 150

    function fieldOf(index) {
        const fields = chartView.logFields
        for (let i = 0; i < fields.length; i++) {
            if (fields[i].index === index)
                return fields[i]
        }
        return { name: "", precision: 2 }
    }

    Flow {
        id: header
        width: parent.width
        height: 22
        spacing: 6
        clip: true
        Text {
            font.pointSize: 8
            font.bold: true
            color: Utility.getAppHexColor("disabledText")
            text: panelItem.panel.title.toUpperCase()
        }
        Repeater {
            model: panelItem.panel.fields
            Row {
                required property int modelData
                required property int index
                spacing: 3
                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: panelItem.chartView.colors[index % panelItem.chartView.colors.length]
                }
                Text {
                    font.pointSize: 8
                    color: Utility.getAppHexColor("lightText")
                    text: panelItem.fieldOf(modelData).name
                    textFormat: Text.PlainText
                }
                Text {
                    font.pointSize: 8
                    font.bold: true
                    color: Utility.getAppHexColor("lightText")
                    text: panelItem.chartView.values.length > modelData ? panelItem.chartView.values[modelData].value : ""
                    textFormat: Text.PlainText
                }
            }
        }
    }

    // Drawn by a C++ item: a window change computes the envelopes once
    // before the next frame and strokes them, with no script per point.
    LogChart {
        id: chartCanvas
        objectName: "chartCanvas"
        anchors.top: header.bottom
        width: parent.width
        height: parent.height - 22
        model: panelItem.chartView.model
        fields: panelItem.panel.fields
        viewStart: panelItem.chartView.viewT0
        viewEnd: panelItem.chartView.viewT1
        cursorTime: panelItem.chartView.cursorT
        labelStrip: panelItem.chartView.labelStrip
        colors: panelItem.chartView.colors
        backgroundColor: panelItem.chartView.bgColor
        gridColor: panelItem.chartView.gridColor
        cursorColor: Utility.getAppHexColor("lightText")
        active: panelItem.nearView || panelItem.chartView.exporting
    }

    PinchArea {
        anchors.fill: chartCanvas
        property real startSpan: 0
        property real startTime: 0
        onPinchStarted: (pinch) => {
            const v = panelItem.chartView
            const cw = Math.max(1, width - v.labelStrip)
            startSpan = v.viewT1 - v.viewT0
            startTime = v.viewT0 + Math.max(0, Math.min(1, (pinch.center.x - v.labelStrip) / cw)) * startSpan
        }
        onPinchUpdated: (pinch) => {
            if (pinch.scale <= 0.05)
                return
            const v = panelItem.chartView
            const cw = Math.max(1, width - v.labelStrip)
            const frac = Math.max(0, Math.min(1, (pinch.center.x - v.labelStrip) / cw))
            const range = v.zoomSpan(startTime - frac * startSpan, startTime + (1 - frac) * startSpan, pinch.scale,
                                     frac)
            v.clampView(range[0], range[1])
        }
        MouseArea {
            anchors.fill: parent
            onClicked: (mouse) => {
                const v = panelItem.chartView
                v.setCursorFrac((mouse.x - v.labelStrip) / Math.max(1, width - v.labelStrip))
            }
        }
    }
}
