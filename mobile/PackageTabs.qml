// The pages of a board's further packages as tabs of the main window: one
// tab for the page of every package after the first, taken away again on
// the next update. Pages come from the board: one that does not load
// leaves its tab empty and writes why to the console.
import QtQuick
import QtQuick.Controls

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
            property string pageKey: "package"
            property alias host: hostItem
            visible: false

            Item {
                id: hostItem
                anchors.fill: parent
                property var tabBarItem: null
                property var swipeViewItem: null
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
            } catch (error) {
                console.log("PackageTabs: the page of " + name + " did not load: " + error)
            }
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
