// Asks, after a firmware update, whether the settings the controller held
// before it are written back: every difference is listed, the ones that a
// restore writes first. The dialog needs an answer; it closes by itself only
// when the board goes away.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: root

    property var dialogParent: null
    property int restorable: 0
    readonly property alias rows: rowModel
    readonly property alias dialog: dialog

    readonly property var kindOrder: ["changed", "added", "dropped", "retyped"]
    readonly property var outcomes: ({
        "changed": qsTr("Restored"),
        "added": qsTr("New: keeps default"),
        "dropped": qsTr("Removed"),
        "retyped": qsTr("Not restored: type changed")
    })

    function countText(n) {
        return n === 1 ? qsTr("1 setting") : qsTr("%1 settings").arg(n)
    }

    function kindRank(kind) {
        const rank = kindOrder.indexOf(kind)
        return rank < 0 ? kindOrder.length : rank
    }

    function openDialog() {
        const rows = RuxoIf.migration.configMigrationRows()
        // Stable: rows of one kind keep their order.
        const sorted = rows.map((row, i) => ({ row: row, i: i }))
                           .sort((a, b) => kindRank(a.row.kind) - kindRank(b.row.kind) || a.i - b.i)
        rowModel.clear()
        let count = 0
        for (let k = 0; k < sorted.length; k++) {
            const row = sorted[k].row
            const restores = row.kind === "changed"
            if (restores)
                count++
            rowModel.append({
                config: row.config,
                setting: row.longName !== "" ? row.longName : row.name,
                before: row.before !== "" ? row.before : "-",
                now: row.now !== "" ? row.now : "-",
                outcome: outcomes[row.kind] !== undefined ? outcomes[row.kind] : row.kind,
                restores: restores
            })
        }
        restorable = count
        warningText.visible = RuxoIf.migration.configMigrationFromRunning()
        const taken = RuxoIf.migration.configMigrationTakenAt()
        const known = taken instanceof Date && !isNaN(taken.getTime())
        dateText.visible = known
        dateText.text = known ? qsTr("The earlier settings were read on %1.")
                                .arg(taken.toLocaleString(Qt.locale(), Locale.LongFormat)) : ""
        dialog.open()
    }

    ListModel {
        id: rowModel
    }

    Connections {
        target: RuxoIf
        function onConfigMigrationWithdrawn() {
            dialog.close()
        }
    }

    Dialog {
        id: dialog
        objectName: "configMigrationDialog"
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("Restore settings after the update?")
        parent: root.dialogParent !== null ? root.dialogParent : root
        width: parent.width - 20
        height: parent.height - 60
        x: 10
        y: 30
        Overlay.modal: Rectangle { color: "#AA000000" }
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.color: Utility.getAppHexColor("lightestBackground")
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            Text {
                objectName: "migrationText"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
                text: qsTr("The controller came back from the update with ") + root.countText(root.restorable)
                      + qsTr(" different from what it had before, usually because the new firmware reset ")
                      + qsTr("its configuration. Restore writes the earlier values back, matched by name; ")
                      + qsTr("settings that are new keep their defaults. Check anything you did not expect ")
                      + qsTr("first: a setting can mean something different in a new firmware.")
            }

            Text {
                id: warningText
                objectName: "migrationWarning"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.bold: true
                color: Utility.getAppHexColor("lightText")
                text: qsTr("Its old firmware could not say which settings it had stored, so \"before\" ")
                      + qsTr("is what it was running. A value set only until the next power cycle -- by a ")
                      + qsTr("script, a drive mode or a test -- is among these, and Restore would make it ")
                      + qsTr("permanent. If any row is such a value, choose Keep current and set the ")
                      + qsTr("others by hand.")
            }

            Text {
                id: dateText
                objectName: "migrationDate"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Utility.getAppHexColor("lightText")
            }

            ListView {
                objectName: "migrationRows"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 6
                model: rowModel

                delegate: Rectangle {
                    id: rowBox
                    required property string config
                    required property string setting
                    required property string before
                    required property string now
                    required property string outcome
                    required property bool restores
                    width: ListView.view.width
                    height: rowColumn.implicitHeight + 12
                    radius: 5
                    color: Utility.getAppHexColor("darkBackground")

                    // Names and values come from the board: plain text.
                    Column {
                        id: rowColumn
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 2

                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.bold: true
                            color: Utility.getAppHexColor("lightText")
                            text: rowBox.setting
                        }
                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Utility.getAppHexColor("lightText")
                            text: rowBox.config + ": " + rowBox.before + "  \u2192  " + rowBox.now
                        }
                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            color: Utility.getAppHexColor(rowBox.restores ? "lightAccent" : "disabledText")
                            text: rowBox.outcome
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Button {
                    objectName: "keepCurrentButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    text: qsTr("Keep current")
                    onClicked: {
                        RuxoIf.migration.configMigrationDiscard()
                        dialog.close()
                    }
                }

                Button {
                    objectName: "restoreButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    text: qsTr("Restore ") + root.countText(root.restorable)
                    onClicked: {
                        RuxoIf.migration.configMigrationApply()
                        dialog.close()
                    }
                }
            }
        }
    }
}
