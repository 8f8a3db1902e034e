// The boot screen played when a controller comes on line: a few lines of a
// start-up log, one more every 220 ms. A tap finishes at once.
import QtQuick

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.simpletheme 1.0

Rectangle {
    id: boot
    objectName: "simpleBoot"

    // The pack's charge and voltage; empty leaves the line out.
    property string packLine: ""
    property int shownLines: 0
    // How long each line takes to appear.
    property int lineMs: 220
    // Read again at every line: the session names the firmware only once
    // its handshake is through, which may be after the link came up.
    property var lines: readLines()
    readonly property color lineColor: SimpleTheme.night ? "#ff4a33" : "#49e07a"

    signal done()

    color: "black"

    function readLines() {
        const l = ["Brindlow " + RuxoIf.getFirmwareNow(),
                   "> link " + RuxoIf.getConnectedPortName(),
                   "> controller online"]
        if (packLine !== "")
            l.push("> pack " + packLine)
        l.push("> motor ready", "> ok")
        return l
    }

    // One more line; on the tick after the last line the screen is done.
    function advance() {
        lines = readLines()
        if (shownLines >= lines.length)
            finish()
        else
            shownLines += 1
    }

    function finish() {
        if (!lineTimer.running)
            return
        lineTimer.stop()
        boot.done()
    }

    Timer {
        id: lineTimer
        interval: boot.lineMs
        repeat: true
        running: true
        onTriggered: boot.advance()
    }

    Column {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 2

        Repeater {
            model: Math.min(boot.shownLines, boot.lines.length)
            Text {
                text: boot.lines[index]
                textFormat: Text.PlainText
                color: boot.lineColor
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 16
            }
        }

        Text {
            objectName: "bootCursor"
            text: "_"
            visible: boot.shownLines < boot.lines.length
            color: boot.lineColor
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 16

            SequentialAnimation on opacity {
                loops: Animation.Infinite
                NumberAnimation { to: 0; duration: 500 }
                NumberAnimation { to: 1; duration: 500 }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: boot.finish()
    }
}
