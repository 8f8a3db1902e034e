// A menu as wide as its widest item, up to the window's width, so no item's
// text is cut short ("Detect FOC Parameters", not "Detect FOC Paramete...").
import QtQuick
import QtQuick.Controls

Menu {
    id: menu

    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < count; i++) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    readonly property real roomAcross: Overlay.overlay ? Overlay.overlay.width - 20 : 10000

    width: Math.min(Math.max(implicitWidth, widestItem + leftPadding + rightPadding), roomAcross)
}
