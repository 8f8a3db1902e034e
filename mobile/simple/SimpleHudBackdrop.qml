// The faint line art behind the dashboard on the page's own background: a
// hexagon grid, circuit traces, tick rulers down both edges and corner
// brackets. Drawn once per change of size, colour or strength, from a fixed
// sequence, so the same art comes back on every start and every resize
// (`HudBackdrop` draws it natively, as one opaque picture).
import QtQuick

import Morvek.ruxo.hudbackdrop 1.0

HudBackdrop {
    // 0 hides it, and the page shows through.
    visible: strength > 0
}
