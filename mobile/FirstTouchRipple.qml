// The style's press ripple for a button, made on the button's first touch,
// hover or key focus and kept from then on. Made with the button, a ripple
// holds a picture of its wave (a circle over the button's diagonal) from
// the first frame on, never shown until then. Place it in the button's
// background as the style places its own.
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T

Loader {
    id: slot

    required property T.AbstractButton button
    // Clipped to the slot, as the style clips a ripple on a wide button.
    property bool clipped: true

    readonly property bool wanted: button.down || button.visualFocus || button.hovered

    active: false
    onWantedChanged: if (wanted) active = true
    sourceComponent: Ripple {
        clip: slot.clipped
        pressed: slot.button.pressed
        anchor: slot.button
        active: slot.button.enabled && slot.wanted
        color: slot.button.Material.rippleColor
    }
}
