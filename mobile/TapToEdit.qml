// Lies over a text field or combo box: a tap focuses the field at the tapped
// position (or opens the combo box), while a drag scrolls the page beneath
// without focusing anything or raising the keyboard.
import QtQuick

MouseArea {
    id: root

    property Item field: null

    anchors.fill: field
    z: 1
    enabled: field !== null && !field.activeFocus
    preventStealing: false
    propagateComposedEvents: true

    onClicked: mouse => {
        if (field.popup !== undefined && field.popup !== null) {
            field.popup.open()
            return
        }
        field.forceActiveFocus()
        if (field.positionAt !== undefined && field.cursorPosition !== undefined)
            field.cursorPosition = field.positionAt(mouse.x, mouse.y)
        Qt.inputMethod.show()
    }
}
