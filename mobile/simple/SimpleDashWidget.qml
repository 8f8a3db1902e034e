// One dashboard widget: a title, the figure now and a rolling graph of its
// history, or the ride's or past-nominal figures. A tap turns it into the
// next kind that fits its cells.
import QtQuick

import Morvek.ruxo.dashlabel 1.0
import Morvek.ruxo.dashglide 1.0

Item {
    id: widget

    property var dash: null
    property string kind: "power"
    property int piece: -1

    readonly property var follows: dash.att.forKind(kind)
    readonly property bool camera: kind === "camera"
    readonly property bool graph: kind !== "trip" && kind !== "pastnom" && !camera
    readonly property var graphs: ({
        "power": { hist: "powerHist", from: "signed" },
        "speed": { hist: "speedHist", from: "zero" },
        "phase": { hist: "phaseHist", from: "zero" },
        "battery": { hist: "battHist", from: "signed" },
        "ctrltemp": { hist: "ctrlTempHist", from: "low" },
        "motortemp": { hist: "motorTempHist", from: "low" },
        "rpm": { hist: "rpmHist", from: "zero" },
        "volts": { hist: "voltsHist", from: "low" },
        "whkm": { hist: "whKmHist", from: "low" },
        "range": { hist: "rangeHist", from: "low" },
        "headroom": { hist: "headroomHist", from: "low" }
    })
    readonly property var graphShape: graphs[kind] !== undefined ? graphs[kind] : null
    readonly property var history: graphShape !== null ? dash.ride[graphShape.hist] : null

    // The camera is always at full strength.
    DashGlide on opacity { to: camera ? 1 : follows !== null ? follows.opacity : dash.widgetRest }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 3
        border.width: 1
        border.color: Qt.rgba(widget.dash.labelColor.r, widget.dash.labelColor.g, widget.dash.labelColor.b, 0.35)
    }

    DashLabel {
        id: title
        x: 8
        y: 5
        width: parent.width - figure.implicitWidth - 24
        text: widget.dash.titles[widget.kind] !== undefined ? widget.dash.titles[widget.kind] : widget.kind
        color: widget.dash.labelColor
        font.pixelSize: 11
        font.letterSpacing: 2
        elide: Text.ElideRight
    }

    DashLabel {
        id: figure
        objectName: "widgetFigure"
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 4
        text: widget.dash.figureOf(widget.kind)
        color: widget.dash.mainColor
        font.pixelSize: 13
        font.bold: true
    }

    SimpleSpark {
        id: spark
        visible: widget.graph
        x: 6
        y: title.y + title.height + 4
        width: parent.width - 12
        height: parent.height - y - (widget.kind === "headroom" ? 22 : 6)
        history: widget.history
        span: widget.dash.ride.histSpan
        from: widget.graphShape === null ? 0 : widget.graphShape.from === "signed" ? Math.min(0, spark.lowest)
                                      : widget.graphShape.from === "low" ? spark.lowest - 2 : 0
        to: from + 1
        zeroLine: widget.graphShape !== null && widget.graphShape.from === "signed"
        lineColor: widget.dash.mainColor
        guideColor: Qt.rgba(widget.dash.labelColor.r, widget.dash.labelColor.g, widget.dash.labelColor.b, 0.18)
    }

    DashLabel {
        visible: widget.kind === "headroom"
        x: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        readonly property real minutes: widget.dash.ride.cutbackMin
        text: minutes < 0 ? "steady" : minutes < 1 ? "cutback now" : "cutback in %1 min".arg(Math.floor(minutes))
        color: minutes >= 0 && minutes < 3 ? widget.dash.faultPurple : widget.dash.labelColor
        font.pixelSize: 12
    }

    SimpleCamera {
        objectName: "dashCameraPiece"
        visible: widget.camera
        x: 4
        y: title.y + title.height + 4
        width: parent.width - 8
        height: parent.height - y - 4
        feed: widget.camera ? widget.dash.cameraFeed : null
        mirror: widget.dash.cameraMirror
        textColor: widget.dash.mainColor
        labelColor: widget.dash.labelColor
        hint: qsTr("hold for camera settings")
    }

    Grid {
        visible: !widget.graph && !widget.camera
        x: 8
        y: title.y + title.height + 8
        width: parent.width - 16
        columns: 2
        columnSpacing: 12
        rowSpacing: 4

        Repeater {
            model: widget.graph || widget.camera ? [] : widget.lines()
            DashLabel {
                width: (widget.width - 28) / 2
                text: modelData
                color: widget.dash.mainColor
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
    }

    function lines() {
        const d = dash
        if (kind === "trip") {
            return ["top  " + (d.ride.rideTopKmh * d.unitFactor).toFixed(0) + " " + d.speedUnit,
                    "average  " + (d.ride.rideAvgKmh * d.unitFactor).toFixed(0) + " " + d.speedUnit,
                    "distance  " + (d.ride.rideKm * d.unitFactor).toFixed(1) + " " + d.distUnit,
                    "energy  " + Math.round(d.ride.rideWh) + " Wh",
                    "use  " + (d.ride.rideWhKm / d.unitFactor).toFixed(1) + " " + d.useUnit]
        }
        return ["total  " + d.clock(d.ride.pastNomS),
                "share  " + (d.ride.rideS > 0 ? (100 * d.ride.pastNomS / d.ride.rideS).toFixed(0) : "0") + "\u00a0%",
                "longest  " + d.clock(d.ride.pastNomLongestS),
                "now  " + (d.ride.pastNomRunS > 0 ? d.clock(d.ride.pastNomRunS) : "--")]
    }

    MouseArea {
        anchors.fill: parent
        enabled: !widget.dash.preview && !widget.dash.editing
        pressAndHoldInterval: 700
        onClicked: widget.dash.cycleWidget(widget.piece)
        // Holding the camera piece opens the camera settings.
        onPressAndHold: {
            if (widget.camera)
                widget.dash.cameraSettingsOpen = true
        }
    }
}
