// The editor of a bitfield parameter: a check box per named bit, in two
// columns; bits named "unused" are hidden.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.parameditorbits 1.0

ParamEditorFrame {
    id: editor

    implicitHeight: bits.height

    function showValue(value) {
        for (let i = 0; i < boxes.count; i++)
            boxes.itemAt(i).checked = bits.isSet(value, i)
    }

    function checkedBits() {
        const checked = []
        for (let i = 0; i < boxes.count; i++)
            checked.push(boxes.itemAt(i).checked)
        return checked
    }

    Component.onCompleted: {
        showValue(params.getParamInt(paramName))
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
                editor.showValue(newParam)
        }
    }

    GridLayout {
        width: parent.width
        columns: 2
        rowSpacing: 0

        Repeater {
            id: boxes
            model: bits.labels

            CheckBox {
                objectName: "bit" + index
                Layout.fillWidth: true
                text: modelData
                visible: bits.shown[index]
                // Only the user's clicks are stored, as one value.
                onToggled: {
                    if (!editor.createReady)
                        return
                    editor.storeBegin()
                    editor.params.updateParamInt(editor.paramName, bits.valueOf(editor.checkedBits()),
                                                 editor)
                }
            }
        }
    }
}
