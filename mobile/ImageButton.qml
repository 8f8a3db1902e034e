// A flat button with an image and a text beside it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

Item {
    id: root

    property string imageSrc: ""
    property string buttonText: ""

    signal clicked()

    implicitWidth: 150
    implicitHeight: 50

    // Read once: the palette does not change while the application runs.
    readonly property color pressedColor: Utility.getAppHexColor("darkAccent")
    readonly property color hoveredColor: Utility.getAppHexColor("lightBackground")
    readonly property color normalColor: Utility.getAppHexColor("normalBackground")
    readonly property color borderColor: Utility.getAppHexColor("disabledText")
    readonly property color textColor: Utility.getAppHexColor("lightText")

    Button {
        id: button
        anchors.fill: parent
        flat: true
        focusPolicy: Qt.NoFocus
        onClicked: root.clicked()

        background: Rectangle {
            radius: 10
            color: button.pressed ? root.pressedColor : (button.hovered ? root.hoveredColor : root.normalColor)
            border.color: root.borderColor
            border.width: button.activeFocus ? 2 : 1

            Behavior on color {
                ColorAnimation {
                    duration: 200
                    easing.type: Easing.InOutSine
                }
            }
        }

        contentItem: RowLayout {
            Image {
                Layout.fillHeight: true
                Layout.preferredWidth: parent.height * 0.7
                Layout.margins: 6
                fillMode: Image.PreserveAspectFit
                smooth: true
                source: root.imageSrc
            }

            Text {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: root.buttonText
                color: root.textColor
                elide: Text.ElideRight
            }
        }
    }
}
