// The editor of a bool parameter: a switch.
import QtQuick
import QtQuick.Controls

ParamEditorFrame {
    id: editor

    Component.onCompleted: {
        toggle.checked = params.getParamBool(paramName)
        createReady = true
    }

    Connections {
        target: editor.params
        function onParamChangedBool(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                toggle.checked = newParam
        }
    }

    Switch {
        id: toggle
        objectName: "boolSwitch"
        // Only the user's toggle is stored, so filling the editor cannot clear
        // a pending single-parameter read of another editor.
        onToggled: {
            if (!editor.createReady)
                return
            editor.storeBegin()
            editor.params.updateParamBool(editor.paramName, checked, editor)
        }
    }
}
