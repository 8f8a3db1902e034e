// A flat button with an image and a text beside it. The text never leaves
// the border: the button asks for the height of its lines, and where it is
// given less the text shrinks to fit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T

import Morvek.ruxo.utility 1.0

Item {
    id: root

    property string imageSrc: ""
    property string buttonText: ""

    signal clicked()

    implicitWidth: 150
    implicitHeight: Math.max(50, root.buttonText.split("\n").length * lineMetrics.height
                                 + button.topPadding + button.bottomPadding)

    // The lines at the full font size, measured apart from the shrinking text.
    FontMetrics {
        id: lineMetrics
        font: label.font
    }

    // Read once: the palette does not change while the application runs.
    readonly property color pressedColor: Utility.getAppHexColor("darkAccent")
    readonly property color hoveredColor: Utility.getAppHexColor("lightBackground")
    readonly property color normalColor: Utility.getAppHexColor("normalBackground")
    readonly property color borderColor: Utility.getAppHexColor("disabledText")
    readonly property color textColor: Utility.getAppHexColor("lightText")

    // The plain button of the templates: the face and the contents are this
    // file's own, so the style's button would add only its attached style
    // object and bindings for what is not drawn. Its side padding is the
    // style's flat button's.
    T.Button {
        id: button
        anchors.fill: parent
        flat: true
        focusPolicy: Qt.NoFocus
        topPadding: 6
        bottomPadding: 6
        leftPadding: 8
        rightPadding: 8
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
                id: label
                objectName: "imageButtonText"
                Layout.fillWidth: true
                Layout.fillHeight: true
                verticalAlignment: Text.AlignVCenter
                text: root.buttonText
                color: root.textColor
                fontSizeMode: Text.Fit
                minimumPixelSize: 8
                wrapMode: Text.WordWrap
            }
        }
    }
}
