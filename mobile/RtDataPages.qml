// The "RT Data" tab: a vertical swipe view of the realtime pages with a
// page indicator in a strip of its own on the right edge. Each page carries
// its number in the realtime tab's order (motor values 0, speed dashboard 1,
// IMU 2, statistics 3, big speed 4), by which the main window polls for the page in view (`rtIndex`); each
// page listens only while the tab and its own number are current.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.ruxo3ditem 1.0

Item {
    id: rtPages
    objectName: "rtPages"

    property bool updateData: false // the tab is current
    property bool isHorizontal: width > height
    property var dialogParent: null
    readonly property int rtIndex: rtSwipeView.currentItem ? rtSwipeView.currentItem.pageNumber : -1

    function pageIsCurrent(number) {
        return updateData && rtIndex === number
    }

    // Only the page in view is drawn, and its neighbours while the pages
    // move: a page out of view costs every frame of the one in view.
    readonly property bool pagesMoving: rtSwipeView.contentItem.moving

    component RtPage: Loader {
        property int pageNumber: -1
        readonly property bool wanted: SwipeView.isCurrentItem
                                       || (rtPages.pagesMoving && (SwipeView.isNextItem || SwipeView.isPreviousItem))
        active: false
        asynchronous: true
        visible: SwipeView.isCurrentItem || rtPages.pagesMoving
        onWantedChanged: if (wanted) active = true
        Component.onCompleted: if (wanted) active = true
    }

    SwipeView {
        id: rtSwipeView
        objectName: "rtSwipeView"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: indicatorStrip.left
        orientation: Qt.Vertical
        clip: true
        // The speed dashboard first.
        currentIndex: 1

        RtPage {
            objectName: "rtDataLoader"
            pageNumber: 0
            sourceComponent: RtData {
                isHorizontal: rtPages.isHorizontal
                updateData: rtPages.pageIsCurrent(0)
            }
        }

        RtPage {
            objectName: "rtDataSetupLoader"
            pageNumber: 1
            sourceComponent: RtDataSetup {
                dialogParent: rtPages.dialogParent
                isHorizontal: rtPages.isHorizontal
                updateData: rtPages.pageIsCurrent(1)
            }
        }

        RtPage {
            objectName: "imuPageLoader"
            pageNumber: 2
            sourceComponent: Item {
                id: imuPage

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
                    enabled: rtPages.pageIsCurrent(2)

                    function onImuValuesChanged() {
                        const imu = RuxoIf.latest.imuValues
                        imuText.updateText(imu)
                        orientationView.setRotation(imu.roll, imu.pitch, useYawBox.checked ? imu.yaw : 0)
                    }
                }
            }
        }

        RtPage {
            objectName: "statPageLoader"
            pageNumber: 3
            sourceComponent: StatPage {
                isHorizontal: rtPages.isHorizontal
            }
        }

        RtPage {
            objectName: "rtDataSpeedLoader"
            pageNumber: 4
            sourceComponent: RtDataSpeed {
                isHorizontal: rtPages.isHorizontal
                updateData: rtPages.pageIsCurrent(4)
            }
        }
    }

    // The indicator stands beside the pages, never over a gauge's scale.
    Item {
        id: indicatorStrip
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: indicator.implicitHeight

        PageIndicator {
            id: indicator
            objectName: "rtPageIndicator"
            anchors.centerIn: parent
            count: rtSwipeView.count
            currentIndex: rtSwipeView.currentIndex
            rotation: 90
        }
    }
}
