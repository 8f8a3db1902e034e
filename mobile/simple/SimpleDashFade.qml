// How a dashboard part changes strength in calm mode: lighting up, a flash
// or going back to rest glides over 350 ms, while the small steps of a
// part's strength following its value jump with the value. A glide per
// reply would keep the whole screen redrawing at the frame rate on a ride.
import QtQuick

Behavior {
    id: fade

    // Steps smaller than this jump (from where the part is now, so a glide
    // under way is only cut short near its end).
    property real glideFrom: 0.1

    // Decided once per new value, before the behaviour looks at `enabled`.
    onTargetValueChanged: enabled = targetProperty.object !== null
                                    && Math.abs(targetValue - targetProperty.object[targetProperty.name]) >= glideFrom

    NumberAnimation { duration: 350 }
}
