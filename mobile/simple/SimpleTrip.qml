// The trip: distance since a start mark kept against the controller's
// odometer, so it survives restarts of the application and of the
// controller. Written only from the controller's live values.
pragma Singleton

import QtQuick
import Qt.labs.settings

QtObject {
    id: trip

    // Odometer metres where the trip starts; -1: not set.
    property real startM: -1
    // The last total seen.
    property real totalM: 0

    // Metres the controller keeps across power cycles, or, from a controller
    // without an odometer, the distance since its boot.
    function totalFrom(v) {
        return v.odometer > 0 ? v.odometer : v.tachometer_abs
    }

    // Takes one set of setup values; returns the trip in metres. A total below
    // the start (another controller, or its odometer was set) restarts the
    // trip instead of going negative.
    function update(v) {
        totalM = totalFrom(v)
        if (startM < 0 || totalM < startM)
            startM = totalM
        return totalM - startM
    }

    // Before any reading there is no total to start from: the next reading
    // starts the trip.
    function reset() {
        startM = totalM > 0 ? totalM : -1
    }

    property Settings store: Settings {
        category: "simple"
        property alias tripStartM: trip.startM
    }
}
