// A number field of the simple interface: the full interface's spin box in
// the simple interface's colours, so its figure stays readable at night.
import Morvek.ruxo.simpletheme 1.0

import ".." as Full

Full.DoubleSpinBox {
    textColor: SimpleTheme.color("lightText")
    unitColor: SimpleTheme.color("disabledText")
}
