// Drives the motor by hand: a value per mode (current, duty cycle, speed,
// position) and buttons that apply it while held. Letting go of a button
// releases the motor unless "Continue after release" is ticked. Not modal
// and with an adjustable opacity, so it can lie over the realtime pages
// while they keep updating; it sends the keep-alive while it shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: controls

    property int parentWidth: 10
    property int parentHeight: 10
    property var dialogParent: ApplicationWindow.overlay
    // The window's safe-area insets.
    property int insetLeft: 0
    property int insetRight: 0
    property Commands mCommands: RuxoIf.commands()

    readonly property alias dialog: dialog

    function openDialog() {
        dialog.open()
        opacitySlider.value = 1.0
    }

    // A button that acts while it is held. A press that turns into a swipe
    // of the pages ends as "canceled" instead of "released": both release.
    component HoldButton: Button {
        property Item page
        property var act: function (v) {}

        Layout.fillWidth: true
        Layout.preferredWidth: 50
        objectName: page ? page.objectName + ":" + text : ""
        onPressed: act(page.value)
        onReleased: page.release()
        onCanceled: page.release()
    }

    // One mode: its value, the buttons that apply it, "Continue after
    // release" and "Release".
    component ControlPage: ColumnLayout {
        id: controlPage

        property alias prefix: box.prefix
        property alias suffix: box.suffix
        property alias decimals: box.decimals
        property alias realFrom: box.realFrom
        property alias realTo: box.realTo
        property alias realStepSize: box.realStepSize
        property alias value: box.realValue
        property alias continueAfterRelease: continueBox.checked
        default property alias buttons: buttonRow.data

        function release() {
            if (!continueBox.checked)
                controls.mCommands.setCurrent(0.0)
        }

        DoubleSpinBox {
            id: box
            objectName: controlPage.objectName + ":value"
            Layout.fillWidth: true
        }

        RowLayout {
            id: buttonRow
            Layout.fillWidth: true
        }

        CheckBox {
            id: continueBox
            objectName: controlPage.objectName + ":continue"
            text: qsTr("Continue after release")
        }

        Button {
            objectName: controlPage.objectName + ":Release"
            Layout.fillWidth: true
            text: qsTr("Release")
            onClicked: controls.mCommands.setCurrent(0.0)
        }

        Item { Layout.fillHeight: true }
    }

    Dialog {
        id: dialog
        objectName: "controlsDialog"
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Close
        parent: controls.dialogParent
        width: controls.parentWidth - 40 - controls.insetLeft - controls.insetRight
        height: controls.parentHeight - 40
        x: (controls.parentWidth - width) / 2
        y: (controls.parentHeight - height) / 2

        background: Rectangle {
            color: Utility.getAppHexColor("normalBackground")
            radius: 2
            opacity: opacitySlider.value
        }

        header: TabBar {
            id: tabBar
            opacity: opacitySlider.value
            currentIndex: swipe.currentIndex

            Repeater {
                model: [qsTr("Current"), qsTr("Duty"), qsTr("RPM"), qsTr("Position")]

                TabButton {
                    required property string modelData
                    width: Math.max(implicitWidth, tabBar.width / 4)
                    text: modelData
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent

            SwipeView {
                id: swipe
                objectName: "controlsSwipe"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: tabBar.currentIndex
                clip: true

                Loader {
                    asynchronous: true
                    sourceComponent: ControlPage {
                        id: currentPage
                        objectName: "controlsCurrent"
                        prefix: "I: "
                        suffix: " A"
                        decimals: 1
                        realFrom: 0
                        realTo: 500
                        realStepSize: 1.0
                        value: 3.0

                        HoldButton {
                            page: currentPage
                            text: qsTr("Set REV")
                            act: v => controls.mCommands.setCurrent(-v)
                        }
                        HoldButton {
                            page: currentPage
                            text: qsTr("Set FWD")
                            act: v => controls.mCommands.setCurrent(v)
                        }
                        HoldButton {
                            page: currentPage
                            text: qsTr("Brake")
                            act: v => controls.mCommands.setCurrentBrake(v)
                        }
                    }
                }

                ControlPage {
                    id: dutyPage
                    objectName: "controlsDuty"
                    prefix: "D: "
                    decimals: 3
                    realFrom: 0
                    realTo: 1
                    realStepSize: 0.01
                    value: 0.1

                    HoldButton {
                        page: dutyPage
                        text: qsTr("Set REV")
                        act: v => controls.mCommands.setDutyCycle(-v)
                    }
                    HoldButton {
                        page: dutyPage
                        text: qsTr("Set FWD")
                        act: v => controls.mCommands.setDutyCycle(v)
                    }
                    HoldButton {
                        page: dutyPage
                        text: qsTr("0 Duty (brake)")
                        act: v => controls.mCommands.setDutyCycle(0.0)
                    }
                }

                Loader {
                    asynchronous: true
                    sourceComponent: ControlPage {
                        id: rpmPage
                        objectName: "controlsRpm"
                        prefix: "\u03C9: "
                        suffix: " ERPM"
                        decimals: 1
                        realFrom: 0
                        realTo: 500000
                        realStepSize: 500
                        value: 3000

                        HoldButton {
                            page: rpmPage
                            text: qsTr("Set REV")
                            act: v => controls.mCommands.setRpm(-v)
                        }
                        HoldButton {
                            page: rpmPage
                            text: qsTr("Set FWD")
                            act: v => controls.mCommands.setRpm(v)
                        }
                        HoldButton {
                            page: rpmPage
                            text: qsTr("0 ERPM (brake)")
                            act: v => controls.mCommands.setRpm(0)
                        }
                    }
                }

                Loader {
                    asynchronous: true
                    sourceComponent: ControlPage {
                        id: positionPage
                        objectName: "controlsPosition"
                        prefix: "P: "
                        suffix: " \u00B0"
                        decimals: 3
                        realFrom: 0
                        realTo: 360
                        realStepSize: 0.1
                        value: 20

                        HoldButton {
                            page: positionPage
                            text: qsTr("Set")
                            act: v => controls.mCommands.setPos(v)
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true

                Text {
                    text: qsTr("Opacity")
                    color: Utility.getAppHexColor("lightText")
                }

                Slider {
                    id: opacitySlider
                    objectName: "controlsOpacity"
                    Layout.fillWidth: true
                    from: 0.1
                    to: 1.0
                    value: 1.0
                }
            }
        }
    }

    // Keep-alive: the controller stops a motor whose commands stop coming.
    Timer {
        objectName: "controlsAliveTimer"
        interval: 200
        repeat: true
        running: dialog.visible
        onTriggered: {
            if (RuxoIf.isPortConnected() && dialog.visible)
                controls.mCommands.sendAlive()
        }
    }
}
