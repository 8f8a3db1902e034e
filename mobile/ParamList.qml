// A grid of parameter editors without scrolling, for pages that scroll
// themselves: two columns on a wide screen when the list has room for them,
// else one. Separators and notes span the whole row.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

GridLayout {
    id: list

    // The created items in creation order, the names that got an editor, and
    // every entry (separators as "::sep::" and their heading).
    property var editorsVisible: []
    property var paramNames: []
    property var paramNamesAll: []

    columns: Screen.width > Screen.height && parent !== null && parent.width > Screen.width / 2 ? 2 : 1
    columnSpacing: 0
    rowSpacing: 0

    ParamEditors {
        id: editors
    }

    function addItem(item) {
        if (item !== null)
            editorsVisible.push(item)
        return item
    }

    function spanRow(item) {
        item.Layout.columnSpan = Qt.binding(function () { return list.columns })
        item.Layout.fillWidth = true
        return item
    }

    function addEditor(name, conf) {
        const editor = editors.createEditor(list, name, conf)
        if (editor === null)
            return null
        editor.Layout.preferredWidth = 500
        editor.Layout.fillWidth = true
        paramNames.push(name)
        paramNamesAll.push(name)
        return addItem(editor)
    }

    function addEditorMc(name) {
        return addEditor(name, RuxoIf.mcConfig())
    }

    function addEditorApp(name) {
        return addEditor(name, RuxoIf.appConfig())
    }

    function addEditorCustom(name, customInd) {
        return addEditor(name, RuxoIf.customConfig(customInd))
    }

    function addSeparator(text) {
        paramNamesAll.push("::sep::" + text)
        return addItem(spanRow(editors.createSeparator(list, text)))
    }

    function addSpacer() {
        return addItem(spanRow(editors.createSpacer(list)))
    }

    // A note over the whole row.
    function addNote(text) {
        return addItem(spanRow(note.createObject(list, { text: text })))
    }

    function getParamNames() {
        return paramNames
    }

    // Takes every item out at once; each is destroyed on the next turn of
    // the event loop.
    function clear() {
        for (let i = 0; i < editorsVisible.length; i++) {
            editorsVisible[i].visible = false
            editorsVisible[i].destroy()
        }
        editorsVisible = []
        paramNames = []
        paramNamesAll = []
    }

    Component {
        id: note

        Label {
            objectName: "paramListNote"
            padding: 10
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Utility.getAppHexColor("lightText")
        }
    }
}
