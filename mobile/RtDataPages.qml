// The "RT Data" tab: a vertical swipe view of the five realtime pages with
// a page indicator on the right edge, starting on the second. The main
// window polls for the page in view (`rtIndex`); each page listens only
// while the tab and its own index are current.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.commands 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: rtPages
    objectName: "rtPages"

    property bool updateData: false // the tab is current
    property bool isHorizontal: width > height
    property var dialogParent: null
    readonly property int rtIndex: rtSwipeView.currentIndex
    property Commands mCommands: RuxoIf.commands()

    function pageIsCurrent(index) {
        return updateData && rtSwipeView.currentIndex === index
    }

    // Page files that come with later parts of the tool are left out until
    // they exist.
    component RtPage: Loader {
        property int pageIndex: 0
        property string file: ""
        asynchronous: true
        active: file === "" || QmlUi.hasPage(file)
        source: file === "" ? "" : file + ".qml"
        onLoaded: {
            if (item.updateData !== undefined)
                item.updateData = Qt.binding(function () { return rtPages.pageIsCurrent(pageIndex) })
            if (item.isHorizontal !== undefined)
                item.isHorizontal = Qt.binding(function () { return rtPages.isHorizontal })
            if (item.dialogParent !== undefined)
                item.dialogParent = Qt.binding(function () { return rtPages.dialogParent })
        }
    }

    SwipeView {
        id: rtSwipeView
        objectName: "rtSwipeView"
        anchors.fill: parent
        orientation: Qt.Vertical
        // Opens on the setup values where that page exists, else on the
        // motor values.
        currentIndex: QmlUi.hasPage("RtDataSetup") ? 1 : 0
        clip: true

        RtPage {
            objectName: "rtDataLoader"
            pageIndex: 0
            file: "RtData"
        }

        RtPage {
            pageIndex: 1
            file: "RtDataSetup"
        }

        // The IMU text over the orientation view (which a later part adds
        // as "Ruxo3dView.qml", taking `useYaw`).
        Item {
            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RtDataIMU {
                    id: imuText
                    Layout.fillWidth: true
                }

                CheckBox {
                    id: useYawBox
                    objectName: "useYawBox"
                    text: qsTr("Use Yaw (will drift)")
                    checked: false
                }

                RtPage {
                    id: orientationView
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    pageIndex: 2
                    file: "Ruxo3dView"
                }
            }
        }

        RtPage {
            pageIndex: 3
            file: "StatPage"
        }

        RtPage {
            objectName: "rtDataSpeedLoader"
            pageIndex: 4
            file: "RtDataSpeed"
        }
    }

    PageIndicator {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        count: rtSwipeView.count
        currentIndex: rtSwipeView.currentIndex
        rotation: 90
    }

    Connections {
        target: rtPages.mCommands
        enabled: rtPages.pageIsCurrent(2)

        function onValuesImuReceived(values, mask) {
            imuText.updateText(values)
            var view = orientationView.item
            if (view && view.setRotation !== undefined)
                view.setRotation(values.roll, values.pitch, useYawBox.checked ? values.yaw : 0)
        }
    }
}
