// Health: each controller's faults since it was powered up, in plain words
// with what to check, and how its throttle wiring stands. The round of the
// controllers is HealthCheck's and the words are HealthWords'; while the
// round runs the page says whom it is asking and offers Cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.healthcheck 1.0
import Morvek.ruxo.healthwords 1.0
import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: page
    objectName: "simpleHealth"

    signal done()

    // One entry per controller: {name, active, faults, throttle} or
    // {name, error, unheard}.
    readonly property var report: HealthCheck.report
    readonly property bool busy: HealthCheck.running
    readonly property color textColor: SimpleTheme.color("lightText")
    readonly property color dimColor: SimpleTheme.color("normalText")

    color: SimpleTheme.color("darkBackground")

    function refresh() {
        HealthCheck.start()
    }

    Component.onCompleted: refresh()
    // A link found again (after one was lost, or another controller chosen)
    // is asked afresh: the last round was the old link's.
    Connections {
        target: RuxoIf
        function onPortConnectedChanged() {
            if (RuxoIf.portConnected)
                page.refresh()
        }
    }
    // A round still running when the page goes stops with it.
    Component.onDestruction: HealthCheck.cancel()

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
                Button {
                    objectName: "cancelCheck"
                    visible: page.busy
                    flat: true
                    text: qsTr("Cancel")
                    onClicked: HealthCheck.cancel()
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
                text: RuxoIf.portConnected ? qsTr("No controller answered.") : qsTr("Not connected")
                color: page.dimColor
            }

            RowLayout {
                objectName: "askingRow"
                visible: page.busy
                Layout.fillWidth: true
                spacing: 8
                BusyIndicator {
                    running: page.busy
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                }
                Label {
                    objectName: "askingLine"
                    Layout.fillWidth: true
                    text: HealthCheck.asking === "" ? qsTr("Looking for the controllers…")
                                                    : qsTr("Asking %1…").arg(HealthCheck.asking)
                    textFormat: Text.PlainText
                    color: page.textColor
                    wrapMode: Text.WordWrap
                }
            }

            Label {
                objectName: "healthSummary"
                visible: !page.busy && text !== ""
                Layout.fillWidth: true
                text: HealthCheck.summary
                font.bold: true
                color: page.textColor
                wrapMode: Text.WordWrap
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
}
