// The Qt 5 file dialog on top of the Qt 6 one, for QML written for Qt 5.
import QtQuick 2.15
import QtQuick.Dialogs as Q6

Q6.FileDialog {
    property bool selectExisting: true
    property bool selectMultiple: false
    property alias folder: dialog.currentFolder
    readonly property url fileUrl: dialog.selectedFile
    readonly property var fileUrls: dialog.selectedFiles

    id: dialog
    fileMode: !selectExisting ? Q6.FileDialog.SaveFile
                              : (selectMultiple ? Q6.FileDialog.OpenFiles : Q6.FileDialog.OpenFile)
}
