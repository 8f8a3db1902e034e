// The board's attitude at the Logs page's cursor: the 3D view at full
// resolution, scaled back by the device pixel ratio.
import QtQuick
import QtQuick.Window

import Morvek.ruxo.ruxo3ditem 1.0

Item {
    id: attitude

    function setRotation(roll, pitch, yaw) {
        board.setRotation(roll, pitch, yaw)
    }

    // The attitude a new view shows until the cursor gives one.
    function resetPose() {
        board.posed = false
        board.pose()
    }

    Ruxo3dItem {
        id: board
        objectName: "logAttitude3d"
        readonly property real dpr: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        readonly property real side: Math.min(attitude.width, attitude.height)
        width: side * dpr
        height: side * dpr
        scale: 1 / dpr
        transformOrigin: Item.TopLeft
        x: (attitude.width - side) / 2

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
}
