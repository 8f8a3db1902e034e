// The simple riding interface's window: navigation between its pages, the
// connect screen, the 100 ms poll of the live controller's values, the
// speedometer model, the boot screen and the preview notice. It holds no
// device state of its own: the session is the one the full interface uses,
// so the two windows hand over on one open connection.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.settings

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.speedooverlay 1.0
import Morvek.ruxo.simpletheme 1.0
import Morvek.ruxo.vehicle 1.0

import ".." as Full

ApplicationWindow {
    id: simpleWindow
    objectName: "simpleWindow"

    property Commands mCommands: RuxoIf.commands()
    readonly property bool connected: RuxoIf.portConnected
    // The page chosen, and the page the loader holds. They differ only
    // while a page is being made: a page chosen meanwhile is made next.
    property string page: "home"
    property string shownPage: "home"
    property bool makingPage: false
    property bool windowReady: false
    property int wideFrom: 900
    readonly property bool wide: width >= wideFrom
    readonly property int sidebarWidth: wide ? 220 : 0
    property bool booting: false
    property bool showBoot: true
    property int bootLineMs: 220
    property int previewNoticeVersion: 1
    property bool showPreviewNotice: true
    readonly property bool previewNoticeDue: showPreviewNotice && simpleSettings.previewSeen < previewNoticeVersion
    property int notchTop: 0
    property int notchLeft: 0
    property int notchRight: 0
    property int notchBot: 0
    property int padTop: 0
    property int padBottom: 0
    property int padLeft: 0
    property int padRight: 0
    // A state this platform does not report counts as in front.
    readonly property bool inFront: Qt.application.state !== Qt.ApplicationHidden
                                    && Qt.application.state !== Qt.ApplicationSuspended

    // The pages besides Home, by name: the QML file each is made from. A page
    // not listed here cannot be opened yet (its buttons are disabled).
    property var pageFiles: ({
        "dash": "SimpleDash.qml",
        "dyno": "SimpleDyno.qml",
        "riding": "SimpleRiding.qml",
        // The set-up tools (the set-up page also opens them over itself).
        "detect": "SimpleDetect.qml",
        "throttle": "SimpleThrottle.qml",
        "battery": "SimpleBattery.qml",
        "setup": "SimpleSetup.qml",
        "rides": "SimpleRides.qml",
        "health": "SimpleHealth.qml",
        "packages": "SimplePackages.qml"
    })
    readonly property var openablePages: Object.keys(pageFiles)
    // A page that runs a blocking call says so; meanwhile it is not left.
    readonly property bool pageBusy: pageLoader.item !== null && pageLoader.item.busy === true
    // The object that keeps the ride modes.
    property var vehicle: Vehicle
    readonly property var navPages: [
        { name: "home", text: qsTr("Home") },
        { name: "dash", text: qsTr("Dash") },
        { name: "dyno", text: qsTr("Dyno") },
        { name: "setup", text: qsTr("Set Up") },
        { name: "riding", text: qsTr("Riding") },
        { name: "health", text: qsTr("Health") },
        { name: "rides", text: qsTr("Rides") },
        { name: "packages", text: qsTr("Packages") }
    ]

    width: 500
    height: 850
    visible: true
    title: "Brindlow Tool"
    color: SimpleTheme.color("darkBackground")
    font.family: Qt.application.font.family
    font.pointSize: Qt.application.font.pointSize
    font.weight: Font.Normal
    // Every control of every page takes the interface's own colours: at
    // night the dark variant with the night palette's text and grounds, so
    // no control keeps the day palette's dark text or light grey buttons.
    Material.theme: SimpleTheme.night || Utility.isDarkMode() ? Material.Dark : Material.Light
    Material.foreground: SimpleTheme.night ? SimpleTheme.color("lightText") : undefined
    Material.background: SimpleTheme.night ? SimpleTheme.color("lightBackground") : undefined

    function showPage(name) {
        if (pageBusy || name === page)
            return
        if (name !== "home" && pageFiles[name] === undefined)
            return
        page = name
    }

    // Makes the chosen page, and again while the choice moves on during the
    // making (a page may wait for its controllers as it is made, and the
    // sidebar stays live meanwhile). Only the outermost call loops.
    function makeChosenPage() {
        if (makingPage)
            return
        makingPage = true
        while (shownPage !== page) {
            const name = page
            shownPage = name
            const file = name === "home" ? undefined : pageFiles[name]
            pageLoader.source = file === undefined ? "" : Qt.resolvedUrl(file)
        }
        makingPage = false
    }

    function openAdvanced() {
        if (pageBusy)
            return
        RuxoIf.preferences.setSimpleUi(false)
        QmlUi.switchUi(false)
    }

    function toggleSpeedo() {
        if (speedo.showing) {
            speedo.hide()
            return
        }
        if (speedo.needsPermission() && !speedo.hasPermission())
            speedo.requestPermission()
        else
            speedo.show()
    }

    // One poll of the live values, addressed to the vehicle's live
    // controller. It waits while another page holds a temporary CAN
    // override, so as not to cut that page's forwarding short.
    function pollNow() {
        if (RuxoIf.canTmpOverrideActive())
            return
        const target = RuxoIf.liveController()
        if (target < -1)
            return
        if (target >= 0)
            RuxoIf.canTmpOverride(true, target)
        mCommands.getValuesSetup()
        if (page === "dash") {
            mCommands.getDecodedAdc()
            mCommands.bmsGetValues()
        }
        if (target >= 0)
            RuxoIf.canTmpOverrideEnd()
    }

    function updateSafeArea() {
        const m = Utility.getSafeAreaMargins(simpleWindow)
        notchTop = m.top
        notchLeft = m.left
        notchRight = m.right
        notchBot = m.bottom
    }

    Component.onCompleted: {
        Utility.allowScreenRotation(true)
        updateSafeArea()
        windowReady = true
    }

    onPageChanged: {
        home.refreshMode()
        makeChosenPage()
    }
    onWidthChanged: updateSafeArea()
    onHeightChanged: updateSafeArea()

    Settings {
        id: simpleSettings
        category: "simple"
        property int previewSeen: 0
    }

    Settings {
        id: speedoPrefs
        objectName: "speedoPrefs"
        category: "simpleSpeedo"
        property string style: "pill"
        property string edgeSide: "right"
        property int edgeWidth: 8
        property string fillBy: "power"
        property string cornerTL: "power"
        property string cornerTR: "speed"
        property string cornerBL: "battery"
        property string cornerBR: "temp"
        property string tempSource: "combined"
    }

    onConnectedChanged: {
        // The first value of the binding is no change of link: a window made
        // on an open link plays no boot screen.
        if (!windowReady)
            return
        connectScreen.opened = !connected
        if (connected && showBoot)
            booting = true
        // A boot screen cut short by a lost link plays from the start at
        // the next one, and does not hold the preview notice back.
        if (!connected)
            booting = false
    }

    Timer {
        id: pollTimer
        objectName: "pollTimer"
        interval: 100
        repeat: true
        // A window hidden on its way out (the switch to the full interface)
        // polls no more: the first poll's controller probe waits for a reply,
        // and the window must not be deleted under a tick that waits.
        running: simpleWindow.visible && simpleWindow.connected
                 && (simpleWindow.page === "home" || simpleWindow.page === "dash" || simpleWindow.page === "dyno")
        onTriggered: simpleWindow.pollNow()
    }

    Timer {
        interval: 100
        repeat: true
        running: true
        onTriggered: {
            Utility.matchScreenOrientation(simpleWindow)
            simpleWindow.updateSafeArea()
        }
    }

    SpeedoOverlay {
        id: speedo
        objectName: "simpleSpeedo"
        hostPolling: pollTimer.running
        ground: SimpleTheme.color("normalBackground")
        text: SimpleTheme.color("lightText")
        dim: SimpleTheme.color("normalText")
        night: SimpleTheme.night
        style: speedoPrefs.style
        edgeSide: speedoPrefs.edgeSide
        edgeWidth: speedoPrefs.edgeWidth
        fillBy: speedoPrefs.fillBy
        cornerTL: speedoPrefs.cornerTL
        cornerTR: speedoPrefs.cornerTR
        cornerBL: speedoPrefs.cornerBL
        cornerBR: speedoPrefs.cornerBR
        tempSource: speedoPrefs.tempSource
        Component.onCompleted: setRuxo(RuxoIf)
    }

    // ----- Sidebar (wide windows) --------------------------------------------

    Rectangle {
        id: sidebar
        objectName: "simpleSidebar"
        visible: simpleWindow.wide
        enabled: !simpleWindow.pageBusy
        width: simpleWindow.sidebarWidth
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: SimpleTheme.color("normalBackground")

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6

            Text {
                text: "PREVIEW"
                color: SimpleTheme.color("orange")
                font.pixelSize: 11
                font.bold: true
                font.letterSpacing: 2
            }

            Repeater {
                model: simpleWindow.navPages
                Button {
                    objectName: "sidebar_" + modelData.name
                    Layout.fillWidth: true
                    // Drawn in the interface's own colours, day and night.
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 4
                        color: parent.highlighted ? SimpleTheme.color("darkAccent") : SimpleTheme.color("lightBackground")
                        opacity: parent.enabled ? 1 : 0.5
                    }
                    // Pages this build does not have yet are not offered.
                    visible: modelData.name === "packages" ? home.packagePages > 0
                                                           : modelData.name === "home"
                                                             || simpleWindow.openablePages.indexOf(modelData.name) >= 0
                    enabled: modelData.name === "home" || simpleWindow.openablePages.indexOf(modelData.name) >= 0
                    highlighted: simpleWindow.shownPage === modelData.name
                    // The page shown: its entry reads as chosen.
                    font.bold: highlighted
                    font.underline: highlighted
                    text: modelData.name === "packages" ? home.packagesText : modelData.text
                    onClicked: simpleWindow.showPage(modelData.name)
                }
            }

            Item { Layout.fillHeight: true }

            Button {
                objectName: "sidebarAdvanced"
                Layout.fillWidth: true
                flat: true
                text: qsTr("Advanced")
                onClicked: simpleWindow.openAdvanced()
            }
        }
    }

    // ----- Pages -------------------------------------------------------------

    Item {
        id: content
        objectName: "simpleContent"
        anchors.left: sidebar.visible ? sidebar.right : parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        visible: simpleWindow.connected || !connectScreen.opened

        SimpleHome {
            id: home
            anchors.fill: parent
            visible: simpleWindow.shownPage === "home" || (!simpleWindow.wide && pageLoader.item === null)
            sidebarShown: sidebar.visible
            vehicle: simpleWindow.vehicle
            openablePages: simpleWindow.openablePages
            onAdvancedRequested: simpleWindow.openAdvanced()
            onSetupRequested: simpleWindow.showPage("setup")
            onRidingRequested: simpleWindow.showPage("riding")
            onHealthRequested: simpleWindow.showPage("health")
            onRidesRequested: simpleWindow.showPage("rides")
            onPackagesRequested: simpleWindow.showPage("packages")
            onDashRequested: simpleWindow.showPage("dash")
            onDynoRequested: simpleWindow.showPage("dyno")
            onConnectRequested: connectScreen.opened = true
        }

        // Every page but Home lives only while shown; on a narrow window it
        // lies over Home.
        Rectangle {
            anchors.fill: parent
            visible: pageLoader.item !== null
            color: SimpleTheme.color("darkBackground")

            // Its source is set by makeChosenPage() only: a binding would be
            // re-entered when a page is chosen while another is being made.
            Loader {
                id: pageLoader
                objectName: "pageLoader"
                anchors.fill: parent
                onLoaded: {
                    if (item.done)
                        item.done.connect(() => simpleWindow.showPage("home"))
                    if (simpleWindow.shownPage === "riding" && item.speedoRequested) {
                        item.speedoAvailable = speedo.supported()
                        item.speedoOn = Qt.binding(() => speedo.showing)
                        item.speedoPrefs = speedoPrefs
                        item.speedoRequested.connect(simpleWindow.toggleSpeedo)
                    }
                }
            }
        }
    }

    // ----- Preview notice, boot screen, connect screen, dimming --------------

    Loader {
        objectName: "previewLoader"
        anchors.fill: parent
        z: 50
        active: simpleWindow.previewNoticeDue && !simpleWindow.booting
        sourceComponent: SimplePreview {
            onAccepted: simpleSettings.previewSeen = simpleWindow.previewNoticeVersion
            onAdvancedRequested: {
                simpleSettings.previewSeen = simpleWindow.previewNoticeVersion
                simpleWindow.openAdvanced()
            }
        }
    }

    Loader {
        objectName: "bootLoader"
        anchors.fill: parent
        z: 60
        active: simpleWindow.booting && simpleWindow.connected
        sourceComponent: SimpleBoot {
            packLine: home.packLine
            lineMs: simpleWindow.bootLineMs
            onDone: simpleWindow.booting = false
        }
    }

    Rectangle {
        id: connectVeil
        objectName: "connectVeil"
        x: simpleWindow.padLeft
        y: simpleWindow.padTop
        width: simpleWindow.width - simpleWindow.padLeft - simpleWindow.padRight
        height: simpleWindow.height - simpleWindow.padTop - simpleWindow.padBottom
        z: 100
        clip: true
        color: Qt.rgba(0, 0, 0, Math.max(0, Math.min(1, 1 - connectScreen.y / Math.max(1, height))))
        // Only while the screen shows or slides away: a closed screen's place
        // follows the window's height, and a resize would darken the page.
        // Bound to what the screen wants, not to its `visible`: that reads
        // false while this veil, its parent, is hidden, and a veil that
        // followed it could never show again.
        visible: connectScreen.showing

        Full.ConnectScreen {
            id: connectScreen
            objectName: "connectScreen"
            width: parent.width
            height: parent.height
            opened: !simpleWindow.connected
            fullLogo: true
            dialogParent: home
            Component.onCompleted: startBleScan(false)
        }
    }

    Rectangle {
        objectName: "dimLayer"
        anchors.fill: parent
        z: 1000
        color: "black"
        opacity: Math.min(0.85, Math.max(0, SimpleTheme.dim))
        visible: opacity > 0.001
    }
}
