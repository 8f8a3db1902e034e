// A file picker that reports the folder shown when the user taps "Ok".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCore

import Morvek.ruxo.utility 1.0

FilePicker {
    id: dirPicker

    signal dirSelected(string fileName)

    folder: StandardPaths.writableLocation(StandardPaths.DocumentsLocation)
    nameFilters: ""

    Rectangle {
        width: dirPicker.width
        height: 48
        color: Utility.getAppHexColor("lightBackground")

        RowLayout {
            anchors.fill: parent

            Button {
                objectName: "cancelButton"
                Layout.fillWidth: true
                text: qsTr("Cancel")
                flat: true
                onClicked: {
                    dirPicker.enabled = false
                    dirPicker.visible = false
                }
            }

            Button {
                objectName: "okButton"
                Layout.fillWidth: true
                text: qsTr("Ok")
                flat: true
                onClicked: {
                    dirPicker.dirSelected(dirPicker.currentFolder())
                    dirPicker.enabled = false
                    dirPicker.visible = false
                }
            }
        }
    }
}
