// The editor of a bitfield parameter: a check box per named bit, in two
// columns; bits named "unused" are hidden.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.parameditorbits 1.0

ParamEditorFrame {
    id: editor

    // The value the boxes show.
    property int value: 0

    implicitHeight: bits.height

    function checkedBits() {
        const checked = []
        for (let i = 0; i < boxes.count; i++)
            checked.push(boxes.itemAt(i) !== null && boxes.itemAt(i).checked)
        return checked
    }

    Component.onCompleted: {
        value = params.getParamInt(paramName)
        createReady = true
    }

    ParamEditorBits {
        id: bits
        params: editor.params
        paramName: editor.paramName
    }

    Connections {
        target: editor.params
        function onParamChangedInt(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.value = newParam
        }
    }

    GridLayout {
        width: parent.width
        columns: 2
        rowSpacing: 0

        Repeater {
            id: boxes
            model: 8

            CheckBox {
                objectName: "bit" + index
                // Rows of 40: the panel grows by that much per row.
                implicitHeight: 40
                Layout.fillWidth: true
                text: bits.labels[index]
                visible: bits.shown[index]
                // Follows the value until the user clicks, and again after.
                checked: bits.isSet(editor.value, index)
                // Only the user's clicks are stored, as one value.
                onToggled: {
                    if (!editor.createReady)
                        return
                    editor.value = bits.valueOf(editor.checkedBits())
                    checked = Qt.binding(function () { return bits.isSet(editor.value, index) })
                    editor.storeBegin()
                    editor.params.updateParamInt(editor.paramName, editor.value, editor)
                }
            }
        }
    }
}
