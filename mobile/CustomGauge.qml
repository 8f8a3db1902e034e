// A lit round dial: a pointer nib near the rim, a glowing trace from 0 to
// the value, a metal bezel, tick marks and labels. QML that a controller or
// a package brings along places it by these property names, so they are an
// interface: keep every one of them, including the two without effect.
import QtQuick

import Morvek.ruxo.utility 1.0

Item {
    id: gauge

    property real value: 0
    property real minimumValue: 0
    property real maximumValue: 100
    property real minAngle: -140
    property real maxAngle: 140
    property real labelStep: 10
    property real tickmarkScale: 1
    property string tickmarkSuffix: ""
    property string unitText: ""
    property string typeText: ""
    property real precision: 0
    property color nibColor: Utility.getAppHexColor("tertiary2")
    property color traceColor: Qt.lighter(nibColor, 1.5)
    property color coveredColor: Utility.getAppHexColor("lightText")
    property color uncoveredColor: Utility.getAppHexColor("disabledText")
    property bool centerTextVisible: true
    property bool tickmarksVisible: true // accepted; the ticks always show
    property int isInverted: maxAngle > minAngle ? 1 : -1
    property real outerRadius: width / 2
    property real labelInset: outerRadius * 0.34
    property real tickmarkInset: outerRadius * 0.07
    property real minorTickmarkInset: outerRadius * 0.07
    property int minorTickmarkCount: 4
    property real angleRange: maxAngle - minAngle
    property int tickmarkCount: labelStep > 0 ? Math.max(0, Math.min(100, Math.floor(
                                                    (maximumValue - minimumValue) / labelStep + 1))) : 0

    // The value drawn: follows `value` with a short animation.
    property real shownValue: value
    readonly property real valueAngle: angleOf(shownValue)
    readonly property real zeroAngle: angleOf(0)
    // Values of the labels; kept as they are while the step is 0.
    property var labelValues: []

    readonly property real span: maximumValue - minimumValue
    readonly property real centerX: width / 2
    readonly property real centerY: height / 2

    height: width
    implicitWidth: 200

    Behavior on shownValue {
        NumberAnimation {
            duration: 100
            easing.type: Easing.OutCirc
        }
    }

    // Degrees clockwise from twelve o'clock; the scale's ends stop the pointer.
    function angleOf(v) {
        var frac = span !== 0 ? (v - minimumValue) / span : 0
        if (!isFinite(frac))
            frac = 0
        frac = Math.max(0, Math.min(1, frac))
        return minAngle + frac * angleRange
    }

    function isCovered(v) {
        if (shownValue > 0)
            return v >= 0 && v <= shownValue
        return v >= shownValue && v <= 0
    }

    function majorAngle(i) {
        return span !== 0 ? minAngle + i * labelStep / span * angleRange : minAngle
    }

    // Labels are worked out once the gauge is complete: a handler that read
    // `tickmarkCount` while the gauge is still being created would run its
    // binding before the scale's bindings have all been set.
    QtObject {
        id: internal
        property bool complete: false
    }

    function updateLabels() {
        if (!internal.complete || !(labelStep > 0))
            return
        var values = []
        for (var i = 0; i < tickmarkCount; i++)
            values.push(minimumValue + i * labelStep)
        labelValues = values
    }

    function labelText(v) {
        return (v * tickmarkScale).toFixed(0) + tickmarkSuffix
    }

    onMinimumValueChanged: updateLabels()
    onMaximumValueChanged: updateLabels()
    onLabelStepChanged: updateLabels()
    onTickmarkCountChanged: updateLabels()
    Component.onCompleted: {
        internal.complete = true
        updateLabels()
    }

    // Face.
    Rectangle {
        anchors.centerIn: parent
        width: 2 * gauge.outerRadius
        height: width
        radius: width / 2
        color: Utility.isDarkMode() ? Utility.getAppHexColor("darkBackground")
                                    : Utility.getAppHexColor("normalBackground")
    }

    // Trace from 0 to the pointer.
    Canvas {
        id: trace
        objectName: "gaugeTrace"
        anchors.fill: parent

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = gauge.outerRadius
            if (r <= 0)
                return
            var from = (gauge.zeroAngle - 90) * Math.PI / 180
            var to = (gauge.valueAngle - 90) * Math.PI / 180
            var anticlockwise = gauge.shownValue * gauge.isInverted < 0
            var grad = ctx.createRadialGradient(gauge.centerX, gauge.centerY, 0.87 * r,
                                                gauge.centerX, gauge.centerY, 0.95 * r)
            grad.addColorStop(0, "transparent")
            grad.addColorStop(1, gauge.traceColor)
            ctx.beginPath()
            ctx.lineWidth = 0.2 * r
            ctx.strokeStyle = grad
            ctx.arc(gauge.centerX, gauge.centerY, 0.88 * r, from, to, anticlockwise)
            ctx.stroke()
        }
    }

    // Minor tick marks.
    Repeater {
        model: Math.max(0, gauge.minorTickmarkCount * (gauge.tickmarkCount - 1))

        Rectangle {
            id: minorTick
            readonly property int major: Math.floor(index / gauge.minorTickmarkCount)
            readonly property real part: (index % gauge.minorTickmarkCount + 1) / (gauge.minorTickmarkCount + 1)
            readonly property real tickValue: gauge.minimumValue + (major + part) * gauge.labelStep
            readonly property real angle: gauge.majorAngle(major + part)

            width: 0.015 * gauge.outerRadius
            height: 0.07 * gauge.outerRadius
            x: gauge.centerX - width / 2
            y: gauge.centerY - gauge.outerRadius + gauge.minorTickmarkInset
            color: gauge.isCovered(tickValue) ? gauge.coveredColor : gauge.uncoveredColor
            antialiasing: true
            transform: Rotation {
                origin.x: width / 2
                origin.y: gauge.outerRadius - gauge.minorTickmarkInset
                angle: minorTick.angle
            }
        }
    }

    // Major tick marks.
    Repeater {
        objectName: "majorTicks"
        model: gauge.tickmarkCount

        Rectangle {
            id: majorTick
            readonly property real tickValue: gauge.tickmarkCount > 1
                                              ? gauge.minimumValue + index * gauge.span / (gauge.tickmarkCount - 1)
                                              : gauge.minimumValue
            readonly property real angle: gauge.majorAngle(index)

            width: 0.02 * gauge.outerRadius
            height: 0.1 * gauge.outerRadius
            x: gauge.centerX - width / 2
            y: gauge.centerY - gauge.outerRadius + gauge.tickmarkInset
            color: gauge.isCovered(tickValue) ? gauge.coveredColor : gauge.uncoveredColor
            antialiasing: true
            transform: Rotation {
                origin.x: width / 2
                origin.y: gauge.outerRadius - gauge.tickmarkInset
                angle: majorTick.angle
            }
        }
    }

    // Labels, upright, one per major tick.
    Repeater {
        objectName: "tickLabels"
        model: gauge.tickmarkCount

        Text {
            // A label being removed has the index -1.
            readonly property real labelValue: index >= 0 && index < gauge.labelValues.length
                                               ? gauge.labelValues[index] : gauge.minimumValue
            readonly property real angle: gauge.majorAngle(index) * Math.PI / 180
            readonly property real distance: gauge.outerRadius - gauge.labelInset

            text: gauge.labelText(labelValue)
            color: gauge.isCovered(labelValue) ? gauge.coveredColor : gauge.uncoveredColor
            font.family: "Roboto"
            font.pixelSize: Math.max(1, 0.12 * gauge.outerRadius)
            x: gauge.centerX + distance * Math.sin(angle) - width / 2
            y: gauge.centerY - distance * Math.cos(angle) - height / 2
        }
    }

    // Pointer nib near the rim, lit from one side as it turns.
    Canvas {
        id: nib
        objectName: "gaugeNib"
        anchors.fill: parent
        rotation: gauge.valueAngle

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = gauge.outerRadius
            if (r <= 0)
                return
            var a = gauge.valueAngle * Math.PI / 180
            var deg = Math.PI / 180
            var cx = gauge.centerX
            var tipY = gauge.centerY - r + 0.05 * r
            var baseY = tipY + 0.22 * r
            var halfW = 0.06 * r
            drawHalf(ctx, cx, tipY, baseY, halfW, 1 + 0.5 * Math.sin(a - 36 * deg), 1 + 0.5 * Math.sin(a))
            drawHalf(ctx, cx, tipY, baseY, -halfW, 1 + 0.5 * Math.sin(a + 144 * deg),
                     1 + 0.5 * Math.sin(a + 180 * deg))
        }

        function drawHalf(ctx, cx, tipY, baseY, halfW, baseDark, midDark) {
            var grad = ctx.createLinearGradient(cx, baseY, cx, tipY)
            grad.addColorStop(0, Qt.darker(gauge.nibColor, baseDark))
            grad.addColorStop(0.5, Qt.darker(gauge.nibColor, midDark))
            grad.addColorStop(1, "white")
            ctx.beginPath()
            ctx.moveTo(cx, tipY)
            ctx.quadraticCurveTo(cx + halfW, tipY + (baseY - tipY) * 0.3, cx + halfW, baseY)
            ctx.lineTo(cx, baseY)
            ctx.closePath()
            ctx.fillStyle = grad
            ctx.fill()
        }
    }

    // Bezel and glass, painted once per size.
    Canvas {
        id: bezel
        anchors.fill: parent

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = gauge.outerRadius
            if (r <= 0)
                return
            var light = Utility.getAppHexColor("lightestBackground")
            var dark = Utility.getAppHexColor("darkBackground")
            var w = 0.035 * r
            ring(ctx, r - w / 2, w, [[0.1, light], [0.7, dark], [1, light]])
            ring(ctx, r - 1.5 * w, w, [[0, dark], [0.8, light], [1, dark]])

            ctx.beginPath()
            ctx.ellipse(gauge.centerX - 0.8 * r, gauge.centerY - 0.95 * r, 1.6 * r, 0.9 * r)
            ctx.fillStyle = Qt.rgba(1, 1, 1, 0.04)
            ctx.fill()
        }

        function ring(ctx, radius, width, stops) {
            var r = gauge.outerRadius
            var grad = ctx.createLinearGradient(gauge.centerX - r, gauge.centerY - r,
                                                gauge.centerX + r, gauge.centerY + r)
            for (var i = 0; i < stops.length; i++)
                grad.addColorStop(stops[i][0], stops[i][1])
            ctx.beginPath()
            ctx.lineWidth = width
            ctx.strokeStyle = grad
            ctx.arc(gauge.centerX, gauge.centerY, radius, 0, 2 * Math.PI, false)
            ctx.stroke()
        }
    }

    // Centre figure, unit and name.
    Text {
        id: valueText
        objectName: "gaugeValueText"
        visible: gauge.centerTextVisible
        anchors.centerIn: parent
        text: gauge.shownValue.toFixed(gauge.precision)
        color: Utility.getAppHexColor("lightText")
        font.family: "Roboto"
        font.pixelSize: Math.max(1, 0.3 * gauge.outerRadius)
    }

    Text {
        visible: gauge.centerTextVisible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: valueText.bottom
        text: gauge.unitText.toUpperCase()
        color: Utility.getAppHexColor("lightText")
        font.family: "Roboto"
        font.pixelSize: Math.max(1, 0.12 * gauge.outerRadius)
    }

    Text {
        visible: gauge.centerTextVisible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: valueText.top
        text: gauge.typeText.toUpperCase()
        color: Utility.getAppHexColor("lightText")
        font.family: "Roboto"
        font.pixelSize: Math.max(1, 0.12 * gauge.outerRadius)
    }

    onValueAngleChanged: {
        nib.requestPaint()
        trace.requestPaint()
    }
    onWidthChanged: {
        bezel.requestPaint()
        nib.requestPaint()
        trace.requestPaint()
    }
}
