// The full window's footer row: the menu drawer's button, the status line
// (the link's name or a message, from the controller or the link: plain
// text, at most two lines) and the CAN drawer's button. A file of its own:
// the window makes it once its first frame is shown, and its controls'
// types are loaded only then.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

RowLayout {
    id: bar

    property string statusText: ""

    signal menuClicked()
    signal canClicked()

    spacing: 0

    // A tool button whose press ripple is made on its first touch, hover or
    // key focus and kept from then on, placed as the style places it. Made
    // with the button, it held a picture of its wave from the first frame
    // on, never shown until then.
    component FooterButton: ToolButton {
        id: button

        background: Item {
            implicitWidth: button.Material.touchTarget
            implicitHeight: button.Material.touchTarget

            Loader {
                id: rippleSlot
                readonly property bool wanted: button.down || button.visualFocus || button.hovered
                readonly property bool square: button.contentItem.width <= button.contentItem.height
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: square ? parent.height / 2 : parent.width
                height: square ? parent.height / 2 : parent.height
                active: false
                onWantedChanged: if (wanted) active = true
                sourceComponent: Ripple {
                    clip: !rippleSlot.square
                    pressed: button.pressed
                    anchor: button
                    active: button.enabled && (button.down || button.visualFocus || button.hovered)
                    color: button.Material.rippleColor
                }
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
