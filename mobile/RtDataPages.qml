// The "RT Data" tab: a vertical swipe view of the realtime pages with a
// page indicator in a strip of its own on the right edge. Each page carries
// its number in the realtime tab's order (motor values 0, IMU 2, big speed
// 4), by which the main window polls for the page in view (`rtIndex`); each
// page listens only while the tab and its own number are current.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0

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

    component RtPage: Loader {
        property int pageNumber: -1
        asynchronous: true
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

        RtPage {
            objectName: "rtDataLoader"
            pageNumber: 0
            sourceComponent: RtData {
                isHorizontal: rtPages.isHorizontal
                updateData: rtPages.pageIsCurrent(0)
            }
        }

        Item {
            readonly property int pageNumber: 2

            RtDataIMU {
                id: imuText
                width: parent.width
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

    Connections {
        target: RuxoIf.latest
        enabled: rtPages.pageIsCurrent(2)

        function onImuValuesChanged() {
            imuText.updateText(RuxoIf.latest.imuValues)
        }
    }
}
