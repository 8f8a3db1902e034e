// The full window's footer row: the menu drawer's button, the status line
// (the link's name or a message, from the controller or the link: plain
// text, at most two lines) and the CAN drawer's button. A file of its own:
// the window makes it once its first frame is shown, and its controls'
// types are loaded only then.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

RowLayout {
    id: bar

    property string statusText: ""

    signal menuClicked()
    signal canClicked()

    spacing: 0

    // A tool button whose press ripple is made on its first touch, placed as
    // the style places it.
    component FooterButton: ToolButton {
        id: toolButton

        background: Item {
            implicitWidth: toolButton.Material.touchTarget
            implicitHeight: toolButton.Material.touchTarget

            FirstTouchRipple {
                readonly property bool square: toolButton.contentItem.width <= toolButton.contentItem.height
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: square ? parent.height / 2 : parent.width
                height: square ? parent.height / 2 : parent.height
                button: toolButton
                clipped: !square
            }
        }
    }

    FooterButton {
        Layout.preferredWidth: 70
        Layout.fillHeight: true
        icon.source: "qrc" + Utility.getThemePath() + "icons/Settings-96.png"
        icon.color: "transparent"
        onClicked: bar.menuClicked()
    }

    Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("darkBackground") }
    Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("lightestBackground") }

    Text {
        objectName: "statusText"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 5
        Layout.rightMargin: 5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        clip: true
        color: Utility.getAppHexColor("lightText")
        text: bar.statusText
    }

    Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("darkBackground") }
    Rectangle { Layout.fillHeight: true; width: 1; color: Utility.getAppHexColor("lightestBackground") }

    FooterButton {
        objectName: "canDrawerButton"
        Layout.preferredWidth: 70
        Layout.fillHeight: true
        icon.source: "qrc" + Utility.getThemePath() + "icons/can_off.png"
        icon.color: "transparent"
        onClicked: bar.canClicked()
    }
}
