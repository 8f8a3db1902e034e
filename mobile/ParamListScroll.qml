// A grid of parameter editors that scrolls vertically.
import QtQuick
import QtQuick.Controls

ScrollView {
    id: scroll

    property alias list: paramList
    property alias columns: paramList.columns

    function addEditorMc(name) { return paramList.addEditorMc(name) }
    function addEditorApp(name) { return paramList.addEditorApp(name) }
    function addSeparator(text) { return paramList.addSeparator(text) }
    function addSpacer() { return paramList.addSpacer() }
    function clear() { paramList.clear() }

    clip: true
    contentWidth: availableWidth
    contentHeight: paramList.implicitHeight

    ParamList {
        id: paramList
        width: scroll.availableWidth
    }
}
