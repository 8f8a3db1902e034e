// The packages of the downloaded archive that suit the connected board, as
// image buttons with their icons, filtered by name as the user types; "Update
// Archive" downloads a new archive (the one that worked stays when that
// fails). A package chosen goes to the page's install dialog, which warns
// when it does not suit the board.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.codeloader 1.0
import Morvek.ruxo.packagecatalogue 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: root
    objectName: "packageArchiveList"

    // The page's loader; by default one of the list's own.
    property CodeLoader loader: ownLoader
    // The page's busy dialog for the list's long work, when it has one:
    // called with the work to run; without, the list shows its own.
    property var runBusy: null
    // The item the dialogs open on.
    property Item dialogParent: Overlay.overlay
    readonly property alias count: catalogue.count
    readonly property alias filterText: filterField.text

    // The user chose a package of the archive to install.
    signal packageChosen(var pkg)

    CodeLoader {
        id: ownLoader
        onFailed: (title, why) => RuxoIf.emitMessageDialog(title, why, false, false)
        Component.onCompleted: setRuxo(RuxoIf)
        onDownloadProgress: (bytesReceived, bytesTotal) => busyDialog.showBytes(bytesReceived, bytesTotal)
    }

    PackageCatalogue {
        id: catalogue
        objectName: "packageCatalogue"
        loader: root.loader
        filter: filterField.text
    }

    Component.onCompleted: catalogue.reload()

    Connections {
        target: root.loader === ownLoader ? null : root.loader
        function onDownloadProgress(bytesReceived, bytesTotal) {
            busyDialog.showBytes(bytesReceived, bytesTotal)
        }
    }

    // The board that decides which packages suit comes and goes.
    Connections {
        target: RuxoIf
        function onPortConnectedChanged() {
            if (!RuxoIf.isPortConnected())
                catalogue.reload()
        }
        function onCustomConfigLoadDone() {
            catalogue.reload()
        }
    }

    // The list again as the archive holds it now, for the page's owner.
    function reload() {
        catalogue.reload()
    }

    function busyWhile(work) {
        if (runBusy)
            runBusy(work)
        else
            busyDialog.run(work)
    }

    // The archive read again, with the busy dialog while it is read.
    function updateArchive() {
        busyWhile(function() { catalogue.reload(true) })
    }

    function downloadArchive() {
        busyWhile(function() {
            root.loader.downloadPackageArchive()
            catalogue.reload()
        })
    }

    // The least height that shows the filter and a few of the list's rows
    // (or what the empty list says); a host that has less scrolls.
    readonly property real shortest: filterRow.implicitHeight + archiveColumn.spacing + 120

    ColumnLayout {
        id: archiveColumn
        anchors.fill: parent
        spacing: 6

        ListView {
            id: archiveView
            objectName: "archiveView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: catalogue
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: ImageButton {
                width: archiveView.width
                height: 80
                imageSrc: pkgIcon
                buttonText: pkgName
                onClicked: root.packageChosen(pkg)
            }

            Label {
                objectName: "archiveEmptyText"
                anchors.centerIn: parent
                width: parent.width - 20
                visible: archiveView.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: Utility.getAppHexColor("lightText")
                // An archive that came without packages is not one that never came.
                text: catalogue.archiveCount === 0
                      ? (catalogue.archivePresent
                         ? qsTr("The package archive on this device holds no packages to install. \"Update "
                                + "Archive\" downloads the newest one.")
                         : qsTr("No package archive yet. \"Update Archive\" downloads it."))
                      : (filterField.text !== ""
                         ? qsTr("No package name contains \"%1\".").arg(filterField.text)
                         : qsTr("No package of the archive suits the connected board."))
            }
        }

        RowLayout {
            id: filterRow
            Layout.fillWidth: true

            Label {
                text: qsTr("Filter")
            }

            TextField {
                id: filterField
                objectName: "archiveFilter"
                Layout.fillWidth: true
                placeholderText: qsTr("Package name")
                inputMethodHints: Qt.ImhNoPredictiveText
            }

            Button {
                objectName: "updateArchiveButton"
                text: qsTr("Update Archive")
                onClicked: root.downloadArchive()
            }
        }
    }

    // While the archive downloads or is read: nothing else may start.
    Dialog {
        id: busyDialog
        objectName: "archiveBusyDialog"
        title: qsTr("Processing...")
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: root.dialogParent
        width: Math.min(parent ? parent.width - 20 : 300, 400)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Overlay.modal: Rectangle { color: "#AA000000" }
        // Its own background, so the list behind does not show through the box.
        background: Rectangle {
            radius: 4
            color: Utility.getAppHexColor("darkBackground")
            border.color: Utility.getAppHexColor("lightBackground")
        }

        property var work: null
        property real received: 0
        property real total: 0

        function run(job) {
            received = 0
            total = 0
            work = job
            open()
            workTimer.start()
        }
        function showBytes(bytesReceived, bytesTotal) {
            received = bytesReceived
            total = bytesTotal
        }

        Timer {
            id: workTimer
            interval: 0
            onTriggered: {
                const job = busyDialog.work
                busyDialog.work = null
                if (job)
                    job()
                busyDialog.close()
            }
        }

        ProgressBar {
            anchors.left: parent.left
            anchors.right: parent.right
            indeterminate: busyDialog.total <= 0
            from: 0
            to: Math.max(busyDialog.total, 1)
            value: busyDialog.received
        }
    }
}
