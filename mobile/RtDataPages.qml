// The "RT Data" tab: a vertical swipe view of the realtime pages with a
// page indicator in a strip of its own on the right edge. Each page carries
// its number in the realtime tab's order (motor values 0, speed dashboard 1,
// IMU 2, statistics 3, big speed 4), by which the main window polls for the page in view (`rtIndex`); each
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
            source: "RtData.qml"
            onLoaded: {
                item.isHorizontal = Qt.binding(() => rtPages.isHorizontal)
                item.updateData = Qt.binding(() => rtPages.pageIsCurrent(0))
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
            source: "RtDataImuPage.qml"
            onLoaded: item.pages = rtPages
        }

        RtPage {
            objectName: "statPageLoader"
            pageNumber: 3
            source: "StatPage.qml"
            onLoaded: item.isHorizontal = Qt.binding(() => rtPages.isHorizontal)
        }

        RtPage {
            objectName: "rtDataSpeedLoader"
            pageNumber: 4
            source: "RtDataSpeed.qml"
            onLoaded: {
                item.isHorizontal = Qt.binding(() => rtPages.isHorizontal)
                item.updateData = Qt.binding(() => rtPages.pageIsCurrent(4))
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
