// The simple interface's colours: by day the application palette, at night
// a palette of long wavelengths only (black ground, red and amber text) that
// keeps a rider's eyes dark-adapted, with a dimmer over the whole window.
pragma Singleton

import QtQuick
import Qt.labs.settings

import Morvek.ruxo.utility 1.0

QtObject {
    id: theme

    property bool night: false
    // 0 (no dimming) to 0.85.
    property real dim: 0.0

    readonly property var nightMap: ({
        "darkBackground": "#000000",
        "normalBackground": "#160202",
        "lightBackground": "#2a0808",
        "lightestBackground": "#3a0d0d",
        "darkAccent": "#5a1206",
        "lightAccent": "#ff8c3a",
        "lightText": "#ff4a33",
        "normalText": "#c23321",
        "disabledText": "#6e1a12",
        "red": "#ff2a1a",
        "orange": "#ff8c1a",
        "green": "#d8a61f"
    })

    // Reads `night`, so a binding through it recolours when the theme changes.
    function color(name) {
        if (night && nightMap[name] !== undefined)
            return nightMap[name]
        return Utility.getAppHexColor(name)
    }

    // The colour of a ride mode's card and chip; every one takes white text.
    function modeColor(mode) {
        if (mode && mode.legal === true)
            return "#6b7686"
        const name = (mode && mode.name ? String(mode.name) : "").toLowerCase()
        if (name.indexOf("eco") >= 0)
            return "#2f8f5b"
        if (name.indexOf("sport") >= 0)
            return "#d5533a"
        return "#c4870f"
    }

    property Settings store: Settings {
        category: "simple"
        property alias night: theme.night
        property alias dim: theme.dim
    }
}
