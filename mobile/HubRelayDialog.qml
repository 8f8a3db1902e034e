// The dialog "Hub" that holds the relay hub's box, opened from the connect
// screen and from the start page. The box is made when the dialog first
// opens.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

Dialog {
    id: hubRelayDialog

    readonly property var box: boxLoader.item

    title: qsTr("Hub")
    modal: true
    focus: true
    standardButtons: Dialog.Close
    width: parent ? parent.width - 20 : 300
    height: parent ? Math.min((box ? box.implicitHeight : 0) + implicitHeaderHeight + implicitFooterHeight
                              + topPadding + bottomPadding, parent.height - 40)
                   : 400
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    Overlay.modal: Rectangle { color: "#AA000000" }
    // Its own background, so the page behind does not show through the box.
    background: Rectangle {
        radius: 4
        color: Utility.getAppHexColor("darkBackground")
        border.color: Utility.getAppHexColor("lightBackground")
    }

    // A new box refreshes itself when it is made.
    onAboutToShow: {
        if (boxLoader.item)
            boxLoader.item.refresh()
        else
            boxLoader.active = true
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        // The scroll bar runs in the dialog's right margin, beside the box:
        // over it, it covered the buttons' right ends and the ends of lines.
        anchors.rightMargin: -hubRelayDialog.rightPadding
        rightPadding: hubRelayDialog.rightPadding
        clip: true
        contentWidth: availableWidth
        // Named rather than left to the scroll view's guess from its one
        // child, which stops once a second item joins it: the box's end,
        // below the first screen, stays reachable.
        contentHeight: boxLoader.item ? boxLoader.item.implicitHeight : 0

        Loader {
            id: boxLoader
            active: false
            width: scroll.availableWidth
            sourceComponent: HubRelayBox {
                objectName: "hubRelayBox"
                width: scroll.availableWidth
            }
        }
    }
}
