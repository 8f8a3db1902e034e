// Health: each controller's faults since it was powered up, in plain words
// with what to check, and how its throttle wiring stands. The words are
// HealthWords'; every question to a controller blocks while it answers, so
// the page keeps a veil over itself meanwhile.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.vehicle 1.0
import Morvek.ruxo.controllerhealth 1.0
import Morvek.ruxo.healthwords 1.0
import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: page
    objectName: "simpleHealth"

    signal done()

    // One entry per controller: {name, active, faults, throttle} or
    // {name, error}.
    property var report: []
    property bool busy: false
    readonly property color textColor: SimpleTheme.color("lightText")
    readonly property color dimColor: SimpleTheme.color("normalText")

    color: SimpleTheme.color("darkBackground")

    // On the next turn of the event loop, so the veil shows first.
    Timer {
        id: later
        interval: 0
        onTriggered: page.readNow()
    }

    function refresh() {
        if (!RuxoIf.isPortConnected()) {
            report = []
            return
        }
        busy = true
        later.start()
    }

    function readNow() {
        const found = []
        const list = RuxoIf.isPortConnected() ? Vehicle.controllersOnBus() : []
        for (let i = 0; i < list.length; i++) {
            const id = list[i].id
            const name = id === undefined || id < 0 ? qsTr("This controller") : qsTr("CAN %1").arg(id)
            if (list[i].error !== undefined) {
                found.push({ name: name, error: list[i].error })
                continue
            }
            const parsed = HealthWords.parseFaults(ControllerHealth.faultsOf(id))
            found.push({ name: name, active: parsed.active, faults: parsed.faults,
                         throttle: ControllerHealth.throttleStatusOf(id) })
        }
        report = found
        busy = false
    }

    Component.onCompleted: refresh()

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: page.width - 32
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: qsTr("Health")
                    font.pixelSize: 22
                    font.bold: true
                    color: page.textColor
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "checkAgain"
                    flat: true
                    enabled: !page.busy
                    text: qsTr("Check Again")
                    onClicked: page.refresh()
                }
                Button {
                    objectName: "doneButton"
                    flat: true
                    enabled: !page.busy
                    text: qsTr("Done")
                    onClicked: page.done()
                }
            }

            Label {
                text: qsTr("Faults since each controller was powered up; they are not kept through a power-off.")
                color: page.dimColor
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }

            Label {
                objectName: "healthEmpty"
                visible: !page.busy && page.report.length === 0
                text: RuxoIf.isPortConnected() ? qsTr("No controller answered.") : qsTr("Not connected")
                color: page.dimColor
            }

            Repeater {
                model: page.report
                Rectangle {
                    id: groupBox
                    objectName: "controllerGroup"
                    property string title: modelData.name
                    readonly property var throttleText: modelData.throttle ? HealthWords.throttleText(modelData.throttle) : ({})
                    Layout.fillWidth: true
                    implicitHeight: group.implicitHeight + 24
                    radius: 8
                    color: SimpleTheme.color("normalBackground")

                    ColumnLayout {
                        id: group
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6

                        Label {
                            objectName: "groupTitle"
                            text: modelData.name
                            font.pixelSize: 18
                            font.bold: true
                            color: page.textColor
                        }
                        Label {
                            objectName: "statusLine"
                            text: HealthWords.statusLine(modelData)
                            textFormat: Text.PlainText
                            font.bold: true
                            color: page.textColor
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "throttleHeadline"
                            visible: text !== ""
                            text: groupBox.throttleText.headline || ""
                            font.bold: true
                            color: page.textColor
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "throttleDetail"
                            visible: text !== ""
                            text: groupBox.throttleText.detail || ""
                            color: page.dimColor
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                        Repeater {
                            model: modelData.faults || []
                            ColumnLayout {
                                objectName: "fault"
                                readonly property var words: HealthWords.faultWords(modelData.code)
                                readonly property string moment: HealthWords.faultMoment(modelData)
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                spacing: 2
                                Label {
                                    objectName: "faultMeaning"
                                    text: parent.words.meaning
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    color: page.textColor
                                    wrapMode: Text.WordWrap
                                    Layout.fillWidth: true
                                }
                                Label {
                                    objectName: "faultAdvice"
                                    text: parent.words.advice + (parent.moment !== "" ? "\n" + parent.moment : "")
                                    textFormat: Text.PlainText
                                    color: page.dimColor
                                    wrapMode: Text.WordWrap
                                    Layout.fillWidth: true
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "busyVeil"
        anchors.fill: parent
        visible: page.busy
        color: "#a0000000"
        BusyIndicator {
            anchors.centerIn: parent
            running: page.busy
        }
        MouseArea {
            anchors.fill: parent
        }
    }
}
