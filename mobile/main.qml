// The full interface: one window framing every page of the tool, with its
// tab bar, footer, drawers, dialogs and the connect screen over everything.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.utility 1.0

import "Polling.js" as Polling

ApplicationWindow {
    id: appWindow
    objectName: "mainWindow"

    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mMcConf: RuxoIf.mcConfig()
    property ConfigParams mAppConf: RuxoIf.appConfig()
    property ConfigParams mInfoConf: RuxoIf.infoConfig()
    property bool connected: false
    property bool fwReadCorrectly: false
    property int notchLeft: 0
    property int notchRight: 0
    property int notchTop: 0
    property int notchBot: 0
    property int sidePadLeft: 0
    property int sidePadRight: 0
    property bool mainIsHorizontal: width > height
    property var hwUiObj: 0
    property var appUiObj: 0

    property bool mcConfRx: false
    property bool appConfRx: false
    property int trysLeft: 0

    // Tabs added with the connected controller: key -> {page, tab}.
    property var addedTabs: ({})
    property alias mainSwipeView: swipeView

    readonly property int statusShowMs: 1600

    visible: true
    width: 500
    height: 850
    title: qsTr("Brindlow Tool")
    flags: Qt.Window
    font.family: Qt.application.font.family
    font.pointSize: Qt.application.font.pointSize
    font.weight: Font.Normal

    // ----- Safe area and start-up ------------------------------------------

    function updateNotch() {
        sidePadLeft = appWindow.leftPadding === undefined ? 0 : appWindow.leftPadding
        sidePadRight = appWindow.rightPadding === undefined ? 0 : appWindow.rightPadding
        var m = Utility.getSafeAreaMargins(appWindow)
        notchTop = m.top
        notchLeft = m.left
        notchRight = m.right
        notchBot = m.bottom
    }

    Timer {
        interval: 100
        repeat: true
        running: true
        onTriggered: {
            Utility.matchScreenOrientation(appWindow)
            appWindow.updateNotch()
        }
    }

    // The session grows with later work: operations it does not offer yet
    // are skipped (and the behaviour that needs them waits for them).
    function sessionHas(name) {
        return typeof RuxoIf[name] === "function"
    }

    Component.onCompleted: {
        // A window loaded over a live link (switching interfaces) starts
        // with the link's state instead of waiting for its next change.
        connected = RuxoIf.isPortConnected()
        fwReadCorrectly = connected && RuxoIf.fwRx()
        connectScreen.opened = !connected
        if (sessionHas("isIntroDone") && !RuxoIf.isIntroDone() && QmlUi.hasPage("SetupWizardIntro"))
            introLoader.active = true
        updateNotch()
        if (sessionHas("keepScreenOn"))
            Utility.keepScreenOn(RuxoIf.keepScreenOn())
        if (sessionHas("getAllowScreenRotation"))
            Utility.allowScreenRotation(RuxoIf.getAllowScreenRotation())
        Utility.stopGnssForegroundService()
        addBaseTabs()
    }

    // Dialogs the start page opens; each comes with its own work.
    Loader {
        id: controlsLoader
        active: QmlUi.hasPage("Controls")
        source: "Controls.qml"
    }

    Loader {
        id: multiSettingsLoader
        active: QmlUi.hasPage("MultiSettings")
        source: "MultiSettings.qml"
    }

    Loader {
        id: introLoader
        active: false
        source: "SetupWizardIntro.qml"
        onLoaded: item.open()
    }

    // ----- Pages and tabs ---------------------------------------------------

    // The pages of the tab bar in order; a page whose file is not part of
    // this build is not shown.
    readonly property var baseTabs: [
        { key: "start", title: qsTr("Start"), file: "StartPage" },
        // The realtime pages' vertical swipe view; it offers `rtIndex`.
        { key: "rt", title: qsTr("RT Data"), file: "RtDataPages" },
        { key: "bms", title: qsTr("BMS"), file: "BMS" },
        { key: "profiles", title: qsTr("Profiles"), file: "Profiles" },
        { key: "terminal", title: qsTr("Terminal"), file: "Terminal" },
        { key: "lisp", title: qsTr("LispBM"), file: "Lisp" },
        { key: "logs", title: qsTr("Logs"), file: "LogAnalysis" },
        { key: "inputs", title: qsTr("Inputs"), file: "HwInputs" }
    ]

    Component {
        id: pageComponent

        Loader {
            property string pageKey: ""
            property string file: ""
            property bool isCurrent: SwipeView.isCurrentItem
            asynchronous: true
            source: file + ".qml"
            onLoaded: {
                if (item.dialogParent !== undefined)
                    item.dialogParent = swipeView
                if (item.isHorizontal !== undefined)
                    item.isHorizontal = Qt.binding(function () { return appWindow.mainIsHorizontal })
                if (item.updateData !== undefined)
                    item.updateData = Qt.binding(function () { return isCurrent })
                if (item.requestConnect !== undefined)
                    item.requestConnect.connect(function () { connectScreen.opened = true })
                if (item.requestOpenControls !== undefined && controlsLoader.item)
                    item.requestOpenControls.connect(function () { controlsLoader.item.openDialog() })
                if (item.requestOpenMultiSettings !== undefined && multiSettingsLoader.item)
                    item.requestOpenMultiSettings.connect(function () { multiSettingsLoader.item.openDialog() })
            }
        }
    }

    Component {
        id: tabComponent

        TabButton {
            width: appWindow.tabWidth()
        }
    }

    function tabWidth() {
        var added = Object.keys(addedTabs).length
        return Math.max(120, tabBar.width / (8 + added))
    }

    function addTab(key, title, file, index) {
        if (!QmlUi.hasPage(file))
            return false
        var page = pageComponent.createObject(swipeView, { pageKey: key, file: file })
        var tab = tabComponent.createObject(tabBar, { text: title })
        swipeView.insertItem(index, page)
        tabBar.insertItem(index, tab)
        return true
    }

    function addBaseTabs() {
        for (var i = 0; i < baseTabs.length; i++)
            addTab(baseTabs[i].key, baseTabs[i].title, baseTabs[i].file, swipeView.count)
    }

    // Shows a controller tab at index (once its page exists), or takes it away.
    function showControllerTab(key, title, file, index, show) {
        var t = addedTabs[key]
        if (show && !t && QmlUi.hasPage(file)) {
            var at = Math.min(index, swipeView.count)
            if (addTab(key, title, file, at)) {
                addedTabs[key] = { page: swipeView.itemAt(at), tab: tabBar.itemAt(at) }
                addedTabsChanged()
            }
        } else if (!show && t) {
            removeAddedTab(key)
        }
    }

    function removeAddedTab(key) {
        var t = addedTabs[key]
        if (!t)
            return
        // Removing an item from a container destroys it.
        swipeView.removeItem(t.page)
        tabBar.removeItem(t.tab)
        delete addedTabs[key]
        addedTabsChanged()
    }

    // The key of the page in view, and the realtime page's inner index.
    function currentPageKey() {
        var item = swipeView.currentItem
        return item && item.pageKey !== undefined ? item.pageKey : ""
    }

    function currentRtIndex() {
        var item = swipeView.currentItem
        if (!item || item.pageKey !== "rt")
            return -1
        return item.item && item.item.rtIndex !== undefined ? item.item.rtIndex : 1
    }

    // 1 for each of the controller-QML tabs shown before "RT Data".
    function indexOffset() {
        return (addedTabs["hwUi"] ? 1 : 0) + (addedTabs["appUi"] ? 1 : 0)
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
            anchors.leftMargin: appWindow.sidePadLeft
            anchors.rightMargin: appWindow.sidePadRight
            currentIndex: swipeView.currentIndex
            background: Rectangle { color: Utility.getAppHexColor("lightBackground") }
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
            maximumFlickVelocity: 8 * (swipeView.orientation === Qt.Horizontal ? width : height)
        }
    }

    // ----- Footer -----------------------------------------------------------

    footer: Rectangle {
        id: connectedRect
        objectName: "footer"
        height: 35 + appWindow.notchBot
        color: Utility.getAppHexColor("lightBackground")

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

        RowLayout {
            anchors.fill: parent
            anchors.bottomMargin: appWindow.notchBot
            spacing: 0

            ToolButton {
                Layout.preferredWidth: 70
                Layout.fillHeight: true
                icon.source: "qrc" + Utility.getThemePath() + "icons/Settings-96.png"
                icon.color: "transparent"
                onClicked: drawer.visible ? drawer.close() : drawer.open()
            }

            Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("darkBackground") }
            Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("lightestBackground") }

            Text {
                id: connectedText
                objectName: "statusText"
                Layout.fillWidth: true
                Layout.fillHeight: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: RuxoIf.getConnectedPortName()
            }

            Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("darkBackground") }
            Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("lightestBackground") }

            ToolButton {
                Layout.preferredWidth: 70
                Layout.fillHeight: true
                // The CAN bus list comes with its own page.
                enabled: canDrawerLoader.active
                icon.source: "qrc" + Utility.getThemePath() + "icons/can_off.png"
                icon.color: "transparent"
                onClicked: {
                    if (canDrawerLoader.item)
                        canDrawerLoader.item.visible ? canDrawerLoader.item.close() : canDrawerLoader.item.open()
                }
            }
        }
    }

    // ----- Drawers ----------------------------------------------------------

    Drawer {
        id: drawer
        objectName: "menuDrawer"
        edge: Qt.LeftEdge
        width: Math.min(0.5 * appWindow.width, 0.75 * appWindow.height)
        y: appWindow.mainIsHorizontal ? 0 : appWindow.header.height
        height: appWindow.mainIsHorizontal ? appWindow.height
                                           : appWindow.height - appWindow.header.height - appWindow.footer.height
        dragMargin: 20
        interactive: false
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 0.8 * Math.min(drawer.width, drawer.height)
                Layout.preferredHeight: Layout.preferredWidth
                fillMode: Image.PreserveAspectFit
                mipmap: true
                source: "qrc" + Utility.getThemePath() + "/logo.png"
            }

            Button {
                objectName: "connectButton"
                Layout.fillWidth: true
                flat: true
                text: appWindow.connected ? qsTr("Disconnect") : qsTr("Connect")
                onClicked: {
                    if (appWindow.connected)
                        RuxoIf.disconnectPort()
                    else
                        connectScreen.opened = true
                    drawer.close()
                }
            }

            Item { Layout.fillHeight: true }

            Button {
                Layout.fillWidth: true
                flat: true
                visible: QmlUi.hasPage("Settings")
                text: qsTr("Settings")
                onClicked: drawer.close()
            }

            Button {
                objectName: "simpleUiButton"
                Layout.fillWidth: true
                flat: true
                visible: QmlUi.hasPage("simple/Simple")
                text: qsTr("Simple interface (preview)")
                onClicked: {
                    drawer.close()
                    QmlUi.switchUi(true)
                }
            }

            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("About")
                onClicked: RuxoIf.emitMessageDialog(qsTr("About"), Utility.aboutText(), true, true)
            }

            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("Changelog")
                onClicked: RuxoIf.emitMessageDialog(qsTr("Brindlow Tool Changelog"), Utility.ruxoToolChangeLog(), true, false)
            }

            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("License")
                onClicked: RuxoIf.emitMessageDialog(mInfoConf.getLongName("gpl_text"),
                                                    mInfoConf.getDescription("gpl_text"), true, true)
            }

            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("Privacy Policy")
                onClicked: Qt.openUrlExternally("https://brindlow.org/privacy")
            }
        }
    }

    Loader {
        id: canDrawerLoader
        active: QmlUi.hasPage("CanScreen")
        asynchronous: true
        sourceComponent: Drawer {
            edge: Qt.RightEdge
            width: Math.min(0.6 * appWindow.width, 0.8 * appWindow.height)
            y: appWindow.mainIsHorizontal ? 0 : appWindow.header.height
            height: appWindow.mainIsHorizontal ? appWindow.height
                                               : appWindow.height - appWindow.header.height - appWindow.footer.height
            dragMargin: 20
            interactive: false
            Overlay.modal: Rectangle { color: "#AA000000" }

            Loader {
                id: canScreen
                anchors.fill: parent
                source: "CanScreen.qml"
            }
            onVisibleChanged: {
                if (visible && canScreen.item)
                    canScreen.item.scanIfEmpty()
            }
        }
    }

    // ----- Connect screen ---------------------------------------------------

    Rectangle {
        id: connectShade
        parent: appWindow.Overlay.overlay ? appWindow.Overlay.overlay : appWindow.contentItem
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, Math.min(Math.max(1 - connectScreen.y / Math.max(height, 1), 0), 1))
        visible: connectScreen.y < height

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
                var draggable = !opened
                drawer.interactive = draggable
                if (canDrawerLoader.item)
                    canDrawerLoader.item.interactive = draggable
                if (opened) {
                    drawer.close()
                    if (canDrawerLoader.item)
                        canDrawerLoader.item.close()
                }
            }
        }
    }

    // ----- Message dialog ---------------------------------------------------

    Dialog {
        id: messageDialog
        objectName: "messageDialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Ok
        parent: swipeView
        width: swipeView.width - 20 - appWindow.notchLeft - appWindow.notchRight
        height: Math.min(implicitHeight, swipeView.height - 40 - appWindow.notchTop - appWindow.notchBot)
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2 + appWindow.notchTop / 2
        Overlay.modal: Rectangle { color: "#AA000000" }

        ScrollView {
            id: messageScroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            Text {
                id: messageText
                objectName: "messageText"
                width: messageScroll.availableWidth
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                linkColor: Utility.getAppHexColor("lightAccent")
                onLinkActivated: link => Qt.openUrlExternally(link)
            }
        }
    }

    function showMessage(title, msg, richText) {
        if (!richText && msg.trim().startsWith("#")) {
            messageText.textFormat = Text.MarkdownText
            messageText.text = msg
        } else if (richText) {
            messageText.textFormat = Text.RichText
            messageText.text = "<style>a:link { color: lightblue; }</style>" + msg
        } else {
            messageText.textFormat = Text.AutoText
            messageText.text = msg
        }
        messageDialog.title = title
        messageScroll.ScrollBar.vertical.position = 0
        messageDialog.open()
    }

    // ----- Controller tabs --------------------------------------------------

    Component {
        id: controllerUiHolder

        // Holds a controller's own QML page; the QML made inside it finds
        // its tab and page through these.
        Item {
            property var tabBarItem: tabBar
            property var swipeViewItem: swipeView
        }
    }

    // Creates a controller's QML inside a holder at tab index 1.
    function addControllerUi(key, qml, fileName, defaultTitle, fullscreen) {
        var holder = controllerUiHolder.createObject(swipeView)
        var obj = Qt.createQmlObject(qml, holder, fileName)
        var tab = tabComponent.createObject(tabBar, {
            text: obj.tabTitle !== undefined ? obj.tabTitle : defaultTitle })
        swipeView.insertItem(1, holder)
        tabBar.insertItem(1, tab)
        addedTabs[key] = { page: holder, tab: tab }
        addedTabsChanged()
        if (fullscreen) {
            swipeView.interactive = false
            appWindow.header.visible = false
            tabBar.enabled = false
            swipeView.setCurrentIndex(0)
            swipeView.setCurrentIndex(1)
        }
        return obj
    }

    function updateHwAppUi() {
        if (hwUiObj) {
            hwUiObj.destroy()
            hwUiObj = 0
        }
        if (appUiObj) {
            appUiObj.destroy()
            appUiObj = 0
        }
        removeAddedTab("hwUi")
        removeAddedTab("appUi")
        if (packageTabs.item)
            packageTabs.item.clear()
        swipeView.interactive = true
        appWindow.header.visible = true
        tabBar.enabled = true

        if (!sessionHas("qmlHwLoaded"))
            return
        var fw = RuxoIf.getLastFwRxParams()
        if (connected && RuxoIf.qmlHwLoaded())
            hwUiObj = addControllerUi("hwUi", RuxoIf.qmlHw(), "HwUi", "HwUi", fw.qmlHwFullscreen)
        if (connected && RuxoIf.qmlAppLoaded()) {
            appUiObj = addControllerUi("appUi", RuxoIf.qmlApp(), "AppUi", "AppUi", fw.qmlAppFullscreen)
            if (packageTabs.item)
                packageTabs.item.showFromRuxo(RuxoIf, 2)
        }
    }

    Loader {
        id: packageTabs
        active: QmlUi.hasPage("PackageTabs")
        source: "PackageTabs.qml"
        onLoaded: {
            item.swipeView = swipeView
            item.tabBar = tabBar
        }
    }

    function updateConfCustom() {
        customConfTimer.restart()
    }

    Timer {
        id: customConfTimer
        interval: 500
        repeat: true
        triggeredOnStart: true
        onTriggered: {
            var show = appWindow.connected && sessionHas("customConfig") && RuxoIf.customConfig(0) !== null
            appWindow.showControllerTab("customCfg", qsTr("Custom Cfg"), "ConfigPageCustom", 4, show)
            var t = addedTabs["customCfg"]
            // Ticks on until the page has loaded (or is not part of this build).
            if (show && t && t.page.status !== Loader.Ready)
                return
            stop()
            if (show && t) {
                t.page.item.reloadConfig()
                t.tab.text = RuxoIf.customConfig(0).getLongName("hw_name")
            }
        }
    }

    // ----- Other dialogs ----------------------------------------------------

    Dialog {
        id: updateDialog
        objectName: "updateDialog"

        property string release: ""
        property string pageUrl: ""
        property string changes: ""
        property bool whatsNew: false

        modal: true
        closePolicy: Popup.CloseOnEscape
        parent: swipeView
        width: 300
        onAboutToShow: width = parent.width - 20
        anchors.centerIn: parent
        title: whatsNew ? qsTr("What's new in Brindlow Tool") : qsTr("A newer Brindlow Tool")
        standardButtons: whatsNew ? Dialog.Ok : (Dialog.Open | Dialog.Close)
        Overlay.modal: Rectangle { color: "#AA000000" }

        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            color: Utility.getAppHexColor("lightText")
            linkColor: Utility.getAppHexColor("lightAccent")
            onLinkActivated: link => Qt.openUrlExternally(link)
            text: updateDialog.whatsNew
                  ? qsTr("What changed since the build that ran here before:") + updateDialog.changes
                  : updateDialog.release + qsTr(" is out. Its download is on the releases page.")
                    + (updateDialog.changes.length > 0 ? qsTr(" What changed since this build:") + updateDialog.changes : "")
        }

        onAccepted: {
            if (!whatsNew)
                Qt.openUrlExternally(pageUrl)
        }
    }

    Dialog {
        id: loadQmlDialog
        objectName: "loadQmlDialog"
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: swipeView
        width: 300
        onAboutToShow: width = parent.width - 20
        anchors.centerIn: parent
        title: qsTr("Load Custom User Interface")
        standardButtons: Dialog.Yes | Dialog.Cancel
        Overlay.modal: Rectangle { color: "#AA000000" }

        ColumnLayout {
            width: parent.width

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("The hardware you are connecting to contains code that will alter the ") +
                      qsTr("user interface of Brindlow Tool. This code has not been verified by the ") +
                      qsTr("authors of Brindlow Tool and could contain bugs and security problems. \n\n") +
                      qsTr("Do you want to load this custom user interface?")
            }

            CheckBox {
                id: loadWithoutAsking
                text: qsTr("Load without asking")
            }
        }

        onAccepted: {
            RuxoIf.setAskQmlLoad(!loadWithoutAsking.checked)
            appWindow.updateHwAppUi()
        }
        onRejected: RuxoIf.disconnectPort()
    }

    Timer {
        interval: 4000
        running: sessionHas("appUpdateCheck") && RuxoIf.appUpdateCheck()
                 && Qt.platform.pluginName !== "offscreen" && Qt.platform.pluginName !== "minimal"
        onTriggered: {
            RuxoIf.checkWhatsNew()
            RuxoIf.checkAppUpdate(false)
        }
    }

    // ----- Timers -----------------------------------------------------------

    Timer {
        id: statusTimer
        objectName: "statusTimer"
        interval: appWindow.statusShowMs
        onTriggered: {
            connectedText.text = RuxoIf.getConnectedPortName()
            connectedRect.color = Utility.getAppHexColor("lightBackground")
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: true
        onTriggered: {
            if (!statusTimer.running && connectedText.text !== RuxoIf.getConnectedPortName())
                connectedText.text = RuxoIf.getConnectedPortName()
        }
    }

    Timer {
        id: confTimer
        objectName: "configurationTimer"
        interval: 1000
        repeat: true
        running: true
        onTriggered: {
            if (appWindow.connected && RuxoIf.getLastFwRxParams().hwTypeStr() === "RUXO") {
                if (!appWindow.mcConfRx)
                    mCommands.getMcconf()
                if (!appWindow.appConfRx)
                    mCommands.getAppConf()
            }
        }
    }

    Timer {
        id: rtTimer
        objectName: "realtimeTimer"
        interval: 50
        repeat: true
        running: true
        onTriggered: {
            if (!RuxoIf.isPortConnected())
                return
            var rtLogOpen = RuxoIf.isRtLogOpen !== undefined && RuxoIf.isRtLogOpen()
            var p = Polling.plan(appWindow.currentPageKey(), appWindow.currentRtIndex(), rtLogOpen)
            if (p.interval > 0)
                interval = p.interval
            Polling.send(mCommands, p.requests)
        }
    }

    Timer {
        id: bleRetryTimer
        interval: 1000
        repeat: true
        onTriggered: {
            if (appWindow.trysLeft < 1 || appWindow.fwReadCorrectly) {
                stop()
                if (!RuxoIf.isPortConnected())
                    connectScreen.opened = true
            } else if (RuxoIf.getLastBleAddr !== undefined && RuxoIf.getLastBleAddr() !== "") {
                RuxoIf.connectBle(RuxoIf.getLastBleAddr())
            }
            appWindow.trysLeft--
        }
    }

    // ----- Session signals --------------------------------------------------

    Connections {
        target: RuxoIf
        // Some of these signals come with later parts of the session.
        ignoreUnknownSignals: true

        function onPortConnectedChanged() {
            connectedText.text = RuxoIf.getConnectedPortName()
            if (!RuxoIf.isPortConnected()) {
                appWindow.mcConfRx = false
                appWindow.appConfRx = false
                appWindow.connected = false
                appWindow.fwReadCorrectly = false
            } else {
                appWindow.connected = true
            }
            if (sessionHas("useWakeLock") && RuxoIf.useWakeLock())
                RuxoIf.setWakeLock(RuxoIf.isPortConnected())
            if (!bleRetryTimer.running)
                connectScreen.opened = !RuxoIf.isPortConnected()
        }

        function onUnintentionalBleDisconnect() {
            appWindow.trysLeft = 5
            bleRetryTimer.start()
        }

        function onQmlLoadDone() {
            if (sessionHas("askQmlLoad") && RuxoIf.askQmlLoad())
                loadQmlDialog.open()
            else
                appWindow.updateHwAppUi()
        }

        function onCustomConfigLoadDone() {
            appWindow.updateConfCustom()
        }

        function onConfigMigrationOffered() {
            if (migrationLoader.item)
                migrationLoader.item.open()
        }

        function onAppUpdateAvailable(release, pageUrl, changesHtml) {
            updateDialog.release = release
            updateDialog.pageUrl = pageUrl
            updateDialog.changes = changesHtml
            updateDialog.whatsNew = false
            updateDialog.open()
        }

        function onAppWhatsNew(changesHtml) {
            updateDialog.changes = changesHtml
            updateDialog.whatsNew = true
            updateDialog.open()
        }

        function onStatusMessage(msg, isGood) {
            connectedText.text = msg
            connectedRect.color = isGood ? Utility.getAppHexColor("lightAccent") : Utility.getAppHexColor("red")
            statusTimer.restart()
        }

        function onMessageDialog(title, msg, isGood, richText) {
            appWindow.showMessage(title, msg, richText)
        }

        function onFwRxChanged(rx, limited) {
            if (rx) {
                var conf = RuxoIf.getFwSupportsConfiguration()
                // "Motor Cfg" before "App Cfg", also while fewer pages precede them.
                appWindow.showControllerTab("motorCfg", qsTr("Motor Cfg"), "ConfigPageMotor", 4, conf)
                appWindow.showControllerTab("appCfg", qsTr("App Cfg"), "ConfigPageApp", 5, conf)
                if (conf) {
                    confTimer.restart()
                    appWindow.mcConfRx = false
                    appWindow.appConfRx = false
                    mCommands.getMcconf()
                    mCommands.getAppConf()
                }
                appWindow.fwReadCorrectly = true
                bleRetryTimer.stop()
            } else {
                appWindow.updateConfCustom()
            }
            appWindow.updateHwAppUi()
        }
    }

    Loader {
        id: migrationLoader
        active: QmlUi.hasPage("ConfigMigrationDialog")
        source: "ConfigMigrationDialog.qml"
    }

    Connections {
        target: mMcConf
        function onUpdated() { appWindow.mcConfRx = true }
    }

    Connections {
        target: mAppConf
        function onUpdated() { appWindow.appConfRx = true }
    }

    Connections {
        target: mCommands
        function onDeserializeConfigFailed(isMc, isApp) {
            if (isMc)
                appWindow.mcConfRx = true
            if (isApp)
                appWindow.appConfRx = true
        }
    }
}
