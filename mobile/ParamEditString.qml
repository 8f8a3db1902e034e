// The editor of a text parameter: a single-line field.
import QtQuick
import QtQuick.Controls

ParamEditorFrame {
    id: editor

    Component.onCompleted: {
        const maxLen = params.getParamMaxLen(paramName)
        if (maxLen > 0)
            field.maximumLength = maxLen
        field.text = params.getParamQString(paramName)
        createReady = true
    }

    Connections {
        target: editor.params
        function onParamChangedQString(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                field.text = newParam
        }
    }

    TextField {
        id: field
        objectName: "textField"
        width: parent.width
        // Only the user's typing is stored.
        onTextEdited: {
            if (!editor.createReady)
                return
            editor.storeBegin()
            editor.params.updateParamString(editor.paramName, text, editor)
        }

        TapToEdit {
            field: field
        }
    }
}
