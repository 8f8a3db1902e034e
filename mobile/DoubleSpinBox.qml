// A spin box for real numbers: Quick Controls has none, so this one counts
// in integers scaled by 10^decimals and shows them as real numbers.
import QtQuick
import QtQuick.Controls

import Morvek.ruxo.utility 1.0

SpinBox {
    id: box

    property int decimals: 2
    property real realValue: 0.0
    property real realFrom: 0.0
    property real realTo: 100.0
    property real realStepSize: 1.0
    property string prefix: ""
    property string suffix: ""
    // The application palette's; a page with a palette of its own (the
    // simple interface at night) gives its own.
    property color textColor: Utility.getAppHexColor("lightText")
    property color unitColor: Utility.getAppHexColor("disabledText")

    readonly property real factor: Math.pow(10, decimals)

    editable: true
    locale: Qt.locale("C")
    from: Math.round(realFrom * factor)
    to: Math.round(realTo * factor)
    stepSize: Math.max(1, Math.round(realStepSize * factor))
    value: Math.round(realValue * factor)
    // Keeps the real value in step however the count changes (typing,
    // the buttons, the keys or increase() and decrease()).
    onValueChanged: {
        if (Math.round(realValue * factor) !== value)
            realValue = value / factor
    }

    // An optional sign, digits, at most one point or comma, digits.
    validator: DecimalTextValidator {}

    // Text that reads as no number gives 0.
    function parseText(text) {
        var v = parseFloat(text.replace(",", "."))
        return isNaN(v) ? 0 : v
    }

    textFromValue: function (value, locale) {
        return Number(value / factor).toLocaleString(Qt.locale("C"), "f", decimals).replace(/,/g, "")
    }

    valueFromText: function (text, locale) {
        return Math.round(parseText(text) * factor)
    }

    contentItem: TextInput {
        id: input
        z: 2
        text: box.displayText
        font: box.font
        color: box.textColor
        selectionColor: Utility.getAppHexColor("lightAccent")
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !box.editable
        validator: box.validator
        inputMethodHints: Qt.platform.os === "ios" ? (Qt.ImhPreferNumbers | Qt.ImhNoPredictiveText)
                                                   : Qt.ImhFormattedNumbersOnly
        leftPadding: prefixText.implicitWidth
        rightPadding: suffixText.implicitWidth

        Text {
            id: prefixText
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: box.prefix
            font: box.font
            color: box.unitColor
        }

        Text {
            id: suffixText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: box.suffix
            font: box.font
            color: box.unitColor
        }

        TapToEdit {
            field: input
        }
    }
}
