// A heading line between parameter editors.
import QtQuick
import QtQuick.Layouts

import Morvek.ruxo.utility 1.0

Item {
    id: separator

    property string sepName: ""

    implicitHeight: 25
    implicitWidth: heading.implicitWidth
    Layout.preferredHeight: 25
    Layout.fillWidth: true

    Text {
        id: heading
        objectName: "sepText"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: separator.sepName
        textFormat: Text.PlainText
        color: Utility.getAppHexColor("lightAccent")
        font.bold: true
    }

    Rectangle {
        anchors.left: heading.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Utility.getAppHexColor("lightBackground")
    }
}
