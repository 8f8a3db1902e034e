// The dialog "Sounds" of the start page: the sounds page in a scroll view,
// as tall as the page within the window. The page is made when the dialog
// first opens; closing the dialog stops whatever the page plays.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

Dialog {
    id: soundsDialog

    readonly property var page: pageLoader.item

    title: qsTr("Sounds")
    modal: true
    focus: true
    standardButtons: Dialog.Close
    width: parent ? parent.width - 20 : 300
    height: parent ? Math.min((page ? page.implicitHeight : 0) + implicitHeaderHeight + implicitFooterHeight
                              + topPadding + bottomPadding, parent.height - 40)
                   : 400
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    Overlay.modal: Rectangle { color: "#AA000000" }
    background: Rectangle {
        radius: 4
        color: Utility.getAppHexColor("darkBackground")
        border.color: Utility.getAppHexColor("lightBackground")
    }

    onAboutToShow: pageLoader.active = true
    onClosed: {
        if (page)
            page.stop()
    }

    ScrollView {
        id: scroll
        objectName: "soundsScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        // Named rather than left to the scroll view's guess from its one
        // child, which stops once a second item joins it: the page's end,
        // below the first screen, stays reachable.
        contentHeight: pageLoader.item ? pageLoader.item.implicitHeight : 0

        Loader {
            id: pageLoader
            active: false
            width: scroll.availableWidth
            // Named by file: naming the type would compile the page with
            // the start page.
            source: "Sounds.qml"
            onLoaded: item.width = Qt.binding(() => scroll.availableWidth)
        }
    }
}
