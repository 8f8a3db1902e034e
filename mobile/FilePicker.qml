// Browses the folders below a start folder and reports the file tapped.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCore
import Qt.labs.folderlistmodel

import Morvek.ruxo.utility 1.0

Item {
    id: picker

    signal fileSelected(string fileName)

    property bool showDotAndDotDot: false
    property bool showHidden: true
    property bool showDirsFirst: true
    property string folder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
    property string nameFilters: "*.*"

    // Extra controls below the list (the directory picker's Ok bar).
    default property alias extraContent: extra.data

    function currentFolder() {
        return folderListModel.folder
    }

    // The URL of an entry of the folder shown. The name is encoded, so a
    // "#" or "?" in it stays part of the path; at the root no second "/".
    function entryUrl(fileName) {
        var current = folderListModel.folder.toString()
        return (current === "file:///" ? current : current + "/") + encodeURIComponent(fileName)
    }

    function isFolder(fileName) {
        return folderListModel.isFolder(folderListModel.indexOf(entryUrl(fileName)))
    }

    function canMoveUp() {
        return folderListModel.folder.toString() !== "file:///"
    }

    function onItemClick(fileName) {
        if (fileName === ".")
            return
        if (fileName === "..") {
            if (canMoveUp())
                folderListModel.folder = folderListModel.parentFolder
            return
        }
        if (!isFolder(fileName)) {
            fileSelected(fileName)
            return
        }
        folderListModel.folder = entryUrl(fileName)
    }

    // "file:///" and the next four "/" shown as arrows.
    function folderTitle(url) {
        var text = url.toString().replace("file:///", "►")
        for (var i = 0; i < 4; i++)
            text = text.replace("/", "►")
        return text
    }

    FolderListModel {
        id: folderListModel
        showDotAndDotDot: picker.showDotAndDotDot
        showHidden: picker.showHidden
        showDirsFirst: picker.showDirsFirst
        folder: picker.folder.startsWith("file:") ? picker.folder : "file://" + picker.folder
        nameFilters: picker.nameFilters.length > 0 ? picker.nameFilters.split(" ") : []
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: Utility.getAppHexColor("lightBackground")

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8

                Text {
                    objectName: "folderTitle"
                    Layout.fillWidth: true
                    text: picker.folderTitle(folderListModel.folder)
                    font.bold: true
                    font.italic: true
                    font.pixelSize: 10
                    color: Utility.getAppHexColor("lightText")
                    elide: Text.ElideMiddle
                }

                Button {
                    objectName: "upButton"
                    text: ".."
                    flat: true
                    enabled: picker.canMoveUp()
                    onClicked: picker.onItemClick("..")
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            color: Utility.getAppHexColor("lightestBackground")

            Text {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 8
                text: qsTr("FileName")
                font.bold: true
                color: Utility.getAppHexColor("lightText")
            }
        }

        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: folderListModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                required property string fileName
                required property bool fileIsDir

                width: ListView.view.width
                height: 36
                color: Utility.getAppHexColor("normalBackground")

                Image {
                    id: icon
                    x: 8
                    width: 24
                    height: 24
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc" + Utility.getThemePath() + "icons/"
                            + (fileIsDir ? "ic_folder_open_black_48dp.png" : "ic_insert_drive_file_black_48dp.png")
                }

                Text {
                    anchors.left: icon.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: fileName
                    color: Utility.getAppHexColor("lightText")
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: picker.onItemClick(fileName)
                }
            }
        }

        Button {
            objectName: "pickerCancelButton"
            Layout.fillWidth: true
            visible: extra.children.length === 0
            text: qsTr("Cancel")
            onClicked: {
                picker.enabled = false
                picker.visible = false
            }
        }

        Item {
            id: extra
            Layout.fillWidth: true
            Layout.preferredHeight: childrenRect.height
        }
    }
}
