// Packages: the user-interface pages the board's packages bring, listed,
// one opened at a time at full size with a way back. The pages come from the
// session, which loads them from the board when it connects; a test or a
// caller can hand its own through `sources` and `names`.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: page
    objectName: "simplePackages"

    signal done()

    property var sources: null
    property var names: null
    property var listed: []
    property int openIndex: -1
    property var openUi: null
    property string openError: ""

    readonly property bool night: SimpleTheme.night
    readonly property string openTitle: openIndex < 0 ? ""
        : (openUi && openUi.tabTitle !== undefined && openUi.tabTitle !== null && String(openUi.tabTitle) !== ""
           ? String(openUi.tabTitle) : titleOf(openIndex))

    color: night ? "#100000" : "#f4f2ee"
    // The controls, and a package's own page, read on the light ground by day.
    Material.theme: night ? Material.Dark : Material.Light

    function titleOf(i) {
        const name = i >= 0 && i < listed.length ? listed[i].name : ""
        return name !== "" ? name : qsTr("Package %1").arg(i + 1)
    }

    function refresh() {
        close()
        const found = []
        if (sources !== null && sources !== undefined) {
            for (let i = 0; i < sources.length; i++) {
                const name = names && i < names.length && names[i] ? String(names[i]) : ""
                found.push({ name: name, source: String(sources[i]) })
            }
        } else {
            const content = RuxoIf.deviceContent
            const count = content.qmlAppCount()
            for (let j = 0; j < count; j++)
                found.push({ name: content.qmlAppName(j), source: content.qmlAppAt(j) })
        }
        listed = found
    }

    function open(i) {
        close()
        if (i < 0 || i >= listed.length)
            return
        openIndex = i
        try {
            openUi = Qt.createQmlObject(listed[i].source, host, "SimplePkg" + i)
            if (openUi && openUi.anchors !== undefined)
                openUi.anchors.fill = host
        } catch (e) {
            openUi = null
            const detail = e.qmlErrors !== undefined && e.qmlErrors.length > 0
                ? e.qmlErrors.map(q => q.lineNumber + ": " + q.message).join("; ")
                : String(e)
            console.debug("SimplePackages: the page of " + titleOf(i) + " did not load: " + detail)
            openError = qsTr("This package's page did not load.")
        }
    }

    function close() {
        if (openUi) {
            openUi.destroy()
            openUi = null
        }
        openError = ""
        openIndex = -1
    }

    onSourcesChanged: refresh()
    onNamesChanged: if (sources !== null && sources !== undefined) refresh()
    Component.onCompleted: refresh()
    Component.onDestruction: close()

    Connections {
        target: RuxoIf
        function onQmlLoadDone() {
            if (page.sources === null || page.sources === undefined)
                page.refresh()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Button {
                objectName: "packagesBack"
                text: "‹ " + (page.openIndex < 0 ? qsTr("Home") : qsTr("Packages"))
                onClicked: page.openIndex < 0 ? page.done() : page.close()
            }
            Label {
                objectName: "packagesTitle"
                text: page.openIndex < 0 ? qsTr("Packages") : page.openTitle
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                color: page.night ? "#ff3222" : "#222222"
                Layout.fillWidth: true
            }
        }

        // The open package's page.
        Item {
            id: host
            objectName: "packageHost"
            visible: page.openIndex >= 0
            clip: true
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "packageError"
                visible: page.openError !== ""
                text: page.openError
                color: "#c23321"
                wrapMode: Text.WordWrap
                width: parent.width
            }
        }

        // The list.
        Flickable {
            visible: page.openIndex < 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: list.implicitHeight
            clip: true

            ColumnLayout {
                id: list
                width: parent.width
                spacing: 10

                Repeater {
                    model: page.listed
                    Button {
                        objectName: "packageRow"
                        Layout.fillWidth: true
                        text: page.titleOf(index)
                        onClicked: page.open(index)
                    }
                }
                Label {
                    objectName: "noPackages"
                    visible: page.listed.length === 0
                    text: qsTr("No package on the board has a page of its own.")
                    color: page.night ? "#c23321" : "#555555"
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
    }
}
