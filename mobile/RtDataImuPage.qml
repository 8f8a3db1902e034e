// The IMU page of the realtime tab: the attitude as figures and as a turning
// board, the yaw left out unless asked for. A file of its own, loaded when
// the page is first shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Window

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.ruxo3ditem 1.0

Item {
    id: imuPage

    // The realtime pages: the page listens while they show it.
    property Item pages: null

    RtDataIMU {
        id: imuText
        width: parent.width
    }

    CheckBox {
        id: useYawBox
        objectName: "useYawBox"
        anchors.top: imuText.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Use Yaw (will drift)")
        checked: false
    }

    // Sized in device pixels and scaled back, so it renders sharp.
    Ruxo3dItem {
        id: orientationView
        objectName: "orientationView"
        readonly property real side: Math.max(0, Math.min(imuPage.width,
                                                          imuPage.height - useYawBox.y - useYawBox.height))
        readonly property real dpr: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        width: side * dpr
        height: side * dpr
        scale: 1 / dpr
        transformOrigin: Item.TopLeft
        x: (imuPage.width - side) / 2
        y: useYawBox.y + useYawBox.height

        // A first attitude once there is room to draw it.
        property bool posed: false
        function pose() {
            if (!posed && width >= 1 && height >= 1) {
                posed = true
                setRotation(0.1, 0.75, 0.4)
            }
        }
        onWidthChanged: pose()
        onHeightChanged: pose()
    }

    Connections {
        target: RuxoIf.latest
        enabled: imuPage.pages !== null && imuPage.pages.pageIsCurrent(2)

        function onImuValuesChanged() {
            const imu = RuxoIf.latest.imuValues
            imuText.updateText(imu)
            orientationView.setRotation(imu.roll, imu.pitch, useYawBox.checked ? imu.yaw : 0)
        }
    }
}
