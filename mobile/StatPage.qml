// The statistics page of the realtime tab: the vehicle's energy counters
// since start-up and the controller's trip statistics, with a button that
// resets the trip. It listens whenever it exists; the main window asks for
// the values while the page is in view.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.rttexts 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: statPage
    objectName: "statPage"

    property bool isHorizontal: width > height
    property Commands mCommands: RuxoIf.commands()

    Component.onCompleted: {
        mCommands.emitEmptyStats()
        mCommands.emitEmptySetupValues()
    }

    component TextPanel: Text {
        Layout.fillWidth: true
        color: Utility.getAppHexColor("lightText")
        font.family: "DejaVu Sans Mono"
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        fontSizeMode: Text.HorizontalFit
        minimumPointSize: 6
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        GridLayout {
            width: parent.width
            columns: statPage.isHorizontal ? 2 : 1
            columnSpacing: 10
            rowSpacing: 10

            GroupBox {
                title: qsTr("Since Start")
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.margins: 5

                ColumnLayout {
                    anchors.fill: parent

                    TextPanel {
                        id: sinceStartText
                        objectName: "sinceStartText"
                    }
                }
            }

            GroupBox {
                title: qsTr("Trip")
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.margins: 5

                ColumnLayout {
                    anchors.fill: parent

                    TextPanel {
                        id: tripText
                        objectName: "tripText"
                    }

                    Button {
                        objectName: "resetTripButton"
                        Layout.fillWidth: true
                        text: qsTr("Reset")
                        onClicked: statPage.mCommands.resetStats(false)
                    }
                }
            }
        }
    }

    Connections {
        target: statPage.mCommands

        function onValuesSetupReceived(values, mask) {
            sinceStartText.text = RtTexts.sinceStart(values)
        }

        function onStatsRx(val, mask) {
            tripText.text = RtTexts.trip(val, RuxoIf.imperialUnits)
        }
    }
}
