// The pages of a board's further packages as tabs of the main window: one
// tab for the page of every package after the first, taken away again on
// the next update. Pages come from the board: each fills its tab, and one
// that does not load says so on its tab and writes why to the console.
import QtQuick
import QtQuick.Controls

import Morvek.ruxo.utility 1.0

QtObject {
    id: tabs

    property var swipeView: null
    // With a tab bar the tabs get buttons of their own; without one (a bar
    // that follows the view's pages) they carry their title on the page.
    property var tabBar: null
    property real buttonWidth: 0
    property var shown: []

    readonly property Component pageComponent: Component {
        Page {
            id: packagePage
            property string pageKey: "package"
            property alias host: hostItem
            property bool failed: false
            visible: false
            // A page drawn larger than its tab stays within it.
            clip: true

            Item {
                id: hostItem
                anchors.fill: parent
                property var tabBarItem: null
                property var swipeViewItem: null
            }

            Label {
                objectName: "packagePageFailed"
                anchors.fill: parent
                anchors.margins: 20
                visible: packagePage.failed
                text: qsTr("This package's page did not load.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Utility.getAppHexColor("lightText")
            }
        }
    }

    readonly property Component buttonComponent: Component {
        TabButton {
            text: "App"
        }
    }

    function clear() {
        for (let i = 0; i < shown.length; i++) {
            const entry = shown[i]
            if (entry.ui)
                entry.ui.destroy()
            if (swipeView)
                swipeView.removeItem(entry.page)
            if (entry.button && tabBar)
                tabBar.removeItem(entry.button)
            if (entry.page)
                entry.page.destroy()
            if (entry.button)
                entry.button.destroy()
        }
        shown = []
    }

    function show(sources, names, insertAt) {
        clear()
        const added = []
        for (let i = 0; i < sources.length; i++) {
            const page = pageComponent.createObject(swipeView)
            page.host.tabBarItem = tabBar
            page.host.swipeViewItem = swipeView
            const button = tabBar ? buttonComponent.createObject(tabBar) : null
            if (button && buttonWidth > 0)
                button.width = buttonWidth
            const name = i < names.length ? names[i] : ""
            let ui = null
            try {
                ui = Qt.createQmlObject(sources[i], page.host, "PkgUi" + i)
                // Made without a size of its own, it would be drawn
                // collapsed in the tab's corner.
                if (ui && ui.anchors !== undefined)
                    ui.anchors.fill = page.host
            } catch (error) {
                console.log("PackageTabs: the page of " + name + " did not load: " + error)
            }
            page.failed = ui === null
            let title = "App " + (i + 2)
            if (ui && ui.tabTitle !== undefined && ui.tabTitle !== "")
                title = ui.tabTitle
            else if (name !== "")
                title = name
            page.title = title
            if (button)
                button.text = title
            swipeView.insertItem(insertAt + i, page)
            if (button)
                tabBar.insertItem(insertAt + i, button)
            page.visible = true
            added.push({ page: page, button: button, ui: ui })
        }
        shown = added
    }

    function showFromRuxo(ruxoIf, insertAt) {
        const content = ruxoIf.deviceContent
        const sources = []
        const names = []
        for (let i = 1; i < content.qmlAppCount(); i++) {
            sources.push(content.qmlAppAt(i))
            names.push(content.qmlAppName(i))
        }
        show(sources, names, insertAt)
    }
}
