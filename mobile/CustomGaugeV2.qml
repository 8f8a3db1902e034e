// A flatter round dial with a short needle: the sector between 0 and the
// value stays light, the rest of the face is dark. QML from outside places
// it by these property names; keep every one of them.
import QtQuick

import Morvek.ruxo.utility 1.0

Item {
    id: gauge

    property real minimumValue: 0
    property real maximumValue: 100
    property real value: 0
    property string unitText: ""
    property string typeText: ""
    property string tickmarkSuffix: ""
    property real labelStep: 10
    property real tickmarkScale: 1
    property color traceColor: Utility.getAppHexColor("lightestBackground") // accepted; not drawn
    property real minAngle: -144
    property real maxAngle: 144
    readonly property real outerRadius: Math.min(width, height) / 2
    readonly property int minorTickmarkCount: 4
    readonly property real tickmarkInset: 2
    readonly property real minorTickmarkInset: 2
    readonly property real labelInset: 0.28 * outerRadius

    readonly property real span: maximumValue - minimumValue
    readonly property real centerX: width / 2
    readonly property real centerY: height / 2
    readonly property int majorCount: labelStep > 0 && span > 0 ? Math.min(1000, Math.floor(span / labelStep) + 1) : 0

    implicitWidth: 200
    implicitHeight: 200

    Behavior on value {
        NumberAnimation {
            duration: 100
            easing.type: Easing.OutCirc
        }
    }

    // Degrees clockwise from twelve o'clock, not clamped: the needle turns
    // past the ends.
    function angleOf(v) {
        if (span === 0)
            return minAngle
        return minAngle + (v - minimumValue) / span * (maxAngle - minAngle)
    }

    function isCovered(v) {
        if (value > 0)
            return v >= 0 && v <= value
        return v >= value && v <= 0
    }

    function rad(deg) {
        return (deg - 90) * Math.PI / 180
    }

    onValueChanged: face.requestPaint()
    onWidthChanged: face.requestPaint()
    onHeightChanged: face.requestPaint()
    onMinimumValueChanged: face.requestPaint()
    onMaximumValueChanged: face.requestPaint()

    Canvas {
        id: face
        objectName: "gaugeFace"
        anchors.fill: parent

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = gauge.outerRadius
            if (r <= 0)
                return
            var cx = gauge.centerX
            var cy = gauge.centerY
            var v = gauge.value

            ctx.beginPath()
            ctx.arc(cx, cy, r, 0, 2 * Math.PI, false)
            ctx.fillStyle = Utility.getAppHexColor("normalBackground")
            ctx.fill()

            // Dark everywhere but between 0 and the value.
            ctx.fillStyle = Utility.getAppHexColor("darkBackground")
            sector(ctx, gauge.angleOf(Math.max(v, 0)), gauge.angleOf(gauge.maximumValue))
            sector(ctx, gauge.angleOf(gauge.minimumValue), gauge.angleOf(Math.min(v, 0)))
            sector(ctx, gauge.angleOf(gauge.maximumValue), gauge.angleOf(gauge.minimumValue) + 360)

            ctx.beginPath()
            ctx.lineWidth = 1
            ctx.strokeStyle = Utility.getAppHexColor("normalText")
            ctx.arc(cx, cy, r - 0.5, 0, 2 * Math.PI, false)
            ctx.stroke()

            var a0 = gauge.angleOf(0)
            var a1 = gauge.angleOf(v)
            ctx.beginPath()
            ctx.lineWidth = 0.1 * r
            ctx.strokeStyle = Utility.getAppHexColor("lightAccent")
            ctx.arc(cx, cy, 0.95 * r, gauge.rad(Math.min(a0, a1)), gauge.rad(Math.max(a0, a1)), false)
            ctx.stroke()
        }

        function sector(ctx, fromDeg, toDeg) {
            if (!(toDeg > fromDeg))
                return
            ctx.beginPath()
            ctx.moveTo(gauge.centerX, gauge.centerY)
            ctx.arc(gauge.centerX, gauge.centerY, gauge.outerRadius, gauge.rad(fromDeg), gauge.rad(toDeg), false)
            ctx.closePath()
            ctx.fill()
        }
    }

    // Major and minor tick marks.
    Repeater {
        objectName: "majorTicks"
        model: gauge.majorCount

        Rectangle {
            id: majorTick
            readonly property real tickValue: gauge.minimumValue + index * gauge.labelStep
            width: 2
            height: 0.09 * gauge.outerRadius
            x: gauge.centerX - width / 2
            y: gauge.centerY - gauge.outerRadius + gauge.tickmarkInset
            color: gauge.isCovered(tickValue) ? Utility.getAppHexColor("lightText")
                                              : Utility.getAppHexColor("lightestBackground")
            antialiasing: true
            transform: Rotation {
                origin.x: majorTick.width / 2
                origin.y: gauge.outerRadius - gauge.tickmarkInset
                angle: gauge.angleOf(majorTick.tickValue)
            }
        }
    }

    Repeater {
        model: Math.max(0, gauge.minorTickmarkCount * (gauge.majorCount - 1))

        Rectangle {
            id: minorTick
            readonly property real tickValue: gauge.minimumValue
                                              + (Math.floor(index / 4) + (index % 4 + 1) / 5) * gauge.labelStep
            width: 1.5
            height: 0.05 * gauge.outerRadius
            x: gauge.centerX - width / 2
            y: gauge.centerY - gauge.outerRadius + gauge.minorTickmarkInset
            color: gauge.isCovered(tickValue) ? Utility.getAppHexColor("lightText")
                                              : Utility.getAppHexColor("normalText")
            antialiasing: true
            transform: Rotation {
                origin.x: minorTick.width / 2
                origin.y: gauge.outerRadius - gauge.minorTickmarkInset
                angle: gauge.angleOf(minorTick.tickValue)
            }
        }
    }

    Repeater {
        objectName: "tickLabels"
        model: gauge.majorCount

        Text {
            readonly property real labelValue: gauge.minimumValue + index * gauge.labelStep
            readonly property real angle: gauge.angleOf(labelValue) * Math.PI / 180
            readonly property real distance: gauge.outerRadius - gauge.labelInset
            text: (labelValue * gauge.tickmarkScale).toFixed(0) + gauge.tickmarkSuffix
            color: gauge.isCovered(labelValue) ? Utility.getAppHexColor("lightText")
                                               : Utility.getAppHexColor("lightestBackground")
            font.family: "Roboto"
            font.pixelSize: Math.max(1, 0.15 * gauge.outerRadius)
            x: gauge.centerX + distance * Math.sin(angle) - width / 2
            y: gauge.centerY - distance * Math.cos(angle) - height / 2
        }
    }

    // Needle: a short rounded dash near the rim with a glow.
    Item {
        id: needle
        objectName: "gaugeNeedle"
        anchors.fill: parent
        rotation: gauge.angleOf(gauge.value)

        Rectangle {
            readonly property real length: 0.18 * gauge.outerRadius
            width: 0.13 * length + 4
            height: length + 4
            radius: width / 2
            x: gauge.centerX - width / 2
            y: gauge.centerY - 0.82 * gauge.outerRadius - 2
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(Qt.color(Utility.getAppHexColor("lightAccent")).r,
                                  Qt.color(Utility.getAppHexColor("lightAccent")).g,
                                  Qt.color(Utility.getAppHexColor("lightAccent")).b, 0.5)
        }

        Rectangle {
            readonly property real length: 0.18 * gauge.outerRadius
            width: 0.13 * length
            height: length
            radius: width / 2
            x: gauge.centerX - width / 2
            y: gauge.centerY - 0.82 * gauge.outerRadius
            color: Utility.getAppHexColor("darkAccent")
            antialiasing: true
        }
    }

    Text {
        id: valueText
        anchors.horizontalCenter: parent.horizontalCenter
        y: gauge.centerY + 0.08 * gauge.outerRadius - height / 2
        text: gauge.value.toFixed(0)
        color: Utility.getAppHexColor("lightText")
        font.family: "Roboto"
        font.pixelSize: Math.max(1, 0.3 * gauge.outerRadius)
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: valueText.bottom
        text: gauge.unitText
        color: Utility.getAppHexColor("lightText")
        font.family: "Roboto"
        font.pixelSize: Math.max(1, 0.15 * gauge.outerRadius)
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: gauge.centerY - 0.3 * gauge.outerRadius - height
        text: gauge.typeText
        color: Utility.getAppHexColor("lightText")
        font.family: "Roboto"
        font.pixelSize: Math.max(1, 0.15 * gauge.outerRadius)
    }
}
