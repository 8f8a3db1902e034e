// A rolling odometer: every digit is a reel of 0 to 9 that slides to the
// digit shown; other characters stand still.
import QtQuick

import Morvek.ruxo.simpletheme 1.0
import Morvek.ruxo.dashlabel 1.0

Row {
    id: odometer

    property real number: 0
    property int decimals: 1
    property string suffix: ""
    property int cellSize: 34
    property color textColor: SimpleTheme.color("lightText")
    readonly property string shown: Number(number).toFixed(decimals) + (suffix !== "" ? " " + suffix : "")

    Repeater {
        model: odometer.shown.length

        Item {
            id: cell
            readonly property string character: odometer.shown.charAt(index)
            readonly property bool digit: character >= "0" && character <= "9"

            width: digit ? 0.62 * odometer.cellSize : still.implicitWidth
            height: odometer.cellSize
            clip: true

            Item {
                id: reel
                visible: cell.digit
                width: parent.width
                height: 10 * odometer.cellSize
                y: cell.digit ? -Number(cell.character) * odometer.cellSize : 0

                Behavior on y {
                    NumberAnimation { duration: 320; easing.type: Easing.OutCubic }
                }

                Repeater {
                    model: 10
                    DashLabel {
                        y: index * odometer.cellSize
                        // Only the digits in the cell's window are drawn: one
                        // at rest, two while the reel turns. The other eight
                        // would be clipped away, yet every frame would still
                        // have to weigh them.
                        visible: Math.abs(y + reel.y) < odometer.cellSize
                        width: cell.width
                        height: odometer.cellSize
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: index
                        color: odometer.textColor
                        font.pixelSize: 0.8 * odometer.cellSize
                        font.bold: true
                    }
                }
            }

            DashLabel {
                id: still
                visible: !cell.digit
                height: odometer.cellSize
                verticalAlignment: Text.AlignVCenter
                text: cell.character
                color: odometer.textColor
                font.pixelSize: (cell.character === " " ? 0.8 : 0.6) * odometer.cellSize
                font.bold: true
            }
        }
    }
}
