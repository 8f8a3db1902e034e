// The IMU text block of the realtime tab: angles in degrees, accelerations
// and rates, three columns of three lines. The realtime tab passes it every
// IMU reply while its page is in view. On a narrow screen the font shrinks
// so the widest line of a column still fits it.
import QtQuick
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

Item {
    id: imuText
    objectName: "rtDataImu"

    readonly property real radToDeg: 57.2958
    readonly property int margin: 5
    readonly property int spacing: 5
    // The widest line a column shows.
    readonly property string widestLine: "Gyro X : -2000.000"
    readonly property real columnWidth: Math.max(0, (width - 2 * margin - 2 * spacing) / 3)
    readonly property real fontScale: Math.min(1, columnWidth / Math.max(1, baseMetrics.advanceWidth(widestLine)))

    readonly property font columnFont: Qt.font({ family: "DejaVu Sans Mono",
                                                 pointSize: Math.max(4, baseMetrics.font.pointSize * fontScale) })

    implicitHeight: imuMetrics.height * 3 + 12
    height: implicitHeight

    function column(label1, v1, label2, v2, label3, v3) {
        return label1 + v1.toFixed(3) + "\n" + label2 + v2.toFixed(3) + "\n" + label3 + v3.toFixed(3)
    }

    function updateText(values) {
        col1.text = column("Roll   : ", values.roll * radToDeg, "Acc X  : ", values.accX, "Gyro X : ", values.gyroX)
        col2.text = column("Pitch  : ", values.pitch * radToDeg, "Acc Y  : ", values.accY, "Gyro Y : ",
                           values.gyroY)
        col3.text = column("Yaw    : ", values.yaw * radToDeg, "Acc Z  : ", values.accZ, "Gyro Z : ", values.gyroZ)
    }

    FontMetrics {
        id: baseMetrics
        font.family: "DejaVu Sans Mono"
    }

    FontMetrics {
        id: imuMetrics
        font: imuText.columnFont
    }

    Rectangle {
        anchors.fill: parent
        color: Utility.getAppHexColor("darkBackground")

        RowLayout {
            anchors.fill: parent
            anchors.margins: imuText.margin
            anchors.bottomMargin: imuText.margin + 2
            spacing: imuText.spacing

            Text {
                id: col1
                objectName: "imuColumn1"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                color: Utility.getAppHexColor("lightText")
                font: imuText.columnFont
                text: "Roll   : 0.00\nAcc X  : 0.00\nGyro X : 0.00"
            }

            Text {
                id: col2
                objectName: "imuColumn2"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                color: Utility.getAppHexColor("lightText")
                font: imuText.columnFont
                text: "Pitch  : 0.00\nAcc Y  : 0.00\nGyro Y : 0.00"
            }

            Text {
                id: col3
                objectName: "imuColumn3"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                color: Utility.getAppHexColor("lightText")
                font: imuText.columnFont
                text: "Yaw    : 0.00\nAcc Z  : 0.00\nGyro Z : 0.00"
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: Utility.getAppHexColor("lightAccent")
        }
    }
}
