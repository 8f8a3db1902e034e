// The editor of a double or int parameter: a decimal box in the editor's
// scale, or, for a parameter edited as a percentage, a whole-percent box.
// Only a user's change is stored; values set from the set never are.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.parameditornumbers 1.0

ParamEditorFrame {
    id: editor

    readonly property bool asPercentage: params !== null && params.getParamEditAsPercentage(paramName)

    function storeValue(value) {
        storeBegin()
        if (numbers.isInteger)
            params.updateParamInt(paramName, value, editor)
        else
            params.updateParamDouble(paramName, value, editor)
    }

    function showValue(value) {
        valueBox.realValue = numbers.shown(value)
        percentBox.realValue = numbers.percent(value)
    }

    Component.onCompleted: {
        showValue(numbers.isInteger ? params.getParamInt(paramName) : params.getParamDouble(paramName))
        createReady = true
    }

    ParamEditorNumbers {
        id: numbers
        params: editor.params
        paramName: editor.paramName
    }

    Connections {
        target: editor.params
        enabled: !numbers.isInteger
        function onParamChangedDouble(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.showValue(newParam)
        }
    }

    Connections {
        target: editor.params
        enabled: numbers.isInteger
        function onParamChangedInt(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.showValue(newParam)
        }
    }

    DoubleSpinBox {
        id: valueBox
        objectName: "valueBox"
        width: parent.width
        visible: !editor.asPercentage
        decimals: numbers.decimals
        realFrom: numbers.from
        realTo: numbers.to
        realStepSize: numbers.step
        suffix: editor.params !== null ? editor.params.getParamSuffix(editor.paramName) : ""
        onValueModified: {
            if (editor.createReady && visible)
                editor.storeValue(numbers.storedFromShown(realValue))
        }
    }

    DoubleSpinBox {
        id: percentBox
        objectName: "percentBox"
        width: parent.width
        visible: editor.asPercentage
        decimals: 0
        realFrom: numbers.percentFrom
        realTo: numbers.percentTo
        realStepSize: 1
        suffix: " %"
        onValueModified: {
            if (editor.createReady && visible)
                editor.storeValue(numbers.storedFromPercent(realValue))
        }
    }
}
