// A rolling graph: the newest sample at the right edge, the area under the
// line filled faintly, dotted guides at the quarters. It redraws only when
// its samples, colours or size change (`SparkLine` draws it natively).
import QtQuick

import Morvek.ruxo.sparkline 1.0

SparkLine {
}
