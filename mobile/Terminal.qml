// The "Terminal" tab: a console to the controller's command line. What the
// controller prints is appended to the console; the input line is sent as
// it stands. A friend's hub session may not use the terminal, so the page
// is disabled while the session is one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: terminal
    objectName: "terminalPage"

    property Commands mCommands: RuxoIf.commands()
    property bool hubFriend: RuxoIf.isHubFriend()
    // The window's safe-area insets, which the menu keeps clear of.
    property int insetLeft: 0
    property int insetRight: 0
    property int insetBottom: 0

    enabled: !hubFriend

    // Inserted at the end: rebuilding the whole text for every line costs
    // more with every line the console holds.
    function append(str) {
        consoleText.insert(consoleText.length, "\n" + str)
    }

    function send() {
        mCommands.sendTerminalCmd(inputField.text)
        inputField.clear()
    }

    Connections {
        target: terminal.mCommands

        function onPrintReceived(str) {
            terminal.append(str)
        }
    }

    Connections {
        target: RuxoIf

        function onHubFriendChanged(isFriend) {
            terminal.hubFriend = isFriend
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.bottomMargin: 10
        spacing: 0

        // Long lines wrap: on a phone's width a line's end would otherwise
        // lie off the side, reached only by a sideways scroll.
        ScrollView {
            id: consoleScroll
            objectName: "terminalScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            TextArea {
                id: consoleText
                objectName: "terminalConsole"
                readOnly: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: "DejaVu Sans Mono"
                color: Utility.getAppHexColor("lightText")
                // The page margin, as the buttons and the input below have.
                leftPadding: 10 + terminal.insetLeft
                rightPadding: 10 + terminal.insetRight
                topPadding: 8
                // Follows the newest text to its end.
                onTextChanged: cursorPosition = length
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 5
            Layout.rightMargin: 5

            Button {
                objectName: "terminalClear"
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                text: qsTr("Clear")
                onClicked: consoleText.clear()
            }

            Button {
                objectName: "terminalSend"
                Layout.fillWidth: true
                Layout.preferredWidth: 50
                text: qsTr("Send")
                onClicked: terminal.send()
            }

            Button {
                objectName: "terminalMenuButton"
                Layout.preferredWidth: 50
                text: "..."
                onClicked: menu.open()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 5
            Layout.rightMargin: 5
            Layout.preferredHeight: inputField.implicitHeight + 14
            color: "#33a8a8a8"
            radius: 3
            border.width: 2
            border.color: Utility.getAppHexColor("disabledText")

            TextInput {
                id: inputField
                objectName: "terminalInput"
                anchors.fill: parent
                anchors.margins: 7
                verticalAlignment: TextInput.AlignVCenter
                font.pointSize: 12
                color: Utility.getAppHexColor("lightText")
                clip: true
                focus: true
                // Return sends, as SEND does.
                onAccepted: terminal.send()
            }
        }
    }

    FitMenu {
        id: menu
        objectName: "terminalMenu"
        y: terminal.height - height
        width: terminal.width
        bottomPadding: terminal.insetBottom
        leftPadding: terminal.insetLeft
        rightPadding: terminal.insetRight

        MenuItem {
            text: qsTr("Print Faults")
            onTriggered: terminal.mCommands.sendTerminalCmd("faults")
        }
        MenuItem {
            text: qsTr("Print Threads")
            onTriggered: terminal.mCommands.sendTerminalCmd("threads")
        }
        MenuItem {
            text: qsTr("Show Help")
            onTriggered: terminal.mCommands.sendTerminalCmd("help")
        }
        MenuItem {
            text: qsTr("Reboot")
            onTriggered: terminal.mCommands.reboot()
        }
        MenuItem {
            text: qsTr("Shutdown")
            onTriggered: terminal.mCommands.shutdown()
        }
        MenuItem {
            text: qsTr("Restart LispBM")
            onTriggered: terminal.mCommands.lispSetRunning(1)
        }
    }
}
