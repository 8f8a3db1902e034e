// The factory through which every page builds its parameter editors: the
// right editor for a parameter's kind, a separator heading, or a spacer.
import QtQuick
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0

QtObject {
    id: factory

    // The editor for the parameter's kind as a child of parent, disabled for
    // a read-only parameter; null when there is none.
    function createEditor(parent, name, conf) {
        const editor = createEditorAny(parent, name, conf)
        if (editor !== null && conf.isParamReadOnly(name))
            editor.enabled = false
        return editor
    }

    function createEditorAny(parent, name, conf) {
        if (!conf) {
            console.log("Config is null, cannot create editor")
            return null
        }
        if (!conf.hasParam(name)) {
            console.log("Parameter " + name + " not found.")
            return null
        }
        const kind = conf.isParamDouble(name) || conf.isParamInt(name) ? numberEditor
                   : conf.isParamEnum(name) ? enumEditor
                   : conf.isParamBool(name) ? boolEditor
                   : conf.isParamQString(name) ? stringEditor
                   : conf.isParamBitfield(name) ? bitfieldEditor
                   : null
        return kind === null ? null : kind.createObject(parent, { paramName: name, params: conf })
    }

    function createEditorMc(parent, name) {
        return createEditor(parent, name, RuxoIf.mcConfig())
    }

    function createEditorApp(parent, name) {
        return createEditor(parent, name, RuxoIf.appConfig())
    }

    function createEditorCustom(parent, name, customInd) {
        return createEditor(parent, name, RuxoIf.customConfig(customInd))
    }

    function createSeparator(parent, text) {
        return separator.createObject(parent, { sepName: text })
    }

    function createSpacer(parent) {
        return spacer.createObject(parent)
    }

    readonly property Component numberEditor: Component { ParamEditNumber {} }
    readonly property Component enumEditor: Component { ParamEditEnum {} }
    readonly property Component boolEditor: Component { ParamEditBool {} }
    readonly property Component stringEditor: Component { ParamEditString {} }
    readonly property Component bitfieldEditor: Component { ParamEditBitfield {} }
    readonly property Component separator: Component { ParamEditSeparator {} }
    readonly property Component spacer: Component {
        Item {
            Layout.fillHeight: true
            Layout.fillWidth: true
        }
    }
}
