// The IMU text block of the realtime tab: angles in degrees, accelerations
// and rates, three columns of three lines. The main window passes it every
// IMU reply while its page is in view.
import QtQuick
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

Item {
    id: imuText
    objectName: "rtDataImu"

    readonly property real radToDeg: 57.2958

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
        id: imuMetrics
        font.family: "DejaVu Sans Mono"
    }

    Rectangle {
        anchors.fill: parent
        color: Utility.getAppHexColor("darkBackground")

        RowLayout {
            anchors.fill: parent
            anchors.margins: 5
            anchors.bottomMargin: 7
            spacing: 5

            Text {
                id: col1
                objectName: "imuColumn1"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                color: Utility.getAppHexColor("lightText")
                font.family: "DejaVu Sans Mono"
                text: "Roll   : 0.00\nAcc X  : 0.00\nGyro X : 0.00"
            }

            Text {
                id: col2
                objectName: "imuColumn2"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                color: Utility.getAppHexColor("lightText")
                font.family: "DejaVu Sans Mono"
                text: "Pitch  : 0.00\nAcc Y  : 0.00\nGyro Y : 0.00"
            }

            Text {
                id: col3
                objectName: "imuColumn3"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                color: Utility.getAppHexColor("lightText")
                font.family: "DejaVu Sans Mono"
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
