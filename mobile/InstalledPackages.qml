// What the board holds: a heading with its store's figures and one row per
// package, each with a Remove button where the board has a package store.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

Column {
    id: installed

    // The INFO map of the board's package store.
    property var info: ({ supported: false, packages: [] })
    readonly property var packages: info && info.packages ? info.packages : []
    readonly property bool supported: info !== undefined && info !== null && info.supported === true

    signal removeRequested(string name, string label)

    spacing: 4

    function heading() {
        if (packages.length === 0)
            return qsTr("Nothing installed on the board")
        if (!supported)
            return qsTr("On the board (it holds one package)")
        return qsTr("On the board: %1 of %2, %3 kB free").arg(packages.length).arg(info.max)
                                                        .arg(Math.floor(info.codeFree / 1024))
    }

    function rowText(pkg) {
        const label = pkg.label ? pkg.label : pkg.name
        const notes = []
        // A code checksum stored in place of a version is no version.
        if (pkg.shownVersion)
            notes.push(pkg.shownVersion)
        if (pkg.codeLen > 0)
            notes.push(pkg.lua ? qsTr("Lua") : qsTr("LispBM"))
        if (pkg.hasQml)
            notes.push(qsTr("page"))
        return notes.length > 0 ? label + "  (" + notes.join(", ") + ")" : label
    }

    Text {
        objectName: "installedHeading"
        width: installed.width
        text: installed.heading()
        font.bold: true
        color: Utility.getAppHexColor("lightText")
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: installed.packages

        RowLayout {
            required property var modelData
            width: installed.width

            Text {
                objectName: "installedRow"
                Layout.fillWidth: true
                // Names come from the board: shown as they stand.
                textFormat: Text.PlainText
                text: installed.rowText(modelData)
                elide: Text.ElideRight
                color: Utility.getAppHexColor("lightText")
            }

            Button {
                objectName: "removeButton"
                visible: installed.supported
                text: qsTr("Remove")
                onClicked: installed.removeRequested(modelData.name ? modelData.name : "",
                                                     modelData.label ? modelData.label : modelData.name)
            }
        }
    }
}
