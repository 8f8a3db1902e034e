// A lit round dial: a pointer nib near the rim, a glowing trace from 0 to
// the value, a metal bezel, tick marks and labels. QML that a controller or
// a package brings along places it by these property names, so they are an
// interface: keep every one of them, including the two without effect.
//
// A value that changes twenty times a second must not repaint the dial: the
// bezel is painted once per size; each tick mark and label is a small
// picture, painted again only when the pointer crosses it; the face, trace
// and the marks where the pointer moved repaint as one layer, with the small
// nib, only when the pointer moves at least a pixel; a value that repeats
// draws nothing.
import QtQuick

import Morvek.ruxo.gaugeparts 1.0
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
    // A new nib or trace colour fades in over this time.
    property int colorFadeMs: 0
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

    // The value shown: follows `value`, gliding to a value that comes on its
    // own. Values of a stream (the realtime pages' twenty a second) are
    // taken as they come: the stream moves the pointer itself, and a glide
    // between its values would keep the window drawing every frame.
    property real shownValue: 0
    readonly property real valueAngle: angleOf(shownValue)
    readonly property real zeroAngle: angleOf(0)
    // The value the pointer and trace are drawn at: the shown value, taken
    // once it is at least a pixel at the rim away (or at an end of the
    // scale), so a value that creeps or repeats draws nothing.
    property real drawnValue: 0
    readonly property real drawnAngle: angleOf(drawnValue)
    readonly property real pixelDegrees: outerRadius > 0 ? 180 / Math.PI / outerRadius : 0
    // Values of the labels; kept as they are while the step is 0.
    property var labelValues: []

    readonly property real span: maximumValue - minimumValue
    readonly property real centerX: width / 2
    readonly property real centerY: height / 2

    height: width
    implicitWidth: 200

    Behavior on shownValue {
        enabled: internal.glide
        NumberAnimation {
            duration: 100
            easing.type: Easing.OutCirc
        }
    }

    onValueChanged: {
        if (!internal.complete)
            return
        const now = Date.now()
        internal.glide = now - internal.lastChange >= internal.streamGapMs
        internal.lastChange = now
        shownValue = value
    }

    onValueAngleChanged: drawIfMoved()
    onPixelDegreesChanged: drawIfMoved()

    function drawIfMoved() {
        const angle = valueAngle
        if (angle === drawnAngle)
            return
        if (Math.abs(angle - drawnAngle) >= pixelDegrees || angle === minAngle || angle === maxAngle)
            drawnValue = shownValue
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
        return coveredAt(v, shownValue)
    }

    function coveredAt(v, at) {
        if (at > 0)
            return v >= 0 && v <= at
        return v >= at && v <= 0
    }

    // The drawn value the last time it crossed a tick or label (or the
    // scale changed): which marks are covered, as the dial works it out.
    readonly property real coverValue: dial.coverValue

    function majorAngle(i) {
        return span !== 0 ? minAngle + i * labelStep / span * angleRange : minAngle
    }

    // Labels are worked out once the gauge is complete: a handler that read
    // `tickmarkCount` while the gauge is still being created would run its
    // binding before the scale's bindings have all been set.
    QtObject {
        id: internal
        property bool complete: false
        // A value that comes this long after the one before glides.
        readonly property int streamGapMs: 150
        property double lastChange: 0
        property bool glide: false
    }

    function updateLabels() {
        if (!internal.complete || !(labelStep > 0))
            return
        var values = []
        for (var i = 0; i < tickmarkCount; i++)
            values.push(minimumValue + i * labelStep)
        // A scale set again to what it was changes nothing.
        if (values.length === labelValues.length && values.every((v, i) => v === labelValues[i]))
            return
        labelValues = values
    }

    // As many decimals as the scaled step needs (a step of 0.2k reads
    // "0.2k", not "0k"), at most three.
    readonly property int labelDecimals: {
        const step = Math.abs(labelStep * tickmarkScale)
        for (let d = 0; d < 3; d++) {
            const shifted = step * Math.pow(10, d)
            if (Math.abs(shifted - Math.round(shifted)) < 1e-6 * Math.max(1, shifted))
                return d
        }
        return 3
    }

    function labelText(v) {
        return (v * tickmarkScale).toFixed(labelDecimals) + tickmarkSuffix
    }

    onMinimumValueChanged: updateLabels()
    onMaximumValueChanged: updateLabels()
    onLabelStepChanged: updateLabels()
    onTickmarkCountChanged: updateLabels()
    Component.onCompleted: {
        internal.complete = true
        shownValue = value
        drawnValue = value
        updateLabels()
    }

    // Face, trace from 0 to the pointer, and the scale over them: one
    // picture, painted again when the pointer moves a pixel.
    GaugeTrace {
        id: trace
        objectName: "gaugeTrace"
        anchors.fill: parent
        faceColor: Utility.isDarkMode() ? Utility.getAppHexColor("darkBackground")
                                        : Utility.getAppHexColor("normalBackground")
        faceRadius: gauge.outerRadius
        dial: dial
        fromAngle: gauge.zeroAngle
        toAngle: gauge.drawnAngle
        anticlockwise: gauge.drawnValue * gauge.isInverted < 0
        color: gauge.traceColor
        colorFadeMs: gauge.colorFadeMs
    }

    // Tick marks and labels, painted again only when the pointer crosses
    // one; the trace draws them.
    GaugeDial {
        id: dial
        objectName: "majorTicks"
        anchors.fill: parent
        minimumValue: gauge.minimumValue
        maximumValue: gauge.maximumValue
        labelStep: gauge.labelStep
        count: gauge.tickmarkCount
        minorCount: gauge.minorTickmarkCount
        minAngle: gauge.minAngle
        maxAngle: gauge.maxAngle
        tickmarkInset: gauge.tickmarkInset
        minorTickmarkInset: gauge.minorTickmarkInset
        pointerValue: gauge.drawnValue
        coveredColor: gauge.coveredColor
        uncoveredColor: gauge.uncoveredColor
        labelValues: gauge.labelValues
        labelTexts: gauge.labelValues.map(v => gauge.labelText(v))
        labelDistance: gauge.outerRadius - gauge.labelInset
        labelPixelSize: Math.max(1, 0.12 * gauge.outerRadius)
        labelFamily: "Roboto"
    }

    // The labels' texts and colours, one per major tick, for QML that
    // reads them: the dial paints the labels, so these are plain items
    // without a text layout or a place of their own (as hidden texts, the
    // dashboard's gauges laid out some sixty labels nobody saw).
    Repeater {
        objectName: "tickLabels"
        model: gauge.tickmarkCount

        Item {
            visible: false
            // A label being removed has the index -1.
            readonly property real labelValue: index >= 0 && index < gauge.labelValues.length
                                               ? gauge.labelValues[index] : gauge.minimumValue
            readonly property string text: gauge.labelText(labelValue)
            readonly property color color: gauge.coveredAt(labelValue, gauge.coverValue) ? gauge.coveredColor
                                                                                          : gauge.uncoveredColor
        }
    }

    // Pointer nib near the rim, lit from one side as it turns.
    GaugeNib {
        id: nib
        objectName: "gaugeNib"
        readonly property real margin: 1 // GaugeNib::nibMargin
        width: 0.12 * gauge.outerRadius + 2 * margin
        height: 0.22 * gauge.outerRadius + 2 * margin
        x: gauge.centerX - width / 2
        y: gauge.centerY - gauge.outerRadius + 0.05 * gauge.outerRadius - margin
        angle: gauge.drawnAngle
        color: gauge.nibColor
        colorFadeMs: gauge.colorFadeMs
        transform: Rotation {
            origin.x: nib.width / 2
            origin.y: gauge.centerY - nib.y
            angle: gauge.drawnAngle
        }
    }

    // Bezel and glass, painted once per size.
    GaugeBezel {
        id: bezel
        anchors.fill: parent
        lightColor: Utility.getAppHexColor("lightestBackground")
        darkColor: Utility.getAppHexColor("darkBackground")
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
}
