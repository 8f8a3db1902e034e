// The editor of an enum parameter: a combo box of its names.
import QtQuick
import QtQuick.Controls

ParamEditorFrame {
    id: editor

    Component.onCompleted: {
        box.model = params.getParamEnumNames(paramName)
        box.currentIndex = params.getParamEnum(paramName)
        createReady = true
    }

    Connections {
        target: editor.params
        function onParamChangedEnum(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                box.currentIndex = newParam
        }
    }

    ComboBox {
        id: box
        objectName: "enumBox"
        width: parent.width
        // Only a choice of the user is stored.
        onActivated: index => {
            if (!editor.createReady)
                return
            editor.storeBegin()
            editor.params.updateParamEnum(editor.paramName, index, editor)
        }

        TapToEdit {
            field: box
        }
    }
}
