// The analysis of the loaded log on the Logs page: statistics, a range bar
// over the whole log, the map with track and cursor, the attitude at the
// cursor and one chart per panel, with pan, pinch, playback, following a
// live log and export. The charts (LogChart items) follow the window at
// once, drawing once per frame; the window reaches the model (statistics,
// map, values) when it has rested for 30 ms (the repaint timer applies the
// latest one), so a fast drag over a long log costs no window change per
// event.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Qt.labs.platform as Platform

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.loganalysis 1.0
import Morvek.ruxo.mapitem 1.0

Item {
    id: view

    property Item logPage: null
    property LogAnalysisModel model: null

    property color bgColor: Utility.getAppHexColor("normalBackground")
    property color gridColor: Utility.getAppHexColor("lightestBackground")
    property var logPanels: []
    property var logFields: []
    property real viewT0: 0
    property real viewT1: 0
    property real cursorT: -1
    property var values: []
    property var attitudeFields: []
    property bool hasMap: false
    property bool allZero: false
    property bool follow: true
    property bool liveRefresh: false
    property bool zoomed: false
    property bool mapStats: true
    property bool playing: false
    property real playSpeed: 1.0
    property bool exporting: false
    property var stats: []
    // The map panel shows (its own condition, whether or not the page is
    // in view) and carries the statistics.
    readonly property bool mapShown: hasMap || (model !== null && model.pollGnss)
    readonly property bool statsOverMap: mapStats && mapShown && stats.length > 0
    // The 3D attitude view, a QML file of its own, made only while its
    // panel shows.
    property string attitudeViewFile: "LogAttitudeView.qml"
    readonly property var colors: ["#58a6ff", "#f78166", "#56d364", "#d2a8ff", "#ffa657", "#79c0ff", "#ff7b72",
        "#a5f3fc"]
    readonly property bool liveLog: logPage !== null && (logPage.showingRecording || logPage.showingStream)
    readonly property int labelStrip: 54
    readonly property var mapItem: mapLoader.item

    signal repaintCharts()

    function clampView(t0, t1) {
        const tMin = model.timeMin
        const tMax = model.timeMax
        const span = Math.max(t1 - t0, 0.0005 * (tMax - tMin))
        let start = t0
        if (start < tMin)
            start = tMin
        if (start + span > tMax)
            start = tMax - span
        viewT0 = start
        viewT1 = start + span
        repaintTimer.windowPending = true
        // The charts follow at once; the model's window (statistics, map,
        // values) once the window has rested for the timer's interval.
        repaintTimer.restart()
    }

    // Applies the pending window: once per repaint at most.
    function applyWindow() {
        model.setViewRange(viewT0, viewT1)
        zoomed = model.zoomed()
        if (cursorT >= 0)
            values = model.valuesAt(cursorT)
    }

    function zoomSpan(t0, t1, factor, frac) {
        if (!(factor > 0))
            return [t0, t1]
        frac = Math.max(0, Math.min(1, frac))
        const pivot = t0 + frac * (t1 - t0)
        const span = (t1 - t0) / factor
        return [pivot - frac * span, pivot + (1 - frac) * span]
    }

    function resetView() {
        cursorT = -1
        values = []
        clampView(model.timeMin, model.timeMax)
    }

    function setCursorFrac(frac) {
        cursorT = viewT0 + Math.max(0, Math.min(1, frac)) * (viewT1 - viewT0)
        values = model.valuesAt(cursorT)
        repaintCharts()
    }

    function findAttitude(fields) {
        const keys = ["roll", "pitch", "yaw"]
        let found = []
        for (let k = 0; k < keys.length; k++) {
            let index = -1
            for (let i = 0; i < fields.length; i++) {
                if (fields[i].key === keys[k]) {
                    index = fields[i].index
                    break
                }
            }
            if (index < 0)
                return []
            found.push(index)
        }
        return found
    }

    function showSeries(key, shown) {
        model.setSeriesShown(key, shown)
        logPanels = model.panels()
    }

    function startPlay() {
        if (!model.loaded)
            return
        if (cursorT < viewT0 || cursorT >= model.timeMax)
            cursorT = viewT0
        playing = true
    }

    function stopPlay() {
        playing = false
    }

    function playStep(dt) {
        let t = cursorT + dt
        if (t >= model.timeMax) {
            t = model.timeMax
            playing = false
        }
        if (t > viewT1) {
            const width = viewT1 - viewT0
            clampView(t, t + width)
            applyWindow()
        }
        cursorT = t
        values = model.valuesAt(t)
        repaintCharts()
    }

    function refreshLive() {
        const span = viewT1 - viewT0
        const t0 = viewT0
        const t1 = viewT1
        const atEnd = viewT1 >= model.timeMax - 1e-6
        const panelsBefore = JSON.stringify(logPanels)
        liveRefresh = true
        const ok = logPage.showingStream ? model.openStream() : model.openRecording()
        liveRefresh = false
        if (!ok) {
            logPage.showingStream = false
            logPage.showingRecording = false
            model.close()
            return
        }
        logFields = model.fields()
        const panels = model.panels()
        if (JSON.stringify(panels) !== panelsBefore)
            logPanels = panels
        attitudeFields = findAttitude(logFields)
        if (atEnd)
            clampView(model.timeMax - span, model.timeMax)
        else
            clampView(t0, t1)
        applyWindow()
        hasMap = model.hasPosition()
    }

    function saveItemImage(item, url) {
        exporting = true
        repaintCharts()
        Qt.callLater(function() {
            const started = item.grabToImage(function(result) {
                exporting = false
                if (!model.saveImage(result.image, url))
                    RuxoIf.emitMessageDialog("Save image", model.error, false, false)
            })
            if (!started) {
                exporting = false
                RuxoIf.emitMessageDialog("Save image", "Could not grab the image", false, false)
            }
        })
    }

    // The range labels of a chart, as the charts draw them.
    function rangeLabel(v, precision, other) {
        return rangeCanvas.rangeLabel(v, precision, other)
    }

    Connections {
        target: view.model
        function onLogChanged() {
            if (view.liveRefresh)
                return
            view.stopPlay()
            view.logPanels = view.model.loaded ? view.model.panels() : []
            view.logFields = view.model.loaded ? view.model.fields() : []
            view.attitudeFields = view.findAttitude(view.logFields)
            view.hasMap = false
            view.allZero = view.model.valuesAllZero()
            view.cursorT = -1
            view.values = []
            if (view.model.loaded) {
                view.resetView()
                view.applyWindow()
                view.hasMap = view.model.hasPosition()
            } else if (view.logPage) {
                view.logPage.showingRecording = false
                view.logPage.showingStream = false
            }
        }
        function onFilterChanged() {
            view.hasMap = view.model.loaded && view.model.hasPosition()
            repaintTimer.restart()
        }
        function onStreamChanged() {
            if (!view.model.streaming && view.logPage && view.logPage.showingStream && view.model.loaded
                    && view.streamWasRunning)
                view.refreshLive()
            view.streamWasRunning = view.model.streaming
        }
    }
    property bool streamWasRunning: false

    // The map and the attitude view are the costliest parts to build: they
    // are made ahead, hidden and in the background, a moment after the page
    // first shows, so that the first log opened does not build them in the
    // frame that shows it. Hidden, the map neither draws nor fetches tiles.
    Timer {
        id: premake
        interval: 300
        running: !(mapPanel.made && attitudePanel.made) && view.logPage !== null && view.logPage.visible
        onTriggered: {
            mapPanel.made = true
            attitudePanel.made = true
        }
    }

    Timer {
        id: repaintTimer
        objectName: "repaintTimer"
        property bool windowPending: false
        interval: 30
        onTriggered: {
            if (windowPending) {
                windowPending = false
                view.applyWindow()
            }
            view.stats = view.model.statRows(RuxoIf.imperialUnits)
            view.repaintCharts()
        }
    }

    Timer {
        id: liveTimer
        interval: 1000
        repeat: true
        running: view.visible && view.follow && view.model.loaded && view.logPage !== null
                 && (view.logPage.showingRecording || (view.logPage.showingStream && view.model.streaming))
        onTriggered: view.refreshLive()
    }

    Timer {
        interval: 100
        repeat: true
        running: view.playing && view.visible
        onTriggered: view.playStep(0.1 * view.playSpeed)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 5
        spacing: 4

        Flickable {
            id: chartFlick
            objectName: "chartScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: panelColumn.height

            Column {
                id: panelColumn
                objectName: "panelColumn"
                width: chartFlick.width
                spacing: 6

                // The log's name, its buttons, figures and range bar scroll
                // with the charts: held above them, they left a landscape
                // phone a strip for the charts.
                ColumnLayout {
                    objectName: "logViewHeader"
                    width: parent.width
                    spacing: 4

                    Text {
                        Layout.fillWidth: true
                        font.pointSize: 11
                        font.bold: true
                        elide: Text.ElideMiddle
                        textFormat: Text.PlainText
                        color: Utility.getAppHexColor("lightText")
                        text: view.model ? view.model.name : ""
                    }

                    Flow {
                        Layout.fillWidth: true
                        spacing: 4
                        CheckBox {
                            visible: view.liveLog
                            text: "Follow"
                            checked: view.follow
                            onToggled: view.follow = checked
                        }
                        Button {
                            visible: view.liveLog && !view.follow
                            text: "Update"
                            onClicked: view.refreshLive()
                        }
                        Button {
                            objectName: "playButton"
                            text: view.playing ? "Pause" : "Play"
                            onClicked: view.playing ? view.stopPlay() : view.startPlay()
                        }
                        Button {
                            id: moreButton
                            text: "More"
                            onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
                        }
                        Button {
                            text: "Reset"
                            onClicked: view.resetView()
                        }
                        Button {
                            objectName: "closeButton"
                            text: "Close"
                            onClicked: {
                                view.model.close()
                                view.logPage.refreshList()
                            }
                        }
                    }

                    // The statistics of the window, here or over the map: only the place
                    // that shows them has their texts. Rows are kept while their number
                    // holds, so a new window changes texts rather than building them.
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        visible: !view.statsOverMap
                        Repeater {
                            model: view.statsOverMap ? 0 : view.stats.length
                            Row {
                                required property int index
                                readonly property var row: view.stats[index] ?? { name: "", value: "" }
                                spacing: 3
                                Text {
                                    font.pointSize: 9
                                    color: Utility.getAppHexColor("disabledText")
                                    text: parent.row.name + ":"
                                    textFormat: Text.PlainText
                                }
                                Text {
                                    font.pointSize: 9
                                    font.bold: true
                                    color: Utility.getAppHexColor("lightText")
                                    text: parent.row.value
                                    textFormat: Text.PlainText
                                }
                            }
                        }
                    }

                    // Why the map or the charts are empty, rather than blank panels.
                    Text {
                        objectName: "emptyLogNote"
                        Layout.fillWidth: true
                        visible: text !== ""
                        font.pointSize: 9
                        wrapMode: Text.WordWrap
                        color: Utility.getAppHexColor("orange")
                        text: {
                            if (!view.model || !view.model.loaded)
                                return ""
                            let why = []
                            if (view.allZero)
                                why.push(qsTr("Every value in this log is zero: nothing was running while it was recorded, "
                                              + "so the charts are flat."))
                            if (!mapPanel.visible)
                                why.push(qsTr("No map: this log has no GNSS positions (no receiver, or no fix while it was "
                                              + "recorded)."))
                            return why.join("\n")
                        }
                    }

                    Text {
                        Layout.fillWidth: true
                        font.pointSize: 8
                        wrapMode: Text.WordWrap
                        color: Utility.getAppHexColor("disabledText")
                        text: "Range bar: drag to pan, pinch to zoom · pinch a chart to zoom it · tap one to place the cursor"
                              + " · Ctrl and the wheel zoom the map"
                    }

                    // The range bar over the whole log.
                    PinchArea {
                        id: rangeBar
                        Layout.fillWidth: true
                        Layout.preferredHeight: 54
                        property real startSpan: 0
                        property real startFrac: 0.5
                        onPinchStarted: (pinch) => {
                            startSpan = view.viewT1 - view.viewT0
                            startFrac = Math.max(0, Math.min(1, pinch.center.x / width))
                        }
                        onPinchUpdated: (pinch) => {
                            if (pinch.scale <= 0.05)
                                return
                            const pivot = view.viewT0 + startFrac * (view.viewT1 - view.viewT0)
                            const range = view.zoomSpan(pivot - startFrac * startSpan, pivot + (1 - startFrac) * startSpan,
                                                        pinch.scale, startFrac)
                            view.clampView(range[0], range[1])
                        }

                        // The first chart's highs over the whole log, drawn once per
                        // log; the window over it is plain rectangles that follow a drag.
                        LogChart {
                            id: rangeCanvas
                            objectName: "rangeCanvas"
                            anchors.fill: parent
                            overview: true
                            model: view.model
                            fields: view.logPanels.length > 0 ? [view.logPanels[0].fields[0]] : []
                            colors: [Utility.getAppHexColor("disabledText")]
                            backgroundColor: view.bgColor
                        }
                        Item {
                            id: rangeWindow
                            anchors.fill: parent
                            visible: view.model !== null && view.model.loaded && view.model.timeMax > view.model.timeMin
                            readonly property real scale: visible ? width / (view.model.timeMax - view.model.timeMin) : 0
                            readonly property real x0: (view.viewT0 - view.model.timeMin) * scale
                            readonly property real x1: (view.viewT1 - view.model.timeMin) * scale
                            Rectangle {
                                width: Math.max(0, rangeWindow.x0)
                                height: parent.height
                                color: Qt.rgba(0, 0, 0, 0.45)
                            }
                            Rectangle {
                                x: rangeWindow.x1
                                width: Math.max(0, parent.width - rangeWindow.x1)
                                height: parent.height
                                color: Qt.rgba(0, 0, 0, 0.45)
                            }
                            Rectangle {
                                x: rangeWindow.x0
                                width: Math.max(2, rangeWindow.x1 - rangeWindow.x0 - 2) + 2
                                height: parent.height
                                color: "transparent"
                                border.width: 2
                                border.color: Utility.getAppHexColor("lightAccent")
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            preventStealing: true
                            property real lastX: 0
                            onPressed: (mouse) => {
                                const m = view.model
                                const t = m.timeMin + mouse.x / width * (m.timeMax - m.timeMin)
                                if (t < view.viewT0 || t > view.viewT1) {
                                    const w = view.viewT1 - view.viewT0
                                    view.clampView(t - w / 2, t + w / 2)
                                }
                                lastX = mouse.x
                            }
                            onPositionChanged: (mouse) => {
                                const m = view.model
                                const dt = (mouse.x - lastX) / width * (m.timeMax - m.timeMin)
                                lastX = mouse.x
                                view.clampView(view.viewT0 + dt, view.viewT1 + dt)
                            }
                        }
                    }
                }

                // The map of the track, with the cursor and live fixes.
                Item {
                    id: mapPanel
                    objectName: "mapPanel"
                    width: parent.width
                    height: 260
                    visible: view.mapShown

                    // Made when first shown (a map fetches tiles as soon as it
                    // draws) and kept while the page shows the browser or a log
                    // without positions: it is the costliest part to build.
                    property bool made: false
                    onVisibleChanged: if (visible) made = true
                    Component.onCompleted: made = visible
                    Loader {
                        id: mapLoader
                        anchors.fill: parent
                        // Made ahead (see premake) it is built in the
                        // background; shown, at once.
                        asynchronous: !mapPanel.visible
                        active: mapPanel.made
                        sourceComponent: MapItem {}
                    }
                    PinchArea {
                        anchors.fill: parent
                        property real lastScale: 1
                        onPinchStarted: lastScale = 1
                        onPinchUpdated: (pinch) => {
                            if (view.mapItem)
                                view.mapItem.zoom(pinch.scale / lastScale)
                            lastScale = pinch.scale
                        }
                        MouseArea {
                            anchors.fill: parent
                            preventStealing: true
                            property point last
                            onPressed: (mouse) => last = Qt.point(mouse.x, mouse.y)
                            onPositionChanged: (mouse) => {
                                if (view.mapItem)
                                    view.mapItem.pan(mouse.x - last.x, mouse.y - last.y)
                                last = Qt.point(mouse.x, mouse.y)
                            }
                            // The wheel scrolls the page, as it does over the
                            // charts; with Ctrl it zooms the map.
                            onWheel: (wheel) => {
                                if (!(wheel.modifiers & Qt.ControlModifier)) {
                                    wheel.accepted = false
                                    return
                                }
                                if (view.mapItem)
                                    view.mapItem.zoom(wheel.angleDelta.y > 0 ? 1.25 : 0.8)
                            }
                        }
                    }
                    // The map's controls, shrunk to the map's width where the
                    // window is narrower than their row. The map's own colours
                    // lie under them: they sit on the page's ground, so their
                    // text reads in either theme.
                    Item {
                        id: mapControls
                        objectName: "mapControls"
                        anchors.top: parent.top
                        anchors.right: parent.right
                        width: mapControlRow.implicitWidth
                        height: mapControlRow.implicitHeight
                        scale: Math.min(1, parent.width / width)
                        transformOrigin: Item.TopRight

                        Rectangle {
                            anchors.fill: parent
                            color: view.Material.background
                            opacity: 0.85
                        }
                        Row {
                            id: mapControlRow
                            spacing: 2
                            CheckBox {
                                text: "Filter"
                                checked: view.model ? view.model.filterOutliers : true
                                onToggled: view.model.filterOutliers = checked
                            }
                            SpinBox {
                                visible: view.model && view.model.filterOutliers
                                from: 10
                                to: 2000
                                stepSize: 10
                                editable: true
                                value: view.model ? Math.round(view.model.filterHAcc) : 20
                                textFromValue: (v) => v + " m"
                                valueFromText: (text) => {
                                    const v = parseInt(text)
                                    return isNaN(v) ? 20 : v
                                }
                                onValueModified: view.model.filterHAcc = value
                            }
                            CheckBox {
                                visible: view.model && view.model.pollGnss
                                text: "Follow"
                                checked: view.mapItem ? view.mapItem.follow : false
                                onToggled: if (view.mapItem) view.mapItem.follow = checked
                            }
                            CheckBox {
                                text: "Tiles"
                                checked: view.mapItem ? view.mapItem.tiles : true
                                onToggled: if (view.mapItem) view.mapItem.tiles = checked
                            }
                            Button {
                                text: "Fit"
                                onClicked: if (view.mapItem) view.mapItem.fitTrack()
                            }
                        }
                    }
                    // What the map lacks, in words, under its controls: the
                    // tiles stand in plain while they come or cannot.
                    Item {
                        id: tileNote
                        objectName: "mapTileNote"
                        readonly property string text: view.mapItem ? view.mapItem.tileNote : ""
                        visible: text !== ""
                        x: 6
                        y: mapControls.height * mapControls.scale + 4
                        width: parent.width - 12
                        height: tileNoteText.implicitHeight + 8
                        Rectangle {
                            anchors.fill: parent
                            color: view.Material.background
                            opacity: 0.85
                        }
                        Text {
                            id: tileNoteText
                            anchors.fill: parent
                            anchors.margins: 4
                            font.pointSize: 9
                            wrapMode: Text.WordWrap
                            textFormat: Text.PlainText
                            color: Utility.getAppHexColor("lightText")
                            text: parent.text
                        }
                    }
                    Rectangle {
                        objectName: "mapStatsCard"
                        visible: view.statsOverMap
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.margins: 6
                        width: Math.min(parent.width / 2, statsColumn.implicitWidth + 8)
                        // Below the controls, and below the note on the tiles
                        // when there is one.
                        height: Math.min(parent.height - (tileNote.visible ? tileNote.y + tileNote.height + 12 : 50),
                                         statsColumn.implicitHeight + 8)
                        color: Qt.rgba(0, 0, 0, 0.55)
                        // More statistics than the card holds scroll in it:
                        // the page's own list of them is hidden meanwhile.
                        Flickable {
                            anchors.fill: parent
                            anchors.margins: 4
                            contentWidth: width
                            contentHeight: statsColumn.implicitHeight
                            interactive: contentHeight > height
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true
                            ScrollIndicator.vertical: ScrollIndicator {}
                            Column {
                                id: statsColumn
                                Repeater {
                                    model: view.statsOverMap ? view.stats.length : 0
                                    Text {
                                        required property int index
                                        readonly property var row: view.stats[index] ?? { name: "", value: "" }
                                        font.pointSize: 8
                                        color: "white"
                                        text: row.name + ": " + row.value
                                        textFormat: Text.PlainText
                                    }
                                }
                            }
                        }
                    }
                    Connections {
                        target: view
                        function onRepaintCharts() {
                            if (!view.mapItem)
                                return
                            view.mapItem.showTrack(view.model)
                            view.mapItem.showCursor(view.model, view.cursorT)
                        }
                    }
                    // A new map, or the kept one for a new log, gets the track
                    // and fits it.
                    function showNewTrack() {
                        view.mapItem.showTrack(view.model)
                        view.mapItem.showCursor(view.model, view.cursorT)
                        view.mapItem.showLive(view.model)
                        // Fitted when the map next draws, at its size then.
                        view.mapItem.fitTrack()
                    }
                    Connections {
                        target: mapLoader
                        function onLoaded() {
                            mapPanel.showNewTrack()
                        }
                    }
                    Connections {
                        target: view
                        function onHasMapChanged() {
                            if (view.hasMap && view.mapItem)
                                mapPanel.showNewTrack()
                        }
                    }
                    Connections {
                        target: view.model
                        function onLiveChanged() {
                            if (view.mapItem)
                                view.mapItem.showLive(view.model)
                        }
                    }
                }

                // The attitude at the cursor.
                Item {
                    id: attitudePanel
                    objectName: "attitudePanel"
                    width: parent.width
                    height: 180
                    visible: view.attitudeFields.length === 3
                    // Made when first shown, then kept like the map; shown
                    // again, it starts from its first attitude.
                    property bool made: false
                    Component.onCompleted: made = visible
                    onVisibleChanged: {
                        if (!visible)
                            return
                        made = true
                        if (attitudeLoader.item)
                            attitudeLoader.item.resetPose()
                    }
                    Loader {
                        id: attitudeLoader
                        objectName: "attitudeSeam"
                        anchors.fill: parent
                        asynchronous: !attitudePanel.visible
                        active: attitudePanel.made && view.attitudeViewFile !== ""
                        source: view.attitudeViewFile
                    }
                    Connections {
                        target: view
                        function onValuesChanged() {
                            if (!attitudeLoader.item || view.attitudeFields.length !== 3 || view.values.length === 0)
                                return
                            let angles = []
                            for (let i = 0; i < 3; i++) {
                                const entry = view.values[view.attitudeFields[i]]
                                const number = entry ? parseFloat(entry.value) : NaN
                                if (isNaN(number))
                                    return
                                angles.push(number)
                            }
                            attitudeLoader.item.setRotation(angles[0], angles[1], angles[2])
                        }
                    }
                    Text {
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.margins: 4
                        font.pointSize: 10
                        color: Utility.getAppHexColor("lightText")
                        text: view.cursorT >= 0 ? "Attitude at the cursor" : "Attitude: tap a chart to place the cursor"
                    }
                }

                Repeater {
                    id: chartRepeater
                    model: view.logPanels
                    // Made in the background, a few per frame: a log of many
                    // panels does not hold the window while they are built.
                    Loader {
                        id: panelLoader
                        required property var modelData
                        width: panelColumn.width
                        height: 150
                        asynchronous: true
                        sourceComponent: LogChartPanel {
                            width: panelLoader.width
                            chartView: view
                            panel: panelLoader.modelData
                            scroller: chartFlick
                            placeY: panelLoader.y
                        }
                    }
                }
            }
        }
    }

    FitMenu {
        id: moreMenu
        MenuItem {
            text: "Series..."
            onTriggered: seriesPopup.open()
        }
        MenuItem {
            text: "Save CSV..."
            onTriggered: {
                csvDialog.shownOnly = false
                csvDialog.open()
            }
        }
        MenuItem {
            objectName: "saveShownCsv"
            text: "Save shown span as CSV..."
            enabled: view.zoomed
            onTriggered: {
                csvDialog.shownOnly = true
                csvDialog.open()
            }
        }
        MenuItem {
            text: "Save charts as image..."
            onTriggered: {
                imageDialog.target = panelColumn
                imageDialog.open()
            }
        }
        MenuItem {
            text: "Save map as image..."
            enabled: mapPanel.visible
            onTriggered: {
                imageDialog.target = mapPanel
                imageDialog.open()
            }
        }
        MenuSeparator {}
        MenuItem {
            text: "Live GNSS position"
            checkable: true
            checked: view.model && view.model.pollGnss
            enabled: (view.logPage && view.logPage.connected) || checked
            onTriggered: {
                view.model.pollGnss = checked
                if (!checked)
                    view.model.clearLive()
            }
        }
        MenuItem {
            text: "Map grid"
            checkable: true
            checked: view.mapItem ? view.mapItem.grid : false
            enabled: view.mapItem !== null
            onTriggered: view.mapItem.grid = checked
        }
        MenuItem {
            text: "Statistics over the map"
            checkable: true
            checked: view.mapStats
            onTriggered: view.mapStats = checked
        }
    }

    Popup {
        id: seriesPopup
        objectName: "seriesPopup"
        modal: true
        parent: view
        anchors.centerIn: parent
        width: Math.min(view.width - 24, 420)
        height: Math.min(view.height - 48, 560)
        // Darkens as the others do: the style's own veil is light in the
        // dark theme.
        Overlay.modal: Rectangle { color: "#AA000000" }
        property var rows: []
        onAboutToShow: rows = view.model.series()
        ColumnLayout {
            anchors.fill: parent
            Text {
                font.pointSize: 11
                font.bold: true
                color: Utility.getAppHexColor("lightText")
                text: "Series to chart"
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: seriesPopup.rows
                delegate: CheckDelegate {
                    required property var modelData
                    width: ListView.view.width
                    text: modelData.name
                    checked: modelData.shown
                    onToggled: view.showSeries(modelData.key, checked)
                }
            }
            RowLayout {
                Button {
                    text: "Defaults"
                    onClicked: {
                        view.model.resetSeries()
                        seriesPopup.rows = view.model.series()
                        view.logPanels = view.model.panels()
                    }
                }
                Button {
                    text: "Done"
                    onClicked: seriesPopup.close()
                }
            }
        }
    }

    Platform.FileDialog {
        id: csvDialog
        property bool shownOnly: false
        title: shownOnly ? "Save the span shown as CSV" : "Save the log as CSV"
        fileMode: Platform.FileDialog.SaveFile
        currentFile: "file:///log.csv"
        defaultSuffix: "csv"
        nameFilters: ["Log files (*.csv)"]
        onAccepted: {
            const url = file.toString()
            const ok = shownOnly ? view.model.saveShownCsv(url) : view.model.saveCsv(url)
            if (!ok)
                RuxoIf.emitMessageDialog("Save CSV", view.model.error, false, false)
        }
    }

    Platform.FileDialog {
        id: imageDialog
        property Item target: null
        title: "Save as an image"
        fileMode: Platform.FileDialog.SaveFile
        currentFile: "file:///log.png"
        defaultSuffix: "png"
        nameFilters: ["PNG image (*.png)", "PDF (*.pdf)"]
        onAccepted: view.saveItemImage(target, file.toString())
    }
}
