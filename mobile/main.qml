// The full interface: one window framing the pages of the tool, with its tab
// bar, footer, drawer, message dialog and the connect screen over
// everything. Its dealings with the session are the SessionController's.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.uploadquestion 1.0
import Morvek.ruxo.utility 1.0

ApplicationWindow {
    id: appWindow
    objectName: "mainWindow"

    property ConfigParams mInfoConf: RuxoIf.infoConfig()
    // The session's state as the window's bindings read it.
    readonly property bool connected: RuxoIf.portConnected
    readonly property bool fwReadCorrectly: RuxoIf.fwReceived
    readonly property int notchLeft: controller.safeArea.left
    readonly property int notchRight: controller.safeArea.right
    readonly property int notchTop: controller.safeArea.top
    readonly property int notchBot: controller.safeArea.bottom
    readonly property bool mainIsHorizontal: width > height
    property alias mainSwipeView: swipeView

    // Tabs are as wide as if this many shared the bar, and at least 120.
    readonly property int tabsAcross: 8

    visible: true
    width: 500
    height: 850
    title: qsTr("Brindlow Tool")
    // A plain window: the default flags. Nothing built before the first
    // frame names a value of Qt's own enumerations: the first such name
    // looked up at run time indexes all of them (~6 M instructions).
    font.family: Qt.application.font.family
    font.pointSize: Qt.application.font.pointSize
    font.weight: Font.Normal

    SessionController {
        id: controller
        window: appWindow
        currentPage: swipeView.currentItem ? swipeView.currentItem.pageKey : ""
        rtIndex: currentPage === "rt" && rtSlot.item ? rtSlot.item.rtIndex : -1
        onConnectScreenWanted: open => connectScreen.opened = open
        onMessageWanted: (title, msg, richText) => appWindow.showMessage(title, msg, richText)
        onConfigTabsWanted: show => appWindow.showConfigTabs(show)
    }

    Component.onCompleted: {
        // A window loaded over a live link (switching interfaces) starts
        // with the link's state instead of waiting for its next change.
        connectScreen.opened = !RuxoIf.portConnected
        if (RuxoIf.fwReceived)
            showConfigTabs(RuxoIf.getFwSupportsConfiguration())
        if (!RuxoIf.preferences.isIntroDone())
            introWizard.openDialog()
        Utility.keepScreenOn(RuxoIf.preferences.keepScreenOn())
        Utility.allowScreenRotation(RuxoIf.preferences.getAllowScreenRotation())
        Utility.stopGnssForegroundService()
    }

    // Dialogs are built when first opened (DialogSlot); each keeps the
    // object name of its own file.

    // ----- Pages and tabs ---------------------------------------------------

    // A page of the tab bar, created when it is first shown and kept from
    // then on; its tab reads `title`. It is drawn only while it is current
    // or next to the current page (where a swipe shows it). A page is built
    // at once, so the first frame after the switch shows it; what takes
    // longer a page builds in the background itself. The pages are named
    // by file (they are in the module's file list, so the build still
    // checks that they exist): naming their types here would compile them
    // before the first frame.
    component PageSlot: Loader {
        id: pageSlot
        property string pageKey: ""
        property string title: ""
        readonly property bool isCurrent: SwipeView.isCurrentItem
        property bool wanted: isCurrent
        onIsCurrentChanged: if (isCurrent) wanted = true
        active: wanted
        visible: isCurrent || SwipeView.isNextItem || SwipeView.isPreviousItem
        // The current page, or a neighbour while a swipe or a switch moves
        // it into view.
        readonly property bool inView: isCurrent || (visible && x < swipeView.contentItem.contentX + swipeView.width
                                                     && x + width > swipeView.contentItem.contentX)
        // A page that opts in leaves the scene while out of view (as the
        // connect screen does): the scene keeps pictures of what it once
        // drew, its buttons' shadows some MB, for as long as an item is in
        // it, hidden or not. The page itself stays, with its state, and is
        // not visible then. Only for pages whose layouts keep a fixed set
        // of children: a layout renews its list of children when it is
        // polished, which only a window does, and one resized away from
        // the scene after losing a child lays out the lost child.
        property bool leavesSceneAway: false
        Binding {
            target: pageSlot.item
            property: "parent"
            value: pageSlot.inView ? pageSlot : null
            when: pageSlot.leavesSceneAway && pageSlot.item !== null
        }
        Binding {
            target: pageSlot.item
            property: "visible"
            value: pageSlot.inView
            when: pageSlot.leavesSceneAway && pageSlot.item !== null
        }
    }

    // A page's type is loaded when the page is first shown, not in the
    // background beforehand: its code is compiled into the program, and
    // loading it adds little to a first visit, while types loaded ahead
    // for tabs a ride never opens stayed in memory for good (some MB).
    property bool firstFrameShown: false
    // What the start-up builds under the connect screen once the first frame
    // is shown. On a first start the introduction opens over that screen:
    // its pages are built first, and this waits for the frame that shows
    // them.
    property bool coveredPartsWanted: false
    // The tab buttons, the footer's buttons and the menu drawer's entries:
    // made after the first frame while the connect screen covers them then,
    // at once where the window opens without it.
    readonly property bool chromeWanted: coveredPartsWanted || !connectScreen.opened

    // The start-up's frames, heard until what waits for them is made, not
    // on every frame after.
    Connections {
        target: appWindow
        enabled: !appWindow.coveredPartsWanted
        function onFrameSwapped() {
            // A turn later, as the start-up's own work after the first
            // frame: nothing of it holds up the frame's being shown (frames
            // swapped before then ask for the one call it makes).
            if (!appWindow.firstFrameShown)
                Qt.callLater(appWindow.afterFirstFrame)
            else
                Qt.callLater(appWindow.wantCoveredParts)
        }
    }

    function wantCoveredParts() {
        coveredPartsWanted = true
    }

    function afterFirstFrame() {
        firstFrameShown = true
        if (!introWizard.active)
            coveredPartsWanted = true
    }

    // "Motor Cfg" and "App Cfg". They stay when the
    // link drops and go when a controller's configurations cannot be read.
    property var configSlots: []

    Component {
        id: motorConfigSlot
        PageSlot {
            pageKey: "motorCfg"
            title: qsTr("Motor Cfg")
            source: "ConfigPageMotor.qml"
            onLoaded: {
                item.dialogParent = swipeView
                item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
            }
        }
    }

    Component {
        id: appConfigSlot
        PageSlot {
            pageKey: "appCfg"
            title: qsTr("App Cfg")
            source: "ConfigPageApp.qml"
            onLoaded: {
                item.dialogParent = swipeView
                item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
            }
        }
    }

    // "Custom Cfg": shown while the connected controller has a custom
    // configuration, titled with its name.
    property var customConfigSlot: null

    Component {
        id: customConfigSlotComponent
        PageSlot {
            pageKey: "customCfg"
            source: "ConfigPageCustom.qml"
            onLoaded: {
                item.dialogParent = swipeView
                item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
                item.reloadConfig()
            }
        }
    }

    function updateConfCustom() {
        const conf = RuxoIf.isPortConnected() ? RuxoIf.customConfig(0) : null
        if (conf !== null && customConfigSlot === null) {
            customConfigSlot = customConfigSlotComponent.createObject(swipeView)
            swipeView.insertItem(Math.min(4, swipeView.count), customConfigSlot)
        } else if (conf === null && customConfigSlot !== null) {
            swipeView.removeItem(customConfigSlot)
            customConfigSlot = null
        }
        if (customConfigSlot !== null) {
            // The controller's own name for it: no markup of it is read.
            customConfigSlot.title = conf.getLongName("hw_name").replace(/</g, "\u2039")
            if (customConfigSlot.item)
                customConfigSlot.item.reloadConfig()
        }
    }

    Connections {
        target: RuxoIf
        function onCustomConfigLoadDone() {
            appWindow.updateConfCustom()
        }
        function onFwRxChanged(rx, limited) {
            if (!rx)
                appWindow.updateConfCustom()
            appWindow.updateHwAppUi()
        }
        function onQmlLoadDone() {
            if (RuxoIf.preferences.askQmlLoad())
                loadQmlDialog.built().dialog.open()
            else
                appWindow.updateHwAppUi()
        }
        function onConfigMigrationOffered() {
            configMigrationDialog.openDialog()
        }
    }

    // Asks whether settings a firmware update reset are put back.
    DialogSlot {
        id: configMigrationDialog
        objectName: "configMigrationLoader"
        source: "ConfigMigrationDialog.qml"
        onLoaded: {
            item.objectName = "configMigration"
            item.dialogParent = swipeView
        }
    }

    // ----- The controller's own pages -----------------------------------------

    // The QML a controller brings for its hardware ("HwUi") and its app
    // ("AppUi"), each in a page of its own at index 1, and the pages of its
    // further packages after the app's.
    property var hwUiPage: null
    property var appUiPage: null
    property var hwUiObj: null
    property var appUiObj: null

    Component {
        id: controllerUiPage
        Page {
            property string pageKey: "controllerUi"
            property alias host: uiHost
            clip: true
            Item {
                id: uiHost
                anchors.fill: parent
                property var tabBarItem: tabBar
                property var swipeViewItem: swipeView
            }
        }
    }

    // The tabs of a board's further packages (PackageTabs.qml): made with
    // the chrome, or when first wanted, named by file (compiled then too).
    Loader {
        id: packageTabsLoader
        active: appWindow.chromeWanted
        source: "PackageTabs.qml"
        onLoaded: {
            item.objectName = "packageTabs"
            item.swipeView = swipeView
        }
    }

    function packageTabs() {
        packageTabsLoader.active = true
        return packageTabsLoader.item
    }

    // One controller page: made from `qml` at index 1 with the page's own
    // `tabTitle`, else `title`; a page that does not compile stays empty
    // and its error goes to the log.
    function showControllerUi(qml, fileName, fullscreen, title) {
        const page = controllerUiPage.createObject(swipeView)
        page.title = title
        swipeView.insertItem(1, page)
        if (fullscreen) {
            swipeView.interactive = false
            appWindow.header.visible = false
            tabBar.enabled = false
        }
        let obj = null
        try {
            obj = Qt.createQmlObject(qml, page.host, fileName)
            // It fills its tab: made without a size of its own it would be
            // drawn collapsed in the corner.
            if (obj && obj.anchors !== undefined)
                obj.anchors.fill = page.host
        } catch (error) {
            console.log("The controller's " + fileName + " did not load: " + error)
        }
        if (obj && obj.tabTitle !== undefined && obj.tabTitle !== "")
            page.title = obj.tabTitle
        if (fullscreen) {
            swipeView.currentIndex = 0
            swipeView.currentIndex = 1
        }
        return { page: page, obj: obj }
    }

    function updateHwAppUi() {
        packageTabs().clear()
        // Removing a page from the view destroys it with the QML inside.
        if (hwUiPage)
            swipeView.removeItem(hwUiPage)
        if (appUiPage)
            swipeView.removeItem(appUiPage)
        hwUiPage = null
        appUiPage = null
        hwUiObj = null
        appUiObj = null
        swipeView.interactive = true
        appWindow.header.visible = true
        tabBar.enabled = true

        const content = RuxoIf.deviceContent
        const fw = RuxoIf.getLastFwRxParams()
        if (RuxoIf.isPortConnected() && content.qmlHwLoaded()) {
            const hw = showControllerUi(content.qmlHw(), "HwUi", fw.qmlHwFullscreen, "HwUi")
            hwUiPage = hw.page
            hwUiObj = hw.obj
        }
        if (RuxoIf.isPortConnected() && content.qmlAppLoaded()) {
            // Named after the first package, as the further packages' tabs
            // are (its file name read as "APPUI").
            const name = content.qmlAppName(0)
            const app = showControllerUi(content.qmlApp(), "AppUi", fw.qmlAppFullscreen, name !== "" ? name : "App")
            appUiPage = app.page
            appUiObj = app.obj
            packageTabs().showFromRuxo(RuxoIf, 2)
        }
    }

    function showConfigTabs(show) {
        if (show && configSlots.length === 0) {
            // At the fifth place (after Start, RT Data, BMS and Profiles),
            // or last while fewer tabs precede them.
            const at = Math.min(4, swipeView.count)
            const slots = [motorConfigSlot.createObject(swipeView), appConfigSlot.createObject(swipeView)]
            for (let i = 0; i < slots.length; i++)
                swipeView.insertItem(at + i, slots[i])
            configSlots = slots
        } else if (!show && configSlots.length > 0) {
            // Removing an item from the view destroys it.
            for (let i = 0; i < configSlots.length; i++)
                swipeView.removeItem(configSlots[i])
            configSlots = []
        }
    }

    header: Rectangle {
        color: Utility.getAppHexColor("lightestBackground")
        height: tabBar.implicitHeight + appWindow.notchTop

        TabBar {
            id: tabBar
            objectName: "tabBar"
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            currentIndex: swipeView.currentIndex
            background: Rectangle { color: Utility.getAppHexColor("lightBackground") }

            // A resize changes the tabs' widths but not how far the bar is
            // scrolled, which could leave the current tab out of view: it is
            // brought back once the tabs have their new widths.
            onWidthChanged: Qt.callLater(keepCurrentTabInView)
            function keepCurrentTabInView() {
                if (!appWindow.firstFrameShown || currentIndex < 0)
                    return
                // The tabs' places as their new widths give them, not as
                // the next frame would lay them out.
                const view = contentItem
                view.forceLayout()
                const tab = itemAt(currentIndex)
                if (!tab)
                    return // the tabs are made with the chrome
                if (tab.x < view.contentX)
                    view.contentX = tab.x
                else if (tab.x + tab.width > view.contentX + view.width)
                    view.contentX = tab.x + tab.width - view.width
            }

            Repeater {
                model: appWindow.chromeWanted ? swipeView.count : 0

                TabButton {
                    id: tabButton
                    required property int index
                    // The bar spans the window; its own width would depend on its
                    // tabs. Never narrower than the title: the bar scrolls.
                    width: Math.max(120, implicitWidth, appWindow.width / appWindow.tabsAcross)
                    // Read again when a page is inserted before this one.
                    text: swipeView.contentChildren.length > index ? swipeView.contentChildren[index].title : ""

                    background: Item {
                        implicitHeight: tabButton.Material.touchTarget

                        FirstTouchRipple {
                            anchors.fill: parent
                            button: tabButton
                        }
                    }
                }
            }
        }
    }

    SwipeView {
        id: swipeView
        objectName: "swipeView"
        anchors.fill: parent
        anchors.leftMargin: appWindow.notchLeft * 0.75
        anchors.rightMargin: appWindow.notchRight * 0.75
        currentIndex: tabBar.currentIndex
        clip: true

        contentItem: ListView {
            model: swipeView.contentModel
            interactive: swipeView.interactive
            currentIndex: swipeView.currentIndex
            spacing: swipeView.spacing
            orientation: swipeView.orientation
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            highlightRangeMode: ListView.StrictlyEnforceRange
            preferredHighlightBegin: 0
            preferredHighlightEnd: 0
            highlightMoveDuration: 250
            maximumFlickVelocity: 8 * (swipeView.horizontal ? width : height)
        }

        PageSlot {
            id: startSlot
            pageKey: "start"
            title: qsTr("Start")
            // Beside the realtime tab, out of view, all day long.
            leavesSceneAway: true
            // Current from the start: built in the background once the
            // first frame is shown (under the connect screen, which covers
            // it then), not before it.
            active: wanted && appWindow.coveredPartsWanted
            asynchronous: true
            source: "StartPage.qml"
            onLoaded: {
                item.dialogParent = swipeView
                item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
                item.insetLeft = Qt.binding(() => appWindow.notchLeft)
                item.insetRight = Qt.binding(() => appWindow.notchRight)
                item.requestConnect.connect(() => connectScreen.opened = true)
                item.requestOpenControls.connect(() => controlsDialog.openDialog())
                item.requestOpenMultiSettings.connect(() => multiSettings.openDialog())
            }
        }

        PageSlot {
            id: rtSlot
            pageKey: "rt"
            title: qsTr("RT Data")
            source: "RtDataPages.qml"
            onLoaded: {
                item.dialogParent = swipeView
                item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
                item.updateData = Qt.binding(() => rtSlot.isCurrent)
            }
        }

        PageSlot {
            pageKey: "bms"
            title: qsTr("BMS")
            source: "BMS.qml"
            onLoaded: item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
        }

        PageSlot {
            pageKey: "profiles"
            title: qsTr("Profiles")
            source: "Profiles.qml"
            onLoaded: {
                item.dialogParent = swipeView
                item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
            }
        }

        PageSlot {
            pageKey: "terminal"
            title: qsTr("Terminal")
            source: "Terminal.qml"
            onLoaded: {
                item.insetLeft = Qt.binding(() => appWindow.notchLeft)
                item.insetRight = Qt.binding(() => appWindow.notchRight)
                item.insetBottom = Qt.binding(() => appWindow.notchBot)
            }
        }

        // "LispBM": the script workbench; its statistics poll only while it is current.
        PageSlot {
            id: lispSlot
            pageKey: "lisp"
            title: qsTr("LispBM")
            source: "Lisp.qml"
            onLoaded: item.shown = Qt.binding(() => lispSlot.isCurrent)
        }

        // "Logs": the logs on the controller and on this machine, and their analysis.
        PageSlot {
            id: logsSlot
            pageKey: "logs"
            title: qsTr("Logs")
            source: "LogAnalysis.qml"
            onLoaded: {
                item.shown = Qt.binding(() => logsSlot.isCurrent)
                item.dialogParent = swipeView
                item.isHorizontal = Qt.binding(() => appWindow.mainIsHorizontal)
            }
        }

        // The last tab: the inputs and sensors, read only while it is current.
        PageSlot {
            id: inputsSlot
            pageKey: "inputs"
            title: qsTr("Inputs")
            source: "HwInputs.qml"
            onLoaded: item.updateData = Qt.binding(() => inputsSlot.isCurrent)
        }
    }

    // Manual motor control, over the pages.
    DialogSlot {
        id: controlsDialog
        objectName: "controlsLoader"
        source: "Controls.qml"
        onLoaded: {
            item.objectName = "controls"
            item.dialogParent = swipeView
            item.parentWidth = Qt.binding(() => appWindow.width)
            item.parentHeight = Qt.binding(() => swipeView.height)
            item.insetLeft = Qt.binding(() => appWindow.notchLeft)
            item.insetRight = Qt.binding(() => appWindow.notchRight)
        }
    }

    // ----- Footer -----------------------------------------------------------

    footer: Rectangle {
        id: connectedRect
        objectName: "footer"
        height: 35 + appWindow.notchBot
        color: !controller.statusShown ? Utility.getAppHexColor("lightBackground")
                                       : Utility.getAppHexColor(controller.statusGood ? "lightAccent" : "red")

        Behavior on color {
            ColorAnimation { duration: 200 }
        }

        Rectangle {
            width: parent.width
            height: parent.height / 2
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#15FFFFFF" }
                GradientStop { position: 0.3; color: "#04FFFFFF" }
                GradientStop { position: 1.0; color: "#00FFFFFF" }
            }
        }

        // The menu and CAN buttons and the status line (FooterBar.qml).
        Loader {
            anchors.fill: parent
            anchors.bottomMargin: appWindow.notchBot
            active: appWindow.chromeWanted
            source: "FooterBar.qml"
            onLoaded: {
                item.statusText = Qt.binding(() => controller.footerText)
                item.menuClicked.connect(() => drawer.visible ? drawer.close() : drawer.open())
                item.canClicked.connect(() => {
                    const canDrawer = canDrawerLoader.item
                    canDrawer.visible ? canDrawer.close() : canDrawer.open()
                })
            }
        }
    }

    // ----- Drawer -----------------------------------------------------------

    Drawer {
        id: drawer
        objectName: "menuDrawer"
        // At the left edge (the default).
        // Half the window, but never so narrow that an entry's text is cut
        // short ("Simple interface (preview)" on a 400 px phone), nor wider
        // than a menu needs on a wide screen (half of it spread the entries
        // and the logo over 680 px).
        readonly property real widest: 360
        width: Math.min(Math.max(Math.min(0.5 * appWindow.width, 0.75 * appWindow.height, widest),
                                 drawerMenu.neededWidth + leftPadding + rightPadding),
                        0.9 * appWindow.width)
        y: appWindow.mainIsHorizontal ? 0 : appWindow.header.height
        height: appWindow.mainIsHorizontal ? appWindow.height
                                           : appWindow.height - appWindow.header.height - appWindow.footer.height
        dragMargin: 20
        // Draggable open only while the connect screen is away.
        interactive: !connectScreen.opened
        Overlay.modal: Rectangle { color: "#AA000000" }

        // The entries (MenuDrawerContent.qml).
        Loader {
            id: drawerMenu
            // The widest entry with the scroll view's own padding.
            readonly property real neededWidth: item ? item.neededWidth : 0
            anchors.fill: parent
            active: appWindow.chromeWanted
            source: "MenuDrawerContent.qml"
            onLoaded: {
                item.connected = Qt.binding(() => appWindow.connected)
                item.horizontal = Qt.binding(() => appWindow.mainIsHorizontal)
                item.drawerWidth = Qt.binding(() => drawer.width)
                item.drawerHeight = Qt.binding(() => drawer.height)
                item.closeWanted.connect(() => drawer.close())
                item.connectWanted.connect(() => connectScreen.opened = true)
                item.settingsWanted.connect(() => {
                    settingsLoader.openWhenLoaded = true
                    settingsLoader.active = true
                    if (settingsLoader.item)
                        settingsLoader.openNow()
                })
            }
        }
    }

    // ----- Preferences, multi-controller set-up and the introduction -------

    // Built when first asked for.
    Loader {
        id: settingsLoader
        objectName: "settingsLoader"
        property bool openWhenLoaded: false
        function openNow() {
            openWhenLoaded = false
            item.openDialog()
        }
        active: false
        asynchronous: true
        source: "Settings.qml"
        onLoaded: {
            item.dialogParent = swipeView
            if (openWhenLoaded)
                openNow()
        }
    }

    DialogSlot {
        id: multiSettings
        objectName: "multiSettingsLoader"
        source: "MultiSettings.qml"
        onLoaded: {
            item.dialogParent = swipeView
            item.notchLeft = Qt.binding(() => appWindow.notchLeft)
            item.notchRight = Qt.binding(() => appWindow.notchRight)
        }
    }

    // A newer build, or what changed since the last one; checks start 4 s
    // after the window opens. Made with the chrome, named by file (its QML
    // is compiled then too): nothing of it shows before its first check.
    Loader {
        objectName: "updateNoticeLoader"
        active: appWindow.chromeWanted
        source: "UpdateNotice.qml"
        onLoaded: item.dialogParent = swipeView
    }

    // Opened at start until the user has been through it once; what it
    // shows is built after the first frame, which its fade-in leaves clear.
    DialogSlot {
        id: introWizard
        objectName: "setupWizardIntroLoader"
        source: "SetupWizardIntro.qml"
        onLoaded: {
            item.contentWanted = Qt.binding(() => appWindow.firstFrameShown)
            item.dialogParent = swipeView
            item.notchLeft = Qt.binding(() => appWindow.notchLeft)
            item.notchRight = Qt.binding(() => appWindow.notchRight)
        }
    }

    // ----- CAN drawer ---------------------------------------------------------

    // Made with the footer's button that opens it (`chromeWanted`): the
    // connect screen covers the window in the first frame, and the drawer
    // opens by dragging only once that screen is away.
    Loader {
        id: canDrawerLoader
        active: appWindow.chromeWanted
        sourceComponent: canDrawerComponent
    }

    Component {
        id: canDrawerComponent

        Drawer {
            id: canDrawer
            objectName: "canDrawer"
            // Placed against the window as a drawer declared in it is.
            parent: appWindow.Overlay.overlay
            edge: Qt.RightEdge
            width: Math.min(0.6 * appWindow.width, 0.8 * appWindow.height)
            // Between header and footer in portrait, as the left drawer: the
            // same expressions, not bound to the left drawer's own (a drawer
            // does not tell when its place changes).
            y: appWindow.mainIsHorizontal ? 0 : appWindow.header.height
            height: appWindow.mainIsHorizontal ? appWindow.height
                                               : appWindow.height - appWindow.header.height - appWindow.footer.height
            dragMargin: 20
            interactive: !connectScreen.opened
            Overlay.modal: Rectangle { color: "#AA000000" }

            onVisibleChanged: {
                if (visible)
                    canLoader.active = true
                if (visible && canLoader.item)
                    canLoader.item.scanIfEmpty()
            }

            // Built when the drawer first opens.
            Loader {
                id: canLoader
                anchors.fill: parent
                active: false
                asynchronous: true
                source: "CanScreen.qml"
                onLoaded: {
                    item.dialogParent = swipeView
                    if (canDrawer.visible)
                        item.scanIfEmpty()
                }
            }
        }
    }

    // ----- Bluetooth LE reconnection -----------------------------------------

    // A Bluetooth LE link that dropped by itself is tried again once a
    // second, at most five times, until the firmware answers.
    property int bleTrysLeft: 0

    Timer {
        id: bleRetryTimer
        objectName: "bleRetryTimer"
        interval: 1000
        repeat: true
        onTriggered: {
            if (appWindow.bleTrysLeft < 1 || appWindow.fwReadCorrectly) {
                stop()
                if (!appWindow.connected)
                    connectScreen.opened = true
                return
            }
            if (RuxoIf.rememberedLinks.getLastBleAddr() !== "")
                RuxoIf.connectBle(RuxoIf.rememberedLinks.getLastBleAddr())
            appWindow.bleTrysLeft--
        }
    }

    Connections {
        target: RuxoIf
        function onUnintentionalBleDisconnect() {
            appWindow.bleTrysLeft = 5
            bleRetryTimer.restart()
        }
    }

    // ----- Connect screen ---------------------------------------------------

    Rectangle {
        id: connectShade
        objectName: "connectShade"
        parent: appWindow.Overlay.overlay ? appWindow.Overlay.overlay : appWindow.contentItem
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, Math.min(Math.max(1 - connectScreen.y / Math.max(height, 1), 0), 1))
        // While the screen is up or sliding away. Parked, its place follows
        // the window's height: a taller window moves it down too, which is
        // no slide and must not darken the pages. Up, it stays even where
        // the logo is dragged to the bottom or past it: out of the scene,
        // the logo would never hear its release.
        visible: connectScreen.opened || (connectScreen.closing && connectScreen.y < height)

        // Out of the scene while the screen is away: the scene keeps pictures
        // of what it once drew (its raised buttons' shadows, some MB) for
        // as long as an item is in it, hidden or not. The screen itself
        // stays, with its state, its scans and its dialogs.
        Item {
            id: connectScreenHolder
            parent: connectShade.visible ? connectShade : null
            width: connectShade.width
            height: connectShade.height

            ConnectScreen {
                id: connectScreen
                objectName: "connectScreen"
                width: parent.width
                height: parent.height
                opened: true
                fullLogo: true
                dialogParent: swipeView

                Component.onCompleted: startBleScan(false)

                onYChanged: {
                    if (opened)
                        drawer.close()
                }
            }
        }
    }

    // ----- Questions and messages ------------------------------------------

    // A dialog over the pages built the first time it is wanted and kept
    // from then on. Its file is named, not its type, so its QML is compiled
    // only then too.
    component WindowDialog: Loader {
        property string file: ""
        function built() {
            if (!item)
                setSource(file, { dialogParent: swipeView })
            return item
        }
    }

    // Whether to load the interface a controller brings along.
    WindowDialog {
        id: loadQmlDialog
        objectName: "loadQmlLoader"
        file: "LoadQmlDialog.qml"
        onLoaded: item.loadWanted.connect(appWindow.updateHwAppUi)
    }

    // A running upload waits for the answer.
    WindowDialog {
        id: uploadQuestionDialog
        objectName: "uploadQuestionLoader"
        file: "UploadQuestionDialog.qml"
    }

    Connections {
        target: UploadQuestion
        function onAsked(title, text) {
            uploadQuestionDialog.built().ask(title, text)
        }
    }

    WindowDialog {
        id: messageDialog
        objectName: "messageLoader"
        file: "MessageDialog.qml"
        onLoaded: {
            item.notchLeft = Qt.binding(() => appWindow.notchLeft)
            item.notchRight = Qt.binding(() => appWindow.notchRight)
            item.notchTop = Qt.binding(() => appWindow.notchTop)
            item.notchBot = Qt.binding(() => appWindow.notchBot)
        }
    }

    function showMessage(title, msg, richText) {
        messageDialog.built().show(title, msg, richText)
    }
}
